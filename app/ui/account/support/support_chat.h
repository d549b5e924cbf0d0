#pragma once

#include "account/features/support/customer_service_helper.h"
#include "runtime/clock.h"

#include <QJSEngine>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vesk {
class ProviderContainer;
}

namespace vesk::account {

class LoopbackPageServer;

// The chat that outlives its panel: one per run. Its web view stays alive while the panel is closed and is shown
// again for the same service and user; another service or user replaces it.
struct ChatSession {
    // Names the kept-alive web view; a fresh one means that the old view goes.
    QString keepAlive;
    std::unique_ptr<LoopbackPageServer> server;
    QUrl initialUrl;
    std::optional<QString> sessionKey;
    // Whether the kept-alive web view exists.
    bool controller = false;

    static ChatSession &instance();
    static QString freshHandle();
};

// The support chat side panel: which chat it shows, whether it is loading or failed, and what its web view runs.
class SupportChat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged FINAL)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed FINAL)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed FINAL)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed FINAL)
    // The full text of the error view: the failure line, then the reason.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed FINAL)
    Q_PROPERTY(QUrl initialUrl READ initialUrl NOTIFY changed FINAL)
    Q_PROPERTY(QString keepAlive READ keepAlive NOTIFY changed FINAL)
    // The side panel's width in logical pixels.
    Q_PROPERTY(int panelWidth READ panelWidth CONSTANT FINAL)
public:
    static constexpr std::chrono::seconds watchdogLimit{20};
    // How long after a press in the web view a navigation still counts as the user's.
    static constexpr std::chrono::milliseconds gestureLimit{1000};

    // No default: a default-constructible singleton would make the QML engine build its own object instead of
    // taking the process's one from create().
    explicit SupportChat(QObject *parent);
    ~SupportChat() override;
    static SupportChat &instance();
    static SupportChat *create(QQmlEngine *, QJSEngine *);
    // The account state the chat identity is read from (the application's root container unless set).
    void setState(ProviderContainer *state);

    bool isOpen() const { return shown; }
    bool isLoading() const { return loading; }
    bool hasError() const { return failed; }
    QString errorText() const { return error; }
    QString errorMessage() const;
    QUrl initialUrl() const { return pageUrl; }
    QString keepAlive() const { return ChatSession::instance().keepAlive; }
    QString injectScript() const { return inject; }
    int panelWidth() const { return 420; }

    // Opens the panel for the channel and prepares its page.
    void show(const ChatPanelRequest &request);
    // The panel closed (its close button or the barrier): only the watchdog stops; the chat stays.
    Q_INVOKABLE void close();
    Q_INVOKABLE void retry();

    // Web-view events, from the panel.
    Q_INVOKABLE void viewCreated();
    // Returns the script to run in the loaded page (empty for none).
    Q_INVOKABLE QString loadFinished(const QUrl &url);
    Q_INVOKABLE void loadFailed(const QString &description, bool mainFrame = true);
    Q_INVOKABLE void consoleMessage(int level, const QString &message);
    // A page asked for a new window: the address goes to the external browser when it is safe and the user asked
    // for it (a click, not a script on its own).
    Q_INVOKABLE void openWindow(const QUrl &url, bool userInitiated);
    // The user pressed inside the web view: the one navigation that follows soon after may open the browser.
    Q_INVOKABLE void userGesture();
    // A navigation the web view is about to make; true lets it load. In the main frame only the chat's own page
    // (its scheme, host and port) and a blank page load; a safe address right after a user's press goes to the
    // external browser instead and anything else is refused, as in the other web views. Frames inside the page
    // belong to the chat service's widget and load as the page asks (the profile's guard keeps every request off
    // this machine and its networks).
    Q_INVOKABLE bool acceptNavigation(const QUrl &url, bool mainFrame);
    // Puts the guard on the web view's profile before it loads anything; false when it could not, and the panel
    // shows the failure instead of the page.
    Q_INVOKABLE bool guardProfile(QObject *profile);
    // Whether the chat's web view may make a request: nowhere on this machine or its networks but the chat's own
    // page.
    bool allowsRequest(const QUrl &url) const;

signals:
    void openChanged();
    void changed();
    // A script to run in the kept-alive page without waiting for it.
    void runScript(const QString &script);
    // A line the page wrote to its console.
    void pageConsole(int level, const QString &message);

private:
    void prepare();
    void startWatchdog();
    void fail(const QString &text);
    std::optional<quint16> startServer(const QString &html, const QString &what);
    // Whether a press came just before, using it up: one press opens the browser at most once.
    bool takeGesture();

    ProviderContainer *container = nullptr;
    ChatPanelRequest request;
    bool shown = false;
    bool loading = true;
    bool failed = false;
    QString error;
    QUrl pageUrl;
    QString inject;
    Timer watchdog;
    std::optional<qint64> gestureMs;
};

} // namespace vesk::account
