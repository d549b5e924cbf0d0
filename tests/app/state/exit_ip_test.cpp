/*
 * Tests the exit IP lookup against local servers: the parsers for the answers, the race between
 * several services, cancelling, and the route taken while connected. checkIp gets a token and a
 * list of endpoints, each a URL with the parser for its answer. It ends in one of three ways:
 * success with data, success without data when all services failed, or an error when the token was
 * cancelled. The connection source is shared beyond a single test, so the fixture resets it after
 * each one.
 */
#include "runtime/exceptions.h"
#include "state/exit_ip.h"
#include "state/http_overrides.h"

#include "app/common/loopback_proxy.h"
#include "support/loopback_http_server.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>

namespace vesk {
namespace {

// Uses the country_code key, so it has to be read with a parser that expects that key. Both the
// test server and the proxy answer with it.
const QByteArray goodBody = R"({"ip":"203.0.113.7","country_code":"NL"})";

class ExitIpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two usable answers in different shapes, then one route for each way to fail: a bad
        // status, an ip that is not text, a body that is not JSON, and an empty body.
        server.onJson("GET", QStringLiteral("/good/"), goodBody);
        server.onJson("GET", QStringLiteral("/info/"), R"({"ip":"198.51.100.2","country":"JP"})");
        server.onJson("GET", QStringLiteral("/missing/"), "{}", 404);
        server.onJson("GET", QStringLiteral("/numeric/"), R"({"ip":12345,"country_code":"NL"})");
        server.onJson("GET", QStringLiteral("/notjson/"), "<html>");
        server.onJson("GET", QStringLiteral("/empty/"), "");
    }
    // A test's connection source captures that test's locals by reference, so it must not stay
    // installed for the next test.
    void TearDown() override { VeskHttpOverrides::setConnectionSource({}); }

    // ipinfo selects the parser that reads "country"; otherwise "country_code" is expected. Asking
    // for /info/ without it therefore produces an answer in the wrong shape.
    GeoIpEndpoint at(const QString &path, bool ipinfo = false)
    {
        return {server.url(path), ipinfo ? &IpInfo::fromIpInfoIoJson : &IpInfo::fromIpwhoIsJson};
    }
    static GeoIpEndpoint at(const test::SilentServer &silent) { return {silent.url(), &IpInfo::fromIpSbJson}; }

    test::LoopbackHttpServer server;
};

using Parser = IpInfo (*)(const QJsonObject &);

// Each service names the country its own way; an answer in another service's shape, or with a non-text value,
// is not an answer.
TEST_F(ExitIpTest, EachParserReadsItsServicesShape)
{
    const QJsonObject countryCode{{QStringLiteral("ip"), QStringLiteral("1.2.3.4")},
                                  {QStringLiteral("country_code"), QStringLiteral("DE")}};
    const QJsonObject country{{QStringLiteral("ip"), QStringLiteral("1.2.3.4")},
                              {QStringLiteral("country"), QStringLiteral("DE")}};
    // Carries both country keys, so whichever parser reads it, the number in ip is the one reason
    // to reject it.
    const QJsonObject numericIp{{QStringLiteral("ip"), 1},
                                {QStringLiteral("country_code"), QStringLiteral("DE")},
                                {QStringLiteral("country"), QStringLiteral("DE")}};
    const struct {
        const char *service;
        Parser parse;
        const QJsonObject &shape;
        const QJsonObject &otherShape;
    } services[] = {
        {"ipwho.is", &IpInfo::fromIpwhoIsJson, countryCode, country},
        {"api.ip.sb", &IpInfo::fromIpSbJson, countryCode, country},
        {"ipapi.co", &IpInfo::fromIpApiCoJson, countryCode, country},
        {"ipinfo.io", &IpInfo::fromIpInfoIoJson, country, countryCode},
    };
    const IpInfo expected{QStringLiteral("1.2.3.4"), QStringLiteral("DE")};
    const QList<GeoIpEndpoint> defaults = defaultGeoIpEndpoints();
    // Stops the test on a mismatch, because the loop uses an index into defaults to read services
    // as well.
    ASSERT_EQ(size_t(defaults.size()), std::size(services));
    for (qsizetype i = 0; i < defaults.size(); ++i) {
        const auto &service = services[size_t(i)];
        EXPECT_EQ(service.parse(service.shape), expected) << service.service;
        EXPECT_THROW(service.parse(service.otherShape), FormatException) << service.service;
        EXPECT_THROW(service.parse(numericIp), FormatException) << service.service;
        // The default list asks the services in this order, each read with its own parser.
        EXPECT_EQ(defaults[i].url.host(), QString::fromLatin1(service.service));
        EXPECT_EQ(defaults[i].parse(service.shape), expected) << service.service;
        EXPECT_THROW(defaults[i].parse(service.otherShape), FormatException) << service.service;
    }
    EXPECT_EQ(expected.toString(), QStringLiteral("IpInfo{ip: 1.2.3.4, countryCode: DE}"));
}

TEST_F(ExitIpTest, FirstGoodAnswerWinsAndTheRestAreCancelled)
{
    test::SilentServer hangA;
    test::SilentServer hangB;
    CancelToken token;
    // The good endpoint sits between two that stay silent, so the lookup can neither wait for the
    // first in the list nor for the last.
    const models::Result<IpInfo> r = test::await(checkIp(token, {at(hangA), at(QStringLiteral("/good/")), at(hangB)}));
    EXPECT_TRUE(r.isSuccess());
    EXPECT_EQ(r.data, (IpInfo{QStringLiteral("203.0.113.7"), QStringLiteral("NL")}));
    // The winner cancels the caller's own token to stop the others. A token is therefore used up
    // after a successful lookup and cannot serve for another one.
    EXPECT_TRUE(token.isCancelled());
}

// Failures of any kind (status, shape, body, no route) are skipped; only when all fail is there no data.
TEST_F(ExitIpTest, FailedServicesAreSkipped)
{
    const struct {
        const char *name;
        QList<GeoIpEndpoint> endpoints;
        std::optional<IpInfo> expected;
    } cases[] = {
        {"the fourth answers",
         {at(QStringLiteral("/missing/")), at(QStringLiteral("/numeric/")), at(QStringLiteral("/notjson/")),
          at(QStringLiteral("/info/"), true)},
         IpInfo{QStringLiteral("198.51.100.2"), QStringLiteral("JP")}},
        {"all fail",
         {at(QStringLiteral("/missing/")), at(QStringLiteral("/numeric/")), at(QStringLiteral("/empty/")),
          at(QStringLiteral("/nope/"))},
         std::nullopt},
        {"an answer in another service's shape", {at(QStringLiteral("/info/"))}, std::nullopt},
    };
    for (const auto &c : cases) {
        // A new token for each case, since a lookup that finds an answer leaves its token
        // cancelled.
        CancelToken token;
        const models::Result<IpInfo> r = test::await(checkIp(token, c.endpoints));
        // Even when all services fail the result is a success, with no data in it. Callers have to
        // look at data as well as at isSuccess.
        EXPECT_TRUE(r.isSuccess()) << c.name;
        EXPECT_EQ(r.data, c.expected) << c.name;
    }
}

TEST_F(ExitIpTest, CancelBeforeAnyAnswer)
{
    test::SilentServer hang;
    CancelToken token;
    // No endpoint here answers, so the cancel below is what ends the lookup. It gives an error,
    // unlike the case where all services fail.
    Task<models::Result<IpInfo>> running = checkIp(token, {at(hang), at(hang), at(hang), at(hang)});
    token.cancel();
    const models::Result<IpInfo> r = test::await(std::move(running));
    EXPECT_FALSE(r.isSuccess());
    EXPECT_EQ(r.message, QStringLiteral("cancelled"));

    // A token cancelled beforehand wins even over an endpoint that would answer.
    CancelToken early;
    early.cancel();
    EXPECT_EQ(test::await(checkIp(early, {at(QStringLiteral("/good/"))})).message, QStringLiteral("cancelled"));
}

TEST_F(ExitIpTest, WhileConnectedLookupsGoThroughTheMixedPort)
{
    test::LoopbackProxy mixedPort(goodBody);
    // From here on lookups see a connected client whose mixed port is the local proxy.
    VeskHttpOverrides::setConnectionSource([&]() -> std::optional<quint16> { return mixedPort.port(); });
    CancelToken token;
    const models::Result<IpInfo> r =
        test::await(checkIp(token, {{QUrl(QStringLiteral("http://geo.example/json/")), &IpInfo::fromIpApiCoJson}}));
    EXPECT_EQ(r.data, (IpInfo{QStringLiteral("203.0.113.7"), QStringLiteral("NL")}));
    // Must hold before element 0 is read below. A request line with the full URL, not just the
    // path, is the form sent to an HTTP proxy, which shows the route taken.
    ASSERT_EQ(mixedPort.requestLines.size(), 1);
    EXPECT_TRUE(mixedPort.requestLines[0].startsWith("GET http://geo.example/json/"))
        << mixedPort.requestLines[0].constData();

    // 127.0.0.1 stays direct while connected.
    CancelToken direct;
    EXPECT_TRUE(test::await(checkIp(direct, {at(QStringLiteral("/good/"))})).data.has_value());
    // Still the one request from before, so the second lookup did not pass through the proxy.
    EXPECT_EQ(mixedPort.requestLines.size(), 1);
}

} // namespace
} // namespace vesk
