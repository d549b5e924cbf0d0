/*
 * Checks the records exchanged with the core and the values shown to the user: logs, connections,
 * groups, traffic, providers and core messages. JSON texts in the core's form are read and
 * compared with expected fields, and tables of bad input pin the error texts. Other tests cover
 * derived output such as selected group names, traffic units and connection descriptions. Some
 * records are only written here, so their JSON is compared with a full expected object. The
 * connection sample is shared between the connection test and the message test.
 */
#include "models/common.h"
#include "models/core.h"
#include "record_test_support.h"

#include <QRegularExpression>

namespace vesk::models {
namespace {
using test::expectFailures;
using test::expectRoundTrip;
using test::js;

// The sample carries uid 1000.9 and download 12.5 on purpose, to tell a field read as a whole
// number from one that keeps its fraction. Later tests rely on the id c1, the host and the process
// entry.
const char *connectionJson = R"({"id":"c1","upload":1024,"download":12.5,"start":"2024-05-06T07:08:09.012Z",
    "chains":["Proxy","HK"],"metadata":{"uid":1000.9,"network":"tcp","sourceIP":"10.0.0.2","sourcePort":"5000",
    "destinationIP":"1.2.3.4","destinationPort":"443","host":"example.org","process":"curl",
    "remoteDestination":"1.2.3.4","dnsMode":"normal"}})";

TEST(LogTest, StampedOnReceiptAndLenientLevel)
{
    // The dateTime in the input is ignored and replaced by the time of reading, so the old date
    // must not come through. The pattern below checks the form of the stamp, down to three digits
    // of milliseconds, since the value itself depends on the clock.
    auto a = Log::fromJson(js(R"({"LogLevel":"warning","Payload":"p","dateTime":"2000-01-01"})"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->logLevel, LogLevel::warning);
    EXPECT_NE(a->dateTime, QStringLiteral("2000-01-01"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$)")).match(a->dateTime).hasMatch())
        << a->dateTime.toStdString();
    // A missing or unknown level counts as app, so a new level name in the core does not lose the
    // line. A level of the wrong JSON type, such as 3, still fails.
    EXPECT_EQ(Log::fromJson(js(R"({"Payload":"p"})"))->logLevel, LogLevel::app);
    EXPECT_EQ(Log::fromJson(js(R"({"LogLevel":"trace"})"))->logLevel, LogLevel::app);
    EXPECT_EQ(Log::fromJson(js(R"({})"))->payload, QString());
    EXPECT_FALSE(Log::fromJson(js(R"({"LogLevel":3})")));
    const Log app = Log::app(QStringLiteral("hello"));
    EXPECT_EQ(app.logLevel, LogLevel::app);
    EXPECT_EQ(Log::formatLogDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 0))),
              QStringLiteral("2024-01-02 03:04:05.000"));
    auto back = Log::fromJson(app.toJson());
    // Only payload and level are compared, because reading stamps the log again and its time may
    // differ from the first one.
    EXPECT_EQ(back->payload, app.payload);
    EXPECT_EQ(back->logLevel, app.logLevel);
}

TEST(ConnectionTest, ReadWriteDescribe)
{
    auto c = Connection::fromJson(js(connectionJson));
    ASSERT_TRUE(c) << c.error().toStdString();
    // uid is cut to a whole number, from 1000.9 to 1000, while download keeps 12.5.
    EXPECT_EQ(c->metadata.uid, 1000);
    EXPECT_EQ(c->download, 12.5);
    EXPECT_EQ(c->desc(), QStringLiteral("tcp://example.org/1.2.3.4:443"));
    EXPECT_EQ(c->toJson()["upload"], 1024);
    expectRoundTrip(*c);
    Connection noHost = *c;
    noHost.metadata.host.clear();
    noHost.metadata.network = QStringLiteral("udp");
    noHost.metadata.destinationPort = QStringLiteral("53");
    EXPECT_EQ(noHost.desc(), QStringLiteral("udp://1.2.3.4:53"));

    Json noProcess = js(connectionJson);
    noProcess["metadata"].erase("process");
    EXPECT_EQ(Connection::fromJson(noProcess).error(), QStringLiteral("metadata.process: missing required value"));
    // The first failing field in reading order is the one reported. In the first two texts the
    // empty metadata lacks required values as well, yet id and start are named, so they are read
    // before it.
    expectFailures<Connection>({
        {R"({"start":"2024-05-06T07:08:09Z","metadata":{},"chains":[]})", "id: missing"},
        {R"({"id":"1","metadata":{},"chains":[]})", "start: missing"},
        {R"({"id":"1","start":"2024-05-06T07:08:09Z","chains":[]})", "metadata: missing"},
    });
}

TEST(LogsStateTest, FilterByLevelAndQuery)
{
    const Log info{LogLevel::info, QStringLiteral("started"), {}};
    const Log err{LogLevel::error, QStringLiteral("Info missing"), {}};
    const Log dbg{LogLevel::debug, QStringLiteral("noise"), {}};
    // The keyword "error" selects by level name, which leaves err alone.
    LogsState s{{info, err, dbg}, {QStringLiteral("error")}, {}, false};
    EXPECT_EQ(s.list(), QList<Log>{err});
    s.keywords.clear();
    // The query looks at level and text and ignores case. INFO matches the first log by its level,
    // as its text is "started", and the second by its text "Info missing".
    s.query = QStringLiteral("INFO");
    EXPECT_EQ(s.list(), (QList<Log>{info, err}));
    s.query.clear();
    EXPECT_EQ(s.list().size(), 3);
}

TEST(GroupTest, SelectedNameAndLookup)
{
    Group g;
    g.now = QStringLiteral("core");
    // Two orders of preference are at work. URLTest and Fallback show what the core reports in
    // now, and URLTest is shown using the user's choice when now is empty. Selector and
    // LoadBalance prefer the choice, so "core" and "mine" give "mine", and Selector falls back to
    // now when there is no choice. With neither, the result is empty.
    struct Case {
        GroupType type;
        const char *now;
        const char *choice;
        const char *shown;
    } cases[] = {
        {GroupType::URLTest, "core", "mine", "core"},
        {GroupType::URLTest, "", "mine", "mine"},
        {GroupType::Fallback, "core", "", "core"},
        {GroupType::Selector, "core", "mine", "mine"},
        {GroupType::Selector, "core", "", "core"},
        {GroupType::LoadBalance, "core", "mine", "mine"},
        {GroupType::Relay, "", "", ""},
    };
    for (const auto &c : cases) {
        g.type = c.type;
        g.now = QString::fromUtf8(c.now);
        EXPECT_EQ(g.getCurrentSelectedName(QString::fromUtf8(c.choice)), QString::fromUtf8(c.shown)) << c.now;
    }
    auto read = Group::fromJson(js(R"({"type":"URLTest","name":"Auto"})"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->all.isEmpty());
    EXPECT_EQ(read->icon, QString());
    read->all = {Proxy{QStringLiteral("n"), QStringLiteral("Shadowsocks"), std::nullopt}};
    expectRoundTrip(*read);
    // Group types use the core's names, so url-test is refused. A missing enum value has its own
    // wording, unlike a missing string such as name.
    expectFailures<Group>({
        {R"({"type":"url-test","name":"a"})", "type: `url-test` is not one of the supported values: Selector"},
        {R"({"name":"a"})", "type: A value must be provided."},
        {R"({"type":"Relay"})", "name: missing"},
        {R"({"type":"Relay","name":"a","all":[{"name":"x"}]})", "all[0].type: missing"},
    });
    // getGroup points into the list it is given and copies nothing, so the result is good only as
    // long as that list stays alive and unchanged. The const list lets groups[0] be addressed
    // without detaching.
    const QList<Group> groups{*read};
    EXPECT_EQ(getGroup(groups, QStringLiteral("Auto")), &groups[0]);
    EXPECT_EQ(getGroup(groups, QStringLiteral("none")), nullptr);
}

TEST(TrafficTest, DisplayUnitsAndRounding)
{
    // The unit steps up only above 1024, not at it: 1024 stays in B, and 1025 becomes 1 KB. show
    // rounds to two decimals and shortShow to one, both without trailing zeros. Each rounds the
    // exact value: 1587 / 1024 is 1.5498, giving 1.55 and 1.5. 1048575 is just under 1024 KB and
    // rounds up to it. TB is the last unit, so 2^63 - 1 shows as 8388608 TB.
    struct Case {
        qint64 bytes;
        const char *show;
        const char *shortShow;
    } cases[] = {
        {0, "0 B", "0 B"},
        {1024, "1024 B", "1024 B"},
        {1025, "1 KB", "1 KB"},
        {1536, "1.5 KB", "1.5 KB"},
        {1587, "1.55 KB", "1.5 KB"},
        {2048, "2 KB", "2 KB"},
        {1152, "1.13 KB", "1.1 KB"}, // 1.125: the half rounds away from zero
        {1126, "1.1 KB", "1.1 KB"},  // 1.099609375
        {1075, "1.05 KB", "1 KB"},   // 1.0498046875 stays below the half
        {1048575, "1024 KB", "1024 KB"},
        {1048576, "1024 KB", "1024 KB"},
        {1048577, "1 MB", "1 MB"},
        {1073741824, "1024 MB", "1024 MB"},
        {1073741825, "1 GB", "1 GB"},
        {qint64(1) << 40, "1024 GB", "1024 GB"},
        {(qint64(1) << 40) + 1, "1 TB", "1 TB"},
        {std::numeric_limits<qint64>::max(), "8388608 TB", "8388608 TB"},
    };
    for (const auto &c : cases) {
        const TrafficValue v{c.bytes};
        EXPECT_EQ(v.show(), QString::fromUtf8(c.show)) << c.bytes;
        EXPECT_EQ(v.shortShow(), QString::fromUtf8(c.shortShow)) << c.bytes;
    }
    // trafficValueShow gives number and unit separately. The text form joins them without the
    // space that show puts between.
    EXPECT_EQ(TrafficValue{1536}.trafficValueShow(), (TrafficValueShow{1.5, TrafficUnit::KB}));
    EXPECT_EQ(TrafficValue{1536}.toString(), QStringLiteral("1.5KB"));
    EXPECT_EQ((Traffic{1, {1536}, {0}}.toString()), QStringLiteral("1.5KB↑ 0B↓"));
}

TEST(TrafficTest, SamplesAndFromMap)
{
    // Missing counts read as zero, and the id comes from the caller, not from the JSON.
    EXPECT_EQ(Traffic::fromMap(Json::object(), 7).value(), (Traffic{7, {0}, {0}}));
    EXPECT_EQ(Traffic::fromMap(js(R"({"up":5,"down":6})"), 7).value(), (Traffic{7, {5}, {6}}));
    // Byte counts must be integers: 1.5 is an error here and is not cut, unlike the provider count
    // below, where 12.7 becomes 12.
    EXPECT_EQ(Traffic::fromMap(js(R"({"up":1.5})"), 7).error(), QStringLiteral("up: expected integer"));
    EXPECT_FALSE(Traffic::fromMap(js(R"({"down":"1"})"), 7));
    EXPECT_NE((Traffic{1, {5}, {5}}), (Traffic{2, {5}, {5}}));
}

TEST(ExternalProviderTest, ReadsCoreFormWritesProfileForm)
{
    // The core sends the subscription keys capitalised, while writing uses lower case, so the
    // output is compared with its own text and not with the input. The time with six decimals and
    // an offset has to be accepted.
    auto p = ExternalProvider::fromJson(js(R"({"name":"sub","type":"Proxy","count":12.7,"vehicle-type":"HTTP",
        "update-at":"2024-05-06T15:08:09.123456+08:00","subscription-info":{"Upload":1,"Download":2,"Total":3,"Expire":4}})"));
    ASSERT_TRUE(p) << p.error().toStdString();
    EXPECT_EQ(p->count, 12);
    EXPECT_EQ(p->subscriptionInfo, (SubscriptionInfo{1, 2, 3, 4}));
    EXPECT_FALSE(p->isUpdating);
    EXPECT_EQ(p->toJson()["subscription-info"], js(R"({"upload":1,"download":2,"total":3,"expire":4})"));
    auto bare = ExternalProvider::fromJson(
        js(R"({"name":"r","type":"Rule","count":1,"vehicle-type":"File","update-at":"2024-05-06T07:08:09Z"})"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->subscriptionInfo);
    // In the last text both count and update-at are unusable; count is read first, so its error is
    // the one reported.
    expectFailures<ExternalProvider>({
        {R"({"name":"r","type":"Rule","count":1,"update-at":"2024-05-06T07:08:09Z"})", "vehicle-type: missing"},
        {R"({"name":"r","type":"Rule","count":1,"vehicle-type":"File"})", "update-at: missing"},
        {R"({"name":"r","type":"Rule","count":"1","vehicle-type":"File","update-at":"x"})", "count: expected number"},
    });
}

TEST(SmallRecordsTest, ResultFieldDns)
{
    const auto cancelled = Result<QString>::error(QStringLiteral("cancelled"));
    EXPECT_FALSE(cancelled.data);
    // Neither result holds data, so type and message must take part in the comparison to keep an
    // error apart from an empty success.
    EXPECT_NE(cancelled, (Result<QString>{std::nullopt, ResultType::success, {}}));
    EXPECT_EQ(Result<int>::success(3).toString(),
              QStringLiteral("Result<int>(data: 3, type: ResultType.success, message: )"));

    auto validator =
        std::make_shared<const Field::Validator>([](const std::optional<QString> &) { return std::nullopt; });
    EXPECT_EQ((Field{QStringLiteral("a"), QStringLiteral("b"), validator}),
              (Field{QStringLiteral("a"), QStringLiteral("b"), validator}));
    // The same validator in a new pointer makes a different field, because the pointer is compared
    // and not the function. Two fields built around one pointer are equal.
    auto other = std::make_shared<const Field::Validator>(*validator);
    EXPECT_NE((Field{QStringLiteral("a"), QStringLiteral("b"), validator}),
              (Field{QStringLiteral("a"), QStringLiteral("b"), other}));

    // Type 28 has a name; a number without one is shown as TYPE followed by the number.
    EXPECT_EQ((DnsAnswer{28, {}, 0}.typeName()), QStringLiteral("AAAA"));
    EXPECT_EQ((DnsAnswer{6, {}, 0}.typeName()), QStringLiteral("TYPE6"));
    EXPECT_EQ((DnsAnswer{65, {}, 0}.typeName()), QStringLiteral("TYPE65"));
}

TEST(CoreMessagesTest, WrittenForms)
{
    // Write-only forms the core reads: every field under the core's key.
    UpdateParams u;
    EXPECT_EQ(u.toJson()["external-controller"], "");
    u.tun.enable = true;
    u.mixedPort = 7899;
    u.allowLan = true;
    u.findProcessMode = FindProcessMode::off;
    u.mode = Mode::global;
    u.logLevel = LogLevel::warning;
    u.ipv6 = true;
    u.tcpConcurrent = false;
    u.externalController = ExternalControllerStatus::open;
    u.unifiedDelay = false;
    // The null holds the place of tun at the front of the object. It is filled from the record's
    // own toJson, so this test covers the outer keys and leaves the inner form of tun to the Tun
    // tests.
    Json expected = js(R"({"tun":null,"mixed-port":7899,"allow-lan":true,"find-process-mode":"off","mode":"global",
        "log-level":"warning","ipv6":true,"tcp-concurrent":false,"external-controller":"127.0.0.1:9090",
        "unified-delay":false})");
    expected["tun"] = u.tun.toJson();
    EXPECT_EQ(u.toJson(), expected);
    // No label was given, so the name is the id 5 as text. A null profile, checked further down,
    // gives an empty name.
    Profile p = Profile::normal({}, 5);
    EXPECT_EQ(CoreState::profileName(&p), QStringLiteral("5"));
    p.label = QStringLiteral("Home");
    EXPECT_EQ(CoreState::profileName(&p), QStringLiteral("Home"));
    // A label that is present but empty is the name; only an absent one falls back to the id.
    p.label = QString();
    EXPECT_EQ(CoreState::profileName(&p), QString());
    EXPECT_EQ(CoreState::profileName(nullptr), QString());
    EXPECT_EQ(CoreState{}.toJson().begin().key(), "vpn-props");
    EXPECT_EQ(ChangeProxyParams({QStringLiteral("g"), QStringLiteral("n")}).toJson(),
              js(R"({"group-name":"g","proxy-name":"n"})"));
    SetupParams s;
    s.testUrl = QStringLiteral("t");
    EXPECT_EQ(s.toJson()["test-url"], "t");
    AccessControl control;
    control.enable = true;
    // The values are matched to fields by position, so a change in the order of the struct's
    // fields has to be followed here; several neighbours share a type and would swap silently at
    // compile time.
    const AndroidVpnOptions options{true,
                                    7890,
                                    control,
                                    true,
                                    true,
                                    {QStringLiteral("localhost")},
                                    QStringLiteral("172.19.0.1/30"),
                                    QStringLiteral("fdfe:dcba:9876::1/126"),
                                    {QStringLiteral("0.0.0.0/0")},
                                    QStringLiteral("172.19.0.2"),
                                    9000};
    expected = js(R"({"enable":true,"port":7890,"accessControl":null,"allowBypass":true,"systemProxy":true,
        "bypassDomain":["localhost"],"ipv4Address":"172.19.0.1/30","ipv6Address":"fdfe:dcba:9876::1/126",
        "routeAddress":["0.0.0.0/0"],"dnsServerAddress":"172.19.0.2","mtu":9000})");
    expected["accessControl"] = control.toJson();
    EXPECT_EQ(options.toJson(), expected);
    // Without an access control record the key is still written, with null as its value.
    EXPECT_TRUE(AndroidVpnOptions{}.toJson()["accessControl"].is_null());
}

TEST(CoreMessagesTest, DelayAndAppMessage)
{
    auto d = Delay::fromJson(js(R"({"name":"n","url":"u"})"));
    ASSERT_TRUE(d);
    // A delay without a value means not known, which is different from -1. A value that is present
    // is cut to a whole number: 250.6 gives 250.
    EXPECT_FALSE(d->value);
    EXPECT_NE(*d, (Delay{QStringLiteral("n"), QStringLiteral("u"), -1}));
    EXPECT_EQ(Delay::fromJson(js(R"({"name":"n","url":"u","value":250.6})"))->value, 250);
    expectFailures<Delay>({{R"({"url":"u"})", "name: missing"}});

    auto loaded = AppMessage::fromJson(js(R"({"type":"loaded","data":"provider"})"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->loaded().value(), QStringLiteral("provider"));
    // Reading a message checks its type but leaves data undecoded. A string under type log is
    // therefore accepted here and fails only when log() tries to decode it, so callers must check
    // that result as well.
    auto asLog = AppMessage::fromJson(js(R"({"type":"log","data":"provider"})"));
    ASSERT_TRUE(asLog);
    EXPECT_EQ(asLog->log().error(), QStringLiteral("data: expected object"));
    EXPECT_FALSE(loaded->log());
    auto log = AppMessage::fromJson(js(R"({"type":"log","data":{"LogLevel":"info","Payload":"x"}})"));
    EXPECT_EQ(log->log()->payload, QStringLiteral("x"));
    Json req = js(R"({"type":"request"})");
    // The connection goes through request() unchanged in form, so the same reader serves it here
    // and in ConnectionTest.
    req["data"] = js(connectionJson);
    EXPECT_EQ(AppMessage::fromJson(req)->request()->id, QStringLiteral("c1"));
    expectFailures<AppMessage>({
        {R"({"data":1})", "type: A value must be provided. Supported values: log, delay, request, loaded"},
        {R"({"type":"ping"})", "type: `ping` is not one of"},
    });
    // Reading the same text twice gives equal messages; no stamp or generated id is involved,
    // unlike logs and rules.
    EXPECT_EQ(*loaded, AppMessage::fromJson(js(R"({"type":"loaded","data":"provider"})")).value());
}

} // namespace
} // namespace vesk::models
