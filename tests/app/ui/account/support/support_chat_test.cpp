#include "ui/account/support/support_chat.h"

#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/support/loopback_page_server.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "state/provider_container.h"

#include "app/state/state_fixture.h"
#include "support/virtual_clock.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>

#include <gtest/gtest.h>

// The support chat panel's page logic: the kept-alive session and its reuse, the loopback pages, the watchdog,
// retries and load errors.
namespace vesk::account {
namespace {

class SupportChatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        // The chat identity reads the current profile, as start-up leaves the application state.
        globalState().setAppState(StateBootstrap::defaultInitialAppState(10));
        globalState().setConfig(models::Config{});
        // The session lives for the process: each test starts without one.
        ChatSession &session = ChatSession::instance();
        session.sessionKey.reset();
        session.server.reset();
        session.initialUrl.clear();
        session.controller = false;
        chat.setState(&state);
        signIn(QStringLiteral("first@example.com"));
        manager.setProxy(QNetworkProxy::NoProxy);
    }
    void signIn(const QString &email)
    {
        DomainUser user;
        user.email = email;
        user.balanceInCents = 1050;
        state.read(userInfoProvider.notifier()).setState(user);
    }
    // The page at the address, or status 0 when nothing answers.
    std::pair<int, QByteArray> fetch(const QUrl &url)
    {
        QNetworkReply *reply = manager.get(QNetworkRequest(url));
        QElapsedTimer real;
        real.start();
        while (!reply->isFinished() && real.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        reply->deleteLater();
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }
    static ChatPanelRequest salesmartly() { return {.salesmartlyToken = QStringLiteral("https://ss.example/chat.js")}; }

    test::VirtualClock clock;
    ProviderContainer state;
    SupportChat chat{nullptr};
    QNetworkAccessManager manager;
};

TEST_F(SupportChatTest, ReopeningForTheSameServiceAndUserReusesTheKeptChat)
{
    QSignalSpy scripts(&chat, &SupportChat::runScript);
    chat.show(salesmartly());
    ASSERT_FALSE(chat.hasError()) << chat.errorText().toStdString();
    EXPECT_TRUE(chat.isOpen());
    EXPECT_TRUE(chat.isLoading());
    const QUrl first = chat.initialUrl();
    EXPECT_EQ(first.host(), QStringLiteral("localhost"));
    const auto [status, page] = fetch(first);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(page.contains(R"("email":"first@example.com")"));
    EXPECT_TRUE(page.contains(R"("description":"余额:¥10.5")"));
    chat.viewCreated();
    EXPECT_EQ(chat.loadFinished(first), QString()) << "the Salesmartly page needs no injection";
    EXPECT_FALSE(chat.isLoading());
    const QString handle = chat.keepAlive();

    chat.close();
    EXPECT_FALSE(chat.isOpen());
    chat.show(salesmartly());
    EXPECT_EQ(chat.initialUrl(), first) << "no new server, no new load";
    EXPECT_FALSE(chat.isLoading());
    EXPECT_EQ(chat.keepAlive(), handle);
    ASSERT_EQ(scripts.size(), 1);
    const QString again = scripts.first().first().toString();
    EXPECT_TRUE(again.contains(QStringLiteral("ssq.push('setLoginInfo', {\"user_id\":\"first@example.com\"")));
    EXPECT_TRUE(again.endsWith(QStringLiteral("ssq.push('chatOpen');}")));
    clock.advance(SupportChat::watchdogLimit);
    EXPECT_FALSE(chat.hasError()) << "a reused chat has nothing left to load";

    // Another user: another session, the old view and server dropped.
    signIn(QStringLiteral("second@example.com"));
    chat.show(salesmartly());
    EXPECT_NE(chat.keepAlive(), handle);
    EXPECT_NE(chat.initialUrl(), first);
    EXPECT_TRUE(chat.isLoading());
    // The freed port may already serve the new page, so the old address is either refused or unknown there.
    EXPECT_NE(fetch(first).first, 200) << "the old page is no longer served";
    EXPECT_TRUE(fetch(chat.initialUrl()).second.contains(R"("email":"second@example.com")"));
}

TEST_F(SupportChatTest, TheWatchdogShowsTheErrorAndARetryServesANewPageInTheSameView)
{
    chat.show(
        {.chatwootBaseUrl = QStringLiteral("https://cw.example/ \t"), .chatwootWebsiteToken = QStringLiteral("tok")});
    const QUrl first = chat.initialUrl();
    const QString handle = chat.keepAlive();
    EXPECT_TRUE(fetch(first).second.contains(R"(var BASE_URL='https://cw.example/')"));
    clock.advance(SupportChat::watchdogLimit - std::chrono::milliseconds(1));
    EXPECT_FALSE(chat.hasError());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(chat.hasError());
    EXPECT_FALSE(chat.isLoading());
    EXPECT_TRUE(chat.errorText().startsWith(appLocalizations().webviewLoadTimeoutRetry() + u'\n'));
    EXPECT_TRUE(chat.errorMessage().startsWith(appLocalizations().webviewLoadFailed() + u'\n'));

    chat.retry();
    EXPECT_FALSE(chat.hasError());
    EXPECT_TRUE(chat.isLoading());
    EXPECT_EQ(chat.keepAlive(), handle) << "the kept view is navigated, not replaced";
    EXPECT_NE(chat.initialUrl().port(), first.port());
    EXPECT_EQ(fetch(chat.initialUrl()).first, 200);
    chat.loadFinished(chat.initialUrl());
    clock.advance(SupportChat::watchdogLimit);
    EXPECT_FALSE(chat.hasError());
}

TEST_F(SupportChatTest, OnlyAMainFrameLoadErrorShowsTheErrorView)
{
    chat.show({.crispWebsiteId = QStringLiteral("site")});
    EXPECT_TRUE(chat.initialUrl().toString().endsWith(QStringLiteral("/chat/embed/?website_id=site")));
    EXPECT_EQ(chat.initialUrl().scheme(), QStringLiteral("https"));
    chat.loadFailed(QStringLiteral("ads frame failed"), false);
    EXPECT_FALSE(chat.hasError());
    const QString injected = chat.loadFinished(chat.initialUrl());
    EXPECT_TRUE(injected.contains(QStringLiteral("['do','chat:open']")));
    EXPECT_TRUE(injected.contains(QStringLiteral(R"(["set","user:email",["first@example.com"]])")));
    chat.loadFailed(QStringLiteral("net::ERR_NAME_NOT_RESOLVED"));
    EXPECT_TRUE(chat.hasError());
    EXPECT_EQ(chat.errorText(), QStringLiteral("net::ERR_NAME_NOT_RESOLVED"));
}

// Stands in for the system browser: the addresses handed to it.
class BrowserRecorder : public QObject {
    Q_OBJECT
public:
    BrowserRecorder()
    {
        for (const char *scheme : {"http", "https", "mailto", "tg"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    ~BrowserRecorder() override
    {
        for (const char *scheme : {"http", "https", "mailto", "tg"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QStringList opened;

public slots:
    void open(const QUrl &url) { opened << url.toString(); }
};

// The chat page may take the panel only to its own address (scheme, host and port) or a blank page; another
// site opens in the browser instead, and anything else goes nowhere. Frames inside the page are the widget's own.
TEST_F(SupportChatTest, ThePageCannotTakeThePanelElsewhere)
{
    BrowserRecorder browser;
    chat.show(salesmartly());
    const QUrl page = chat.initialUrl();
    ASSERT_EQ(page.host(), QStringLiteral("localhost"));
    const QString own = QStringLiteral("http://localhost:%1").arg(page.port());
    const QString other = QStringLiteral("http://localhost:%1/").arg(page.port() == 9 ? 10 : 9);
    const struct {
        QString url;
        bool mainFrame;
        bool loads;
        bool toBrowser;
    } cases[] = {
        {own + QStringLiteral("/"), true, true, false},
        {own + QStringLiteral("/again?x=1#top"), true, true, false},
        {QStringLiteral("HTTP://LOCALHOST:%1/").arg(page.port()), true, true, false},
        {QStringLiteral("about:blank"), true, true, false},
        {other, true, false, true},
        {QStringLiteral("https://localhost:%1/").arg(page.port()), true, false, true},
        {QStringLiteral("https://evil.example/phish"), true, false, true},
        {QStringLiteral("mailto:help@example.com"), true, false, true},
        {QStringLiteral("file:///etc/passwd"), true, false, false},
        {QStringLiteral("data:text/html,<p>x</p>"), true, false, false},
        {QStringLiteral("javascript:alert(1)"), true, false, false},
        {QStringLiteral("about:config"), true, false, false},
        {QStringLiteral("vesk://install-config?url=https://a.b"), true, false, false},
        {QStringLiteral("https://widget.ss.example/frame"), false, true, false},
    };
    for (const auto &c : cases) {
        browser.opened.clear();
        // Each right after the user pressed in the page: where the navigation may go, not whether it was asked.
        chat.userGesture();
        EXPECT_EQ(chat.acceptNavigation(QUrl(c.url), c.mainFrame), c.loads) << c.url.toStdString();
        EXPECT_EQ(browser.opened.size(), c.toBrowser ? 1 : 0) << c.url.toStdString();
    }

    // A Crisp chat's own page is on the service's host, and only there.
    chat.show({.crispWebsiteId = QStringLiteral("site")});
    const QUrl crisp = chat.initialUrl();
    EXPECT_TRUE(chat.acceptNavigation(crisp.resolved(QUrl(QStringLiteral("/chat/embed/?next=1"))), true));
    EXPECT_FALSE(chat.acceptNavigation(page, true)) << "the earlier session's page is not this one's";
}

// A script in the chat page cannot open the browser on its own: a new window needs the engine's word that the user
// asked for it, and another site in the panel goes to the browser only right after a press in the page, once per
// press.
TEST_F(SupportChatTest, OnlyAUsersPressOpensTheBrowser)
{
    BrowserRecorder browser;
    chat.show(salesmartly());
    const QUrl elsewhere(QStringLiteral("https://elsewhere.example/offer"));

    for (int i = 0; i < 14; ++i) {
        chat.openWindow(elsewhere, false);
        EXPECT_FALSE(chat.acceptNavigation(elsewhere, true));
    }
    EXPECT_TRUE(browser.opened.isEmpty()) << "no press, no browser";
    chat.openWindow(elsewhere, true);
    EXPECT_EQ(browser.opened.size(), 1) << "a window the user asked for";

    browser.opened.clear();
    chat.userGesture();
    EXPECT_FALSE(chat.acceptNavigation(elsewhere, true)) << "the panel stays on the chat";
    EXPECT_FALSE(chat.acceptNavigation(elsewhere, true));
    EXPECT_EQ(browser.opened.size(), 1) << "one press, one browser open";

    browser.opened.clear();
    chat.userGesture();
    clock.advance(SupportChat::gestureLimit + std::chrono::milliseconds(1));
    EXPECT_FALSE(chat.acceptNavigation(elsewhere, true));
    EXPECT_TRUE(browser.opened.isEmpty()) << "a press long gone";
}

// The chat's web view reaches nothing on this machine or its networks but its own page, whose port moves with a
// retry.
TEST_F(SupportChatTest, ItsRequestsStayOffThisMachineButForItsOwnPage)
{
    chat.show(salesmartly());
    const QUrl page = chat.initialUrl();
    const QString own = QStringLiteral("http://localhost:%1").arg(page.port());
    const std::pair<QString, bool> cases[] = {
        {own + QStringLiteral("/"), true},
        {QStringLiteral("ws://localhost:%1/live").arg(page.port()), true},
        {QStringLiteral("http://localhost:%1/").arg(page.port() + 1), false},
        {QStringLiteral("http://127.0.0.1:%1/").arg(page.port()), false},
        {QStringLiteral("https://127.0.0.1:47890/start"), false},
        {QStringLiteral("http://192.168.1.1/admin"), false},
        {QStringLiteral("file:///etc/hostname"), false},
        {QStringLiteral("https://widget.chat.example/frame"), true},
    };
    for (const auto &[url, allowed] : cases) {
        EXPECT_EQ(chat.allowsRequest(QUrl(url)), allowed) << url.toStdString();
    }
    chat.retry();
    ASSERT_NE(chat.initialUrl().port(), page.port());
    EXPECT_FALSE(chat.allowsRequest(QUrl(own + QStringLiteral("/")))) << "the earlier page's server";
    EXPECT_TRUE(chat.allowsRequest(chat.initialUrl()));
}

TEST_F(SupportChatTest, AScriptAddressThatIsNotHttpsFailsThePreparation)
{
    chat.show({.salesmartlyToken = QStringLiteral("http://ss.example/chat.js")});
    EXPECT_TRUE(chat.hasError());
    EXPECT_TRUE(chat.initialUrl().isEmpty());
    // Not a session to reuse: a later valid opening prepares anew.
    chat.show(salesmartly());
    EXPECT_FALSE(chat.hasError());
    EXPECT_FALSE(chat.initialUrl().isEmpty());
}

TEST_F(SupportChatTest, WithoutAnEmailThePagesCarryNoIdentity)
{
    state.read(userInfoProvider.notifier()).setState(std::nullopt);
    chat.show({.salesmartlyToken = QStringLiteral("https://ss.example/other.js")});
    EXPECT_TRUE(fetch(chat.initialUrl()).second.contains("var ss_login=null;"));
    chat.show({.crispWebsiteId = QStringLiteral("anon")});
    EXPECT_FALSE(chat.loadFinished(chat.initialUrl()).contains(QStringLiteral("user:email")));
}

} // namespace
} // namespace vesk::account

#include "support_chat_test.moc"
