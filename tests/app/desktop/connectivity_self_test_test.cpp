/*
 * Runs the connectivity self-test against loopback servers and checks its text report line by
 * line. Loopback supplies the seams and a connected state; a test alters some of them, run() waits
 * for the report and splits it into lines, and withPrefix() picks out one step's lines by tag.
 * Failures in a step are expected to become report lines, not to end the run. Direct calls to
 * probeHost cover the DNS, TCP and TLS steps, including one success against a real TLS server with
 * a certificate made on the spot.
 */
#include "desktop/connectivity_self_test.h"

#include "support/loopback_http_server.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The captures live in the std::function, not in the coroutine frame, so the function object must
// outlive the task it returned. The value is copied per call, so a seam can be asked more than
// once.
template <typename T> std::function<Task<T>()> answer(T value)
{
    return [value]() -> Task<T> { co_return value; };
}

template <typename T> std::function<Task<T>()> failing(QString text)
{
    return [text]() -> Task<T> {
        throw std::runtime_error(text.toStdString());
        // Not reached, but it makes the lambda a coroutine: without it the exception would leave
        // the call itself instead of coming out when the task is awaited.
        co_return T{};
    };
}

// Seams for a self-test that stays on loopback: both check hosts are this machine, the probes go to a
// plain TCP listener (so TLS fails), and the core's mixed port is a loopback HTTP server acting as proxy.
struct Loopback {
    QTcpServer tcp;
    test::LoopbackHttpServer core;
    QStringList logged;

    Loopback()
    {
        tcp.listen(QHostAddress::LocalHost);
        // Accepts and hangs up at once: the TCP step passes and the TLS handshake fails without waiting.
        QObject::connect(&tcp, &QTcpServer::newConnection, &tcp, [this] {
            while (QTcpSocket *peer = tcp.nextPendingConnection()) {
                peer->abort();
                peer->deleteLater();
            }
        });
        core.on("GET", "/generate_204", [](const auto &) { return test::LoopbackHttpServer::Reply{204, {}, {}, {}}; });
    }

    SelfTestSeams seams()
    {
        SelfTestSeams s;
        s.checkHosts = {"127.0.0.1", "localhost"};
        s.probePort = tcp.serverPort();
        s.tlsLimit = std::chrono::milliseconds(2000);
        s.connectionKinds = answer(QStringList{"wifi", "ethernet"});
        s.proxyGroups = answer(std::vector<SelfTestGroup>{});
        s.delay = [](const QString &, const QString &) -> Task<int> { co_return 120; };
        s.osProxy = answer(OsProxyState{true, "127.0.0.1:7890"});
        // Captures this, so the Loopback must stay alive while the self-test runs.
        s.logLine = [this](const QString &line) { logged << line; };
        return s;
    }

    SelfTestState connected()
    {
        SelfTestState st;
        st.connected = true;
        st.systemProxySetting = true;
        st.mixedPort = core.port();
        return st;
    }
};

QStringList run(SelfTestState state, SelfTestSeams seams)
{
    return test::await(runConnectivitySelfTest(std::move(state), std::move(seams))).split('\n');
}

QStringList withPrefix(const QStringList &lines, const QString &prefix)
{
    QStringList out;
    for (const QString &line : lines) {
        if (line.startsWith(prefix)) {
            out << line;
        }
    }
    return out;
}

TEST(ConnectivitySelfTest, ReportRunsEveryStepInOrderAndLogsEachLine)
{
    Loopback net;
    SelfTestState state = net.connected();
    // The URL has no port; the expected line shows the seam's probe port, so just the host is
    // taken from it.
    state.subscriptionUrl = "https://127.0.0.1/sub?token=x";
    state.selectedMap = {{"Proxy", "HK 01"}, {"Auto", "JP 02"}};
    const QStringList lines = run(state, net.seams());

    // The order is fixed: two heading lines, network, two direct probes, subscription, two nodes,
    // three routing lines, and the reading aid last. The guard keeps the indexing below in range.
    ASSERT_GE(lines.size(), 12);
    EXPECT_TRUE(lines[0].startsWith("# 连接自检 @ "));
    EXPECT_EQ(lines[1], "# 判定\"没速度\"卡在哪: 直连基线 / 订阅可达 / 选中节点出网");
    EXPECT_EQ(lines[2], "[网络] 当前底层网络: wifi+ethernet");
    const QString port = QString::number(net.tcp.serverPort());
    // The type name tells which step failed: the listener accepted, so it is the handshake and not
    // the socket.
    EXPECT_TRUE(lines[3].startsWith("[直连] 127.0.0.1:" + port + "  ❌ HandshakeException: ")) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].startsWith("[直连] localhost:" + port + "  ❌ HandshakeException: "));
    EXPECT_TRUE(lines[5].startsWith("[订阅] 127.0.0.1:" + port + "  ❌ "));
    EXPECT_EQ(lines[6], "[节点] Proxy → HK 01: ✅ 120ms");
    EXPECT_EQ(lines[7], "[节点] Auto → JP 02: ✅ 120ms");
    EXPECT_EQ(lines[8],
              "[路由] app 意图: 已连接=true 系统代理开关=true TUN=false 代理端口=" + QString::number(net.core.port()));
    EXPECT_EQ(lines[9], "[路由] OS 实际系统代理: enabled=true server=127.0.0.1:7890");
    EXPECT_EQ(lines[10],
              "[路由] 经核心端口出网: HTTP 204（经 localhost:" + QString::number(net.core.port()) + " 出网成功）");
    EXPECT_TRUE(lines.last().startsWith("# 解读: 直连全❌=本机网络/DNS"));
    // One request shows that the direct and subscription probes do not go through the core; the
    // node delays come from the faked seam.
    ASSERT_EQ(net.core.requests().size(), 1);
    EXPECT_EQ(net.core.requests()[0].url.path(), "/generate_204");

    ASSERT_EQ(net.logged.size(), lines.size());
    EXPECT_TRUE(net.logged[2].endsWith(" [INFO   ] [SELFTEST] [网络] 当前底层网络: wifi+ethernet"));
}

TEST(ConnectivitySelfTest, ProbeReportsEachStepOrTheFailureWithItsType)
{
    Loopback net;
    SelfTestSeams seams = net.seams();
    // A port nobody listens on: the TCP step fails.
    QTcpServer closed;
    // Listening and closing again yields a port number that was free a moment ago, with no fixed
    // number to collide.
    closed.listen(QHostAddress::LocalHost);
    const quint16 deadPort = closed.serverPort();
    closed.close();
    const QString refused = test::await(probeHost("直连", "127.0.0.1", deadPort, seams));
    EXPECT_TRUE(refused.startsWith("[直连] 127.0.0.1:" + QString::number(deadPort) + "  ❌ SocketException: "))
        << refused.toStdString();

    // The .invalid domain is reserved and does not resolve. Just the failure mark is checked, not
    // its type.
    const QString unresolved = test::await(probeHost("订阅", "no-such-host.invalid", 443, seams));
    EXPECT_TRUE(unresolved.contains("  ❌ ")) << unresolved.toStdString();
}

TEST(ConnectivitySelfTest, ProbeMeasuresDnsTcpAndTlsAgainstATrustedLoopbackServer)
{
    QTemporaryDir dir;
    QProcess openssl;
    // Self-signed for localhost, with the name also in subjectAltName because host name checks
    // look there.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=localhost",
                              "-addext", "subjectAltName=DNS:localhost", "-keyout", dir.filePath("key.pem"), "-out",
                              dir.filePath("cert.pem")});
    // waitForFinished() is also false when the program could not start, so a machine without
    // openssl skips the test.
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) {
        GTEST_SKIP() << "openssl cannot make a test certificate here";
    }
    QFile keyFile(dir.filePath("key.pem"));
    QFile certFile(dir.filePath("cert.pem"));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
    const QSslKey key(keyFile.readAll(), QSsl::Rsa);
    const QSslCertificate cert(certFile.readAll());

    QSslServer server;
    QSslConfiguration serverTls = QSslConfiguration::defaultConfiguration();
    serverTls.setLocalCertificate(cert);
    serverTls.setPrivateKey(key);
    server.setSslConfiguration(serverTls);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));

    SelfTestSeams seams;
    seams.tls = QSslConfiguration::defaultConfiguration();
    // A self-signed certificate is its own issuer, so listing it as the sole authority lets
    // verification succeed.
    seams.tls.setCaCertificates({cert});
    const QString line = test::await(probeHost("直连", "localhost", server.serverPort(), seams));
    // Times vary from run to run, so the form is matched; localhost may be reported in either
    // address family.
    static const QRegularExpression shape(
        "^\\[直连\\] localhost:\\d+  DNS=\\d+ms\\((127\\.0\\.0\\.1|::1)\\)  TCP=\\d+ms  TLS=\\d+ms  ✅$");
    EXPECT_TRUE(shape.match(line).hasMatch()) << line.toStdString();

    // The same server is refused once its certificate is not trusted.
    SelfTestSeams untrusted;
    untrusted.tlsLimit = std::chrono::milliseconds(2000);
    const QString refused = test::await(probeHost("直连", "localhost", server.serverPort(), untrusted));
    EXPECT_TRUE(refused.contains("❌ HandshakeException: ")) << refused.toStdString();
}

TEST(ConnectivitySelfTest, NodeStepFollowsTheCoresCurrentExitWhenNothingWasChosen)
{
    struct Case {
        const char *name;
        QString mode;
        std::vector<SelfTestGroup> groups;
        QStringList expected;
    };
    // In rule mode a group whose third field is true is passed over: Hidden would lead to HK, yet
    // the exit found is DIRECT, by way of Proxy and Auto. In global mode the same flag does not
    // keep Proxy from giving JP. A and B point at each other, so the walk has to end despite the
    // loop and report no exit.
    const std::vector<Case> cases = {
        {"rule mode, nested group ending in DIRECT",
         "rule",
         {{"GLOBAL", "Proxy", false}, {"Hidden", "HK", true}, {"Proxy", "Auto", false}, {"Auto", "DIRECT", false}},
         {"[节点] 当前出口是 DIRECT(内置直连/拒绝,不是真节点) → 流量没有走代理",
          "[节点] 无选中节点记录，且内核未提供当前出口(核可能没起来)"}},
        {"groups pointing at each other",
         "rule",
         {{"A", "B", false}, {"B", "A", false}},
         {"[节点] 无选中节点记录，且内核未提供当前出口(核可能没起来)"}},
        {"global mode takes GLOBAL",
         "global",
         {{"Proxy", "JP", false}, {"GLOBAL", "US 1", false}},
         {"[节点] selectedMap 为空(用户没手选过),改测内核当前出口", "[节点] (内核当前出口) → US 1: ✅ 120ms"}},
        {"global mode without GLOBAL takes the first group",
         "global",
         {{"Proxy", "JP", true}},
         {"[节点] selectedMap 为空(用户没手选过),改测内核当前出口", "[节点] (内核当前出口) → JP: ✅ 120ms"}},
        {"no groups", "rule", {}, {"[节点] 无选中节点记录，且内核未提供当前出口(核可能没起来)"}},
    };
    for (const Case &c : cases) {
        Loopback net;
        SelfTestSeams seams = net.seams();
        seams.proxyGroups = answer(c.groups);
        // Its selectedMap is empty, which sends the node step to the core's groups.
        SelfTestState state;
        state.mode = c.mode;
        EXPECT_EQ(withPrefix(run(state, seams), "[节点]"), c.expected) << c.name;
    }
}

TEST(ConnectivitySelfTest, NodeStepReportsDeadNodesAndFailures)
{
    Loopback net;
    SelfTestSeams seams = net.seams();
    seams.delay = [](const QString &node, const QString &url) -> Task<int> {
        EXPECT_EQ(url, "http://127.0.0.1/generate_204");
        if (node == "boom") {
            throw std::runtime_error("core gone");
        }
        // Zero and negative delays are both reported as a timeout, as distinct from the thrown
        // error, whose text is shown.
        co_return node == "zero" ? 0 : -1;
    };
    SelfTestState state;
    // G appears three times and must yield three lines in this order, so selectedMap has to keep
    // duplicates and their order.
    state.selectedMap = {{"G", "zero"}, {"G", "minus"}, {"G", "boom"}};
    EXPECT_EQ(withPrefix(run(state, seams), "[节点]"),
              QStringList({"[节点] G → zero: ❌ 超时/无出网", "[节点] G → minus: ❌ 超时/无出网",
                           "[节点] G → boom: ❌ core gone"}));

    seams.proxyGroups = failing<std::vector<SelfTestGroup>>("refused");
    // With nothing chosen the step asks proxyGroups, which now throws; the failure gets its own
    // line before the no-exit line.
    state.selectedMap.clear();
    EXPECT_EQ(withPrefix(run(state, seams), "[节点]"),
              QStringList({"[节点] selectedMap 为空,且取内核当前出口失败: refused",
                           "[节点] 无选中节点记录，且内核未提供当前出口(核可能没起来)"}));
}

TEST(ConnectivitySelfTest, RoutingVerdictFollowsIntentOsProxyAndCorePort)
{
    const QString proven =
        "[路由] ⚠️ 实锤: 核心能出网但系统代理未生效 → 浏览器不走代理 → "
        "打不开谷歌。常见: "
        "另一代理软件抢占系统代理 / 系统代理漏设某网卡(en0 等)。";
    const QString portDead = "[路由] ⚠️ 核心代理端口都不通 → 是节点/核心问题(不是系统导流)，看上面 [节点] 和 "
                             "[CORE] "
                             "日志。";
    // An empty verdict means that no warning line may appear.
    struct Case {
        const char *name;
        bool connected, tun, systemProxy, portWorks, osEnabled, osFails;
        QString verdict;
    };
    // A working port with the OS proxy off gives the first verdict, provided the setting is on. A
    // dead port gives the second whatever the setting. With TUN on, or while disconnected, neither
    // appears even though the port is dead.
    const std::vector<Case> cases = {
        {"system proxy not in effect", true, false, true, true, false, false, proven},
        {"registry unreadable counts as off", true, false, true, true, true, true, proven},
        {"system proxy in effect", true, false, true, true, true, false, {}},
        {"system proxy setting off", true, false, false, true, false, false, {}},
        {"core port dead", true, false, true, false, true, false, portDead},
        {"core port dead, setting off", true, false, false, false, false, false, portDead},
        {"TUN in effect", true, true, true, false, false, false, {}},
        {"not connected", false, false, true, false, false, false, {}},
    };
    for (const Case &c : cases) {
        Loopback net;
        SelfTestSeams seams = net.seams();
        seams.osProxy = c.osFails ? failing<OsProxyState>("reg missing") : answer(OsProxyState{c.osEnabled, "x:1"});
        SelfTestState state = net.connected();
        state.connected = c.connected;
        state.tunInEffect = c.tun;
        state.systemProxySetting = c.systemProxy;
        // The listener closes at the end of this block, leaving mixedPort at a port that refuses
        // connections.
        if (!c.portWorks) {
            QTcpServer closed;
            closed.listen(QHostAddress::LocalHost);
            state.mixedPort = closed.serverPort();
        }
        const QStringList lines = run(state, seams);
        const QStringList verdicts = withPrefix(lines, "[路由] ⚠️");
        EXPECT_EQ(verdicts, c.verdict.isEmpty() ? QStringList() : QStringList{c.verdict}) << c.name;
        if (c.osFails) {
            EXPECT_TRUE(lines.contains("[路由] OS 实际系统代理: 读取失败: reg missing")) << c.name;
        }
        if (!c.portWorks) {
            // value(0) gives an empty string if the line is absent, so the check fails without a
            // crash. The rows with TUN or no connection come here too, so the port is tried in
            // those states as well.
            EXPECT_EQ(withPrefix(lines, "[路由] 经核心端口出网").value(0),
                      "[路由] 经核心端口出网: ❌ SocketException（核心代理端口不通/无出网）")
                << c.name;
        }
    }
}

TEST(ConnectivitySelfTest, TunChangesTheNoteAndTheReadingAidAndFailuresBecomeLines)
{
    Loopback net;
    SelfTestSeams seams = net.seams();
    seams.connectionKinds = failing<QStringList>("no facility");
    SelfTestState state = net.connected();
    state.tunInEffect = true;
    // Yields no host to probe, so the subscription step adds no line.
    state.subscriptionUrl = "not a url";
    const QStringList lines = run(state, seams);
    EXPECT_EQ(lines[2], "[网络] 取网络类型失败: no facility");
    // The note takes the place where the first direct probe stands without TUN.
    EXPECT_TRUE(lines[3].startsWith("# ⚠️ TUN 已开"));
    EXPECT_TRUE(withPrefix(lines, "[订阅]").isEmpty());
    EXPECT_TRUE(lines.last().startsWith("# 解读(TUN 模式): "));

    seams.connectionKinds = answer(QStringList{});
    state.connected = false; // TUN only counts while connected
    const QStringList idle = run(state, seams);
    EXPECT_EQ(idle[2], "[网络] 当前底层网络: (未知)");
    EXPECT_TRUE(idle.last().startsWith("# 解读: "));
}

TEST(ConnectivitySelfTest, WindowsRegistryReadIsBuiltAndParsedAsOnWindows)
{
    EXPECT_EQ(regQueryProxyArguments("ProxyEnable"),
              QStringList({"query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", "/v",
                           "ProxyEnable"}));
    EXPECT_TRUE(parseRegProxyEnable("    ProxyEnable    REG_DWORD    0x1\r\n"));
    EXPECT_FALSE(parseRegProxyEnable("    ProxyEnable    REG_DWORD    0x0\r\n"));
    EXPECT_EQ(parseRegProxyServer("    ProxyServer    REG_SZ    127.0.0.1:7890  \r\n"), "127.0.0.1:7890");
    // Output without the value gives a visible placeholder, not an empty string.
    EXPECT_EQ(parseRegProxyServer("ERROR: not found"), "(空)");
}

} // namespace
} // namespace vesk
