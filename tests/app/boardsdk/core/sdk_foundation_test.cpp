/*
 * Covers the small building blocks of the SDK: exception text, logging hooks, server clock skew,
 * and the helpers that turn raw panel bytes into envelopes and typed responses. Much of it is
 * table driven, with the input streamed into the failure message so that a broken row can be
 * found. SdkLogger and ServerClock keep static state, so tests that touch them must put it back,
 * by a capture object or by reset().
 */
#include "boardsdk/core/api_response.h"
#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/http_config.h"
#include "boardsdk/core/http_service.h"
#include "boardsdk/core/middleware_path.h"
#include "boardsdk/core/response_guard.h"
#include "boardsdk/core/sdk_logger.h"
#include "boardsdk/core/server_clock.h"
#include "support/virtual_clock.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::boardsdk;

namespace {

struct LogLine {
    int level;
    QString message;
    std::optional<QString> error;
};

// Installs a capturing sink for one test and removes both hooks afterwards.
struct FoundationLogCapture {
    FoundationLogCapture()
    {
        // The sink holds this pointer, so the capture must stay where it was built and must
        // outlive its last log call.
        SdkLogger::setSink([this](int level, const QString &message, const std::optional<QString> &error,
                                  const std::optional<QString> &) {
            lines.push_back({level, message, error});
        });
    }
    // Both hooks are cleared here, including a scrubber the test set itself. Without this, later
    // tests would call lambdas whose captured objects are gone.
    ~FoundationLogCapture()
    {
        SdkLogger::setSink({});
        SdkLogger::setScrubber({});
    }
    std::vector<LogLine> lines;
};

} // namespace

TEST(BoardExceptionTest, TextFormShowsTheCodeOnlyWhenThereIsOne)
{
    // The code is appended in full-width brackets, and the AuthException without one shows its
    // bare message.
    EXPECT_EQ(ApiException(QStringLiteral("服务器错误"), 500).toString(), QStringLiteral("服务器错误（错误码: 500）"));
    EXPECT_EQ(AuthException(QStringLiteral("未登录")).toString(), QStringLiteral("未登录"));
    EXPECT_STREQ(NetworkException(QStringLiteral("x")).typeName(), "NetworkException");
    // what() gives bytes, read here as UTF-8, and holds the same text as toString(), code
    // included.
    EXPECT_EQ(QString::fromUtf8(ApiException(QStringLiteral("失败"), 404).what()),
              QStringLiteral("失败（错误码: 404）"));
}

TEST(SdkLoggerTest, HooksDecideWhatReachesTheSink)
{
    int scrubbed = 0;
    // This scrubber refers to a local counter. It is replaced further down, and the capture's
    // destructor clears whichever scrubber is set before the counter goes out of scope.
    SdkLogger::setScrubber([&](const QString &m) {
        ++scrubbed;
        return std::optional<QString>(m);
    });
    SdkLogger::i(QStringLiteral("dropped"));
    EXPECT_EQ(scrubbed, 0) << "without a sink the scrubber is not called";

    FoundationLogCapture capture;
    // An empty result from the scrubber does not suppress the line: the warning below still
    // arrives with its original text. A scrubber therefore cannot be used as a filter.
    SdkLogger::setScrubber([](const QString &) { return std::optional<QString>(); });
    SdkLogger::w(QStringLiteral("kept as it was"));
    SdkLogger::e(QStringLiteral("failed"), QStringLiteral("boom"));
    ASSERT_EQ(capture.lines.size(), 2u);
    // Warnings reach the sink with level 900 and errors with 1000. A sink that sorts by level
    // depends on these numbers.
    EXPECT_EQ(capture.lines[0].level, 900);
    EXPECT_EQ(capture.lines[0].message, QStringLiteral("kept as it was"));
    EXPECT_EQ(capture.lines[1].level, 1000);
    EXPECT_EQ(capture.lines[1].error, QStringLiteral("boom"));
}

TEST(SdkLoggerTest, SecretValuesNeverReachALineEvenWithoutAScrubber)
{
    FoundationLogCapture capture;
    // The three lines cover different carriers of a secret: a query parameter, JSON fields, and a
    // subscription URL with an Authorization header in the error argument. No scrubber is set, so
    // the masking must come from the logger itself.
    SdkLogger::d(QStringLiteral("GET /passport/auth/token2Login?verify=abc123&x=1"));
    SdkLogger::d(QStringLiteral("reply {\"token\":\"tok-1\",\"auth_data\":\"Bearer s3cr3t\"}"));
    SdkLogger::e(QStringLiteral("sub"), QStringLiteral("url /client/subscribe?token=tok-2 Authorization: Bearer zzz"));
    for (const auto &line : capture.lines) {
        // Message and error are both searched, because the third call puts its secrets in the
        // error and not in the message.
        for (const auto *secret : {"abc123", "tok-1", "s3cr3t", "tok-2", "zzz"}) {
            EXPECT_FALSE(line.message.contains(QLatin1String(secret))) << line.message.toStdString();
            EXPECT_FALSE(line.error.value_or(QString()).contains(QLatin1String(secret)));
        }
    }
    // Masking must stay narrow: the harmless parameter after the verify value is still readable,
    // so the logger may not simply cut the rest of the URL.
    EXPECT_TRUE(capture.lines[0].message.contains(QLatin1String("x=1")));
}

TEST(ServerClockTest, SkewFollowsTheLatestDateHeader)
{
    vesk::test::VirtualClock clock;
    clock.setWallClock(QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), QTimeZone::utc()));
    // The skew is static, so a value left by an earlier test would otherwise show up in the first
    // row, which expects 0.
    ServerClock::reset();
    const auto header = [&](qint64 offsetSeconds) {
        // HTTP dates use English day and month names and GMT. The C locale and the conversion to
        // UTC keep the header right whatever the machine's language or time zone.
        return QLocale::c().toString(clock.now().toUTC().addSecs(offsetSeconds),
                                     QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    };
    struct Case {
        std::optional<QString> header;
        qint64 expectedSkewSeconds;
    };
    // The rows run in order and share one skew. An offset of 20 seconds counts as none, while 30
    // and 45 are taken as they are. After 45, the header at -10 brings the skew back to 0 instead
    // of leaving it. Unreadable and absent headers change nothing, so both rows still see the 30
    // recorded before them.
    const std::vector<Case> cases = {
        {header(20), 0},
        {header(45), 45},
        {header(-10), 0},
        {header(30), 30},
        {QStringLiteral("not a date"), 30},
        {std::nullopt, 30},
        {header(-120), -120},
    };
    for (const auto &c : cases) {
        ServerClock::recordDateHeader(c.header);
        // skew() counts in microseconds, hence the factor: 45 seconds must read 45,000,000.
        EXPECT_EQ(ServerClock::skew().count(), c.expectedSkewSeconds * 1'000'000)
            << c.header.value_or("none").toStdString();
    }
    // The last row left a skew of -120 seconds, and now() adds it to the virtual clock, giving a
    // time two minutes earlier.
    EXPECT_EQ(ServerClock::now(), clock.now().addSecs(-120));
    ServerClock::reset();
}

TEST(ServerClockTest, ReadsAllThreeHttpDateForms)
{
    const QDateTime expected(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc());
    // The second form has a two-digit year, where 94 must become 1994. The third names no zone and
    // is read as UTC, and it pads the day with a second space.
    for (const auto *text :
         {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"}) {
        EXPECT_EQ(ServerClock::parseHttpDate(QString::fromLatin1(text)), expected) << text;
    }
    // An impossible day is refused, not rolled over into March, so a damaged header cannot move
    // the clock.
    EXPECT_FALSE(ServerClock::parseHttpDate(QStringLiteral("Sun, 31 Feb 1994 08:49:37 GMT")));
}

TEST(HttpConfigTest, DefaultTextForm)
{
    // Unset strings print as the word null. The text also fixes the defaults: no pinning, and host
    // name mismatches ignored.
    EXPECT_EQ(HttpConfig().toString(), QStringLiteral("HttpConfig(userAgent: null, enableCertificatePinning: false, "
                                                      "ignoreCertificateHostname: true, proxyUrl: null)"));
}

TEST(HttpServiceHelpersTest, MaskHost)
{
    // An ordinary host keeps its first letter and its last label: panel.example.com becomes
    // p***.com. Without a dot there is no label to keep, and with a leading dot there is no first
    // letter. An input with a scheme is masked completely, just like an address.
    const std::vector<std::pair<QString, QString>> cases = {
        {QString(), QString()},
        {QStringLiteral("203.0.113.7"), QStringLiteral("[ip]")},
        {QStringLiteral("https://panel.example.com"), QStringLiteral("[ip]")},
        {QStringLiteral("localhost"), QStringLiteral("l***")},
        {QStringLiteral("panel.example.com"), QStringLiteral("p***.com")},
        {QStringLiteral(".example.org"), QStringLiteral("***.org")},
    };
    for (const auto &[in, out] : cases) {
        EXPECT_EQ(HttpService::maskHost(in), out) << in.toStdString();
    }
}

TEST(HttpServiceHelpersTest, MiddlewarePaths)
{
    // A path equal to the prefix leaves a single slash, never an empty path. The prefix is
    // compared as plain text and not by segment, so /api/v1user loses it too and gains a slash.
    EXPECT_EQ(stripApiPrefix(QStringLiteral("/api/v1"), QStringLiteral("/api/v1")), QStringLiteral("/"));
    EXPECT_EQ(stripApiPrefix(QStringLiteral("/api/v1user"), QStringLiteral("/api/v1")), QStringLiteral("/user"));
    EXPECT_EQ(stripApiPrefix(QStringLiteral("/other"), QStringLiteral("/api/v1")), QStringLiteral("/other"));
    // The path already has a query, so the extra parameter is joined with & and not with a second
    // question mark.
    EXPECT_EQ(composeMiddlewarePlain(QStringLiteral("/api/v1/x?a=1"), {{QStringLiteral("b"), QStringLiteral("2")}},
                                     QStringLiteral("/api/v1")),
              QStringLiteral("/x?a=1&b=2"));
    // A parameter without a value is still sent, as k= with nothing after it.
    EXPECT_EQ(composeMiddlewarePlain(QStringLiteral("/api/v1/x"), {{QStringLiteral("k"), std::nullopt}},
                                     QStringLiteral("/api/v1")),
              QStringLiteral("/x?k="));
}

TEST(HttpServiceHelpersTest, EnvelopeNormalisation)
{
    struct Case {
        QByteArray body;
        Json expected;
    };
    // A textual status yields a fixed set of five keys: success is derived from it, absent ones
    // become null, and others such as error are dropped. An existing success is left as it is,
    // even the text "yes". Without either, data means success and a lone message means failure.
    // Whatever is not a JSON object goes under data with success true, and text that does not
    // parse, such as "{broken", is kept word for word.
    const std::vector<Case> cases = {
        {R"({"status":"success","data":[],"total":3})",
         {{"success", true}, {"status", "success"}, {"message", nullptr}, {"data", Json::array()}, {"total", 3}}},
        {R"({"status":"fail","message":"bad","data":null,"error":null})",
         {{"success", false}, {"status", "fail"}, {"message", "bad"}, {"data", nullptr}, {"total", nullptr}}},
        {R"({"success":"yes","x":1})", {{"success", "yes"}, {"x", 1}}},
        {R"({"data":{"a":1},"total":2})", {{"data", {{"a", 1}}}, {"total", 2}, {"success", true}}},
        {R"({"data":null})", {{"data", nullptr}, {"success", true}}},
        {R"({"message":"未登录"})", {{"success", false}, {"message", "未登录"}}},
        {R"( [1,2] )", {{"success", true}, {"data", {1, 2}}}},
        {"<html><body>gateway</body></html>", {{"success", true}, {"data", "<html><body>gateway</body></html>"}}},
        {"", {{"success", true}, {"data", ""}}},
        {"{broken", {{"success", true}, {"data", "{broken"}}},
        {R"({"type":0,"data":"qr"})", {{"type", 0}, {"data", "qr"}, {"success", true}}},
    };
    for (const auto &c : cases) {
        const Json envelope = HttpService::normalizeResponse(c.body);
        EXPECT_EQ(envelope, c.expected) << c.body.toStdString() << " -> " << envelope.dump();
    }
}

TEST(HttpServiceHelpersTest, HtmlAndBusinessJsonDetection)
{
    // Leading blanks are skipped, but other text before the first tag rules HTML out. A bare div
    // is not enough; a body tag after it is.
    EXPECT_TRUE(looksLikeHtml(QStringLiteral("  <!DOCTYPE html><p>x")));
    EXPECT_TRUE(looksLikeHtml(QStringLiteral("<div><body>")));
    EXPECT_FALSE(looksLikeHtml(QStringLiteral("<div>plain</div>")));
    EXPECT_FALSE(looksLikeHtml(QStringLiteral("text <html>")));
    EXPECT_TRUE(HttpService::isPanelBusinessJson(QByteArray(R"(  {"message":"too many"})")));
    // A message has to be text to count as the panel's own answer. The failover rule for 429
    // replies draws a similar line between panel and gateway.
    EXPECT_FALSE(HttpService::isPanelBusinessJson(QByteArray(R"({"message":5})")));
    EXPECT_FALSE(HttpService::isPanelBusinessJson(QByteArray("<html>429</html>")));
}

TEST(HttpServiceHelpersTest, ProxyUrls)
{
    using P = HttpService::ProxyConfig;
    // User and password part at the first colon, so the password may itself contain one: pa:ss
    // stays whole. User info without a colon is ignored. The scheme may be in capitals and
    // surrounding blanks are trimmed, the brackets of an IPv6 address are removed, and a missing
    // port becomes 1080. HTTP proxies give no result.
    const std::vector<std::pair<QString, std::optional<P>>> cases = {
        {QStringLiteral("socks5://user:pa:ss@proxy.example.com"),
         P{QStringLiteral("proxy.example.com"), QStringLiteral("1080"), QStringLiteral("user"),
           QStringLiteral("pa:ss")}},
        {QStringLiteral(" SOCKS5H://[2001:db8::1]:9050 "),
         P{QStringLiteral("2001:db8::1"), QStringLiteral("9050"), {}, {}}},
        {QStringLiteral("socks5://127.0.0.1:1080/path"),
         P{QStringLiteral("127.0.0.1"), QStringLiteral("1080/path"), {}, {}}},
        {QStringLiteral("socks5://nouserinfo@h:1"), P{QStringLiteral("h"), QStringLiteral("1"), {}, {}}},
        {QStringLiteral("http://127.0.0.1:8080"), std::nullopt},
        {QStringLiteral("https://127.0.0.1:8080"), std::nullopt},
    };
    for (const auto &[url, expected] : cases) {
        EXPECT_EQ(HttpService::parseProxyConfig(url), expected) << url.toStdString();
    }
}

TEST(HttpServiceHelpersTest, DataExtraction)
{
    // The identity mapper makes the extracted data itself the result, so the checks see what the
    // extractor hands to a model's parser.
    const auto id = [](const Json &j) { return j; };
    EXPECT_EQ(extractMapData(Json{{"data", {{"a", 1}}}}, id, QStringLiteral("L")), (Json{{"a", 1}}));
    // The label L starts each message, followed by the reason: text found in data is quoted, empty
    // text gets a fixed phrase, and for a list the envelope's own message is used. Success being
    // true does not help when data is not an object.
    const std::vector<std::pair<Json, QString>> failures = {
        {Json{{"success", true}, {"data", "<html>x</html>"}}, QStringLiteral("L失败：<html>x</html>")},
        {Json{{"success", true}, {"data", ""}}, QStringLiteral("L失败：响应数据为空")},
        {Json{{"success", true}, {"data", Json::array()}, {"message", "m"}}, QStringLiteral("L失败：m")},
    };
    for (const auto &[envelope, message] : failures) {
        try {
            extractMapData(envelope, id, QStringLiteral("L"));
            // Reached only when nothing was thrown. Without it a wrongly accepted envelope would
            // pass unnoticed.
            ADD_FAILURE() << envelope.dump();
        } catch (const ApiException &e) {
            EXPECT_EQ(e.message(), message);
            EXPECT_FALSE(e.code());
        }
    }
    // In the nullable form null data means "nothing there" and gives an empty result, but a number
    // is still an error.
    EXPECT_FALSE(extractMapDataNullable(Json{{"data", nullptr}}, id, QStringLiteral("L")));
    try {
        extractMapDataNullable(Json{{"data", 5}}, id, QStringLiteral("L"));
        ADD_FAILURE();
    } catch (const ApiException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("L失败：响应数据格式异常"));
    }
}

TEST(ApiResponseTest, ReadsSuccessAndRefusesWrongTypes)
{
    // With success null and no status the response counts as failed; the next line shows a status
    // of "success" standing in for a missing flag.
    EXPECT_FALSE(ApiResponse<Json>::fromJson(Json{{"success", nullptr}}).success);
    EXPECT_TRUE(ApiResponse<Json>::fromJson(Json{{"status", "success"}, {"message", nullptr}}).success);
    const auto ints = ApiResponse<int>::fromJson(Json{{"success", true}, {"data", 7}});
    EXPECT_EQ(ints.data, 7);
    EXPECT_THROW(ApiResponse<Json>::fromJson(Json{{"success", true}, {"message", 5}}), ApiResponseTypeError);
    EXPECT_THROW(ApiResponse<int>::fromJson(Json{{"success", true}, {"data", "x"}}), ApiResponseTypeError);
    // The text "true" is not converted to a boolean. normalizeResponse passes such a value through
    // unchanged, so this is where it gets refused.
    EXPECT_THROW(ApiResponse<Json>::fromJson(Json{{"success", "true"}}), ApiResponseTypeError);
}
