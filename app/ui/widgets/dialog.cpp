/*
 * Shows modal dialogs for picking an option or editing a text, and hands their results to C++
 * coroutines or QML callbacks. A model holds each dialog's state while a QML file draws it; the
 * show functions build the model, wait until the dialog has gone and read the model's result. Text
 * models run their check on every edit and again on submit, and only a passing text closes them
 * that way. DialogKit wraps the same path for QML, turning script values into C++ ones before the
 * launch and the result back afterwards.
 */
#include "ui/widgets/dialog.h"

#include "common/app_localizations.h"
#include "runtime/launch.h"
#include "state/notices.h"

#include <QJSEngine>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace vesk {
namespace {

const QUrl kOptionsDialog(QStringLiteral("qrc:/qt/qml/Vesk/ui/widgets/OptionsDialog.qml"));
const QUrl kInputDialog(QStringLiteral("qrc:/qt/qml/Vesk/ui/widgets/InputDialog.qml"));
const QUrl kAddDialog(QStringLiteral("qrc:/qt/qml/Vesk/ui/widgets/AddDialog.qml"));

// Shows a dialog drawn from a model and answers with the model's result once it is closed.
Task<std::optional<QVariant>> showModelDialog(QUrl url, std::unique_ptr<DialogModel> model)
{
    // The dialog gets only a raw pointer; this coroutine keeps ownership, so the model stays alive
    // until the wait below has ended.
    QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject *>(model.get())}};
    auto showing = notices::showCommonDialog(url, properties, true);
    co_await showing;
    // Covers a dialog that went away without its model being closed. After a choice or a submit
    // this changes nothing, because the first close wins.
    model->dismiss();
    co_return model->result();
}

// Calls a QML callback with a result, or with undefined for none.
void answer(QJSValue callback, const std::optional<QVariant> &result, QJSEngine *engine)
{
    if (!callback.isCallable()) {
        return;
    }
    QJSValue argument;
    // A default QJSValue is undefined, so a missing result needs no conversion and reaches the
    // callback as undefined.
    if (result && engine) {
        argument = engine->toScriptValue(*result);
    }
    const QJSValue outcome = callback.call({argument});
    // An exception thrown by the script comes back as an error value, so it has to be looked for
    // here to be logged.
    if (outcome.isError()) {
        qWarning().noquote() << "dialog callback failed:" << outcome.toString();
    }
}

} // namespace

QSizeF commonDialogContentBox(QSizeF window)
{
    // A window 320 wide gives 280, one 800 wide gives 300, and one 30 wide gives 0 instead of -10.
    const double width = std::clamp(window.width() - 40, 0.0, 300.0);
    const double height = std::clamp(std::min(window.height() - 40, 500.0), 0.0, 500.0);
    return {width, height};
}

// Anything but a function gives an empty TextValidator, which must be tested before it is called,
// as InputDialogModel::validate and scriptField do.
TextValidator scriptValidator(const QJSValue &fn)
{
    if (!fn.isCallable()) {
        return nullptr;
    }
    return [fn](const QString &text) -> std::optional<QString> {
        const QJSValue result = QJSValue(fn).call({QJSValue(text)});
        // A validator that throws counts as a failed check: the error's text becomes the message
        // and the text is refused.
        if (result.isError()) {
            return result.toString();
        }
        if (result.isUndefined() || result.isNull()) {
            return std::nullopt;
        }
        // Any other value is turned into text, so a script returning false refuses with the
        // message "false", while an empty string passes.
        const QString message = result.toString();
        return message.isEmpty() ? std::nullopt : std::optional<QString>(message);
    };
}

void DialogModel::close(std::optional<QVariant> value)
{
    if (closedFlag) {
        return;
    }
    // Flag and answer are set before the signal, so a handler can read the result, and a second
    // close from inside a handler returns early.
    closedFlag = true;
    answer = std::move(value);
    emit closed();
}

OptionsDialogModel::OptionsDialogModel(QString title, QVariantList options, QStringList texts, const QVariant &value,
                                       QObject *parent)
    : DialogModel(std::move(title), parent), options(std::move(options)), optionTexts(std::move(texts))
{
    // The parameter named options has been moved from by now, hence this->options for the member.
    selected = static_cast<int>(this->options.indexOf(value));
    // Fills in labels for options that have none: with three options and one text, the options at
    // 1 and 2 supply their own string form.
    while (optionTexts.size() < this->options.size()) {
        optionTexts.append(this->options.at(optionTexts.size()).toString());
    }
}

// An index outside the options is ignored and the dialog stays open. The bound is the option list,
// not the texts, which may be longer.
void OptionsDialogModel::chooseRow(int index)
{
    if (index >= 0 && index < options.size()) {
        close(options.at(index));
    }
}

void OptionsDialogModel::toggleRadio(int index)
{
    if (index == selected) {
        close(std::nullopt);
        return;
    }
    chooseRow(index);
}

void TextFieldDialogModel::setText(const QString &value)
{
    // Writing back the same text ends here, so it neither signals nor runs the check. The text a
    // dialog opens with is therefore unchecked until an edit or a submit.
    if (value == current) {
        return;
    }
    current = value;
    emit textChanged();
    check();
}

// Keeps the error text equal to the latest message, empty for a passing text, and signals only
// when it differs from the one shown.
bool TextFieldDialogModel::check()
{
    const QString message = validate(current).value_or(QString());
    if (message != error) {
        error = message;
        emit errorTextChanged();
    }
    return message.isEmpty();
}

bool TextFieldDialogModel::submit()
{
    // The check runs again because the opening text may never have been edited. A closed dialog
    // stops before it, so its error text stays as it was.
    if (isClosed() || !check()) {
        return false;
    }
    close(current);
    return true;
}

// The value is copied to the base, not moved, because the reset comparison still reads it. That
// comparison uses resetTo, since resetValue is already moved from; resetTo must stay declared
// before offersReset to be initialised first.
InputDialogModel::InputDialogModel(QString title, QString value, std::optional<QString> resetValue,
                                   TextValidator validator, QObject *parent)
    : TextFieldDialogModel(std::move(title), value, parent), resetTo(std::move(resetValue)),
      checkText(std::move(validator)), offersReset(!resetTo || *resetTo != value)
{
}

std::optional<QString> InputDialogModel::validate(const QString &text) const
{
    // Without a validator every text passes, the empty one included, unlike in AddDialogModel.
    if (!checkText) {
        return std::nullopt;
    }
    std::optional<QString> message = checkText(text);
    return message && !message->isEmpty() ? message : std::nullopt;
}

// Closes directly, so the reset value is not run through the validator. With no reset value the
// result is none, the same as for a dismissal.
void InputDialogModel::reset()
{
    close(resetTo ? std::optional<QVariant>(*resetTo) : std::nullopt);
}

// The base is initialised first, so field.value is copied before the whole field is moved into
// valueField.
AddDialogModel::AddDialogModel(QString title, models::Field field, QObject *parent)
    : TextFieldDialogModel(std::move(title), field.value, parent), valueField(std::move(field))
{
}

std::optional<QString> AddDialogModel::validate(const QString &text) const
{
    // Both the pointer and the function it points to may be empty. The field's own message wins,
    // so an empty text gets the general message only if this check lets it pass.
    if (valueField.validator && *valueField.validator) {
        if (auto message = (*valueField.validator)(text); message && !message->isEmpty()) {
            return message;
        }
    }
    if (text.isEmpty()) {
        const AppLocalizations texts;
        return texts.emptyTip(texts.value());
    }
    return std::nullopt;
}

Task<std::optional<QVariant>> showOptionsDialog(QString title, QVariantList options, QStringList texts, QVariant value)
{
    auto model = std::make_unique<OptionsDialogModel>(std::move(title), std::move(options), std::move(texts), value);
    auto showing = showModelDialog(kOptionsDialog, std::move(model));
    co_return co_await showing;
}

Task<std::optional<QString>> showInputDialog(QString title, QString value, std::optional<QString> resetValue,
                                             TextValidator validator)
{
    auto model = std::make_unique<InputDialogModel>(std::move(title), std::move(value), std::move(resetValue),
                                                    std::move(validator));
    auto showing = showModelDialog(kInputDialog, std::move(model));
    const std::optional<QVariant> result = co_await showing;
    // An empty text is still a result here; only a closed dialog without a value gives none.
    co_return result ? std::optional<QString>(result->toString()) : std::nullopt;
}

Task<std::optional<QString>> showAddDialog(QString title, models::Field field)
{
    auto model = std::make_unique<AddDialogModel>(std::move(title), std::move(field));
    auto showing = showModelDialog(kAddDialog, std::move(model));
    const std::optional<QVariant> result = co_await showing;
    co_return result ? std::optional<QString>(result->toString()) : std::nullopt;
}

namespace {

// Undefined and null mean no text, while an empty string stays a text. Other values are converted,
// so the number 5 becomes "5".
std::optional<QString> optionalText(const QJSValue &value)
{
    return value.isUndefined() || value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
}

// Builds the field for an add dialog. A missing text is checked as an empty one, and without a
// script function the validator pointer stays null.
models::Field scriptField(const QString &label, const QString &value, const QJSValue &validator)
{
    const TextValidator check = scriptValidator(validator);
    return models::Field{
        label, value,
        check ? std::make_shared<const models::Field::Validator>(
                    [check](const std::optional<QString> &text) { return check(text.value_or(QString())); })
              : nullptr};
}

// Hands the object to the script engine's garbage collector. The models passed in have no parent,
// so nothing else would delete them.
QObject *scriptOwned(QObject *object)
{
    QJSEngine::setObjectOwnership(object, QJSEngine::JavaScriptOwnership);
    return object;
}

} // namespace

QObject *DialogKit::createOptionsModel(const QString &title, const QVariantList &options, const QStringList &texts,
                                       const QVariant &value)
{
    return scriptOwned(new OptionsDialogModel(title, options, texts, value));
}

QObject *DialogKit::createInputModel(const QString &title, const QString &value, const QJSValue &resetValue,
                                     const QJSValue &validator)
{
    return scriptOwned(new InputDialogModel(title, value, optionalText(resetValue), scriptValidator(validator)));
}

QObject *DialogKit::createAddModel(const QString &title, const QString &label, const QString &value,
                                   const QJSValue &validator)
{
    return scriptOwned(new AddDialogModel(title, scriptField(label, value, validator)));
}

void DialogKit::openOptions(const QString &title, const QVariantList &options, const QStringList &texts,
                            const QVariant &value, const QJSValue &callback)
{
    // The dialog can outlast this call and the kit itself. The pointer becomes null once the kit
    // is destroyed, and the callback is then skipped; the arguments are captured as copies because
    // the references end with this call.
    QPointer<DialogKit> self(this);
    launch(QStringLiteral("OptionsDialog"), [=]() -> Task<void> {
        auto showing = showOptionsDialog(title, options, texts, value);
        const std::optional<QVariant> result = co_await showing;
        if (self) {
            answer(callback, result, qjsEngine(self.data()));
        }
    });
}

void DialogKit::openInput(const QString &title, const QString &value, const QJSValue &resetValue,
                          const QJSValue &validator, const QJSValue &callback)
{
    // Script values are converted before the launch, so the coroutine passes plain C++ types to
    // showInputDialog.
    const std::optional<QString> reset = optionalText(resetValue);
    const TextValidator check = scriptValidator(validator);
    QPointer<DialogKit> self(this);
    launch(QStringLiteral("InputDialog"), [=]() -> Task<void> {
        auto showing = showInputDialog(title, value, reset, check);
        const std::optional<QString> result = co_await showing;
        if (self) {
            answer(callback, result ? std::optional<QVariant>(*result) : std::nullopt, qjsEngine(self.data()));
        }
    });
}

void DialogKit::openAdd(const QString &title, const QString &label, const QString &value, const QJSValue &validator,
                        const QJSValue &callback)
{
    // The field is copied into the coroutine, and its validator keeps the script function
    // referenced while the dialog is open.
    const models::Field field = scriptField(label, value, validator);
    QPointer<DialogKit> self(this);
    launch(QStringLiteral("AddDialog"), [=]() -> Task<void> {
        auto showing = showAddDialog(title, field);
        const std::optional<QString> result = co_await showing;
        if (self) {
            answer(callback, result ? std::optional<QVariant>(*result) : std::nullopt, qjsEngine(self.data()));
        }
    });
}

} // namespace vesk
