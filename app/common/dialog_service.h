#pragma once

#include "common/utils.h"
#include "runtime/task.h"

#include <QFutureInterface>
#include <QMarginsF>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace vesk {

// The standard message box as a view model: what it shows and how it was closed. The QML side
// (MessageDialog.qml) only draws it and calls confirm/cancel/dismiss.
class MessageDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString confirmText READ confirmText CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(bool cancelable READ cancelable CONSTANT)
public:
    struct Texts {
        QString tip = QStringLiteral("tip");
        QString cancel = QStringLiteral("cancel");
        QString confirm = QStringLiteral("confirm");
    };

    MessageDialogModel(const QString &message, const std::optional<QString> &title,
                       const std::optional<QString> &confirmText, bool cancelable, const Texts &texts,
                       QObject *parent = nullptr);

    QString title() const { return titleText; }
    QString message() const { return messageText; }
    QString confirmText() const { return confirmLabel; }
    QString cancelText() const { return cancelLabel; }
    bool cancelable() const { return canCancel; }

    // The first of these decides; later calls change nothing.
    Q_INVOKABLE void confirm() { close(true); }
    Q_INVOKABLE void cancel()
    {
        if (canCancel) {
            close(false);
        }
    }
    // Closed through the barrier (or by the system): no answer.
    Q_INVOKABLE void dismiss() { close(std::nullopt); }

    bool isClosed() const { return closedFlag; }
    std::optional<bool> result() const { return answer; }

signals:
    void closed();

private:
    void close(std::optional<bool> value);

    QString titleText;
    QString messageText;
    QString confirmLabel;
    QString cancelLabel;
    bool canCancel;
    bool closedFlag = false;
    std::optional<bool> answer;
};

// Turns a dialog's finished(result) / closed() signals into one outcome; destroyed with the dialog.
class DialogRelay : public QObject {
    Q_OBJECT
public:
    explicit DialogRelay(QObject *parent);
    ~DialogRelay() override;
    QFutureInterface<std::optional<QVariant>> outcome;

public slots:
    void onFinished(const QVariant &result) { settle(result); }
    void onClosed() { settle(std::nullopt); }

private:
    void settle(std::optional<QVariant> value);
};

// tip, cancel and confirm of the current AppLocalizations.
MessageDialogModel::Texts localizedDialogTexts();

// Shows dialogs, message boxes and short notifier messages from code outside the component tree, on the
// root window. Before there is a root window nothing is shown and nothing is queued.
class DialogService : public QObject {
    Q_OBJECT
public:
    static DialogService &instance();

    // The root window (the navigator's key); the shell sets it once the first frame is built.
    void setRootWindow(QQuickWindow *window);
    QQuickWindow *rootWindow() const { return window.data(); }
    bool hasNavigator() const { return !window.isNull(); }
    // Where dialogs open and centre: the window's content below its title bar; none before there is a window.
    QQuickItem *contentArea() const;

    // Shows a dialog component built on CommonDialogPopup on the root window; resolves with the value it
    // finishes with, or none when closed through the barrier or when there is no window.
    Task<std::optional<QVariant>> showCommonDialog(const QUrl &dialog, QVariantMap properties = {},
                                                   bool dismissible = true);
    // The standard message box: true (confirm), false (cancel) or none (barrier, no window).
    Task<std::optional<bool>> showMessage(const QString &message, std::optional<QString> title = std::nullopt,
                                          std::optional<QString> confirmText = std::nullopt, bool cancelable = true);
    // A short message through the message layer; ignored when empty or when there is no window.
    void showNotifier(const QString &text);

    // The shell's message layer; another source of the texts (tip, cancel, confirm) than AppLocalizations.
    void setNotifierSink(std::function<void(const QString &)> sink);
    void setTextsProvider(std::function<MessageDialogModel::Texts()> provider);

signals:
    // A dialog object was created and opened (tests and the shell's diagnostics watch this).
    void dialogOpened(QObject *dialog);

private:
    QPointer<QQuickWindow> window;
    std::function<void(const QString &)> notifierSink;
    std::function<MessageDialogModel::Texts()> textsProvider;
};

// Margins of a floating snack bar: 300 wide and centred on views at least 600 wide.
QMarginsF snackBarMargins(double viewWidth);
inline constexpr std::chrono::milliseconds kSnackBarDuration{1500};

// Which route a sub-page opens with: a sliding full-screen route on mobile layouts, a fading desktop
// route otherwise.
enum class RouteKind { common, desktop };
inline RouteKind routeKindFor(models::ViewMode mode)
{
    return mode == models::ViewMode::mobile ? RouteKind::common : RouteKind::desktop;
}
inline constexpr std::chrono::milliseconds kDesktopRouteReverseDuration{200};
inline constexpr std::chrono::milliseconds kDialogEnterDuration{150};
inline constexpr std::chrono::milliseconds kDialogExitDuration{75};

} // namespace vesk
