/*
 * Checks CoreRequests, which asks the core's controller over HTTP and turns the answers into the
 * client's models. Most tests share a fixture with two request objects: one gets the live
 * controller from its callback, the other gets null and must answer with fallbacks without sending
 * anything. A test shapes the core's answers with core.script before it makes the request, and
 * reads receivedPaths to see what really went out. The mapping functions are tested on plain JSON
 * with no server, and the time-out on a virtual clock against a server that leaves the request
 * open.
 */
#include "controller_fixture.h"

#include "core/core_requests.h"
#include "runtime/exceptions.h"

namespace vesk::test {
namespace {

class CoreRequestsTest : public ControllerTest {
protected:
    void SetUp() override
    {
        // The base class has to run first, because the next line copies the controller it leaves
        // behind.
        ControllerTest::SetUp();
        runningCore = controller;
    }
    std::shared_ptr<MihomoController> runningCore;
    // The callback reads runningCore when it is invoked, not when it is made, so this object can
    // be built before SetUp has filled the field.
    CoreRequests requests{[this] { return runningCore; }};
    CoreRequests stopped{[] { return nullptr; }};
};

TEST_F(CoreRequestsTest, NothingIsSentWhileNoCoreRuns)
{
    EXPECT_TRUE(await(stopped.getProxiesGroups()).isEmpty());
    EXPECT_TRUE(await(stopped.getExternalProviders()).isEmpty());
    EXPECT_EQ(await(stopped.getExternalProvider(QStringLiteral("extra"))), std::nullopt);
    EXPECT_EQ(await(stopped.refreshProviderHealthChecks()), 0);
    EXPECT_EQ(await(stopped.getDelay(QStringLiteral("u"), QStringLiteral("HK 01"))).value, -1);
    // Without a core this is an empty list, not nullopt; nullopt is kept for a request that was
    // made and failed, as ConnectionsAndTotals shows.
    EXPECT_EQ(await(stopped.tryGetConnections()), QList<models::Connection>{});
    EXPECT_FALSE(await(stopped.closeConnections()));
    EXPECT_FALSE(await(stopped.closeConnection(QStringLiteral("id"))));
    EXPECT_EQ(await(stopped.dnsQuery(QStringLiteral("a"), QStringLiteral("A"))),
              (models::DnsQueryResult{{}, QStringLiteral("内核未就绪或请求失败")}));
    EXPECT_FALSE(await(stopped.flushDnsCache()));
    EXPECT_FALSE(await(stopped.flushFakeIp()));
    // An empty optional means the update succeeded, so the missing core needs a text of its own
    // here.
    EXPECT_EQ(await(stopped.updateGeoDatabases()), QStringLiteral("__core_not_running__"));
    const models::Traffic total = await(stopped.getTotalTraffic());
    EXPECT_EQ(total.up.value + total.down.value, 0);
    EXPECT_FALSE(await(stopped.coreAlive()));
    EXPECT_EQ(stopped.getMemory(), 0);
    EXPECT_TRUE(receivedPaths().isEmpty());
}

TEST_F(CoreRequestsTest, GroupsStartWithGlobalAndFollowItsOrder)
{
    const QList<models::Group> groups = await(requests.getProxiesGroups());
    QStringList names;
    for (const models::Group &group : groups)
        names << group.name;
    EXPECT_EQ(names, (QStringList{"GLOBAL", "Proxy", "Auto", "Pool", "Odd/Group"}));
    const models::Group &proxy = groups[1];
    QStringList members;
    for (const models::Proxy &member : proxy.all)
        members << member.name;
    // A member can itself be a group: Auto stands here as a member of Proxy and above as a group.
    EXPECT_EQ(members, (QStringList{"HK 01", "JP/02", "Auto", "DIRECT"}));
}

TEST(CoreRequestsGroups, LeaveOutWhatIsNoGroupAndMembersWithoutEntry)
{
    const Json proxies = Json::parse(R"({
        "GLOBAL": {"type": "Selector", "name": "GLOBAL", "now": "G", "all": ["N", "DIRECT", "Missing", "G", "Lb"]},
        "N": {"type": "Shadowsocks", "name": "N"},
        "DIRECT": {"type": "Direct", "name": "DIRECT"},
        "G": {"type": "Selector", "name": "G", "now": "N", "all": ["N", "Ghost", "DIRECT"]},
        "Lb": {"type": "LoadBalance", "name": "Lb"}})");
    // GLOBAL names N, DIRECT, Missing, G and Lb. N and DIRECT are no groups and Missing has no
    // entry, which leaves G and Lb; with GLOBAL itself in front that makes three.
    const QList<models::Group> groups = CoreRequests::groupsFromProxies(proxies);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].name, QStringLiteral("GLOBAL"));
    EXPECT_EQ(groups[1].name, QStringLiteral("G"));
    ASSERT_EQ(groups[1].all.size(), 2); // "Ghost" has no entry
    EXPECT_EQ(groups[1].all[1].name, QStringLiteral("DIRECT"));
    EXPECT_TRUE(groups[2].all.isEmpty()); // a missing "all" counts as empty
    EXPECT_TRUE(CoreRequests::groupsFromProxies(Json::object()).isEmpty());
    // GLOBAL is listed whatever its type; a type the group reader refuses is an error for the caller.
    Json odd = proxies;
    odd["GLOBAL"]["type"] = "Compatible";
    EXPECT_THROW(CoreRequests::groupsFromProxies(odd), FormatException);
    // A GLOBAL whose "all" is a number gives no groups at all and does not throw, unlike the
    // refused type above.
    EXPECT_TRUE(
        CoreRequests::groupsFromProxies(Json::parse(R"({"GLOBAL": {"type": "Selector", "all": 1}})")).isEmpty());
}

TEST(CoreRequestsProviders, MapsTheCoresFormWithDefaults)
{
    // The count is the length of the "proxies" list, here 2. A missing name becomes an empty
    // string and a missing update time becomes the epoch, so the reader of the result finds these
    // keys present.
    EXPECT_EQ(CoreRequests::mapProvider(Json::parse(R"({"proxies": [1, 2]})")), Json::parse(R"({
        "name": "", "type": "Proxy", "vehicle-type": "Unknown", "count": 2, "update-at": "1970-01-01T00:00:00.000Z"})"));
    // Where both spellings of a key are present, the camelCase one wins: HTTP over File, Upload 2
    // over 1, February over January. "proxies" is a number here, not a list, so the count is 0 and
    // not 3.
    EXPECT_EQ(CoreRequests::mapProvider(Json::parse(R"({"name": "p", "type": "Proxy", "vehicle-type": "File",
        "vehicleType": "HTTP", "proxies": 3, "path": "/x", "subscription-info": {"Upload": 1},
        "subscriptionInfo": {"Upload": 2}, "update-at": "2025-01-01T00:00:00Z", "updatedAt": "2025-02-01T00:00:00Z"})")),
              Json::parse(R"({"name": "p", "type": "Proxy", "vehicle-type": "HTTP", "count": 0, "path": "/x",
        "subscription-info": {"Upload": 2}, "update-at": "2025-02-01T00:00:00Z"})"));
}

TEST_F(CoreRequestsTest, ProvidersAndTheirHealthChecks)
{
    const QList<models::ExternalProvider> providers = await(requests.getExternalProviders());
    QStringList names;
    for (const models::ExternalProvider &provider : providers)
        names << provider.name;
    EXPECT_TRUE(names.contains(QStringLiteral("extra"))) << names.join(u',').toStdString();
    const auto extra = await(requests.getExternalProvider(QStringLiteral("extra")));
    ASSERT_TRUE(extra.has_value());
    EXPECT_EQ(extra->count, 1);
    // The name holds a slash and dots that would lead to another endpoint if they were put into
    // the path as they are; the answer has to be nullopt.
    EXPECT_EQ(await(requests.getExternalProvider(QStringLiteral("../configs"))), std::nullopt);

    // One provider's check fails; the others still count.
    ASSERT_TRUE(core.script(OJson{{"failures", {{"GET /providers/proxies/extra/healthcheck", {{"status", 503}}}}}}));
    const int succeeded = await(requests.refreshProviderHealthChecks());
    EXPECT_EQ(succeeded, names.size() - 1);
    // With a single provider the expected count above would be 0, and the test would not show that
    // the others go on after one failure.
    EXPECT_GE(names.size(), 2);
}

TEST_F(CoreRequestsTest, DelayTests)
{
    ASSERT_TRUE(core.script(
        OJson{{"delays", {{"HK 01", {{"delay", 42}}}, {"JP/02", {{"status", 503}}}, {"US 🇺🇸", {{"status", 504}}}}}}));
    const QString url = QStringLiteral("https://cp.example/generate_204?a=1&b=2");
    EXPECT_EQ(await(requests.getDelay(url, QStringLiteral("HK 01"))), (models::Delay{"HK 01", url, 42}));
    // A refused test, a timed-out one and an unknown node all come back as -1, so a caller cannot
    // tell them apart by the value.
    EXPECT_EQ(await(requests.getDelay(url, QStringLiteral("JP/02"))).value, -1);
    EXPECT_EQ(await(requests.getDelay(url, QStringLiteral("US 🇺🇸"))).value, -1);
    EXPECT_EQ(await(requests.getDelay(url, QStringLiteral("no such node"))).value, -1);
    // In a raw URL the "?" would start the query and the "#" would cut off the rest, so a positive
    // delay needs both to be escaped in the node name.
    EXPECT_GT(*await(requests.getDelay(url, QStringLiteral("a?b#c"))).value, 0);
    const QStringList paths = receivedPaths();
    // The "&" inside the test URL must arrive as %26, or "b=2" would become a parameter of the
    // delay request itself. The 5000 is the default time-out, as the calls above pass none.
    EXPECT_EQ(
        paths.first(),
        QStringLiteral(
            "GET /proxies/HK%2001/delay?url=https%3A%2F%2Fcp.example%2Fgenerate_204%3Fa%3D1%26b%3D2&timeout=5000"));
    EXPECT_TRUE(paths.last().startsWith(QStringLiteral("GET /proxies/a%3Fb%23c/delay?")));
}

TEST(CoreRequestsDelay, WaitsTheTimeOutPlusTwoSeconds)
{
    VirtualClock clock;
    HangingServer server;
    auto controller =
        std::make_shared<MihomoController>(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("s"));
    CoreRequests requests([controller] { return controller; });
    Task<models::Delay> delay = requests.getDelay(QStringLiteral("u"), QStringLiteral("n"), 12000);
    // The request has to be under way before virtual time moves, or the clock could pass the limit
    // before anything is waiting for it.
    ASSERT_TRUE(server.waitForRequest());
    // 12000 ms asked for plus 2000 ms of grace is 14000 ms: at 13999 the task is still open, and
    // one millisecond later it ends with -1.
    clock.advance(std::chrono::milliseconds(13999));
    EXPECT_FALSE(delay.isReady());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(await(std::move(delay)).value, -1);
}

TEST_F(CoreRequestsTest, ConnectionsAndTotals)
{
    EXPECT_EQ(await(requests.tryGetConnections()), QList<models::Connection>{}); // the core sends null
    ASSERT_TRUE(
        core.script(OJson{{"connections", OJson::array({OJson{{"id", "c/1"}, {"upload", 10}, {"download", 20}},
                                                        OJson{{"id", "c?2"}, {"upload", 1}, {"download", 2}}})}}));
    const auto connections = await(requests.tryGetConnections());
    ASSERT_TRUE(connections.has_value());
    ASSERT_EQ(connections->size(), 2);
    const models::Traffic total = await(requests.getTotalTraffic());
    // 10 + 1 up and 20 + 2 down, over the two scripted connections.
    EXPECT_EQ(total.up.value, 11);
    EXPECT_EQ(total.down.value, 22);

    // The id contains a slash and has to reach the core as one path segment; that "c?2" is what
    // remains shows the right connection was closed.
    EXPECT_TRUE(await(requests.closeConnection(QStringLiteral("c/1"))));
    const auto left = await(requests.getConnections());
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].id, QStringLiteral("c?2"));
    EXPECT_TRUE(await(requests.closeConnections()));
    EXPECT_TRUE(await(requests.getConnections()).isEmpty());

    ASSERT_TRUE(core.script(
        OJson{{"failures", {{"GET /connections", {{"status", 500}}}, {"DELETE /connections/x", {{"status", 500}}}}}}));
    // A failed request is nullopt here, while getConnections turns the same failure into an empty
    // list. Code that must not take an error for "no connections" needs the try form.
    EXPECT_EQ(await(requests.tryGetConnections()), std::nullopt);
    EXPECT_TRUE(await(requests.getConnections()).isEmpty());
    EXPECT_FALSE(await(requests.closeConnection(QStringLiteral("x"))));
}

TEST_F(CoreRequestsTest, DnsQueriesReadAnswersAndTheCoresMessages)
{
    // The "&" in the name would end the query parameter if it were not escaped. The name has an
    // IPv4 and an IPv6 address, and the A query below may return only the first.
    ASSERT_TRUE(core.script(OJson{{"dnsAnswers", {{"a&b.example", OJson::array({"192.0.2.1", "2001:db8::1"})}}}}));
    const models::DnsQueryResult v4 = await(requests.dnsQuery(QStringLiteral("a&b.example"), QStringLiteral("A")));
    EXPECT_EQ(v4, (models::DnsQueryResult{{models::DnsAnswer{1, QStringLiteral("192.0.2.1"), 10}}, std::nullopt}));
    const models::DnsQueryResult bad = await(requests.dnsQuery(QStringLiteral("x"), QStringLiteral("BOGUS")));
    EXPECT_EQ(bad, (models::DnsQueryResult{{}, QStringLiteral("invalid query type")}));
    const models::DnsQueryResult none =
        await(requests.dnsQuery(QStringLiteral("nowhere.example"), QStringLiteral("A")));
    // A name without records is no error: the answers are empty and there is no message, unlike
    // the refused query type above.
    EXPECT_TRUE(none.answers.isEmpty());
    EXPECT_EQ(none.message, std::nullopt);
}

TEST_F(CoreRequestsTest, CachesGeodataAndLiveness)
{
    EXPECT_TRUE(await(requests.flushDnsCache()));
    EXPECT_TRUE(await(requests.flushFakeIp()));
    EXPECT_EQ(await(requests.updateGeoDatabases()), std::nullopt);
    ASSERT_TRUE(core.script(OJson{{"geoUpdateError", "download failed"}}));
    const auto error = await(requests.updateGeoDatabases());
    ASSERT_TRUE(error.has_value());
    // The error text has to carry the HTTP status; the scripted message is not required to be in
    // it.
    EXPECT_TRUE(error->contains(QStringLiteral("500"))) << error->toStdString();
    EXPECT_TRUE(await(requests.coreAlive()));
    // This comes last because every request above needs the core to answer.
    core.stop();
    EXPECT_FALSE(await(requests.coreAlive()));
    // The fixture's controller and runningCore point to the same object, so the reason for the
    // failed probe made through requests can be read here.
    EXPECT_EQ(controller->lastProbeError(), QStringLiteral("connection_refused"));
}

} // namespace
} // namespace vesk::test
