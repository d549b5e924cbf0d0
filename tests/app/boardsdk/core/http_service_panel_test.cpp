#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/http_service.h"
#include "boardsdk/core/server_clock.h"
#include "boardsdk/core/token_manager.h"
#include "platform/secure_store_fake.h"
#include "runtime/clock.h"
#include "stand-ins/panel/socks5_stand_in.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QLocale>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::boardsdk;
using namespace std::chrono_literals;
using vesk::test::StubPanel;

namespace {

// Also serves as the expected body: the sign-in test compares its dump with the bytes the panel
// received.
const Json demoLogin = {{"email", "demo@example.com"}, {"password", "demo-password"}};

QString sentHeader(const Json &request, const char *name)
{
    const auto &headers = request["headers"];
    return headers.contains(name) ? QString::fromStdString(headers[name].get<std::string>()) : QString();
}

// One service over the stand-in, with its own token store.
struct Client {
    explicit Client(const QString &baseUrl, bool bearer, HttpConfig config = {}, HttpService::NextBaseUrl next = {})
    {
        // The token manager gets plain pointers to `secure` and `prefs`. Both are initialised
        // before this body runs and, being declared first, are destroyed after `tokens`.
        tokens = std::make_shared<TokenManager>(TokenStores{&secure, prefs.get()});
        HttpService::Options options;
        options.baseUrl = baseUrl;
        options.apiPrefix = QStringLiteral("/api/v1");
        options.config = std::move(config);
        options.nextBaseUrl = std::move(next);
        // The callback holds `this`, so a Client has to stay where it was built.
        options.onBaseUrlOk = [this](const QString &url) { okUrls << url; };
        options.tokenManager = tokens;
        options.useBearerPrefix = bearer;
        http = vesk::test::await(HttpService::create(std::move(options)));
    }
    // Disposing in the destructor body comes before any member goes. `okUrls` is declared after
    // `http` and would otherwise be destroyed while the service still holds a callback that writes
    // to it.
    ~Client() { http->dispose(); }

    platform::FakeSecureStore secure;
    std::unique_ptr<PreferencesStore> prefs =
        PreferencesStore::empty(vesk::test::testHome() + QStringLiteral("/prefs.json"));
    std::shared_ptr<TokenManager> tokens;
    std::shared_ptr<HttpService> http;
    QStringList okUrls;
};

// Runs the call and gives the SDK exception it ends with (none when it succeeds).
template <typename F>
std::optional<std::pair<std::string, BoardException>> panelFailureOf(F &&call,
                                                                     vesk::test::VirtualClock *clock = nullptr)
{
    // Only SDK exceptions are turned into a value; any other type passes through and fails the
    // test.
    try {
        vesk::test::await(call(), clock);
    } catch (const BoardException &e) {
        // The type name is taken separately because the exception is copied as its base class,
        // which drops the derived type.
        return std::make_pair(std::string(e.typeName()), e);
    }
    return std::nullopt;
}

// The C locale keeps day and month names English whatever the system language. "GMT" is literal
// text, so the caller has to pass a UTC time.
QString httpDate(const QDateTime &utc)
{
    return QLocale::c().toString(utc, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
}

// Keeps every worker of the global pool busy while it lives: work handed to a worker meanwhile waits for it, while
// the event loop goes on.
class HeldWorkers {
public:
    // Blocks until `count` tasks have reported that they run, so that on return no worker is left
    // free for other work.
    HeldWorkers() : count(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < count; ++i) {
            QThreadPool::globalInstance()->start([this] {
                started.release();
                let.acquire();
                gone.release();
            });
        }
        started.acquire(count);
    }
    // Waits for each task's last step as well: the tasks use these semaphores through `this`, so
    // destroying them earlier would leave a worker with a dangling object.
    ~HeldWorkers()
    {
        let.release(count);
        gone.acquire(count);
    }
    HeldWorkers(const HeldWorkers &) = delete;
    HeldWorkers &operator=(const HeldWorkers &) = delete;

private:
    const int count;
    QSemaphore started;
    QSemaphore let;
    QSemaphore gone;
};

// Turns the event loop until `done` holds; false when a minute passes first (a fault that never lets it).
bool turnUntil(const std::function<bool()> &done)
{
    // The wait below sleeps until some event comes. This tick every 10 ms guarantees one, so the
    // condition and the deadline are checked again even when nothing else happens.
    QTimer wake;
    wake.start(10);
    const QDeadlineTimer limit(std::chrono::minutes(1));
    while (!done()) {
        if (limit.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A loopback port nothing listens on: a panel address whose direct path is blocked.
quint16 closedLoopbackPort()
{
    // Port 0 lets the system choose a free port. The probe closes when the function returns, which
    // leaves a number that was valid a moment ago and has no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct HttpFamily {
    QString mode;
    bool bearer;
};
// The flag goes to `useBearerPrefix`: vuzuzi tokens travel with "Bearer " in front, v2board tokens
// without it.
const std::vector<HttpFamily> families = {{QStringLiteral("v2board"), false}, {QStringLiteral("vuzuzi"), true}};

} // namespace

TEST(HttpServicePanelTest, SignsInAndSendsTheTokenInEachFamilysForm)
{
    for (const auto &family : families) {
        SCOPED_TRACE(family.mode.toStdString());
        StubPanel panel(family.mode);
        Client client(panel.baseUrl(), family.bearer);
        // The reply's token is not stored by the service itself; the test saves it below, and only
        // then does the second request carry it.
        const Json login = vesk::test::await(
            client.http->postRequest(QStringLiteral("/passport/auth/login"), demoLogin, {.replaySafe = true}, 10s));
        EXPECT_EQ(login["success"], true);
        const QString authData = QString::fromStdString(login["data"]["auth_data"].get<std::string>());
        vesk::test::await(client.tokens->saveToken(authData));
        const Json info = vesk::test::await(client.http->getRequest(QStringLiteral("/user/info")));
        EXPECT_EQ(info["data"]["email"], "demo@example.com");

        const Json requests = panel.requests();
        // Exactly two requests, so index 0 is the sign-in and index 1 the user query; a silent
        // retry would fail here.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0]["method"], "POST");
        EXPECT_EQ(requests[0]["target"], "/api/v1/passport/auth/login");
        EXPECT_EQ(requests[0]["body"], demoLogin.dump()) << "key order and value types as given";
        EXPECT_EQ(sentHeader(requests[0], "content-type"), QStringLiteral("application/json; charset=utf-8"));
        EXPECT_TRUE(sentHeader(requests[0], "authorization").isEmpty()) << "public path";
        EXPECT_EQ(sentHeader(requests[1], "accept"), QStringLiteral("application/json"));
        EXPECT_EQ(sentHeader(requests[1], "user-agent"), QStringLiteral("Vesk-SDK"));
        // A VUzuzi token already carries "Bearer " and goes out unchanged; a V2Board JWT goes out raw.
        EXPECT_EQ(sentHeader(requests[1], "authorization"), authData);
        EXPECT_EQ(client.okUrls.value(0), panel.baseUrl());
    }
}

TEST(HttpServicePanelTest, RejectedTokenIsForgottenAndAnnounced)
{
    for (const auto &family : families) {
        SCOPED_TRACE(family.mode.toStdString());
        StubPanel panel(family.mode);
        Client client(panel.baseUrl(), family.bearer);
        // The signal belongs to a process-wide object, so the spy is made before the first request
        // and cleared before each case.
        QSignalSpy events(&BoardAuthEvents::instance(), &BoardAuthEvents::unauthorized);
        // Saved without a prefix, which shows the difference between the families: vuzuzi sends
        // "Bearer bare-token", v2board sends "bare-token".
        vesk::test::await(client.tokens->saveToken(QStringLiteral("bare-token")));

        // The stand-in does not know this token: 403 with a JSON body.
        const auto rejected = panelFailureOf([&] { return client.http->getRequest(QStringLiteral("/user/info")); });
        ASSERT_TRUE(rejected);
        EXPECT_EQ(rejected->first, "ApiException");
        EXPECT_EQ(rejected->second.code(), 403);
        EXPECT_EQ(rejected->second.message(), QStringLiteral("未登录或登陆已过期"));
        EXPECT_EQ(sentHeader(panel.requests()[0], "authorization"),
                  family.bearer ? QStringLiteral("Bearer bare-token") : QStringLiteral("bare-token"));
        EXPECT_EQ(events.count(), 1);
        EXPECT_EQ(vesk::test::await(client.tokens->getToken()), std::nullopt);
        // The token has to leave the secure store too, not just the manager's memory, or it would
        // be back at the next start.
        EXPECT_TRUE(client.secure.values.isEmpty());

        // Pairs a scripted answer with what should become of the token; `extras` are the options
        // of the request under test.
        struct Case {
            int status;
            Json script;
            RequestExtras extras;
            bool signsOut;
            const char *exception;
        };
        // A 401 signs the user out unless the request asks to skip that. For a 403 the kind of
        // reply decides: an HTML page, as a firewall sends, leaves the token alone, while a JSON
        // content type signs out even when the body "forbidden" is not JSON.
        const std::vector<Case> cases = {
            {401, {{"status", 401}, {"json", {{"message", "expired"}}}}, {}, true, "AuthException"},
            {401,
             {{"status", 401}, {"json", {{"message", "expired"}}}},
             {.skipAuthError = true},
             false,
             "AuthException"},
            {403,
             {{"status", 403}, {"body", "<html><body>blocked by firewall</body></html>"}},
             {},
             false,
             "ApiException"},
            {403,
             {{"status", 403}, {"body", "forbidden"}, {"contentType", "application/json"}},
             {},
             true,
             "ApiException"},
        };
        for (const auto &c : cases) {
            // Saved anew in each round because a case that signs out has removed the token.
            vesk::test::await(client.tokens->saveToken(QStringLiteral("tok")));
            events.clear();
            panel.script({{"GET /api/v1/user/checkin", c.script}});
            const auto failure =
                panelFailureOf([&] { return client.http->getRequest(QStringLiteral("/user/checkin"), c.extras); });
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->first, c.exception) << c.script.dump();
            // AuthException carries no status code, so a 401 is recognised by its type and a 403
            // by its code.
            EXPECT_EQ(failure->second.code(), c.status == 401 ? std::nullopt : std::optional<int>(c.status));
            EXPECT_EQ(events.count(), c.signsOut ? 1 : 0) << c.script.dump();
            EXPECT_EQ(vesk::test::await(client.tokens->getToken()).has_value(), !c.signsOut) << c.script.dump();
        }
    }
}

TEST(HttpServicePanelTest, ErrorRepliesBecomeReadableMessages)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    Client client(panel.baseUrl(), true);
    // `code` is empty for replies with status 200 whose body reports the failure: there is no HTTP
    // error to name.
    struct Case {
        Json script;
        std::optional<int> code;
        QString message;
    };
    // The rows go through the sources of a message. HTML and the 300-character body of the 502
    // give way to fixed texts, a `message` field is used as it is, an `error` object is shown as
    // compact JSON, and the short plain text "short text" passes through. An empty body yields a
    // text with the status, and a bare `success: false` a general one.
    const std::vector<Case> cases = {
        {{{"status", 404}, {"body", "<!DOCTYPE html><title>404</title>"}},
         404,
         QStringLiteral("服务器返回异常(可能被 CDN 拦截或网络中间设备干扰),请稍后重试或联系客服")},
        {{{"status", 502}, {"body", std::string(300, 'x')}},
         502,
         QStringLiteral("服务器繁忙或暂时不可用,请稍后重试;若持续出现,请联系客服")},
        {{{"status", 400}, {"json", {{"status", "fail"}, {"message", "邮箱验证码有误"}, {"data", nullptr}}}},
         400,
         QStringLiteral("邮箱验证码有误")},
        {{{"status", 422}, {"json", {{"error", {{"field", "bad"}}}}}}, 422, QStringLiteral("{\"field\":\"bad\"}")},
        {{{"status", 400}, {"body", ""}}, 400, QStringLiteral("请求失败 (状态码: 400)")},
        {{{"status", 418}, {"body", "short text"}}, 418, QStringLiteral("short text")},
        {{{"status", 200}, {"json", {{"status", "fail"}, {"message", "余额不足"}}}},
         std::nullopt,
         QStringLiteral("余额不足")},
        {{{"status", 200}, {"json", {{"message", "只有消息"}}}}, std::nullopt, QStringLiteral("只有消息")},
        {{{"status", 200}, {"json", {{"success", false}}}}, std::nullopt, QStringLiteral("请求失败")},
    };
    for (const auto &c : cases) {
        panel.script({{"POST /api/v1/user/transfer", c.script}});
        const auto failure = panelFailureOf([&] {
            return client.http->postRequest(QStringLiteral("/user/transfer"), Json{{"transfer_amount", 1}});
        });
        ASSERT_TRUE(failure) << c.script.dump();
        EXPECT_EQ(failure->first, "ApiException") << c.script.dump();
        EXPECT_EQ(failure->second.code(), c.code) << c.script.dump();
        EXPECT_EQ(failure->second.message(), c.message) << c.script.dump();
    }
    // The counterpart of the failures above: a null `data` without a message is a success, and the
    // envelope gains a `success` field that the server did not send.
    panel.script({{"GET /api/v1/user/notice/fetch", {{"status", 200}, {"json", {{"data", nullptr}}}}}});
    EXPECT_EQ(vesk::test::await(client.http->getRequest(QStringLiteral("/user/notice/fetch")))["success"], true);
}

TEST(HttpServicePanelTest, ServerClockFollowsTheDateOfEveryReply)
{
    StubPanel panel(QStringLiteral("v2board"));
    Client client(panel.baseUrl(), false);
    const QDateTime ahead = QDateTime::currentDateTimeUtc().addSecs(3600);
    // The three date forms HTTP allows: the usual one, the older one with a full day name and
    // two-digit year, and the C asctime layout. The last pads a one-digit day to two columns, so
    // the expression turns "Nov 6 " into "Nov  6 " and leaves two-digit days alone. The second
    // comes with a 500, to show that error replies set the clock too.
    const std::vector<std::pair<QString, int>> cases = {
        {httpDate(ahead), 200},
        {QLocale::c().toString(ahead, QStringLiteral("dddd, dd-MMM-yy HH:mm:ss 'GMT'")), 500},
        {QLocale::c()
             .toString(ahead, QStringLiteral("ddd MMM d HH:mm:ss yyyy"))
             .replace(QRegularExpression(QStringLiteral("^(\\w{3} \\w{3}) (\\d) ")), QStringLiteral("\\1  \\2 ")),
         200},
    };
    for (const auto &[date, status] : cases) {
        // Starts each round from zero, so that the skew measured below can only come from this
        // round's reply.
        ServerClock::reset();
        panel.script({{"GET /api/v1/guest/comm/config",
                       {{"status", status},
                        {"json", {{"data", Json::object()}}},
                        {"headers", {{"Date", date.toStdString()}}}}}});
        // The 500 ends in an exception, which is expected; the check on the status keeps a failing
        // 200 from passing unnoticed.
        try {
            vesk::test::await(client.http->getRequest(QStringLiteral("/guest/comm/config")));
        } catch (const ApiException &) {
            EXPECT_EQ(status, 500);
        }
        // The count is in microseconds, so dividing by 1e6 gives seconds. One hour ahead reads as
        // 3600, and the margin of 5 covers the time since `ahead` was computed.
        EXPECT_NEAR(static_cast<double>(ServerClock::skew().count()) / 1e6, 3600.0, 5.0) << date.toStdString();
    }
    // A reply whose clock agrees within 30 s puts the skew back to zero.
    panel.script({{"GET /api/v1/guest/comm/config", nullptr}});
    vesk::test::await(client.http->getRequest(QStringLiteral("/guest/comm/config")));
    EXPECT_EQ(ServerClock::skew().count(), 0);
}

TEST(HttpServicePanelTest, FailoverSwitchesIdempotentRequestsToTheNextCandidate)
{
    // Both panels and the counter are declared before the client, whose lookup refers to them, so
    // they outlive it.
    StubPanel blocked(QStringLiteral("v2board"));
    StubPanel healthy(QStringLiteral("v2board"));
    int lookups = 0;
    Client client(blocked.baseUrl(), false, {}, [&]() -> Task<std::optional<QString>> {
        ++lookups;
        // The slash added here is there to be removed: the address the service reports afterwards
        // must not have it.
        co_return healthy.baseUrl() + QStringLiteral("/");
    });
    blocked.script({{"GET /api/v1/guest/comm/config", {{"status", 503}, {"body", "unavailable"}}},
                    {"POST /api/v1/user/transfer", {{"status", 503}, {"body", "unavailable"}}}});

    // A POST that met a 503 may have been executed: it is not sent again.
    const auto post = panelFailureOf([&] {
        return client.http->postRequest(QStringLiteral("/user/transfer"), Json{{"transfer_amount", 1}});
    });
    ASSERT_TRUE(post);
    EXPECT_EQ(post->second.code(), 503);
    // No lookup was even started: whether a request may be repeated is settled before a new
    // address is sought.
    EXPECT_EQ(lookups, 0);

    const Json config = vesk::test::await(client.http->getRequest(QStringLiteral("/guest/comm/config")));
    EXPECT_EQ(config["success"], true);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(client.http->currentBaseUrl(), healthy.baseUrl()) << "one trailing slash dropped";
    EXPECT_EQ(client.okUrls.last(), healthy.baseUrl());
    // Later requests go straight to the new address.
    vesk::test::await(client.http->getRequest(QStringLiteral("/guest/comm/config")));
    // Traced by panel: the blocked one saw the POST and the first GET, the healthy one the
    // repeated GET and the later GET.
    EXPECT_EQ(healthy.requests().size(), 2u);
    EXPECT_EQ(blocked.requests().size(), 2u);
}

TEST(HttpServicePanelTest, FailoverStopsAfterThreeSwitchesAndSharesOneLookup)
{
    vesk::test::VirtualClock clock;
    StubPanel blocked(QStringLiteral("vuzuzi"));
    int lookups = 0;
    // A lookup ends only once every request of the burst has met its failure at the panel: the virtual clock runs
    // on while the answers travel, and on a busy machine a slow answer would otherwise come after the reuse window
    // and start a lookup of its own.
    size_t burst = 1;
    Client client(blocked.baseUrl(), true, {}, [&]() -> Task<std::optional<QString>> {
        ++lookups;
        while (blocked.requests().size() < burst) {
            co_await sleepFor(10ms);
        }
        co_await sleepFor(100ms);
        // Handing back the same failing address makes every switch meet the same 502, so only the
        // limit on switches can end the call.
        co_return blocked.baseUrl();
    });
    blocked.script(
        {{"GET /api/v1/guest/comm/config", {{"status", 502}, {"body", "<html><body>bad gateway</body></html>"}}}});

    const auto failure =
        panelFailureOf([&] { return client.http->getRequest(QStringLiteral("/guest/comm/config")); }, &clock);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->second.code(), 502);
    EXPECT_EQ(blocked.requests().size(), 4u) << "the first attempt and three switches";
    EXPECT_EQ(lookups, 1) << "switches within 2 s reuse the candidate";

    // Five requests failing together wait for one lookup, once the reuse window has passed.
    clock.advance(3s);
    // Empties the request log as well, so the lookup's wait for five requests counts those of the
    // burst alone.
    blocked.reset();
    blocked.script({{"GET /api/v1/guest/comm/config", {{"status", 502}, {"body", "bad gateway"}, {"times", 5}}}});
    burst = 5;
    // The tasks are created in one loop and awaited in another. They start on creation, so all
    // five are under way together; awaiting each at once would run them in turn, and the lookup
    // would wait for a burst that never gathers.
    auto all = [&]() -> Task<int> {
        std::vector<Task<Json>> calls;
        for (int i = 0; i < 5; ++i) {
            calls.push_back(client.http->getRequest(QStringLiteral("/guest/comm/config")));
        }
        int ok = 0;
        for (auto &call : calls) {
            ok += (co_await call)["success"] == true ? 1 : 0;
        }
        co_return ok;
    };
    EXPECT_EQ(vesk::test::await(all(), &clock), 5);
    // One lookup from the first part and one for the whole burst.
    EXPECT_EQ(lookups, 2);
}

TEST(HttpServicePanelTest, OnlyIdempotentOrReplaySafeRequestsAreReplayedAfterATimeout)
{
    vesk::test::VirtualClock clock;
    StubPanel slow(QStringLiteral("v2board"));
    StubPanel healthy(QStringLiteral("v2board"));
    int lookups = 0;
    Client client(slow.baseUrl(), false, {}, [&]() -> Task<std::optional<QString>> {
        ++lookups;
        co_return healthy.baseUrl();
    });
    // The stand-in answers only after a minute: every attempt ends with the receive time-out.
    slow.script(
        {{"POST /api/v1/passport/auth/login", {{"status", 200}, {"json", {{"data", true}}}, {"delayMs", 60000}}}});

    // The 10 s limit is far below the scripted minute, so the time-out decides the outcome. A POST
    // without `replaySafe` may already have been carried out, so it fails without a lookup.
    const auto plain = panelFailureOf(
        [&] { return client.http->postRequest(QStringLiteral("/passport/auth/login"), demoLogin, {}, 10s); }, &clock);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->first, "NetworkException");
    EXPECT_TRUE(plain->second.message().contains(QLatin1String("timed out"))) << plain->second.message().toStdString();
    EXPECT_EQ(lookups, 0);

    // The same request, now marked as safe to repeat: it times out at the slow panel as before,
    // and is then sent once to the healthy one.
    const Json replayed = vesk::test::await(
        client.http->postRequest(QStringLiteral("/passport/auth/login"), demoLogin, {.replaySafe = true}, 10s), &clock);
    EXPECT_EQ(replayed["success"], true);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(healthy.requests().size(), 1u);
}

// A reply past the size cap is refused while it arrives, with an error that says so, whether its head announces its
// length or it streams until the connection closes; no other address is tried (it would send the same), the token
// stays, and the next request goes through. A reply under the cap is read as usual.
TEST(HttpServicePanelTest, RepliesOverTheSizeCapAreRefusedWithAClearError)
{
    StubPanel panel(QStringLiteral("v2board"));
    int lookups = 0;
    // The lookup offers no address; it is there to count whether the service asks for one.
    Client client(panel.baseUrl(), false, {}, [&]() -> Task<std::optional<QString>> {
        ++lookups;
        co_return std::nullopt;
    });
    const Json login = vesk::test::await(
        client.http->postRequest(QStringLiteral("/passport/auth/login"), demoLogin, {.replaySafe = true}, 10s));
    const QString token = QString::fromStdString(login["data"]["auth_data"].get<std::string>());
    vesk::test::await(client.tokens->saveToken(token));
    const Json envelope = {{"data", {{"ok", true}}}};
    // 8 × 1,048,576 = 8,388,608 bytes, the 8 MiB named in the expected message.
    const qsizetype cap = qsizetype(8) << 20;

    panel.script({{"GET /api/v1/user/info", {{"json", envelope}, {"padBytes", cap - 1024}, {"times", 1}}}});
    EXPECT_EQ(vesk::test::await(client.http->getRequest(QStringLiteral("/user/info")))["data"]["ok"], true);

    panel.script({{"GET /api/v1/user/info", {{"json", envelope}, {"padBytes", cap + 1}, {"times", 1}}}});
    const auto announced = panelFailureOf([&] { return client.http->getRequest(QStringLiteral("/user/info")); });
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->first, "NetworkException");
    EXPECT_EQ(announced->second.message(),
              QStringLiteral("ResponseTooLargeException: 面板回复超过 8 MiB 上限，已中止接收"));

    // A head without a length: the body runs until the server closes, past the cap.
    QTcpServer streaming;
    ASSERT_TRUE(streaming.listen(QHostAddress::LocalHost));
    QObject::connect(&streaming, &QTcpServer::newConnection, &streaming, [&] {
        QTcpSocket *socket = streaming.nextPendingConnection();
        // Half again the cap, a megabyte whenever the last one has left.
        auto chunks = std::make_shared<int>(12);
        // Runs whenever bytes have left. It goes on only when the buffer is empty, which keeps one
        // chunk in flight at a time, and stops once the client has dropped the connection.
        const auto more = [socket, chunks] {
            if (socket->bytesToWrite() > 0 || socket->state() != QAbstractSocket::ConnectedState) {
                return;
            }
            if ((*chunks)-- > 0) {
                socket->write(QByteArray(1 << 20, ' '));
            } else {
                socket->disconnectFromHost();
            }
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // The bytes written here set off the first `bytesWritten`, which starts the chunks.
            // Since `{"data":1}` followed by blanks is valid JSON, the size is the only reason to
            // refuse the reply.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"data\":1}");
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    Client direct(QStringLiteral("http://127.0.0.1:") + QString::number(streaming.serverPort()), false);
    const auto streamed = panelFailureOf([&] { return direct.http->getRequest(QStringLiteral("/user/info")); });
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->first, "NetworkException");
    EXPECT_TRUE(streamed->second.message().startsWith(QStringLiteral("ResponseTooLargeException")))
        << streamed->second.message().toStdString();

    EXPECT_EQ(lookups, 0) << "another address would send the same reply";
    // A refused reply says nothing about the sign-in, so the token must still be there for the
    // request that follows.
    EXPECT_EQ(vesk::test::await(client.tokens->getToken()), std::optional<QString>(token));
    EXPECT_EQ(vesk::test::await(client.http->getRequest(QStringLiteral("/user/info")))["data"]["email"],
              "demo@example.com");
}

TEST(HttpServicePanelTest, CandidatesWithoutHttpsAreRefused)
{
    StubPanel blocked(QStringLiteral("v2board"));
    // The lookup succeeds but names a plain http address, which must not be used: the caller gets
    // the first panel's 503 and the service keeps its address.
    Client client(blocked.baseUrl(), false, {}, []() -> Task<std::optional<QString>> {
        co_return QStringLiteral("http://panel-mirror.example.com");
    });
    blocked.script({{"GET /api/v1/guest/comm/config", {{"status", 503}, {"body", "down"}}}});
    const auto failure = panelFailureOf([&] { return client.http->getRequest(QStringLiteral("/guest/comm/config")); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->second.code(), 503);
    EXPECT_EQ(client.http->currentBaseUrl(), blocked.baseUrl());
}

TEST(HttpServicePanelTest, CertificatePinningOverTls)
{
    const QString pinned = StubPanel::certificate(QStringLiteral("pinned")).certificate;
    struct Case {
        QString serverCertificate;
        bool pinning;
        bool accepted;
    };
    // Read in pairs. The pinned certificate is accepted with pinning on and refused with it off,
    // so the pin stands in for the platform's trust. The unpinned and the expired one are refused
    // under the setting given.
    const std::vector<Case> cases = {
        {QStringLiteral("pinned"), true, true},
        {QStringLiteral("unpinned"), true, false},
        {QStringLiteral("pinned"), false, false},
        {QStringLiteral("expired"), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.serverCertificate + (c.pinning ? " pinned" : " not pinned")).toStdString());
        StubPanel panel(QStringLiteral("vuzuzi"), StubPanel::certificate(c.serverCertificate));
        HttpConfig config;
        config.enableCertificatePinning = c.pinning;
        // Set in every round, including those with pinning off: the path alone must not bring the
        // pin into play.
        config.certificateAssetPath = pinned;
        Client client(panel.baseUrl(), true, config);
        const auto failure =
            panelFailureOf([&] { return client.http->getRequest(QStringLiteral("/guest/comm/config")); });
        if (c.accepted) {
            EXPECT_FALSE(failure) << failure->second.message().toStdString();
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->first, "NetworkException");
        }
    }
}

TEST(HttpServicePanelTest, FallbackRouteGoesThroughTheSocksProxyWithItsCredentials)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    const quint16 closedPort = closedLoopbackPort();
    const QString blockedBase = QStringLiteral("http://127.0.0.1:") + QString::number(closedPort);
    // `proxyCredentials` is what the proxy demands and `urlCredentials` what the client's URL
    // supplies; the third row sets them against each other with a wrong password.
    struct Case {
        std::optional<std::pair<QString, QString>> proxyCredentials;
        QString urlCredentials;
        QString scheme;
        bool reaches;
    };
    const std::vector<Case> cases = {
        {std::pair{QStringLiteral("vesk"), QStringLiteral("s3cret")}, QStringLiteral("vesk:s3cret@"),
         QStringLiteral("socks5://"), true},
        {std::nullopt, QString(), QStringLiteral("socks5h://"), true},
        {std::pair{QStringLiteral("vesk"), QStringLiteral("s3cret")}, QStringLiteral("vesk:wrong@"),
         QStringLiteral("socks5://"), false},
        // Only SOCKS5 URLs are accepted: an http proxy URL leaves the route off.
        {std::nullopt, QString(), QStringLiteral("http://"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.scheme + c.urlCredentials).toStdString());
        stub::Socks5StandIn proxy(c.proxyCredentials);
        // The proxy leads connections for the closed port to the panel. The base address itself
        // has no listener, so a request that succeeds must have gone through the proxy.
        proxy.redirectPort(closedPort, panel.port());
        HttpConfig config;
        config.fallbackProxyUrl =
            c.scheme + c.urlCredentials + QStringLiteral("127.0.0.1:") + QString::number(proxy.port());
        Client client(blockedBase, true, config);
        vesk::test::await(client.tokens->saveToken(QStringLiteral("tok")));
        const auto failure =
            panelFailureOf([&] { return client.http->getRequest(QStringLiteral("/guest/comm/config")); });
        EXPECT_EQ(!failure, c.reaches);
        if (c.reaches) {
            // The proxy was asked for the configured address, closed port included, and just once.
            EXPECT_EQ(proxy.seen().targets, QList<QString>{QStringLiteral("127.0.0.1:") + QString::number(closedPort)});
        } else {
            EXPECT_EQ(failure->first, "NetworkException");
        }
    }
}

// The fallback client keeps a connection through the proxy while requests keep coming, and drops it once none has
// run for 25 s: the next request then opens a new one.
TEST(HttpServicePanelTest, FallbackClientClosesItsConnectionsAfterTwentyFiveIdleSeconds)
{
    vesk::test::VirtualClock clock;
    StubPanel panel(QStringLiteral("vuzuzi"));
    const quint16 closedPort = closedLoopbackPort();
    stub::Socks5StandIn proxy;
    proxy.redirectPort(closedPort, panel.port());
    HttpConfig config;
    config.fallbackProxyUrl = proxy.url();
    Client client(QStringLiteral("http://127.0.0.1:") + QString::number(closedPort), true, config);
    vesk::test::await(client.tokens->saveToken(QStringLiteral("tok")));
    // A plain read whose result does not matter; a failure would throw out of the await and end
    // the test.
    const auto fetch = [&] { vesk::test::await(client.http->getRequest(QStringLiteral("/guest/comm/config"))); };
    fetch();
    ASSERT_EQ(proxy.seen().connections, 1);

    struct Step {
        std::chrono::milliseconds idle;
        int connections;
    };
    // Each pause counts from the last request. After 24 s the first connection is still used,
    // after 25 s it is gone and a second is opened, 1 s later that one is reused, and 30 s later a
    // third is needed.
    const std::vector<Step> steps = {{24s, 1}, {25s, 2}, {1s, 2}, {30s, 3}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.idle.count());
        clock.advance(step.idle);
        // Advancing the clock makes the idle time-out due; turning the loop lets the closing
        // happen before the next request looks for a connection.
        vesk::test::drainEvents();
        fetch();
        EXPECT_EQ(proxy.seen().connections, step.connections);
    }
}

// A redirect to another origin (another port counts) never takes the token or a body along: the request fails
// with a clear error instead, and the other server sees nothing. Redirects at home and plain reads still work.
TEST(HttpServicePanelTest, CredentialsAndBodiesNeverFollowARedirectToAnotherOrigin)
{
    StubPanel panel(QStringLiteral("vuzuzi"));
    StubPanel elsewhere(QStringLiteral("vuzuzi"));
    // `followed` is the expected result; `withToken` and `method` decide whether the request
    // carries something that must stay at home.
    struct Case {
        const char *what;
        QByteArray method;
        QString path;
        int status;
        bool withToken;
        bool sameOrigin;
        bool followed;
    };
    // A 302 is commonly followed with a GET that drops the body, while a 307 repeats method and
    // body. The sign-in is refused for both, so the rule does not depend on that difference.
    const std::vector<Case> cases = {
        {"token, 302 elsewhere", "GET", QStringLiteral("/user/info"), 302, true, false, false},
        {"token, 307 elsewhere", "GET", QStringLiteral("/user/info"), 307, true, false, false},
        {"login body, 307 elsewhere", "POST", QStringLiteral("/passport/auth/login"), 307, false, false, false},
        {"login body, 302 elsewhere", "POST", QStringLiteral("/passport/auth/login"), 302, false, false, false},
        {"plain read, 302 elsewhere", "GET", QStringLiteral("/guest/comm/config"), 302, false, false, true},
        {"token, 307 at home", "GET", QStringLiteral("/user/info"), 307, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both logs are emptied so that the counts below belong to this case alone.
        panel.reset();
        elsewhere.reset();
        const QString target =
            (c.sameOrigin ? panel.baseUrl() : elsewhere.baseUrl()) + QStringLiteral("/api/v1/guest/comm/config");
        panel.script({{(c.method + " /api/v1" + c.path.toUtf8()).toStdString(),
                       {{"status", c.status}, {"redirect", target.toStdString()}}}});
        Client client(panel.baseUrl(), true);
        if (c.withToken) {
            vesk::test::await(client.tokens->saveToken(QStringLiteral("Bearer secret-token")));
        }
        const auto failure = panelFailureOf([&] {
            return c.method == "GET" ? client.http->getRequest(c.path)
                                     : client.http->postRequest(c.path, demoLogin, {.replaySafe = true}, 10s);
        });
        // The logs are read before the outcome is judged, because the refused cases are proved by
        // what the other server did not receive.
        const Json away = elsewhere.requests();
        const Json home = panel.requests();
        if (!c.followed) {
            ASSERT_TRUE(failure) << "home: " << home.dump() << " away: " << away.dump();
            EXPECT_EQ(failure->first, "NetworkException");
            EXPECT_TRUE(failure->second.message().contains(QStringLiteral("RedirectException")))
                << failure->second.message().toStdString();
            EXPECT_TRUE(away.empty()) << away.dump();
            EXPECT_EQ(home.size(), 1u) << "refused, not retried";
            continue;
        }
        EXPECT_FALSE(failure) << failure->second.message().toStdString();
        if (c.sameOrigin) {
            // The original request and the followed one both reach the same panel, and the second
            // still carries the token.
            ASSERT_EQ(home.size(), 2u);
            EXPECT_EQ(sentHeader(home[1], "authorization"), QStringLiteral("Bearer secret-token"));
        } else {
            ASSERT_EQ(away.size(), 1u);
            EXPECT_TRUE(sentHeader(away[0], "authorization").isEmpty());
        }
    }
}

// With pinning on, a server the platform would trust but whose certificate is not the pinned one hears nothing:
// the connection ends after the handshake, before the request and its token are written.
TEST(HttpServicePanelTest, APinMismatchEndsTheConnectionBeforeTheTokenLeaves)
{
    const StubPanel::Tls unpinned = StubPanel::certificate(QStringLiteral("unpinned"));
    QFile pem(unpinned.certificate);
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    // Trusted by the platform, as a certificate from a public authority would be.
    struct DefaultTls {
        // The default TLS configuration applies to the whole process. The destructor puts it back
        // even when an ASSERT leaves the test early, so later tests do not inherit the added
        // trust.
        QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        ~DefaultTls() { QSslConfiguration::setDefaultConfiguration(saved); }
    } restore;
    QSslConfiguration trusting = restore.saved;
    // With the server's own certificate among the trusted ones, the platform's check has no
    // objection, and the pin alone is left to refuse it.
    trusting.addCaCertificates(QSslCertificate::fromData(pem.readAll(), QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(trusting);

    StubPanel panel(QStringLiteral("vuzuzi"), unpinned);
    HttpConfig config;
    config.enableCertificatePinning = true;
    config.certificateAssetPath = StubPanel::certificate(QStringLiteral("pinned")).certificate;
    Client client(panel.baseUrl(), true, config);
    vesk::test::await(client.tokens->saveToken(QStringLiteral("Bearer secret-token")));
    const auto failure = panelFailureOf([&] { return client.http->getRequest(QStringLiteral("/user/info")); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->first, "NetworkException");
    // An empty log is the point of the test: an error after the request was written would look the
    // same to the caller, but the token would have gone out.
    EXPECT_TRUE(panel.requests().empty()) << panel.requests().dump();
}

TEST(HttpServicePanelTest, ATokenWithLineBreaksCannotAddHeadersOrRequests)
{
    // A lying panel's sign-in reply, or a token store rewritten under the client, could hold a token that ends the
    // Authorization line and starts a header (or a whole request) of its own.
    for (const QString &token :
         {QStringLiteral("tok\r\nX-Injected: yes"), QStringLiteral("tok\nX-Injected: yes"),
          QStringLiteral("tok\r\n\r\nGET /api/v1/user/info HTTP/1.1\r\nHost: x\r\nX-Injected: yes"),
          QStringLiteral("tok") + QChar(0) + QStringLiteral("X-Injected: yes")}) {
        SCOPED_TRACE(token.toStdString());
        StubPanel panel(QStringLiteral("vuzuzi"));
        Client client(panel.baseUrl(), true);
        // Written straight into the store under the key the client reads, so the test covers how a
        // request treats a stored token, whatever saving would have done with it.
        ASSERT_TRUE(client.secure.write(QStringLiteral("vuzuzi_token"), token));
        // The outcome is left open on purpose; what counts is what the panel received.
        panelFailureOf([&] { return client.http->getRequest(QStringLiteral("/user/info")); });
        const Json requests = panel.requests();
        // Exactly one request: text after a blank line that was read as a second request would
        // raise the count.
        ASSERT_EQ(requests.size(), 1u) << requests.dump();
        EXPECT_FALSE(requests[0]["headers"].contains("x-injected")) << requests.dump();
        // The header is left out as a whole; sending the part before the line break would also
        // fail here.
        EXPECT_TRUE(sentHeader(requests[0], "authorization").isEmpty()) << requests.dump();
    }
}

TEST(HttpServicePanelTest, PinningRefusesAPlainPanelAndAnEmptiedCertificateFile)
{
    // A configuration that points the pinned client at a plain-http panel, and a pinned-certificate file emptied
    // (or left blank) under the client: neither may let a reply through.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto assetWith = [&dir](const QByteArray &content) {
        // The name comes from the content's length: the empty file becomes pin-0.pem and the five
        // blank bytes pin-5.pem. Two contents of equal length would overwrite each other.
        const QString path = dir.filePath(QStringLiteral("pin-%1.pem").arg(content.size()));
        QFile file(path);
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this
        // lambda has to return the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    };
    const QString pinned = StubPanel::certificate(QStringLiteral("pinned")).certificate;
    struct Case {
        const char *name;
        std::optional<StubPanel::Tls> tls;
        QString asset;
    };
    // The first row has a good pin but no TLS in which a certificate could be shown. In the other
    // two the server presents the expected certificate, so the file without content is the only
    // reason to refuse.
    const std::vector<Case> cases = {
        {"plain http panel", std::nullopt, pinned},
        {"empty certificate file", StubPanel::certificate(QStringLiteral("pinned")), assetWith({})},
        {"blank certificate file", StubPanel::certificate(QStringLiteral("pinned")), assetWith(" \r\n\n\t")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StubPanel panel(QStringLiteral("vuzuzi"), c.tls);
        HttpConfig config;
        config.enableCertificatePinning = true;
        config.certificateAssetPath = c.asset;
        Client client(panel.baseUrl(), true, config);
        const auto failure =
            panelFailureOf([&] { return client.http->getRequest(QStringLiteral("/guest/comm/config")); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->first, "NetworkException") << failure->second.message().toStdString();
    }
}

// A reply as large as the cap allows is up to seconds of parsing: it is read on a worker, and the event loop keeps
// turning meanwhile; what the caller gets, a result or a refusal's message, is what a small reply gives.
TEST(HttpServicePanelTest, ALargeReplyIsReadWhileTheEventLoopTurns)
{
    StubPanel panel(QStringLiteral("v2board"));
    Client client(panel.baseUrl(), false);
    const QString ahead = httpDate(QDateTime::currentDateTimeUtc().addSecs(3600));
    Json notices = Json::array();
    // Twenty notices of about a kilobyte give content to compare; the padding brings the reply to
    // its full size.
    for (int i = 0; i < 20; ++i) {
        notices.push_back({{"id", i}, {"title", "通知 " + std::to_string(i)}, {"content", std::string(1000, 'n')}});
    }
    struct Case {
        const char *what;
        int status;
        // The stand-in pads the body to its size: a script that large would cross its control channel.
        qsizetype bytes;
        std::optional<QString> refusal;
    };
    // The first is 8,388,608 − 65,536 = 8,323,072 bytes, still under the cap. The second takes the
    // error path, to show that a large refusal is read off the event loop as well.
    const std::vector<Case> cases = {
        {"a reply near the cap", 200, (qsizetype(8) << 20) - (qsizetype(64) << 10), std::nullopt},
        {"a refusal of a megabyte", 422, qsizetype(1) << 20, QStringLiteral("通知过多")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The skew has to be zero at the start, because the test takes any other value as the sign
        // that the reply has arrived.
        ServerClock::reset();
        Json body = {{"data", notices}};
        if (c.refusal) {
            body["message"] = c.refusal->toStdString();
        }
        panel.script({{"GET /api/v1/user/notice/fetch",
                       {{"status", c.status},
                        {"json", body},
                        {"padBytes", c.bytes},
                        {"headers", {{"Date", ahead.toStdString()}}}}}});
        // The workers are occupied before the request starts, so reading the body cannot finish
        // until they are let go.
        auto held = std::make_unique<HeldWorkers>();
        // Kept as a task instead of being awaited, so that its state can be looked at while the
        // loop turns.
        Task<Json> fetching = client.http->getRequest(QStringLiteral("/user/notice/fetch"));
        // The reply's date is taken as soon as it has come; its body is read after that.
        ASSERT_TRUE(turnUntil([] { return ServerClock::skew().count() != 0; }));
        bool ticked = false;
        // A zero timer fires on a later turn of the loop. Once it has, the loop is known to have
        // run after the reply's date was taken, with the call still unfinished.
        QTimer::singleShot(0, [&ticked] { ticked = true; });
        ASSERT_TRUE(turnUntil([&ticked] { return ticked; }));
        EXPECT_FALSE(fetching.isReady()) << "the body was read on the event loop";
        // Must come before the await: with the workers still held, the body would stay unread and
        // the call could not end.
        held.reset();
        try {
            const Json envelope = vesk::test::await(std::move(fetching));
            // Reached only when the call succeeds, so a large refusal mistaken for a result fails
            // here.
            EXPECT_FALSE(c.refusal);
            ASSERT_EQ(envelope["data"].size(), notices.size());
            // Comparing the last notice together with the count shows that the array came through
            // to its end.
            EXPECT_EQ(envelope["data"].back(), notices.back());
            EXPECT_EQ(envelope["success"], true);
        } catch (const ApiException &e) {
            // An error found on the worker reaches the caller as the same exception type, with the
            // panel's message and status. For the successful case `refusal` is empty, so an
            // exception there fails this comparison.
            EXPECT_EQ(std::optional<QString>(e.message()), c.refusal);
            EXPECT_EQ(e.code(), std::optional<int>(c.status));
        }
    }
}
