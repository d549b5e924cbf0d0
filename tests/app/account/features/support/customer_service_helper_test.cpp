/*
 * Drives the customer-service chat entry points with made-up channel settings and checks what
 * reaches the user: a chat panel, an outside browser or a page served on loopback. configWith
 * builds the settings, and the fixture replaces the app's ports with recorders, so opening a chat
 * only appends to lists that the test then reads. The served page, the pre-warm and the page
 * server are exercised over real sockets, which need the event loop pumped, while page lifetimes
 * run on a virtual clock. The last test checks only the text of the generated pages and scripts.
 */
#include "account/features/support/chat_pages.h"
#include "account/features/support/customer_service_helper.h"
#include "account/features/support/loopback_page_server.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"

#include "support/loopback_http_server.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>

#include <gtest/gtest.h>

// Which chat channel opens, where it opens without a web view, and what the loopback pages and their server allow.
namespace vesk::account {
namespace {

// Real sockets: the event loop runs until the condition holds (5 s at most).
void pumpUntil(const std::function<bool()> &done)
{
    // Real time, so the limit also ends the wait in tests that hold a virtual clock. A timeout
    // returns silently; the caller's own expectations then have to show it.
    QElapsedTimer real;
    real.start();
    while (!done() && real.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Fills in just the settings of the named channels, so a channel left out stays unconfigured. An
// empty order leaves the choice to the built-in one.
ChatChannelConfig configWith(const QStringList &channels, const QStringList &order = {})
{
    ChatChannelConfig config;
    // Set even when crisp is not asked for: the embed base alone must not make crisp count as
    // configured, which the empty row of the order table relies on.
    config.crispEmbedBase = QStringLiteral("https://crisp.example");
    if (channels.contains(QStringLiteral("salesmartly"))) {
        config.salesmartlyToken = QStringLiteral("https://ss.example/chat.js");
    }
    if (channels.contains(QStringLiteral("crisp"))) {
        config.crispWebsiteId = QStringLiteral("site-1");
    }
    if (channels.contains(QStringLiteral("chatwoot"))) {
        config.chatwootBaseUrl = QStringLiteral("https://cw.example/");
        config.chatwootWebsiteToken = QStringLiteral("tok");
    }
    // Half a configuration: a base URL with no website token, which must not count as a usable
    // chatwoot channel.
    if (channels.contains(QStringLiteral("chatwoot-without-token"))) {
        config.chatwootBaseUrl = QStringLiteral("https://cw.example");
    }
    config.order = order;
    return config;
}

TEST(CustomerServiceChannels, TheOrderPicksTheFirstConfiguredChannel)
{
    struct Case {
        QStringList channels;
        QStringList order;
        std::optional<ChatChannel> expected;
    };
    // With no order given, salesmartly comes before crisp and chatwoot. A given order is walked
    // from the front, and a name that is no known channel, such as telegram, is passed over.
    const Case cases[] = {
        {{"crisp"}, {}, ChatChannel::crisp},
        {{"crisp", "salesmartly", "chatwoot"}, {}, ChatChannel::salesmartly},
        {{"crisp", "chatwoot"}, {"chatwoot", "crisp"}, ChatChannel::chatwoot},
        {{"crisp"}, {"telegram", "crisp"}, ChatChannel::crisp},
        // The order leaves the configured channel out: none, however the button came to be shown.
        {{"crisp", "chatwoot-without-token"}, {"chatwoot"}, std::nullopt},
        {{}, {}, std::nullopt},
    };
    for (const Case &each : cases) {
        EXPECT_EQ(pickActiveChannel(configWith(each.channels, each.order)), each.expected)
            << each.channels.join(u',').toStdString() << " / " << each.order.join(u',').toStdString();
    }
}

class CustomerServiceOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        CustomerServicePorts ports;
        // Read at the moment of the call, so a test can switch webView after SetUp and the next
        // open sees it.
        ports.webViewInstalled = [this] { return webView; };
        ports.showChatPanel = [this](const ChatPanelRequest &request) { panels << request; };
        ports.openExternal = [this](const QUrl &url) {
            external << url.toString();
            return true;
        };
        ports.openInAppBrowser = [this](const QUrl &url) {
            inApp << url;
            return !failInApp;
        };
        setCustomerServicePorts(std::move(ports));
    }
    // The ports are shared beyond this fixture and their lambdas hold its this pointer, so they
    // must be replaced before the fixture is destroyed.
    void TearDown() override { setCustomerServicePorts({}); }

    // Built before SetUp and destroyed after TearDown, so it covers every timer a test's open call
    // starts.
    test::VirtualClock clock;
    bool webView = true;
    bool failInApp = false;
    QList<ChatPanelRequest> panels;
    QStringList external;
    QList<QUrl> inApp;
};

TEST_F(CustomerServiceOpenTest, WithAWebViewEachChannelOpensThePanelWithItsValues)
{
    CustomerServiceHelper::open(configWith({"salesmartly"}));
    CustomerServiceHelper::open(configWith({"crisp"}));
    CustomerServiceHelper::open(configWith({"chatwoot"}));
    CustomerServiceHelper::open(configWith({}));
    // Four opens but three panels: the configuration without channels shows nothing.
    ASSERT_EQ(panels.size(), 3);
    // Comparing whole requests also proves that the fields of the other channels stay at their
    // defaults.
    EXPECT_EQ(panels[0], ChatPanelRequest{.salesmartlyToken = QStringLiteral("https://ss.example/chat.js")});
    EXPECT_EQ(panels[1], ChatPanelRequest{.crispWebsiteId = QStringLiteral("site-1")});
    EXPECT_EQ(panels[2], (ChatPanelRequest{.chatwootBaseUrl = QStringLiteral("https://cw.example/"),
                                           .chatwootWebsiteToken = QStringLiteral("tok")}));
    EXPECT_TRUE(external.isEmpty());
}

TEST_F(CustomerServiceOpenTest, WithoutAWebViewTheBrowserShowsTheChat)
{
    webView = false;
    CustomerServiceHelper::open(configWith({"chatwoot"}));
    CustomerServiceHelper::open(configWith({"crisp"}));
    EXPECT_EQ(external, (QStringList{QStringLiteral("https://cw.example/"),
                                     QStringLiteral("https://crisp.example/chat/embed/?website_id=site-1")}));

    // Salesmartly: a loopback page that is served for 30 s after the launcher had it.
    CustomerServiceHelper::open(configWith({"salesmartly"}));
    ASSERT_EQ(inApp.size(), 1);
    const QUrl page = inApp.first();
    EXPECT_EQ(page.host(), QStringLiteral("localhost"));
    // The leading slash plus 32 characters makes 33; 128 bits over 32 characters is 4 bits each.
    EXPECT_EQ(page.path().size(), 33) << "a random path of 128 bits";
    QNetworkAccessManager manager;
    // Keeps the request off any proxy the application has set, so it goes straight to the loopback
    // socket.
    manager.setProxy(QNetworkProxy::NoProxy);
    auto get = [&](const QUrl &url) {
        QNetworkReply *reply = manager.get(QNetworkRequest(url));
        pumpUntil([&] { return reply->isFinished(); });
        // Deletion waits for the event loop, so the reply is still valid when the next statement
        // reads it. With no HTTP answer the status attribute is missing and toInt gives 0, which
        // the last fetch below expects.
        reply->deleteLater();
        return std::pair{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    };
    const auto [status, body] = get(page);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(body.contains(R"(<script src="https://ss.example/chat.js" id="ss_chat">)"));
    // The fetch at 29 s must not extend the lifetime: with 2 s more the clock stands at 31 s, past
    // the 30 s limit, and the page has to be gone.
    clock.advance(std::chrono::seconds(29));
    EXPECT_EQ(get(page).first, 200);
    clock.advance(std::chrono::seconds(2));
    test::drainEvents();
    EXPECT_EQ(get(page).first, 0) << "the server is gone";
    EXPECT_EQ(external.size(), 2);
}

TEST_F(CustomerServiceOpenTest, ChatAddressesThatAreNotHttpsAreRefused)
{
    ChatChannelConfig plain = configWith({"salesmartly"});
    plain.salesmartlyToken = QStringLiteral("http://ss.example/chat.js");
    ChatChannelConfig file = configWith({"chatwoot"});
    file.chatwootBaseUrl = QStringLiteral("file:///etc");
    ChatChannelConfig crisp = configWith({"crisp"});
    // The two slashes at the end would turn an appended embed path into a script comment, so the
    // joined address would still be runnable script unless its scheme is checked.
    crisp.crispEmbedBase = QStringLiteral("javascript:alert(1)//");
    // The refusal has to come before the choice between panel and browser, so the three
    // configurations are opened in both modes, six opens in all.
    for (const bool withWebView : {true, false}) {
        webView = withWebView;
        CustomerServiceHelper::open(plain);
        CustomerServiceHelper::open(file);
        CustomerServiceHelper::open(crisp);
    }
    EXPECT_TRUE(panels.isEmpty());
    EXPECT_TRUE(external.isEmpty());
    EXPECT_TRUE(inApp.isEmpty());
}

TEST(CustomerServicePreWarm, AsksTheChosenChannelsServerOnce)
{
    // The SDK path is appended to the base as it stands, so a base ending in a slash gives a
    // double slash.
    EXPECT_EQ(CustomerServiceHelper::preWarmTarget(configWith({"chatwoot"})),
              QUrl(QStringLiteral("https://cw.example//packs/js/sdk.js")))
        << "a trailing slash stays, as the service's own address has it";
    EXPECT_EQ(CustomerServiceHelper::preWarmTarget(configWith({"crisp"})),
              QUrl(QStringLiteral("https://crisp.example/chat/embed/?website_id=site-1")));
    // Salesmartly is warmed through its public site, not through the script address held in the
    // token.
    EXPECT_EQ(CustomerServiceHelper::preWarmTarget(configWith({"salesmartly"})),
              QUrl(CustomerServiceHelper::salesmartlyPublicSite() + QStringLiteral("/robots.txt")));
    EXPECT_FALSE(CustomerServiceHelper::preWarmTarget(configWith({})).has_value());

    test::LoopbackHttpServer server;
    server.on("HEAD", QStringLiteral("/base/packs/js/sdk.js"), [](const auto &) {
        return test::LoopbackHttpServer::Reply{204, {}};
    });
    ChatChannelConfig config = configWith({"chatwoot"});
    config.chatwootBaseUrl = server.url(QStringLiteral("/base")).toString() + QStringLiteral("  ");
    test::await(CustomerServiceHelper::preWarm(config));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().method, QByteArray("HEAD"));
    // A server that is not there is only logged.
    config.chatwootBaseUrl = QStringLiteral("http://127.0.0.1:1");
    EXPECT_NO_THROW(test::await(CustomerServiceHelper::preWarm(config)));
}

// Sends raw bytes to the server and returns what it answered before closing.
QByteArray exchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Blocking here is fine although the server shares this thread: the system completes the
    // handshake for a listening socket before the server accepts it. The answer, in contrast,
    // needs the event loop.
    EXPECT_TRUE(socket.waitForConnected(3000));
    socket.write(request);
    QByteArray answer;
    pumpUntil([&] {
        answer += socket.readAll();
        // The end of the answer is the server's close, not a length, so a connection kept open
        // would run into the 5 s limit.
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    // Picks up bytes that came in together with the disconnect, after the last read in the loop.
    return answer + socket.readAll();
}

TEST(LoopbackPageServer, AnswersOnlyItsPathForItsOwnHost)
{
    // The per-connection limit runs on the test's clock.
    test::VirtualClock clock;
    LoopbackPageServer server(QByteArray("<html>page</html>"));
    ASSERT_TRUE(server.start());
    const QByteArray port = QByteArray::number(server.port());
    const QByteArray path = server.url().path().toLatin1();
    // Ends with the blank line that closes the header block, so a row that appends it is a
    // complete request.
    const QByteArray host = "Host: localhost:" + port + "\r\n\r\n";
    struct Case {
        QByteArray request;
        QByteArray status;
    };
    const Case cases[] = {
        {"GET " + path + " HTTP/1.1\r\n" + host, "HTTP/1.1 200 OK"},
        {"GET " + path + "?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET / HTTP/1.1\r\n" + host, "HTTP/1.1 404"},
        {"GET " + path + "x HTTP/1.1\r\n" + host, "HTTP/1.1 404"},
        {"GET " + path + " HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n", "HTTP/1.1 403"},
        {"GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 403"},
        {"GET " + path + " HTTP/1.1\r\n\r\n", "HTTP/1.1 403"},
        {"GET " + path + " HTTP/1.1\r\nHost: localhost:" + port + "\r\nHost: evil.example\r\n\r\n", "HTTP/1.1 403"},
        {"POST " + path + " HTTP/1.1\r\n" + host, "HTTP/1.1 405"},
        {"garbage\r\n\r\n", "HTTP/1.1 400"},
        {"GET " + path + " HTTP/1.1\r\nX: " + QByteArray(40000, 'a'), "HTTP/1.1 431"},
    };
    for (const Case &each : cases) {
        const QByteArray answer = exchange(server.port(), each.request);
        EXPECT_TRUE(answer.startsWith(each.status))
            << each.request.left(80).toStdString() << " → " << answer.left(40).toStdString();
    }
    const QByteArray ok = exchange(server.port(), "GET " + path + " HTTP/1.1\r\n" + host);
    EXPECT_TRUE(ok.contains("Cache-Control: no-cache"));
    EXPECT_TRUE(ok.endsWith("<html>page</html>"));
    EXPECT_EQ(server.url().path().size(), 33);

    LoopbackPageServer other(QByteArray("x"));
    ASSERT_TRUE(other.start());
    // The random path belongs to one server object, so knowing one page's address says nothing
    // about another's.
    EXPECT_NE(other.url().path(), server.url().path());
    server.close();
    EXPECT_FALSE(server.isListening());
}

TEST(ChatPages, ValuesCannotLeaveTheirScriptStrings)
{
    // Holds what could end a script string or its element: both quotes, a closing script tag,
    // markup, a backslash and a newline.
    const QString hostile = QStringLiteral("https://x.example/'\"</script><b>\\\n");
    const ChatPageTexts texts{QStringLiteral("T<i>"), QStringLiteral("L'"), QStringLiteral("F"), QStringLiteral("O")};
    const QString chatwoot = chatwootPageHtml(hostile, hostile, ChatIdentity{QStringLiteral("a</b")}, texts);
    const QString salesmartly = salesmartlyPanelPageHtml(hostile, Json::object({{"email", "a</script>"}}), texts);
    const QString browser = salesmartlyBrowserPageHtml(hostile, texts);
    for (const QString &page : {chatwoot, salesmartly, browser}) {
        // A value that slipped through raw would add a closing tag with no opening one and upset
        // the balance.
        EXPECT_EQ(page.count(QStringLiteral("</script>")), page.count(QStringLiteral("<script"))) << page.toStdString();
        EXPECT_FALSE(page.contains(QStringLiteral("<b>")));
        EXPECT_FALSE(page.contains(QStringLiteral("<i>")));
    }
    // In a script string each quote gets a backslash, < and > become \x3C and \x3E, the backslash
    // is doubled and the newline becomes the two characters \n.
    EXPECT_TRUE(chatwoot.contains(
        QStringLiteral("var BASE_URL='https://x.example/\\'\\\"\\x3C/script\\x3E\\x3Cb\\x3E\\\\\\n'")));
    EXPECT_TRUE(chatwoot.contains(QStringLiteral("'/packs/js/sdk.js'")));
    // The same kind of text in markup needs HTML escaping instead, so the apostrophe becomes
    // &#39;.
    EXPECT_TRUE(chatwoot.contains(QStringLiteral("id=\"cw_loading\">L&#39;</div>")));
    // JSON is placed in the script as an object, where </ becomes <\/. A script reads both alike,
    // but the HTML parser no longer finds a closing tag.
    EXPECT_TRUE(salesmartly.contains(QStringLiteral("var ss_login={\"email\":\"a<\\/script>\"}")));
    EXPECT_TRUE(salesmartlyPanelPageHtml(QStringLiteral("https://s"), std::nullopt, texts)
                    .contains(QStringLiteral("var ss_login=null;")));
    EXPECT_TRUE(salesmartly.contains(QStringLiteral("hideIcon:true")));
    EXPECT_EQ(salesmartlyReopenScript(std::nullopt),
              QStringLiteral("if(window.ssq&&typeof window.ssq==='function'){ssq.push('chatOpen');}"));
    // The login is pushed before chatOpen, so the chat opens with the identity already queued.
    // Without a login that step is left out.
    EXPECT_EQ(salesmartlyReopenScript(Json::object({{"email", "</x"}})),
              QStringLiteral("if(window.ssq&&typeof window.ssq==='function'){ssq.push('setLoginInfo', "
                             "{\"email\":\"<\\/x\"});ssq.push('chatOpen');}"));
}

} // namespace
} // namespace vesk::account
