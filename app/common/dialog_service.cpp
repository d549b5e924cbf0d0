/*
 * Opens QML popups on the root window and turns their closing signals into results a coroutine can
 * await. showMessage wraps a MessageDialogModel and goes through showCommonDialog, which ties the
 * popup to a DialogRelay and waits on the relay's future. The window has to be set first; without
 * one these calls return at once.
 */
#include "common/dialog_service.h"

#include "common/app_localizations.h"
#include "runtime/launch.h"

#include <QCoroFuture>
#include <QFutureInterface>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>

namespace vesk {

DialogRelay::DialogRelay(QObject *parent) : QObject(parent)
{
    outcome.reportStarted();
}

DialogRelay::~DialogRelay()
{
    // The relay is the popup's child, so a popup destroyed without a signal still ends the wait,
    // with no answer.
    settle(std::nullopt);
}

void DialogRelay::settle(std::optional<QVariant> value)
{
    // The first outcome stays: when finished(value) is followed by closed(), the second call finds
    // the future finished and the value is kept.
    if (!outcome.isFinished()) {
        outcome.reportResult(std::move(value));
        outcome.reportFinished();
    }
}

// The default texts stand in only for an absent title or confirm text; a given but empty string is
// kept.
MessageDialogModel::MessageDialogModel(const QString &message, const std::optional<QString> &title,
                                       const std::optional<QString> &confirmText, bool cancelable, const Texts &texts,
                                       QObject *parent)
    : QObject(parent), titleText(title.value_or(texts.tip)), messageText(message),
      confirmLabel(confirmText.value_or(texts.confirm)), cancelLabel(texts.cancel), canCancel(cancelable)
{
}

void MessageDialogModel::close(std::optional<bool> value)
{
    if (closedFlag) {
        return;
    }
    // Set before the signal goes out, so a slot that calls confirm, cancel or dismiss again
    // changes nothing.
    closedFlag = true;
    answer = value;
    emit closed();
}

MessageDialogModel::Texts localizedDialogTexts()
{
    try {
        const auto l = AppLocalizations::current();
        return {l->tip(), l->cancel(), l->confirm()};
    } catch (const std::logic_error &) {
        // Before the first language load: the key names.
        return {};
    }
}

DialogService &DialogService::instance()
{
    static DialogService service;
    return service;
}

void DialogService::setRootWindow(QQuickWindow *value)
{
    // Kept in a QPointer: once the window is destroyed it reads as null, as if none had been set.
    window = value;
}

void DialogService::setNotifierSink(std::function<void(const QString &)> sink)
{
    notifierSink = std::move(sink);
}

void DialogService::setTextsProvider(std::function<MessageDialogModel::Texts()> provider)
{
    textsProvider = std::move(provider);
}

QQuickItem *DialogService::contentArea() const
{
    if (!window) {
        return nullptr;
    }
    // An application window answers with its content item, which lies below its header (the client's own title
    // bar); a plain window with its root item.
    auto *area = window->property("contentItem").value<QQuickItem *>();
    return area ? area : window->contentItem();
}

Task<std::optional<QVariant>> DialogService::showCommonDialog(const QUrl &dialog, QVariantMap properties,
                                                              bool dismissible)
{
    if (!window) {
        co_return std::nullopt;
    }
    // qmlEngine gives null for an object no engine knows, so the window itself is asked when its
    // content item has none.
    QQmlEngine *engine = qmlEngine(window->contentItem());
    if (!engine) {
        engine = qmlEngine(window.data());
    }
    if (!engine) {
        co_return std::nullopt;
    }
    QQmlComponent component(engine, dialog);
    // insert replaces an existing key, so the argument wins over a "dismissible" in the caller's
    // map; the same goes for "parent".
    properties.insert(QStringLiteral("dismissible"), dismissible);
    QQuickItem *area = contentArea();
    properties.insert(QStringLiteral("parent"), QVariant::fromValue<QObject *>(area));
    QObject *popup = component.createWithInitialProperties(properties, engine->rootContext());
    if (!popup) {
        qWarning().noquote() << "dialog could not be created:" << component.errorString();
        co_return std::nullopt;
    }
    // The "parent" property places the popup visually; this QObject parent makes the content area
    // own it.
    popup->setParent(area);

    // String-based connections fail only with a run-time warning, and the wait below would then
    // last until the popup is destroyed. Both signals are therefore looked up first.
    const bool isDialog = popup->metaObject()->indexOfSignal("finished(QVariant)") >= 0 &&
                          popup->metaObject()->indexOfSignal("closed()") >= 0;
    if (!isDialog) {
        qWarning() << "dialog is not a CommonDialogPopup:" << dialog;
        popup->deleteLater();
        co_return std::nullopt;
    }

    auto *relay = new DialogRelay(popup);
    // Connected before the popup opens, so one that closes at once is not missed.
    QObject::connect(popup, SIGNAL(finished(QVariant)), relay, SLOT(onFinished(QVariant)));
    QObject::connect(popup, SIGNAL(closed()), relay, SLOT(onClosed()));
    QFuture<std::optional<QVariant>> future = relay->outcome.future();
    // The popup can be destroyed during the wait, for example with its window; the guard then
    // turns null and there is nothing left to delete.
    QPointer<QObject> guard(popup);
    QMetaObject::invokeMethod(popup, "open");
    emit dialogOpened(popup);

    std::optional<QVariant> result = co_await future;
    if (guard) {
        guard->deleteLater();
    }
    co_return result;
}

Task<std::optional<bool>> DialogService::showMessage(const QString &message, std::optional<QString> title,
                                                     std::optional<QString> confirmText, bool cancelable)
{
    if (!window) {
        co_return std::nullopt;
    }
    const MessageDialogModel::Texts texts = textsProvider ? textsProvider() : localizedDialogTexts();
    // The coroutine owns the model and keeps it alive over the wait, while the properties carry
    // only a bare pointer.
    auto model = std::make_unique<MessageDialogModel>(message, title, confirmText, cancelable, texts);
    QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject *>(model.get())}};
    // A named task, not temporaries inside co_await: g++ 12 mishandles their lifetime.
    auto showing =
        showCommonDialog(QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/common/MessageDialog.qml")), properties, true);
    const std::optional<QVariant> closed = co_await showing;
    // Changes nothing if confirm or cancel has already decided; otherwise it records a close
    // without an answer.
    model->dismiss();
    // A value the popup finished with comes first. With a plain closed() the model's answer
    // counts: true after confirm, none after the barrier.
    if (closed && closed->isValid() && !closed->isNull()) {
        co_return closed->toBool();
    }
    co_return model->result();
}

void DialogService::showNotifier(const QString &text)
{
    if (text.isEmpty() || !window || !notifierSink) {
        return;
    }
    notifierSink(text);
}

QMarginsF snackBarMargins(double viewWidth)
{
    // A 600 wide view gets (600 - 300) / 2 = 150 on each side, which leaves 300 for the bar. At
    // 599 the sides drop to 16 and the bar may be 567 wide.
    if (viewWidth >= 600) {
        const double side = std::max(16.0, (viewWidth - 300) / 2);
        return QMarginsF(side, 0, side, 16);
    }
    return QMarginsF(16, 0, 16, 16);
}

} // namespace vesk
