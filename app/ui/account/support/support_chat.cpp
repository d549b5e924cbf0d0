/*
 * Drives the support chat panel: show() stores the requested channel, prepare() turns it into a
 * page address and a script, and the web view reports loads, errors, console lines and navigations
 * back. The panel's flags live in SupportChat, while the server, the page address and the session
 * key live in ChatSession and outlast a closed panel. The key, made of channel and user, decides
 * whether prepare() reuses the living page or starts a new one. A watchdog ends a load that takes
 * too long. Navigations and new windows that would leave the chat need a user's action before the
 * browser opens.
 */
#include "ui/account/support/support_chat.h"

#include "account/features/support/chat_identity.h"
#include "account/features/support/chat_pages.h"
#include "account/features/support/loopback_page_server.h"
#include "common/app_localizations.h"
#include "common/qml_singleton.h"
#include "common/utils.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/launch.h"
#include "state/provider_container.h"
#include "ui/common/web_view_guard.h"

#include <QPointer>
#include <QUuid>

#include <type_traits>
#include <utility>

namespace vesk::account {

namespace {

const FileLogger chatLogger(QStringLiteral("windows_chat_page"));

// What an absent channel value adds to the session key.
const QString absentPart = QStringLiteral("<none>");

// A preparation step that failed, with the text the error view shows.
struct PrepareFailure {
    QString text;
};

// Keeps an absent value apart from an empty one, which would otherwise give the same key.
QString keyPart(const std::optional<QString> &value)
{
    return value ? *value : absentPart;
}

} // namespace

ChatSession &ChatSession::instance()
{
    // Never destroyed: its server must not outlive the application object at exit.
    static ChatSession *session = new ChatSession{freshHandle(), nullptr, {}, std::nullopt, false};
    return *session;
}

QString ChatSession::freshHandle()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

SupportChat::SupportChat(QObject *parent) : QObject(parent) {}

SupportChat::~SupportChat() = default;

static_assert(!std::is_default_constructible_v<SupportChat>, "QML must take the singleton from create()");

SupportChat &SupportChat::instance()
{
    return sharedQmlSingleton<SupportChat>([] { return new SupportChat(nullptr); });
}

SupportChat *SupportChat::create(QQmlEngine *, QJSEngine *)
{
    return handToQmlEngine(instance());
}

void SupportChat::setState(ProviderContainer *state)
{
    container = state;
}

QString SupportChat::errorMessage() const
{
    // The window binds this before the texts are loaded; only a failure has a message.
    if (!failed) {
        return {};
    }
    return appLocalizations().webviewLoadFailed() + u'\n' + error;
}

void SupportChat::show(const ChatPanelRequest &next)
{
    request = next;
    loading = true;
    failed = false;
    error.clear();
    // The old address and script are dropped, so nothing from the previous channel remains if the
    // preparation fails.
    pageUrl.clear();
    inject.clear();
    // A second show() on an open panel prepares again but does not announce the opening twice.
    if (!shown) {
        shown = true;
        emit openChanged();
    }
    emit changed();
    prepare();
    startWatchdog();
}

void SupportChat::close()
{
    watchdog.stop();
    if (shown) {
        shown = false;
        emit openChanged();
    }
}

void SupportChat::retry()
{
    // The next preparation starts a new session in the same kept-alive view.
    ChatSession::instance().sessionKey.reset();
    failed = false;
    error.clear();
    loading = true;
    pageUrl.clear();
    emit changed();
    prepare();
    startWatchdog();
}

// Hands a running server to the session, which keeps it alive after the panel closes. On failure
// the session is left untouched and the result is empty.
std::optional<quint16> SupportChat::startServer(const QString &html, const QString &what)
{
    auto server = std::make_unique<LoopbackPageServer>(html.toUtf8());
    if (!server->start()) {
        chatLogger.error(QStringLiteral("[WindowsChat] ") + what + QStringLiteral(" 本地 server 启动失败: ") +
                         server->errorString());
        return std::nullopt;
    }
    // Read before the move, after which the local pointer is null.
    const quint16 port = server->port();
    ChatSession::instance().server = std::move(server);
    return port;
}

void SupportChat::prepare()
{
    ChatSession &session = ChatSession::instance();
    try {
        ProviderContainer &state = container ? *container : ProviderContainer::root();
        const std::optional<ChatIdentity> identity = buildChatIdentity(state);
        const std::optional<Json> loginInfo =
            request.salesmartlyToken ? buildSalesmartlyLoginInfo(identity) : std::nullopt;
        // A Crisp id of abc with nobody signed in gives abc, three absent markers and an empty
        // last part. Signing in or out therefore changes the key and starts a new conversation.
        const QString key = QStringList{keyPart(request.crispWebsiteId), keyPart(request.salesmartlyToken),
                                        keyPart(request.chatwootBaseUrl), keyPart(request.chatwootWebsiteToken),
                                        identity ? identity->email : QString()}
                                .join(u'|');

        // The address must be set as well, since the key alone does not prove that a page was
        // prepared.
        if (session.sessionKey == key && !session.initialUrl.isEmpty()) {
            chatLogger.info(QStringLiteral("[WindowsChat] 复用常驻 WebView(会话保活)"));
            // A script can run only in an existing view. Without one, the view still has to load
            // the page and gets its script from loadFinished().
            if (session.controller) {
                // The key covers only the email of the identity, so the scripts are built again
                // from the present one.
                QString script = salesmartlyReopenScript(loginInfo);
                if (request.crispWebsiteId) {
                    script += crispIdentityJs(identity);
                } else if (request.chatwootBaseUrl) {
                    script += chatwootIdentityJs(identity);
                }
                emit runScript(script);
            }
            pageUrl = session.initialUrl;
            // The living page is not loaded again, so no load event is waited for.
            loading = false;
            if (request.crispWebsiteId) {
                inject = crispOpeningScript() + crispIdentityJs(identity);
            }
            watchdog.stop();
            emit changed();
            return;
        }

        // retry() and a failed preparation clear the key, which skips this branch: the handle
        // stays the same and the new page loads in the existing view.
        if (session.sessionKey) {
            // Another service or user: the old conversation's view goes (the panel drops the view whose handle
            // is no longer current).
            session.keepAlive = ChatSession::freshHandle();
            session.controller = false;
        }
        // The old page's server is closed on the Crisp path too, although that path starts none of
        // its own.
        if (session.server) {
            session.server->close();
            session.server.reset();
        }
        // Cleared before the steps that can fail, so the new key cannot end up paired with the old
        // address.
        session.initialUrl.clear();
        session.sessionKey = key;

        const ChatPageTexts texts = ChatPageTexts::current();
        // If a request names several channels, the first match wins, in the order Crisp,
        // Salesmartly, Chatwoot.
        if (request.crispWebsiteId) {
            // Works on a copy of the current settings, so the requested id shapes this address
            // without changing the configuration.
            ChatChannelConfig config = ChatChannelConfig::current();
            config.crispWebsiteId = *request.crispWebsiteId;
            const QString url = config.crispEmbedUrl();
            if (!isLoadableChatUrl(url, QStringLiteral("crisp"))) {
                throw PrepareFailure{QStringLiteral("Crisp embed 地址不是 https")};
            }
            session.initialUrl = QUrl(url);
            chatLogger.info(QStringLiteral("[WindowsChat] Crisp: 加载 embed URL"));
            // Only Crisp needs a script after loading, as its page comes from outside. The other
            // two get the identity built into the page served here, and their script stays empty.
            inject = crispOpeningScript() + crispIdentityJs(identity);
        } else if (request.salesmartlyToken) {
            if (!isLoadableChatUrl(*request.salesmartlyToken, QStringLiteral("salesmartly"))) {
                throw PrepareFailure{QStringLiteral("Salesmartly 脚本地址不是 https")};
            }
            if (!startServer(salesmartlyPanelPageHtml(*request.salesmartlyToken, loginInfo, texts),
                             QStringLiteral("Salesmartly"))) {
                throw PrepareFailure{QStringLiteral("Salesmartly 本地 server 启动失败")};
            }
            // Read only after the start, because the address belongs to the running server.
            session.initialUrl = session.server->url();
            chatLogger.info(QStringLiteral("[WindowsChat] Salesmartly: 加载 http://localhost:") +
                            QString::number(session.server->port()));
        } else if (request.chatwootBaseUrl) {
            const QString base = withoutTrailingSpace(*request.chatwootBaseUrl);
            if (!isLoadableChatUrl(base, QStringLiteral("chatwoot"))) {
                throw PrepareFailure{QStringLiteral("Chatwoot 地址不是 https")};
            }
            // A missing website token does not stop the preparation; the page is built with an
            // empty one.
            if (!startServer(chatwootPageHtml(base, request.chatwootWebsiteToken.value_or(QString()), identity, texts),
                             QStringLiteral("Chatwoot"))) {
                throw PrepareFailure{QStringLiteral("Chatwoot 本地 server 启动失败")};
            }
            session.initialUrl = session.server->url();
            chatLogger.info(QStringLiteral("[WindowsChat] Chatwoot: 加载 http://localhost:") +
                            QString::number(session.server->port()));
        } else {
            throw PrepareFailure{QStringLiteral("没有客服渠道")};
        }
        pageUrl = session.initialUrl;
        // The loading flag stays set here; loadFinished(), a failure or the watchdog clears it.
        emit changed();
    } catch (const PrepareFailure &failure) {
        // The text is one of the fixed strings thrown above and is logged as it is, while the
        // handler below scrubs the text of an unknown exception.
        chatLogger.error(QStringLiteral("[WindowsChat] 初始化失败: ") + failure.text);
        session.sessionKey.reset();
        // retry() does not open the panel, so a failure while it is closed is only logged.
        if (shown) {
            fail(failure.text);
        }
    } catch (...) {
        const QString text = describeError(std::current_exception());
        chatLogger.error(QStringLiteral("[WindowsChat] 初始化失败: ") + scrubForLog(text));
        // A session that could not be prepared is not one to reuse.
        session.sessionKey.reset();
        if (shown) {
            fail(text);
        }
    }
}

void SupportChat::startWatchdog()
{
    watchdog.start(watchdogLimit, [this] {
        // The timer also starts after a reuse or a failed preparation, because show() and retry()
        // start it last. These flags make it do nothing then.
        if (!shown || !loading || failed) {
            return;
        }
        chatLogger.warning(QStringLiteral("[WindowsChat] 加载 watchdog 触发 (20s 未完成), 切错误页"));
        fail(appLocalizations().webviewLoadTimeoutRetry() +
             QStringLiteral("\n如多次失败请重装新版客户端 (旧版 Program Files 安装目录 WebView2 写权限问题)."));
    });
}

// Shared end of a failed preparation, load or timeout. The session key is not touched here;
// prepare() clears it itself before calling.
void SupportChat::fail(const QString &text)
{
    watchdog.stop();
    loading = false;
    failed = true;
    error = text;
    emit changed();
}

void SupportChat::viewCreated()
{
    chatLogger.info(QStringLiteral("[WindowsChat] WebView 已创建"));
    // From now on a reuse sends its script straight to this view.
    ChatSession::instance().controller = true;
}

QString SupportChat::loadFinished(const QUrl &url)
{
    chatLogger.info(QStringLiteral("[WindowsChat] onLoadStop: ") + maskUrl(url.toString()));
    // A load that ends after the watchdog fired does not remove the error view, since only show()
    // and retry() clear the failure.
    watchdog.stop();
    if (loading) {
        loading = false;
        emit changed();
    }
    // Returned for later loads in the same view as well, so a reloaded page gets its script again.
    return inject;
}

void SupportChat::loadFailed(const QString &description, bool mainFrame)
{
    // A failing advertising or tracking frame leaves the chat usable.
    if (!mainFrame) {
        return;
    }
    chatLogger.warning(QStringLiteral("[WindowsChat] onReceivedError: ") + scrubForLog(description));
    fail(description);
}

void SupportChat::consoleMessage(int level, const QString &message)
{
    // Only the log line is cut to 500 characters and scrubbed; the signal carries the message
    // unchanged.
    chatLogger.info(QStringLiteral("[WindowsChat] console(") + QString::number(level) + QStringLiteral("): ") +
                    scrubForLog(message.left(500)));
    emit pageConsole(level, message);
}

void SupportChat::openWindow(const QUrl &url, bool userInitiated)
{
    if (!userInitiated) {
        chatLogger.warning(QStringLiteral("[WindowsChat] 已拦截未经点击的新窗口: ") + maskUrl(url.toString()));
        return;
    }
    launchExternalSafely(url.toString());
}

void SupportChat::userGesture()
{
    gestureMs = Clock::instance().monotonicMs();
}

bool SupportChat::takeGesture()
{
    // The press is used up even when it turns out to be too old. With a press at 5000 ms, a
    // navigation at 5900 ms passes, and another at 5950 ms finds no press left.
    const std::optional<qint64> at = std::exchange(gestureMs, std::nullopt);
    return at && Clock::instance().monotonicMs() - *at <= gestureLimit.count();
}

bool SupportChat::allowsRequest(const QUrl &url) const
{
    return webRequestAllowed(url, urlOrigin(pageUrl));
}

// The guard may outlive this object; the weak pointer then turns null and each request is refused.
bool SupportChat::guardProfile(QObject *profile)
{
    // Read at each request: a retry moves the page to a new port in the same view.
    return guardWebProfile(
        profile,
        {[chat = QPointer<SupportChat>(this)](const QUrl &url) { return chat && chat->allowsRequest(url); }, true});
}

bool SupportChat::acceptNavigation(const QUrl &url, bool mainFrame)
{
    if (!mainFrame) {
        return true;
    }
    const std::optional<QString> origin = urlOrigin(url);
    // The first test matters: two absent origins compare equal, so an address without one could
    // pass as the chat's own page.
    if (origin && origin == urlOrigin(pageUrl)) {
        return true;
    }
    switch (webViewNavAction(url.isValid() ? std::optional(url) : std::nullopt, false)) {
    case models::WebViewNavAction::stay:
        return true;
    case models::WebViewNavAction::openExternal:
        // The press is taken only here, so moving within the chat's own page does not use it up.
        if (!takeGesture()) {
            chatLogger.warning(QStringLiteral("[WindowsChat] 已拦截未经点击的站外导航: ") + maskUrl(url.toString()));
            return false;
        }
        chatLogger.info(QStringLiteral("[WindowsChat] 站外地址交给浏览器: ") + maskUrl(url.toString()));
        launchExternalSafely(url.toString());
        // Refused in the view although the browser was asked to open it, so the chat page stays in
        // place.
        return false;
    case models::WebViewNavAction::block:
        break;
    }
    chatLogger.warning(QStringLiteral("[WindowsChat] 已拦截导航: ") + maskUrl(url.toString()));
    return false;
}

} // namespace vesk::account
