/*
 * Checks the routing, user agent, certificate and error rules that HTTP clients share. A
 * connection source yields the core's port or nothing, and from it handleFindProxy makes a textual
 * rule and proxyFor a QNetworkProxy; with no source set, the global state decides. Requests go to
 * loopback servers and proxies, so it shows which route was really taken, while replyError turns a
 * failed reply into an exception whose text humanizeError then maps to a message. The sources are
 * static and outlive a single test, so the fixture clears them after each one.
 */
#include "common/error_humanizer.h"
#include "runtime/exceptions.h"
#include "state/global_state.h"
#include "state/http_overrides.h"

#include "app/common/loopback_https_server.h"
#include "app/common/loopback_proxy.h"
#include "support/loopback_http_server.h"
#include "support/test_certificates.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QCoroNetworkReply>
#include <QNetworkReply>

namespace vesk {
namespace {

class HttpOverridesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The sources set by the tests often capture locals of the test body by reference. Left in
        // place, they would be called by a later test after those locals are gone.
        VeskHttpOverrides::setConnectionSource({});
        Request::setUserAgentSource({});
    }
};

TEST_F(HttpOverridesTest, ProxyRuleFollowsConnectionState)
{
    std::optional<quint16> mixedPort;
    // The lambda reads mixedPort anew at each lookup, so assigning the variable below acts as a
    // connect or disconnect without setting the source again.
    VeskHttpOverrides::setConnectionSource([&] { return mixedPort; });
    const QUrl local(QStringLiteral("http://127.0.0.1:9090/version"));
    const QUrl remote(QStringLiteral("https://panel.example/api"));

    EXPECT_EQ(VeskHttpOverrides::handleFindProxy(local), QStringLiteral("DIRECT"));
    EXPECT_EQ(VeskHttpOverrides::handleFindProxy(remote), QStringLiteral("DIRECT"));
    mixedPort = 7890;
    EXPECT_EQ(VeskHttpOverrides::handleFindProxy(local), QStringLiteral("DIRECT"));
    EXPECT_EQ(VeskHttpOverrides::handleFindProxy(remote), QStringLiteral("PROXY localhost:7890"));
    // Only the literal 127.0.0.1 bypasses the core.
    EXPECT_EQ(VeskHttpOverrides::handleFindProxy(QUrl(QStringLiteral("http://localhost/"))),
              QStringLiteral("PROXY localhost:7890"));
    // The textual rule names localhost, but the proxy object built for the same URL carries the
    // numeric address.
    const QNetworkProxy proxy = VeskHttpOverrides::proxyFor(remote);
    EXPECT_EQ(proxy.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxy.port(), 7890);
    EXPECT_EQ(proxy.hostName(), QStringLiteral("127.0.0.1")); // no name to look up
    mixedPort.reset();
    EXPECT_EQ(VeskHttpOverrides::handleFindProxy(remote), QStringLiteral("DIRECT"));
    EXPECT_EQ(VeskHttpOverrides::proxyFor(remote).type(), QNetworkProxy::NoProxy);

    // A source that throws counts as having no port: the lookup answers DIRECT and the exception
    // does not reach the caller.
    VeskHttpOverrides::setConnectionSource([]() -> std::optional<quint16> { throw std::runtime_error("x"); });
    EXPECT_EQ(VeskHttpOverrides::handleFindProxy(remote), QStringLiteral("DIRECT"));
}

TEST_F(HttpOverridesTest, WithoutInstalledSourcesTheGlobalStateDecides)
{
    const QUrl remote(QStringLiteral("https://panel.example/api"));
    GlobalState &state = globalState();
    // Before start-up has set the state, everything goes direct.
    if (!state.hasConfig()) {
        // The global state is shared by the whole process, so a test that ran earlier may already
        // have set a config. The check applies only when none has.
        EXPECT_EQ(VeskHttpOverrides::handleFindProxy(remote), QStringLiteral("DIRECT"));
    }
    models::Config config;
    // This port differs from the 7890 of the test above, so a source left behind could not pass
    // for the global state.
    config.patchClashConfig.mixedPort = 7891;
    state.setConfig(config);
    models::AppState appState;
    state.setAppState(appState);
    // A configured port is not enough. With runTime unset the state counts as disconnected, and
    // the rule stays DIRECT until runTime has a value.
    EXPECT_EQ(VeskHttpOverrides::handleFindProxy(remote), QStringLiteral("DIRECT"));
    appState.runTime = 1;
    state.setAppState(appState);
    EXPECT_EQ(VeskHttpOverrides::handleFindProxy(remote), QStringLiteral("PROXY localhost:7891"));
    EXPECT_EQ(VeskHttpOverrides::handleFindProxy(QUrl(QStringLiteral("http://127.0.0.1:9090/"))),
              QStringLiteral("DIRECT"));
    appState.runTime.reset();
    state.setAppState(appState);
    EXPECT_EQ(VeskHttpOverrides::handleFindProxy(remote), QStringLiteral("DIRECT"));

    state.setUaOverride(QStringLiteral("vesk"));
    EXPECT_EQ(Request::currentUserAgent(), QStringLiteral("vesk"));
    // Clearing the override makes the agent fall back to the state's own ua(), whatever that text
    // is.
    state.setUaOverride(std::nullopt);
    EXPECT_EQ(Request::currentUserAgent(), state.ua());
}

// Once installed, the overrides route every client that chose no route of its own, not only those made through
// createHttpClient: a plain client made anywhere in the client follows a connect and a disconnect.
TEST_F(HttpOverridesTest, InstalledOverridesRouteEveryPlainClient)
{
    // The proxy answers requests itself with its own JSON, so the body alone tells whether a reply
    // came through the core or from the direct server.
    test::LoopbackProxy core(QByteArrayLiteral(R"({"via":"core"})"));
    test::LoopbackHttpServer direct;
    direct.onJson("GET", QStringLiteral("/x"), R"({"via":"direct"})");
    std::optional<quint16> mixedPort = core.port();
    VeskHttpOverrides::setConnectionSource([&] { return mixedPort; });
    VeskHttpOverrides::install();

    QNetworkAccessManager plain;
    QNetworkAccessManager ownRoute;
    // Setting NoProxy explicitly counts as choosing a route, unlike the untouched default of the
    // plain client.
    ownRoute.setProxy(QNetworkProxy::NoProxy);
    // The URL is taken by value so that the coroutine frame holds its own copy across the
    // suspension. The client is a reference and has to outlive the await.
    auto fetch = [](QNetworkAccessManager &client, QUrl url) -> Task<QByteArray> {
        QNetworkReply *reply = client.get(QNetworkRequest(url));
        co_await reply;
        // deleteLater only queues the deletion for the event loop, so the reply is still there for
        // readAll on the next line.
        reply->deleteLater();
        co_return reply->readAll();
    };
    // Names under .invalid are reserved and never resolve, so this request can succeed only if the
    // proxy receives the name unresolved.
    const QUrl remote(QStringLiteral("http://panel.vesk-test.invalid/api"));
    EXPECT_EQ(test::await(fetch(plain, remote)), QByteArray(R"({"via":"core"})"));
    // The full URL in the request line is the form a client sends to a proxy; a direct request
    // would carry only the path.
    EXPECT_EQ(core.requestLines, QList<QByteArray>{"GET http://panel.vesk-test.invalid/api HTTP/1.1"});
    // 127.0.0.1 never passes through the core, and a client with a route of its own keeps it.
    EXPECT_EQ(test::await(fetch(plain, direct.url(QStringLiteral("/x")))), QByteArray(R"({"via":"direct"})"));
    EXPECT_EQ(test::await(fetch(ownRoute, direct.url(QStringLiteral("/x")))), QByteArray(R"({"via":"direct"})"));
    EXPECT_EQ(core.requestLines.size(), 1);

    mixedPort.reset();
    QUrl local = direct.url(QStringLiteral("/x"));
    local.setHost(QStringLiteral("localhost"));
    EXPECT_EQ(test::await(fetch(plain, local)), QByteArray(R"({"via":"direct"})")) << "disconnected: direct";
    EXPECT_EQ(core.requestLines.size(), 1);
}

TEST_F(HttpOverridesTest, SanitizeHeaderValue)
{
    // Each character outside printable ASCII becomes one question mark: the Chinese character, the
    // newline and the tab give three. The tilde, the last printable one, stays.
    EXPECT_EQ(sanitizeHeaderValue(QStringLiteral("Vesk/v1 中\n\tok~")), QStringLiteral("Vesk/v1 ???ok~"));
    EXPECT_EQ(sanitizeHeaderValue(QStringLiteral("plain ASCII 1.0")), QStringLiteral("plain ASCII 1.0"));
}

TEST_F(HttpOverridesTest, GeneralClientStampsUserAgent)
{
    test::LoopbackHttpServer server;
    server.onJson("GET", QStringLiteral("/ua"), "{}");
    // Both requests use the one shared client, so the differing headers show that the agent is
    // asked for on each request and not fixed when the client is made.
    auto fetch = [&]() -> Task<void> {
        QNetworkReply *reply = Request::instance().client().get(QNetworkRequest(server.url(QStringLiteral("/ua"))));
        co_await reply;
        reply->deleteLater();
    };
    Request::setUserAgentSource([] { return QStringLiteral("Vesk/v9.9"); });
    test::await(fetch());
    // When the source throws, the request is still sent, with the plain fallback agent "Vesk".
    Request::setUserAgentSource([]() -> QString { throw std::runtime_error("state not ready"); });
    test::await(fetch());
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].headers.value("user-agent"), QByteArray("Vesk/v9.9"));
    EXPECT_EQ(server.requests()[1].headers.value("user-agent"), QByteArray("Vesk"));
}

// The text of what replyError() made of a reply: empty for none.
QString describe(std::exception_ptr error)
{
    // An exception_ptr gives no direct access to its object, so it is rethrown and caught to read
    // the text. Null has to be skipped first, because rethrowing a null pointer is undefined
    // behaviour.
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// A reply that failed the way Qt reports a failure, for errors a loopback peer cannot produce (a failed name
// lookup would need the system resolver).
class FailedReply : public QNetworkReply {
public:
    // setError and setFinished are protected in QNetworkReply, so a subclass is needed to put a
    // reply into a chosen failed state.
    FailedReply(const QUrl &url, NetworkError code, const QString &text)
    {
        open(QIODevice::ReadOnly); // first: opening clears the error text
        setUrl(url);
        setError(code, text);
        setFinished(true);
    }
    void abort() override {}

protected:
    // This and abort are pure virtual in the base class and must exist; -1 reports that there is
    // nothing to read.
    qint64 readData(char *, qint64) override { return -1; }
};

TEST_F(HttpOverridesTest, ReplyErrorsCarryNamedExceptionTexts)
{
    test::LoopbackHttpServer server;
    server.onJson("GET", QStringLiteral("/boom"), "{}", 500);
    test::RefusingPort closed;
    ASSERT_NE(closed.port(), 0);
    auto errorText = [](QUrl url) -> Task<QString> {
        std::unique_ptr<QNetworkAccessManager> client(VeskHttpOverrides::createHttpClient());
        QNetworkReply *reply = client->get(QNetworkRequest(url));
        co_await reply;
        QString text = describe(replyError(reply));
        // The client is the reply's parent. Deleting the reply first detaches it, so the client's
        // destructor at the end of the coroutine does not delete it again.
        delete reply;
        co_return text;
    };
    const QString refused = test::await(errorText(closed.url()));
    EXPECT_EQ(refused.toStdString(), "HttpClientException [connectionError]: Connection refused");

    const QString bad = test::await(errorText(server.url(QStringLiteral("/boom"))));
    EXPECT_TRUE(bad.startsWith(QStringLiteral("HttpClientException [badResponse]: status 500"))) << bad.toStdString();
    // humanizeError works from the exception's text, so a change to the prefix checked above can
    // also change which message the user sees.
    EXPECT_EQ(humanizeError(bad), ErrorTexts::keyNames().errBadResponse);

    const QUrl panel(QStringLiteral("https://panel.example/api"));
    // Every row gets the same Qt text, "it failed", which shows where that text is kept and where
    // fixed wording replaces it. The refused and reset rows drop it, the host lookup row adds the
    // host taken from the URL, and an unknown error ends as a connectionError with Qt's text.
    const struct {
        QNetworkReply::NetworkError code;
        const char *text;
    } failures[] = {
        {QNetworkReply::HostNotFoundError, "SocketException: Failed host lookup: 'panel.example' (it failed)"},
        {QNetworkReply::ProxyConnectionRefusedError, "HttpClientException [connectionError]: Connection refused"},
        {QNetworkReply::RemoteHostClosedError, "HttpClientException [connectionError]: Connection reset"},
        {QNetworkReply::ProxyTimeoutError, "HttpClientException [receiveTimeout]: it failed"},
        {QNetworkReply::SslHandshakeFailedError, "HandshakeException: it failed"},
        {QNetworkReply::OperationCanceledError, "HttpClientException [cancel]: it failed"},
        {QNetworkReply::UnknownNetworkError, "HttpClientException [connectionError]: it failed"},
    };
    for (const auto &failure : failures) {
        FailedReply reply(panel, failure.code, QStringLiteral("it failed"));
        EXPECT_EQ(describe(replyError(&reply)).toStdString(), failure.text) << failure.code;
    }
    // A reply without an error gives a null exception_ptr, which callers can test before
    // rethrowing.
    FailedReply fine(panel, QNetworkReply::NoError, {});
    EXPECT_EQ(replyError(&fine), nullptr);
}

TEST_F(HttpOverridesTest, TlsPolicyRefusesInvalidCertificatesUnlessAllowed)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The certificate is valid from a day ago to a day ahead, so its dates cannot be what makes
    // the strict client refuse it.
    const test::TestIdentity identity =
        test::makeIdentity(QStringLiteral("127.0.0.1"), now.addDays(-1), now.addDays(1));
    test::LoopbackHttpsServer server(identity.certificate, identity.key);
    auto fetch = [&](QNetworkAccessManager *client) -> Task<QString> {
        // The coroutine takes over the raw pointer, so callers hand in a new client and must not
        // use it afterwards.
        std::unique_ptr<QNetworkAccessManager> owned(client);
        QNetworkReply *reply = owned->get(QNetworkRequest(server.url()));
        co_await reply;
        const QString failure = describe(replyError(reply));
        // The body is read only when there was no failure, so one string tells both outcomes: "ok"
        // from the server or the exception's text.
        const QString outcome = failure.isEmpty() ? QString::fromLatin1(reply->readAll()) : failure;
        delete reply;
        co_return outcome;
    };

    // The platform's validation: a self-signed certificate ends in a handshake error.
    const QString strict = test::await(fetch(VeskHttpOverrides::createHttpClient()));
    EXPECT_TRUE(strict.startsWith(QStringLiteral("HandshakeException"))) << strict.toStdString();
    EXPECT_EQ(humanizeError(strict), ErrorTexts::keyNames().errSslHandshake);

    auto *insecure = new QNetworkAccessManager;
    applyInsecureTls(insecure, true);
    EXPECT_EQ(test::await(fetch(insecure)), QStringLiteral("ok"));

    // The installer's downloads stay strict whatever else the client got.
    auto *guarded = new QNetworkAccessManager;
    applyInsecureTls(guarded, true);
    // The order matters: the insecure setting is already applied, and enforceStrictTls has to
    // override it on the same client.
    enforceStrictTls(guarded);
    EXPECT_TRUE(test::await(fetch(guarded)).startsWith(QStringLiteral("HandshakeException")));
}

TEST_F(HttpOverridesTest, InsecureTlsIsOffUnlessBuiltIn)
{
    // The test build never enables it; release builds cannot.
    EXPECT_TRUE(insecureTlsWarning().isEmpty());
}

} // namespace
} // namespace vesk
