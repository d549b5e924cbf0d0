/*
 * Checks the controller's REST answers: status codes, error objects, and the state that a change
 * leaves behind. Most tests start from the sample profile, change something with PUT, PATCH,
 * DELETE or a script, and then read it back with GET. Scripts set results that would otherwise
 * depend on a network, such as delays, connections and failures. Order matters within a test,
 * since selections, delay histories and scripted entries carry over from one step to the next.
 */
#include "stub_fixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

namespace vesk::test {
namespace {

using RestTest = StubCoreFixture;

// Builds the error object that the controller sends, so that expected replies can be compared as
// whole JSON values.
OJson message(const char *text)
{
    return OJson{{"message", text}};
}

TEST_F(RestTest, AuthenticationNeedsTheBearerHeader)
{
    struct Case {
        const char *label;
        std::map<QByteArray, QByteArray> headers;
        QString path;
        int status;
    };
    // The scheme is matched with its capital B: the table below expects 401 for "bearer" even with
    // the right secret. The token query is refused as well, because this is a plain HTTP request
    // and not a WebSocket handshake.
    const QByteArray bearer = "Bearer " + core.secret().toUtf8();
    const std::vector<Case> cases{
        {"no header", {}, "/version", 401},
        {"wrong secret", {{"Authorization", "Bearer nope"}}, "/version", 401},
        {"lower-case scheme", {{"Authorization", "bearer " + core.secret().toUtf8()}}, "/version", 401},
        {"token query on plain HTTP", {}, "/version?token=" + core.secret(), 401},
        {"right secret", {{"Authorization", bearer}}, "/version", 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Passing false leaves out the client's usual Authorization header, so a case sends just
        // the headers it lists.
        const StubReply reply = core.request("GET", c.path, {}, false, 5000, c.headers);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 401) {
            EXPECT_EQ(reply.json(), message("Unauthorized"));
            EXPECT_EQ(reply.headers.at("content-type"), "application/json; charset=utf-8");
        }
    }
    EXPECT_EQ(core.get("/").json(), OJson::parse(R"({"hello":"mihomo"})"));
    // The raw body is compared here, which also fixes the key order and the closing line break
    // that a JSON comparison would hide.
    EXPECT_EQ(core.get("/version").body, "{\"meta\":true,\"version\":\"v1.19.2\"}\n");
    EXPECT_EQ(core.get("/no/such/route").status, 404);
}

TEST_F(RestTest, ProxiesListEveryOutboundAndAddGlobal)
{
    const OJson proxies = core.get("/proxies").json()["proxies"];
    for (const char *name : {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE", "HK 01", "JP/02", "US 🇺🇸",
                             "SG 01", "Proxy", "Auto", "Pool", "GLOBAL"})
        EXPECT_TRUE(proxies.contains(name)) << name;
    const OJson &global = proxies["GLOBAL"];
    EXPECT_EQ(global["type"], "Selector");
    EXPECT_EQ(global["now"], "DIRECT");
    // The order is part of the check: DIRECT and REJECT, then the profile's nodes, then its
    // groups. SG 01 is absent because it belongs to a provider, and REJECT-DROP, PASS and
    // COMPATIBLE are listed as proxies but not offered here.
    EXPECT_EQ(global["all"], OJson::parse(R"(["DIRECT","REJECT","HK 01","JP/02","US 🇺🇸","Proxy","Auto","Pool"])"));
    const OJson &node = proxies["HK 01"];
    EXPECT_EQ(node["type"], "Shadowsocks");
    EXPECT_EQ(node["udp"], true);
    // A node that has not been tested yet has an empty array as its history, not null.
    EXPECT_EQ(node["history"], OJson::array());
    EXPECT_TRUE(node["id"].is_string());
    const OJson &auto_ = proxies["Auto"];
    EXPECT_EQ(auto_["type"], "URLTest");
    EXPECT_EQ(auto_["fixed"], "");
    EXPECT_EQ(auto_["testUrl"], "https://www.gstatic.com/generate_204");
    // Pool names no proxies itself, so its one member shows that "use" is resolved through the
    // provider.
    EXPECT_EQ(proxies["Pool"]["all"], OJson::parse(R"(["SG 01"])"));

    // Names are percent-decoded, "/" included.
    EXPECT_EQ(core.get("/proxies/JP%2F02").json()["name"], "JP/02");
    // The flag is two code points of four UTF-8 bytes each, so its name takes eight percent
    // escapes after the encoded space.
    EXPECT_EQ(core.get("/proxies/US%20%F0%9F%87%BA%F0%9F%87%B8").json()["type"], "Trojan");
    EXPECT_EQ(core.get("/proxies/Nope").json(), message("Resource not found"));
    EXPECT_EQ(core.get("/proxies/Nope").status, 404);
}

TEST_F(RestTest, SelectionIsKeptAndCheckedLikeTheCore)
{
    EXPECT_EQ(core.put("/proxies/Proxy", OJson{{"name", "JP/02"}}).status, 204);
    EXPECT_EQ(core.get("/proxies/Proxy").json()["now"], "JP/02");

    struct Case {
        const char *label;
        QString path;
        QByteArray body;
        int status;
        OJson reply;
    };
    // The cases separate three kinds of refusal: a name that does not exist gives 404, a name that
    // exists but is no group gives 400, and a group refuses a bad body or an unknown member with
    // 400 and its own message.
    const std::vector<Case> cases{
        {"unknown member", "/proxies/Proxy", R"({"name":"Nope"})", 400,
         message("Selector update error: proxy not exist")},
        {"leaf node", "/proxies/HK%2001", R"({"name":"x"})", 400, message("Must be a Selector")},
        {"bad JSON", "/proxies/Proxy", "{", 400, message("Body invalid")},
        {"unknown group", "/proxies/Nope", R"({"name":"x"})", 404, message("Resource not found")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const StubReply reply = core.request("PUT", c.path, c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.json(), c.reply);
    }
    // JP/02 was chosen before the table ran, so this shows that the refused requests left the
    // selection alone.
    EXPECT_EQ(core.get("/proxies/Proxy").json()["now"], "JP/02");

    // URLTest groups take a fixed choice, which DELETE releases; a Selector refuses DELETE.
    EXPECT_EQ(core.put("/proxies/Auto", OJson{{"name", "US 🇺🇸"}}).status, 204);
    EXPECT_EQ(core.get("/proxies/Auto").json()["fixed"], "US 🇺🇸");
    EXPECT_EQ(core.del("/proxies/Auto").status, 204);
    EXPECT_EQ(core.get("/proxies/Auto").json()["fixed"], "");
    EXPECT_EQ(core.del("/proxies/Proxy").json(), message("Body invalid"));

    // A full reload keeps the selection, as the core's cache file does.
    EXPECT_EQ(core.put("/configs?force=true", OJson{{"payload", sampleProfile(core).dump()}}).status, 204);
    EXPECT_EQ(core.get("/proxies/Proxy").json()["now"], "JP/02");
}

TEST_F(RestTest, DelayTestsFollowTheScript)
{
    // An entry gives a node its result: "delay" succeeds with that number, "status" fails with
    // that code, and "slow" takes that many milliseconds and is therefore measured against the
    // request's timeout.
    ASSERT_TRUE(core.script(OJson{{"delays",
                                   {{"HK 01", {{"delay", 42}}},
                                    {"JP/02", {{"status", 503}}},
                                    {"US 🇺🇸", {{"status", 504}}},
                                    {"SG 01", {{"slow", 60}}}}}}));
    struct Case {
        QString path;
        int status;
        OJson reply;
    };
    // SG 01 shows the timeout at work: its 60 ms fit into 500 and are reported as the delay, but
    // exceed 30 and give 504. Proxy has made no choice, so its test reaches HK 01 and reports 42.
    // A missing timeout, a timeout of 40000 and a malformed "expected" range are refused although
    // HK 01 itself would succeed.
    const std::vector<Case> cases{
        {"/proxies/HK%2001/delay?url=http%3A%2F%2Fx&timeout=500", 200, OJson{{"delay", 42}}},
        {"/proxies/JP%2F02/delay?url=http://x&timeout=500", 503, message("An error occurred in the delay test")},
        {"/proxies/US%20%F0%9F%87%BA%F0%9F%87%B8/delay?url=http://x&timeout=500", 504, message("Timeout")},
        {"/proxies/SG%2001/delay?url=http://x&timeout=500", 200, OJson{{"delay", 60}}},
        {"/proxies/SG%2001/delay?url=http://x&timeout=30", 504, message("Timeout")},
        {"/proxies/Proxy/delay?url=http://x&timeout=500", 200, OJson{{"delay", 42}}}, // through its selection
        {"/proxies/HK%2001/delay?url=http://x", 400, message("Body invalid")},
        {"/proxies/HK%2001/delay?url=http://x&timeout=40000", 400, message("Body invalid")},
        {"/proxies/HK%2001/delay?url=http://x&timeout=500&expected=200-x", 400, message("Body invalid")},
        {"/proxies/HK%2001/delay?url=http://x&timeout=500&expected=200/204,300-399", 200, OJson{{"delay", 42}}},
        {"/proxies/Nope/delay?url=http://x&timeout=500", 404, message("Resource not found")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const StubReply reply = core.get(c.path);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.json(), c.reply);
    }
    // JP/02 was tested once in the table and failed. A failed test still adds a history entry,
    // with delay 0, and marks the node as not alive, both in general and under the URL that was
    // tested.
    const OJson node = core.get("/proxies/JP%2F02").json();
    EXPECT_EQ(node["alive"], false);
    ASSERT_EQ(node["history"].size(), 1u);
    EXPECT_EQ(node["history"][0]["delay"], 0);
    EXPECT_EQ(node["extra"]["http://x"]["alive"], false);
    // Several cases in the table test HK 01, so the newest entry is checked and not the number of
    // entries.
    EXPECT_EQ(core.get("/proxies/HK%2001").json()["history"].back()["delay"], 42);
}

TEST_F(RestTest, GroupDelayAnswersOnlyTheMembersThatSucceeded)
{
    ASSERT_TRUE(core.script(
        OJson{{"delays", {{"HK 01", {{"delay", 80}}}, {"JP/02", {{"status", 503}}}, {"US 🇺🇸", {{"delay", 30}}}}}}));
    // The fixed choice is the slower of the two working nodes, so the later change to US 🇺🇸 cannot
    // come from this request.
    EXPECT_EQ(core.put("/proxies/Auto", OJson{{"name", "HK 01"}}).status, 204);
    const StubReply reply = core.get("/group/Auto/delay?url=http://x&timeout=500");
    EXPECT_EQ(reply.status, 200);
    // JP/02 failed with 503 and is left out of the answer. One working member is enough for status
    // 200.
    EXPECT_EQ(reply.json(), OJson::parse(R"({"HK 01":80,"US 🇺🇸":30})"));
    // The test released the fixed choice; the fastest member is used now.
    const OJson group = core.get("/group/Auto").json();
    EXPECT_EQ(group["fixed"], "");
    // Of the two delays 80 and 30 the lower one wins, now that no fixed choice overrides it.
    EXPECT_EQ(group["now"], "US 🇺🇸");

    // null drops a node's own entry, so that the default entry "*" applies to it.
    ASSERT_TRUE(core.script(OJson{{"delays", {{"HK 01", nullptr}, {"US 🇺🇸", nullptr}, {"*", {{"status", 504}}}}}}));
    // Proxy holds HK 01, JP/02, Auto and DIRECT. With the scripted delays gone and the default at
    // 504 none of them succeeds, so the request as a whole fails instead of returning an empty
    // object.
    const StubReply failed = core.get("/group/Proxy/delay?url=http://x&timeout=500");
    EXPECT_EQ(failed.status, 504);
    EXPECT_EQ(failed.json(), message("get delay: all proxies timeout"));
    // The group routes do not know plain nodes: HK 01 exists under /proxies but is not found here.
    EXPECT_EQ(core.get("/group/HK%2001").json(), message("Resource not found"));
    const OJson groups = core.get("/group").json()["proxies"];
    // This route lists groups in an array, whereas /proxies returns an object keyed by name.
    ASSERT_TRUE(groups.is_array());
    EXPECT_EQ(groups.size(), 4u); // Auto, GLOBAL, Pool, Proxy
}

TEST_F(RestTest, ConfigsReadPatchAndReload)
{
    OJson general = core.get("/configs").json();
    EXPECT_EQ(general["mixed-port"], core.mixedPort());
    EXPECT_EQ(general["mode"], "rule");
    EXPECT_EQ(general["tun"]["enable"], false);
    EXPECT_EQ(general["tun"]["stack"], "gVisor");
    EXPECT_EQ(general["log-level"], "info");

    // The mode is accepted in any of the spellings tried here and reads back in lower case. Keys
    // that a patch leaves out at the top level keep their values: the next patch carries just
    // "tun", and mode and ipv6 still hold afterwards.
    EXPECT_EQ(core.patch("/configs", OJson{{"mode", "Global"}, {"ipv6", false}}).status, 204);
    EXPECT_EQ(core.patch("/configs", OJson{{"tun", {{"enable", true}, {"stack", "mixed"}}}}).status, 204);
    general = core.get("/configs").json();
    EXPECT_EQ(general["mode"], "global");
    EXPECT_EQ(general["ipv6"], false);
    EXPECT_EQ(general["tun"]["enable"], true);
    // Inside "tun", "enable" is a plain boolean: leaving it out switches TUN off.
    EXPECT_EQ(core.patch("/configs", OJson{{"tun", {{"auto-route", true}}}}).status, 204);
    EXPECT_EQ(core.get("/configs").json()["tun"]["enable"], false);

    // In turn: an unknown mode, a port given as a string, an unknown log level and broken JSON.
    // The same error answers each of them.
    for (const char *bad : {R"({"mode":"sideways"})", R"({"mixed-port":"7890"})", R"({"log-level":"loud"})", "["})
        EXPECT_EQ(core.request("PATCH", "/configs", bad).json(), message("Body invalid")) << bad;
    // The refused bodies changed nothing: the mode is still the one set by the earlier patch.
    EXPECT_EQ(core.get("/configs").json()["mode"], "global");

    // Full reload: payload first, else the path, which must be absolute.
    OJson next = sampleProfile(core);
    // The extra node exists in this payload but not in the file on disk, so its presence tells
    // which source the last reload used.
    next["proxies"].push_back(OJson{{"name", "KR 09"}, {"type", "ss"}});
    EXPECT_EQ(core.put("/configs?force=true", OJson{{"path", ""}, {"payload", next.dump()}}).status, 204);
    EXPECT_TRUE(core.get("/proxies").json()["proxies"].contains("KR 09"));
    EXPECT_EQ(core.put("/configs", OJson{{"path", "relative.yaml"}}).json(), message("path is not a absolute path"));
    // The two proxies share the name "a". Names identify outbounds, so the whole configuration is
    // refused.
    const StubReply broken =
        core.put("/configs", OJson{{"payload", R"({"proxies":[{"name":"a","type":"ss"},{"name":"a","type":"ss"}]})"}});
    EXPECT_EQ(broken.status, 400);
    EXPECT_EQ(broken.json(), message("proxy a is the duplicate name"));
    // With neither payload nor path the file that SetUp() wrote is loaded again. It does not
    // contain KR 09, which is why the node disappears.
    EXPECT_EQ(core.put("/configs", OJson{{"path", ""}}).status, 204); // the current file
    EXPECT_FALSE(core.get("/proxies").json()["proxies"].contains("KR 09"));

    EXPECT_EQ(core.post("/configs/geo").status, 204);
    // A scripted error text turns the geo update, which succeeded just before, into a failure
    // carrying that text.
    ASSERT_TRUE(core.script(OJson{{"geoUpdateError", "download failed"}}));
    EXPECT_EQ(core.post("/configs/geo").json(), message("download failed"));
    EXPECT_EQ(core.post("/cache/dns/flush").status, 204);
    EXPECT_EQ(core.post("/cache/fakeip/flush").status, 204);
    // The path exists but takes POST, so the answer is 405 and not the 404 of an unknown route.
    EXPECT_EQ(core.get("/cache/fakeip/flush").status, 405);
}

TEST_F(RestTest, ConnectionsSnapshotAndClose)
{
    const OJson empty = core.get("/connections").json();
    EXPECT_TRUE(empty["connections"].is_null()); // a nil list in the core
    EXPECT_EQ(empty["uploadTotal"], 0);
    EXPECT_TRUE(empty["memory"].is_number_unsigned());

    // The second connection has nothing but an id. Its missing counters add nothing, so the totals
    // are 10 and 20, those of c1 alone.
    ASSERT_TRUE(core.script(OJson{{"connections",
                                   {{{"id", "c1"},
                                     {"upload", 10},
                                     {"download", 20},
                                     {"chains", {"HK 01", "Proxy"}},
                                     {"rule", "DomainSuffix"},
                                     {"rulePayload", "example.com"},
                                     {"metadata", {{"host", "example.com"}, {"destinationPort", "443"}}}},
                                    {{"id", "c2"}}}}}));
    const OJson snapshot = core.get("/connections").json();
    EXPECT_EQ(snapshot["uploadTotal"], 10);
    EXPECT_EQ(snapshot["downloadTotal"], 20);
    ASSERT_EQ(snapshot["connections"].size(), 2u);
    const OJson &first = snapshot["connections"][0];
    EXPECT_EQ(first["id"], "c1");
    EXPECT_EQ(first["chains"], OJson::parse(R"(["HK 01","Proxy"])"));
    EXPECT_EQ(first["metadata"]["host"], "example.com");
    EXPECT_EQ(first["metadata"]["destinationPort"], "443");
    // The script did not give a network or a sourceGeoIP: metadata that is left out is filled with
    // defaults, here "tcp" and null.
    EXPECT_EQ(first["metadata"]["network"], "tcp");
    EXPECT_TRUE(first["metadata"]["sourceGeoIP"].is_null());

    EXPECT_EQ(core.del("/connections/c1").status, 204);
    // Closing an id that is not there also answers 204, so a client cannot tell from the status
    // whether it closed anything. The count of one afterwards shows that c1 went and c2 stayed.
    EXPECT_EQ(core.del("/connections/unknown").status, 204);
    EXPECT_EQ(core.get("/connections").json()["connections"].size(), 1u);
    // Without an id the route closes whatever is left, and the list reads as null again, as it did
    // at the start.
    EXPECT_EQ(core.del("/connections").status, 204);
    EXPECT_TRUE(core.get("/connections").json()["connections"].is_null());
}

TEST_F(RestTest, ProvidersRulesAndDns)
{
    const OJson providers = core.get("/providers/proxies").json()["providers"];
    EXPECT_EQ(providers["default"]["vehicleType"], "Compatible");
    EXPECT_EQ(providers["Proxy"]["vehicleType"], "Compatible"); // one per group that lists proxies
    EXPECT_EQ(providers["extra"]["vehicleType"], "Inline");
    EXPECT_EQ(providers["extra"]["type"], "Proxy");
    // Element 0 is read from a const value, so the provider has to list its node inline and not
    // just its name.
    EXPECT_EQ(providers["extra"]["proxies"][0]["name"], "SG 01");
    EXPECT_TRUE(providers["extra"].contains("updatedAt"));
    EXPECT_FALSE(providers["default"].contains("updatedAt"));
    EXPECT_EQ(core.get("/providers/proxies/extra/SG%2001").json()["type"], "Shadowsocks");
    // HK 01 is a known node but not a member of this provider, and the lookup is limited to the
    // provider's own nodes.
    EXPECT_EQ(core.get("/providers/proxies/extra/HK%2001").status, 404);
    EXPECT_EQ(core.get("/providers/proxies/nope").json(), message("Resource not found"));
    EXPECT_EQ(core.get("/providers/proxies/extra/healthcheck").status, 204);
    // The health check just before is the first test of SG 01 here, so it accounts for the single
    // history entry.
    EXPECT_EQ(core.get("/proxies/SG%2001").json()["history"].size(), 1u);
    EXPECT_EQ(core.get("/providers/proxies/nope/healthcheck").status, 404);
    EXPECT_EQ(core.request("PUT", "/providers/proxies/extra").status, 204);
    EXPECT_EQ(core.get("/providers/rules").json(), OJson::parse(R"({"providers":{}})"));
    EXPECT_EQ(core.request("PUT", "/providers/rules/nope").json(), message("Resource not found"));

    // Rules keep the profile's order, because the first match decides. Type names change form, as
    // in DOMAIN-SUFFIX to DomainSuffix, the no-resolve option is not shown, and MATCH has an empty
    // payload.
    EXPECT_EQ(core.get("/rules").json(), OJson::parse(R"({"rules":[
        {"type":"DomainSuffix","payload":"example.com","proxy":"Proxy","size":-1},
        {"type":"IPCIDR","payload":"10.0.0.0/8","proxy":"DIRECT","size":-1},
        {"type":"Match","payload":"","proxy":"DIRECT","size":-1}]})"));

    EXPECT_EQ(core.get("/dns/query?name=example.com").json(), message("DNS section is disabled"));
    OJson withDns = sampleProfile(core);
    withDns["dns"] = OJson{{"enable", true}};
    withDns["hosts"] = OJson{{"router.lan", "192.168.1.1"}};
    // DNS is off in the sample profile, so it takes a reload with "dns" enabled before queries are
    // answered. The "hosts" entry supplies the address, which keeps the result independent of a
    // real resolver.
    ASSERT_EQ(core.put("/configs?force=true", OJson{{"payload", withDns.dump()}}).status, 204);
    const OJson answer = core.get("/dns/query?name=router.lan&type=A").json();
    EXPECT_EQ(answer["Status"], 0);
    // The question comes back as a fully qualified name with a closing dot. Type 1 is an A record
    // and class 1 is the Internet class.
    EXPECT_EQ(answer["Question"][0], OJson::parse(R"({"Name":"router.lan.","Qtype":1,"Qclass":1})"));
    EXPECT_EQ(answer["Answer"][0]["data"], "192.168.1.1");
    EXPECT_EQ(answer["Answer"][0]["type"], 1);
    // A name without a result leaves the "Answer" key out instead of sending an empty array.
    EXPECT_FALSE(core.get("/dns/query?name=unknown.example").json().contains("Answer"));
    EXPECT_EQ(core.get("/dns/query?name=x&type=BOGUS").json(), message("invalid query type"));
}

TEST_F(RestTest, ControlRouteNeedsTheSecretAndRecordsRequests)
{
    // The control route checks the secret like the others, and then the shape of the body: an
    // array instead of an object and a numeric log level are both refused with 400.
    EXPECT_EQ(core.request("POST", "/stub/script", R"({"tickMs":5})", false).status, 401);
    EXPECT_EQ(core.request("POST", "/stub/script", "[]").status, 400);
    EXPECT_EQ(core.request("POST", "/stub/script", R"({"logs":[{"level":7}]})").status, 400);
    core.patch("/configs", OJson{{"mode", "direct"}});
    const OJson requests = core.receivedRequests();
    ASSERT_FALSE(requests.empty());
    // The PATCH must be the newest entry, so reading the list may not append a request of its own
    // after it.
    EXPECT_EQ(requests.back()["method"], "PATCH");
    EXPECT_EQ(requests.back()["path"], "/configs");
    EXPECT_EQ(requests.back()["body"], OJson::parse(R"({"mode":"direct"})"));
}

TEST_F(RestTest, ScriptedFailuresAnswerWithTheCoresErrorObject)
{
    // The key is the method, a space and the path in its encoded form, so "a%2Fb" stays one path
    // segment. The second entry has no message and falls back to "scripted failure".
    ASSERT_TRUE(
        core.script(OJson{{"failures",
                           {{"GET /providers/proxies/extra/healthcheck", {{"status", 503}, {"message", "down"}}},
                            {"DELETE /connections/a%2Fb", {{"status", 500}}}}}}));
    const StubReply failed = core.get("/providers/proxies/extra/healthcheck");
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(failed.json(), message("down"));
    // Only that method and that encoded path fail; the query does not matter.
    EXPECT_EQ(core.get("/providers/proxies/extra/healthcheck?x=1").status, 503);
    EXPECT_EQ(core.get("/providers/proxies/extra").status, 200);
    EXPECT_EQ(core.del("/connections/a%2Fb").json(), message("scripted failure"));
    // The path /connections/a is not the scripted one, so it behaves as usual.
    EXPECT_EQ(core.del("/connections/a").status, 204);
    // null removes the scripted failure, and the same request succeeds again.
    ASSERT_TRUE(core.script(OJson{{"failures", {{"GET /providers/proxies/extra/healthcheck", nullptr}}}}));
    EXPECT_EQ(core.get("/providers/proxies/extra/healthcheck").status, 204);
}

TEST(StubCorePorts, TheControllerBindsPortZeroAndReportsThePort)
{
    StubCore first;
    StubCore second;
    EXPECT_EQ(first.baseConfig()["external-controller"], "127.0.0.1:0");
    first.writeConfig(first.baseConfig());
    second.writeConfig(second.baseConfig());
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    EXPECT_NE(first.controllerPort(), 0);
    EXPECT_NE(first.controllerPort(), second.controllerPort());
    // The log line must carry the port that was bound, not the 0 from the configuration.
    EXPECT_TRUE(
        first.output().contains(QStringLiteral("RESTful API listening at: 127.0.0.1:%1").arg(first.controllerPort())));
    EXPECT_EQ(second.get("/version").status, 200);
}

TEST_F(RestTest, ServesQtHttpClientsOnKeptAliveConnections)
{
    // The manager outlives the requests because it keeps connections open and uses them again. A
    // new one for each request would not test that.
    QNetworkAccessManager manager;
    const auto send = [&](const QByteArray &verb, const QString &path, const QByteArray &body = {}) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(core.controllerPort()).arg(path)));
        request.setRawHeader("Authorization", "Bearer " + core.secret().toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // The caller owns the reply that the manager returns. The unique_ptr frees it on return,
        // after the status and body have been copied into the pair.
        std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, verb, body));
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 3000));
        return std::pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    };
    // Answers with a body, empty 204 answers and a 400 follow one another over three rounds. If
    // one of them were framed wrongly on a reused connection, the next request would hang or read
    // the wrong bytes.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(send("GET", "/version").first, 200);
        EXPECT_EQ(send("PUT", "/proxies/Proxy", R"({"name":"Auto"})").first, 204);
        EXPECT_EQ(send("PATCH", "/configs", R"({"mode":"rule"})").first, 204);
        const auto [status, body] = send("PUT", "/proxies/Proxy", R"({"name":"Nope"})");
        EXPECT_EQ(status, 400);
        EXPECT_EQ(body, "{\"message\":\"Selector update error: proxy not exist\"}\n");
    }
    // The last request of each round asked for an unknown member, and the earlier choice of Auto
    // survives it.
    EXPECT_EQ(core.get("/proxies/Proxy").json()["now"], "Auto");
}

} // namespace
} // namespace vesk::test
