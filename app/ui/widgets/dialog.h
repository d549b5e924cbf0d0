#pragma once

#include "models/common.h"
#include "runtime/task.h"

#include <QJSValue>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

// The content box of the one dialog frame in a window of a size: the window width minus 40 but at most 300
// wide, and at most the smaller of the window height minus 40 and 500 high (never negative).
QSizeF commonDialogContentBox(QSizeF window);

// A text check: an error message, or none when the text is fine.
using TextValidator = std::function<std::optional<QString>(const QString &)>;
// A validator written in QML: a function that returns a message, or nothing when the text is fine.
TextValidator scriptValidator(const QJSValue &fn);

// What every dialog model shares: the first close decides the result; later calls change nothing.
class DialogModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString title READ title CONSTANT)
public:
    explicit DialogModel(QString title, QObject *parent = nullptr) : QObject(parent), titleText(std::move(title)) {}

    QString title() const { return titleText; }
    bool isClosed() const { return closedFlag; }
    std::optional<QVariant> result() const { return answer; }
    // Closed through the barrier, Escape or by the system: no result.
    Q_INVOKABLE void dismiss() { close(std::nullopt); }

signals:
    void closed();

protected:
    void close(std::optional<QVariant> value);

private:
    QString titleText;
    bool closedFlag = false;
    std::optional<QVariant> answer;
};

// Pick one option. Tapping a row chooses its option; tapping the radio of the option already selected
// closes with none.
class OptionsDialogModel : public DialogModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dialog kit")
    Q_PROPERTY(QStringList texts READ texts CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex CONSTANT)
public:
    OptionsDialogModel(QString title, QVariantList options, QStringList texts, const QVariant &value,
                       QObject *parent = nullptr);

    QStringList texts() const { return optionTexts; }
    // The first option equal to the current value, or -1.
    int selectedIndex() const { return selected; }

    Q_INVOKABLE void chooseRow(int index);
    Q_INVOKABLE void toggleRadio(int index);

private:
    QVariantList options;
    QStringList optionTexts;
    int selected = -1;
};

// A dialog that edits one text and checks it as the user types; submitting closes it with the text as
// typed (never trimmed) when the check passes, and otherwise keeps it open showing the message.
class TextFieldDialogModel : public DialogModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
public:
    TextFieldDialogModel(QString title, QString value, QObject *parent = nullptr)
        : DialogModel(std::move(title), parent), current(std::move(value))
    {
    }

    QString text() const { return current; }
    // A user edit: stored and checked at once.
    void setText(const QString &value);
    QString errorText() const { return error; }
    // The check of a text, as the field shows it.
    virtual std::optional<QString> validate(const QString &text) const = 0;

    // Enter and the submit button. Returns whether it closed.
    Q_INVOKABLE bool submit();

signals:
    void textChanged();
    void errorTextChanged();

private:
    bool check();

    QString current;
    QString error;
};

// Edit one text. The reset button is offered when the text the dialog opens with differs from the reset
// value (also when there is none).
class InputDialogModel : public TextFieldDialogModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dialog kit")
    Q_PROPERTY(bool showReset READ showReset CONSTANT)
public:
    InputDialogModel(QString title, QString value, std::optional<QString> resetValue, TextValidator validator,
                     QObject *parent = nullptr);

    bool showReset() const { return offersReset; }
    std::optional<QString> validate(const QString &text) const override;
    // Closes with the reset value (none when there is none).
    Q_INVOKABLE void reset();

private:
    std::optional<QString> resetTo;
    TextValidator checkText;
    bool offersReset;
};

// Edit one field: the field's own check first, then an empty text is refused with "<Value> cannot be
// empty".
class AddDialogModel : public TextFieldDialogModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dialog kit")
    Q_PROPERTY(QString label READ label CONSTANT)
public:
    AddDialogModel(QString title, models::Field field, QObject *parent = nullptr);

    QString label() const { return valueField.label; }
    std::optional<QString> validate(const QString &text) const override;

private:
    models::Field valueField;
};

// Opening the dialogs through GlobalState.showCommonDialog; each completes with the dialog's result, or
// none when it was dismissed.
Task<std::optional<QVariant>> showOptionsDialog(QString title, QVariantList options, QStringList texts, QVariant value);
Task<std::optional<QString>> showInputDialog(QString title, QString value, std::optional<QString> resetValue,
                                             TextValidator validator);
Task<std::optional<QString>> showAddDialog(QString title, models::Field field);

// The same for QML: the callback receives the result, or undefined when the dialog was dismissed.
class DialogKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit DialogKit(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QSizeF contentBox(double windowWidth, double windowHeight) const
    {
        return commonDialogContentBox({windowWidth, windowHeight});
    }

    // Models for a dialog a QML page hosts itself (owned by the script engine).
    Q_INVOKABLE QObject *createOptionsModel(const QString &title, const QVariantList &options, const QStringList &texts,
                                            const QVariant &value);
    Q_INVOKABLE QObject *createInputModel(const QString &title, const QString &value, const QJSValue &resetValue,
                                          const QJSValue &validator);
    Q_INVOKABLE QObject *createAddModel(const QString &title, const QString &label, const QString &value,
                                        const QJSValue &validator);

    Q_INVOKABLE void openOptions(const QString &title, const QVariantList &options, const QStringList &texts,
                                 const QVariant &value, const QJSValue &callback);
    // resetValue: a text, or undefined for none; validator: a function or undefined.
    Q_INVOKABLE void openInput(const QString &title, const QString &value, const QJSValue &resetValue,
                               const QJSValue &validator, const QJSValue &callback);
    Q_INVOKABLE void openAdd(const QString &title, const QString &label, const QString &value,
                             const QJSValue &validator, const QJSValue &callback);
};

} // namespace vesk
