/*
 * Finds out at which stage a connection gets stuck and writes the answer as lines of text.
 * runConnectivitySelfTest goes through the stages in turn: network kinds, DNS, TCP and TLS probes
 * of the check hosts and the subscription host, delays of the chosen nodes, then the route through
 * the core's port and the system proxy. A failing stage adds a line about its failure, and the
 * next one still runs. The collected lines are logged at the end and returned as one text. The
 * functions after it build and parse system proxy queries.
 */
#include "desktop/connectivity_self_test.h"

#include "common/constant.h"
#include "log/file_log_sink.h"
#include "platform/tool_runner.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/launch.h"
#include "runtime/signal_wait.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

namespace vesk {

namespace {

using namespace std::chrono_literals;

// Ends `task` with a TimeoutException once `limit` passes; the task itself runs on unobserved.
template <typename T> Task<T> withLimit(Task<T> task, std::chrono::milliseconds limit, const QString &what)
{
    using Outcome = detail::SharedOutcome<T>;
    // Shared, not local: after a timeout this coroutine ends while the task may still be running
    // and needs somewhere to look.
    auto outcome = std::make_shared<Outcome>();
    // Whoever sets this first, the task or the limit, decides the outcome; the loser leaves it
    // alone.
    auto settled = std::make_shared<bool>(false);
    // Captures nothing on purpose: a coroutine's parameters are kept in its frame, while captures
    // would vanish with this local lambda as soon as withLimit returns.
    auto runner = [](Task<T> inner, std::shared_ptr<Outcome> out, std::shared_ptr<bool> done) -> Task<void> {
        try {
            T value = co_await inner;
            if (!*done) {
                *done = true;
                out->setValue(std::move(value));
            }
        } catch (...) {
            if (!*done) {
                *done = true;
                out->setError(std::current_exception());
            }
        }
    };
    runner(std::move(task), outcome, settled).detach(QStringLiteral("self-test ") + what);
    Timer limitTimer;
    limitTimer.start(limit, [outcome, settled, what, limit] {
        if (!*settled) {
            *settled = true;
            // For the group query with its limit of 5 s the text reads "groups took longer than
            // 5000 ms".
            outcome->setError(std::make_exception_ptr(
                TimeoutException(QStringLiteral("%1 took longer than %2 ms").arg(what).arg(limit.count()))));
        }
    });
    co_return co_await Outcome::wait(outcome);
}

// "Type: text" of an error, the way the report names failures.
QString typedError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NamedException &e) {
        // The text of a NamedException is used unchanged because it already begins with the type;
        // the other branches put "Exception: " in front.
        return QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Exception: unknown error");
    }
}

QString errorTypeName(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NamedException &e) {
        const QString text = QString::fromUtf8(e.what());
        // Keeps what stands before the first colon: "SocketException: refused" becomes
        // "SocketException".
        return text.section(QLatin1Char(':'), 0, 0);
    } catch (...) {
        return QStringLiteral("Exception");
    }
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

qint64 elapsedSince(qint64 startMs)
{
    return Clock::instance().monotonicMs() - startMs;
}

Task<QHostInfo> lookUp(const QString &host, std::chrono::milliseconds limit)
{
    // The relay is the lookup's context object. Once it is destroyed, Qt no longer calls the
    // callback, so a late answer cannot touch a relay that is gone.
    auto relay = std::make_unique<detail::LookupRelay>();
    auto info = std::make_shared<std::optional<QHostInfo>>();
    QHostInfo::lookupHost(host, relay.get(), [info, relay = relay.get()](const QHostInfo &result) {
        *info = result;
        emit relay->done();
    });
    const bool inTime = co_await waitForSignalFor(relay.get(), &detail::LookupRelay::done, limit);
    relay.reset();
    if (!inTime || !*info) {
        throw TimeoutException(QStringLiteral("DNS lookup of %1 took longer than %2 ms").arg(host).arg(limit.count()));
    }
    // A host that was not found is a valid answer and is returned with an empty address list;
    // probeHost then shows it as having no record. Other errors end the probe.
    if ((*info)->error() != QHostInfo::NoError && (*info)->error() != QHostInfo::HostNotFound) {
        throw SocketException(QStringLiteral("Failed host lookup: '%1' (%2)").arg(host, (*info)->errorString()));
    }
    co_return **info;
}

// The system proxy must not be used for the probes: they measure the direct network.
void directOnly(QAbstractSocket &socket)
{
    socket.setProxy(QNetworkProxy::NoProxy);
}

// Adds its findings to lines and returns an empty string. The user's own selections are measured
// if there are any; otherwise the core is asked which node its traffic leaves through, and that
// one is measured.
Task<QString> nodeStep(const SelfTestState &state, const SelfTestSeams &seams, const QString &checkUrl,
                       QStringList &lines)
{
    std::vector<std::pair<QString, QString>> map = state.selectedMap;
    if (map.empty()) {
        try {
            if (!seams.proxyGroups) {
                throw std::runtime_error("no core connection");
            }
            const std::vector<SelfTestGroup> groups =
                co_await withLimit(seams.proxyGroups(), 5s, QStringLiteral("groups"));
            // Returns a pointer into groups, or null when the name is not a group, which is how
            // the code below tells a group from a node.
            const auto byName = [&groups](const QString &name) -> const SelfTestGroup * {
                for (const auto &g : groups) {
                    if (g.name == name) {
                        return &g;
                    }
                }
                return nullptr;
            };
            const SelfTestGroup *start = nullptr;
            // In global mode the GLOBAL group decides the exit, or the first group if there is
            // none of that name. In other modes it is the first visible group apart from GLOBAL.
            if (state.mode == QStringLiteral("global")) {
                start = byName(QStringLiteral("GLOBAL"));
                if (!start && !groups.empty()) {
                    start = &groups.front();
                }
            } else {
                for (const auto &g : groups) {
                    if (!g.hidden && g.name != QStringLiteral("GLOBAL")) {
                        start = &g;
                        break;
                    }
                }
            }
            std::optional<QString> exit;
            if (start) {
                // Follows the current choice from group to group until a name is no longer a
                // group. If the start points at "Auto" and "Auto" points at "HK-1", which is no
                // group, the exit is "HK-1".
                QString current = start->now;
                // Groups may point at each other in a loop: give up after 16 steps.
                for (int step = 0; step < 16 && byName(current); ++step) {
                    current = byName(current)->now;
                }
                // After 16 steps in a loop the name is still a group, so no exit is taken from it.
                if (!current.isEmpty() && !byName(current)) {
                    exit = current;
                }
            }
            // A built-in direct or reject target has no delay worth measuring, so it is reported
            // and not tested as a node.
            if (exit && isPseudoOutbound(*exit)) {
                lines.append(QStringLiteral("[节点] 当前出口是 ") + *exit +
                             QStringLiteral("(内置直连/拒绝,不是真节点) → 流量没有走代理"));
                exit.reset();
            }
            if (exit) {
                map.emplace_back(QStringLiteral("(内核当前出口)"), *exit);
                lines.append(QStringLiteral("[节点] selectedMap 为空(用户没手选过),改测内核当前出口"));
            }
        } catch (...) {
            lines.append(QStringLiteral("[节点] selectedMap 为空,且取内核当前出口失败: ") +
                         describeError(std::current_exception()));
        }
    }
    if (map.empty()) {
        lines.append(QStringLiteral("[节点] 无选中节点记录，且内核未提供当前出口(核可能没起来)"));
        co_return QString();
    }
    for (const auto &[group, node] : map) {
        const QString prefix = QStringLiteral("[节点] ") + group + QStringLiteral(" → ") + node + QStringLiteral(": ");
        // Caught per node, so one that fails or exceeds its 8 s does not keep the rest from being
        // measured.
        try {
            if (!seams.delay) {
                throw std::runtime_error("no core connection");
            }
            const int ms = co_await withLimit(seams.delay(node, checkUrl), 8s, QStringLiteral("delay"));
            // Only a positive delay is a success; zero or less is shown as a timeout.
            lines.append(prefix + (ms > 0 ? QStringLiteral("✅ ") + QString::number(ms) + QStringLiteral("ms")
                                          : QStringLiteral("❌ 超时/无出网")));
        } catch (...) {
            lines.append(prefix + QStringLiteral("❌ ") + describeError(std::current_exception()));
        }
    }
    co_return QString();
}

// Fetches the check URL through the core's mixed port; the HTTP status, or a failure.
Task<int> fetchThroughCore(const QString &checkUrl, int port, std::chrono::milliseconds limit)
{
    QNetworkAccessManager client;
    client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("localhost"), static_cast<quint16>(port)));
    QNetworkRequest request{QUrl(checkUrl)};
    request.setTransferTimeout(static_cast<int>(limit.count()));
    // Declared after the client and so destroyed before it. In the other order the client would
    // delete the reply as its child, and this pointer would delete it again.
    std::unique_ptr<QNetworkReply> reply(client.get(request));
    // The transfer timeout normally finishes the reply first; waiting twice as long is the
    // fallback. With a limit of 6 s the wait ends after 12 s at the latest.
    const bool finished = co_await waitForSignalFor(reply.get(), &QNetworkReply::finished, limit * 2);
    if (!finished) {
        reply->abort();
        throw TimeoutException(QStringLiteral("no answer through localhost:%1").arg(port));
    }
    // Looked at before the error, because a reply such as 502 counts as an error in Qt but still
    // proves that something answered. The caller judges the number.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        co_return status.toInt();
    }
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError) {
        throw TimeoutException(reply->errorString());
    }
    throw SocketException(reply->errorString());
}

// Compares three things: what the app has switched on, what the system proxy is really set to, and
// whether a request through the core's port succeeds. The verdict at the end rests on their
// combination. Errors are caught inside, so the caller needs no handler.
Task<QString> routingStep(const SelfTestState &state, const SelfTestSeams &seams, const QString &checkUrl,
                          QStringList &lines)
{
    try {
        lines.append(QStringLiteral("[路由] app 意图: 已连接=") + flag(state.connected) +
                     QStringLiteral(" 系统代理开关=") + flag(state.systemProxySetting) + QStringLiteral(" TUN=") +
                     flag(state.tunInEffect) + QStringLiteral(" 代理端口=") + QString::number(state.mixedPort));
        bool osEnabled = false;
        try {
            if (!seams.osProxy) {
                throw std::runtime_error("no reader of the system proxy");
            }
            const OsProxyState os = co_await withLimit(seams.osProxy(), 8s, QStringLiteral("system proxy"));
            osEnabled = os.enabled;
            lines.append(QStringLiteral("[路由] OS 实际系统代理: enabled=") + flag(os.enabled) +
                         QStringLiteral(" server=") + os.server);
        } catch (...) {
            lines.append(QStringLiteral("[路由] OS 实际系统代理: 读取失败: ") +
                         describeError(std::current_exception()));
        }
        bool portWorks = false;
        const QString port = QString::number(state.mixedPort);
        try {
            const int status = co_await fetchThroughCore(checkUrl, state.mixedPort, seams.httpLimit);
            // 204 and redirects count as working, while 502 means that the port answers but the
            // way out fails.
            portWorks = status >= 200 && status <= 399;
            lines.append(QStringLiteral("[路由] 经核心端口出网: HTTP ") + QString::number(status) +
                         QStringLiteral("（经 localhost:") + port + QStringLiteral(" 出网") +
                         (portWorks ? QStringLiteral("成功") : QStringLiteral("异常")) + QStringLiteral("）"));
        } catch (...) {
            lines.append(QStringLiteral("[路由] 经核心端口出网: ❌ ") + errorTypeName(std::current_exception()) +
                         QStringLiteral("（核心代理端口不通/无出网）"));
        }
        // Both verdicts need a connection without TUN, as only then does traffic depend on the
        // proxy port. Connected with the switch on, status 204 and the system proxy off gives the
        // first; connected with status 502 gives the second. While disconnected, or with TUN,
        // neither line is added.
        if (state.connected && !state.tunInEffect && state.systemProxySetting && portWorks && !osEnabled) {
            lines.append(QStringLiteral(
                "[路由] ⚠️ 实锤: 核心能出网但系统代理未生效 → 浏览器不走代理 → "
                "打不开谷歌。常见: "
                "另一代理软件抢占系统代理 / 系统代理漏设某网卡(en0 等)。"));
        } else if (state.connected && !state.tunInEffect && !portWorks) {
            lines.append(QStringLiteral("[路由] ⚠️ 核心代理端口都不通 → "
                                        "是节点/核心问题(不是系统导流)，看上面 "
                                        "[节点] "
                                        "和 "
                                        "[CORE] 日志。"));
        }
    } catch (...) {
        lines.append(QStringLiteral("[路由] 系统路由状态自检异常: ") + describeError(std::current_exception()));
    }
    co_return QString();
}

void defaultLogLine(const QString &line)
{
    FileLogSink &sink = FileLogSink::instance();
    // The sink may not be set up when a test runs without the application's logging; the line is
    // then dropped here and stays in the report.
    if (sink.isInitialized()) {
        sink.write(line);
    }
}

} // namespace

// Times DNS, TCP and TLS one after the other and returns one line for the report. The first step
// to fail throws, so later steps are skipped and the line carries the error in place of the
// timings.
Task<QString> probeHost(const QString &label, const QString &host, quint16 port, const SelfTestSeams &seams)
{
    const QString prefix = QLatin1Char('[') + label + QStringLiteral("] ") + host + QLatin1Char(':') +
                           QString::number(port) + QStringLiteral("  ");
    try {
        qint64 started = Clock::instance().monotonicMs();
        const QHostInfo info = co_await lookUp(host, seams.dnsLimit);
        const qint64 dnsMs = elapsedSince(started);
        const QString address =
            info.addresses().isEmpty() ? QStringLiteral("(无记录)") : info.addresses().constFirst().toString();

        started = Clock::instance().monotonicMs();
        {
            QTcpSocket socket;
            directOnly(socket);
            // The socket is given the name, not the address found above, so its own name
            // resolution is part of the TCP time.
            socket.connectToHost(host, port);
            detail::LookupRelay settled;
            // Success and error both end the wait, and so does the limit. That is why the wait's
            // result is ignored and the socket's state is read afterwards.
            QObject::connect(&socket, &QAbstractSocket::connected, &settled, &detail::LookupRelay::done);
            QObject::connect(&socket, &QAbstractSocket::errorOccurred, &settled, &detail::LookupRelay::done);
            (void)co_await waitForSignalFor(&settled, &detail::LookupRelay::done, seams.tcpLimit);
            const bool connected = socket.state() == QAbstractSocket::ConnectedState;
            if (!connected) {
                // UnknownSocketError is the value a socket has before any error occurred, so here
                // it means that the limit ran out.
                const QString why = socket.error() == QAbstractSocket::UnknownSocketError
                                        ? QStringLiteral("connection timed out")
                                        : socket.errorString();
                socket.abort();
                throw SocketException(why);
            }
            socket.abort();
        }
        const qint64 tcpMs = elapsedSince(started);

        started = Clock::instance().monotonicMs();
        {
            // A fresh connection, so the TLS time holds its own TCP connect as well as the
            // handshake.
            QSslSocket socket;
            directOnly(socket);
            socket.setSslConfiguration(seams.tls);
            // Must follow setSslConfiguration, which would replace the verify mode with the one in
            // the configuration.
            socket.setPeerVerifyMode(QSslSocket::VerifyPeer);
            QString failure;
            QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&failure](const QList<QSslError> &errors) {
                if (!errors.isEmpty()) {
                    // Keeps the certificate problem, which says more than the general socket error
                    // that follows. The errors are not ignored, so the handshake still fails.
                    failure = errors.constFirst().errorString();
                }
            });
            detail::LookupRelay settled;
            QObject::connect(&socket, &QSslSocket::encrypted, &settled, &detail::LookupRelay::done);
            QObject::connect(&socket, &QAbstractSocket::errorOccurred, &settled, &detail::LookupRelay::done);
            socket.connectToHostEncrypted(host, port);
            (void)co_await waitForSignalFor(&settled, &detail::LookupRelay::done, seams.tlsLimit);
            const bool encrypted = socket.isEncrypted();
            if (!encrypted) {
                if (failure.isEmpty()) {
                    failure = socket.error() == QAbstractSocket::UnknownSocketError
                                  ? QStringLiteral("handshake timed out")
                                  : socket.errorString();
                }
                socket.abort();
                throw HandshakeException(failure);
            }
            socket.abort();
        }
        const qint64 tlsMs = elapsedSince(started);
        co_return prefix + QStringLiteral("DNS=") + QString::number(dnsMs) + QStringLiteral("ms(") + address +
            QStringLiteral(")  TCP=") + QString::number(tcpMs) + QStringLiteral("ms  TLS=") + QString::number(tlsMs) +
            QStringLiteral("ms  ✅");
    } catch (...) {
        co_return prefix + QStringLiteral("❌ ") + typedError(std::current_exception());
    }
}

// Takes both arguments by value because the coroutine keeps using them across its suspensions, and
// the stages hold references to them.
Task<QString> runConnectivitySelfTest(SelfTestState state, SelfTestSeams seams)
{
    // Thrown before any stage runs, since checkHosts is read at positions 0 and 1 below.
    if (seams.checkHosts.size() < 2) {
        throw std::invalid_argument("the self-test needs two check hosts");
    }
    QStringList lines;
    const QString checkUrl =
        QStringLiteral("http://") + seams.checkHosts.constFirst() + QStringLiteral("/generate_204");
    const bool tun = state.connected && state.tunInEffect;
    // Stored back so that routingStep sees the same value: TUN never counts as in effect while
    // disconnected.
    state.tunInEffect = tun;

    lines.append(QStringLiteral("# 连接自检 @ ") + Clock::instance().now().toString(Qt::ISODateWithMs));
    lines.append(QStringLiteral("# 判定\"没速度\"卡在哪: 直连基线 / 订阅可达 / 选中节点出网"));

    try {
        if (!seams.connectionKinds) {
            throw std::runtime_error("no connectivity facility");
        }
        const QStringList kinds = co_await withLimit(seams.connectionKinds(), 3s, QStringLiteral("network kinds"));
        lines.append(QStringLiteral("[网络] 当前底层网络: ") +
                     (kinds.isEmpty() ? QStringLiteral("(未知)") : kinds.join(QLatin1Char('+'))));
    } catch (...) {
        lines.append(QStringLiteral("[网络] 取网络类型失败: ") + describeError(std::current_exception()));
    }

    // With TUN on, even the direct probes pass through the tunnel, so the reader is warned ahead
    // of their results.
    if (tun) {
        lines.append(
            QStringLiteral("# ⚠️ TUN 已开:下面 [直连] 经隧道出网(非物理网络基线)——❌ "
                           "更可能是隧道/节点问题,不是本机网络"));
    }

    lines.append(co_await probeHost(QStringLiteral("直连"), seams.checkHosts.at(0), seams.probePort, seams));
    lines.append(co_await probeHost(QStringLiteral("直连"), seams.checkHosts.at(1), seams.probePort, seams));

    if (state.subscriptionUrl) {
        const QUrl url(*state.subscriptionUrl, QUrl::StrictMode);
        // An address that cannot be parsed strictly or has no host is left out without a line.
        // Only the host appears in the report, not the path or query of the subscription address.
        if (url.isValid() && !url.host().isEmpty()) {
            lines.append(co_await probeHost(QStringLiteral("订阅"), url.host(), seams.probePort, seams));
        }
    }

    try {
        (void)co_await nodeStep(state, seams, checkUrl, lines);
    } catch (...) {
        lines.append(QStringLiteral("[节点] 自检异常: ") + describeError(std::current_exception()));
    }
    (void)co_await routingStep(state, seams, checkUrl, lines);

    if (tun) {
        lines.append(QStringLiteral("# 解读(TUN 模式): [直连]经隧道,不代表本机网络 —— 直连❌通常=隧道/节点没通; "
                                    "若要判本机物理网络,请临时关 TUN 或用系统代理模式再自检; 节点✅但系统代理未生效=OS "
                                    "没导流(\"连上打不开谷歌\"); 都✅仍慢=DNS/规则(看 [CORE])"));
    } else {
        lines.append(QStringLiteral("# 解读: 直连全❌=本机网络/DNS; 直连✅节点全❌=节点死/订阅过期; "
                                    "节点✅但[路由]核心出网✅而系统代理未生效=OS 没导流(经典\"连上打不开谷歌\"); "
                                    "都✅仍慢=DNS 分流/规则(看 [CORE] 日志)"));
    }

    // Logged only after the last stage, so the report is handed over in one run, each line stamped
    // with the time of writing and not of its test.
    const auto log = seams.logLine ? seams.logLine : std::function<void(const QString &)>(defaultLogLine);
    for (const QString &line : lines) {
        try {
            log(Clock::instance().now().toString(Qt::ISODateWithMs) + QStringLiteral(" [INFO   ] [SELFTEST] ") + line);
        } catch (...) {
            // A line that cannot be queued is only missing from the log file; the report still has it.
        }
    }
    co_return lines.join(QLatin1Char('\n'));
}

QStringList regQueryProxyArguments(const QString &valueName)
{
    return {QStringLiteral("query"),
            QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"),
            QStringLiteral("/v"), valueName};
}

bool parseRegProxyEnable(const QString &output)
{
    // The tool prints a number value in hexadecimal, so a switched-on proxy shows as 0x1 and a
    // switched-off one as 0x0.
    return output.contains(QStringLiteral("0x1"));
}

QString parseRegProxyServer(const QString &output)
{
    // Captures the text after the type up to the next space: "ProxyServer    REG_SZ
    // localhost:7890" gives "localhost:7890". An absent or blank value does not match and is shown
    // as empty.
    static const QRegularExpression server(QStringLiteral("ProxyServer\\s+REG_SZ\\s+(\\S+)"));
    const QRegularExpressionMatch match = server.match(output);
    return match.hasMatch() ? match.captured(1).trimmed() : QStringLiteral("(空)");
}

namespace {

// One GNOME proxy setting, without the quotes gsettings prints around texts.
Task<QString> readGnomeSetting(QString schema, QString key)
{
    platform::ToolRunner &runner = platform::ToolRunner::instance();
    const QString program = QStringLiteral("gsettings");
    const QStringList arguments{QStringLiteral("get"), schema, key};
    const platform::ToolResult result = co_await runner.run(program, arguments, {}, std::chrono::seconds(4));
    if (!result.succeeded()) {
        // Prefers the runner's own error, and takes the tool's error output when there is none.
        throw SocketException(
            QStringLiteral("gsettings get %1 %2: %3")
                .arg(schema, key,
                     result.error.isEmpty() ? QString::fromUtf8(result.standardError).trimmed() : result.error));
    }
    QString value = QString::fromUtf8(result.standardOutput).trimmed();
    // Turns 'manual' with its quotes, 8 characters, into the 6 between them. The size check keeps
    // a lone quote from counting as both ends; a port number has no quotes and passes unchanged.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\''))) {
        value = value.mid(1, value.size() - 2);
    }
    co_return value;
}

} // namespace

// Reads mode, host and port in turn with up to 4 s for each. A read that fails ends the whole
// query with its exception, which routingStep reports as a failed reading.
Task<OsProxyState> readDesktopProxy()
{
    // Named first: g++ 12 mishandles temporaries inside a co_await expression.
    const QString proxySchema = QStringLiteral("org.gnome.system.proxy");
    const QString httpSchema = QStringLiteral("org.gnome.system.proxy.http");
    const QString modeKey = QStringLiteral("mode");
    const QString hostKey = QStringLiteral("host");
    const QString portKey = QStringLiteral("port");
    OsProxyState state;
    const QString mode = co_await readGnomeSetting(proxySchema, modeKey);
    // Only the manual mode uses the host and port read below, so other modes, such as none or
    // auto, count as off.
    state.enabled = mode == QStringLiteral("manual");
    const QString host = co_await readGnomeSetting(httpSchema, hostKey);
    const QString port = co_await readGnomeSetting(httpSchema, portKey);
    state.server = host.isEmpty() ? QStringLiteral("(空)") : host + QLatin1Char(':') + port;
    co_return state;
}

} // namespace vesk
