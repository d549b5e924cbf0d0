#pragma once

// Starts the stand-in core in a temporary home folder, talks to its controller and scripts it, for tests.
// Header-only, so that any test executable can use it; everything blocks with bounded waits.
//
// Script keys, accepted by script() (POST /stub/script, needs the secret) and, before a start, by
// writeStartScript() (the file "stub-control.json" in the home folder):
//   "delays": {"<node>" or "*": {"delay": ms} | {"status": 503} | {"status": 504} | {"slow": ms}, ...}
//       a delay test of a node answers that delay at once, fails with 503 or 504 at once (optionally after
//       "wait": ms), or answers after `slow` ms, or 504 when `slow` reaches the request's time-out; a group
//       uses its own entry, else the node it leads to, else "*"; null drops an entry. Unscripted nodes answer
//       a stable delay of 20–299 ms; REJECT and the other pseudo outbounds fail with 503.
//   "logs": ["text", {"level": "debug|info|warning|error", "payload": "text"}, ...]  emitted now (stdout, /logs)
//   "connections": [{"id", "upload", "download", "chains", "rule", "rulePayload", "metadata": {...}}, ...]
//       shown in /connections beside real ones; missing fields get the core's defaults
//   "tickMs": n          period of /traffic and /memory frames opened after it (the core's is 1000)
//   "crash": {"afterMs": n, "code": c, "stderr": "text"}   print text to stderr and exit with code c
//   "hang": {"afterMs": n}   the process stops itself (SIGSTOP): connections are accepted, nothing answers
//   "busy": {"afterMs": n, "forMs": m}   the process keeps a processor busy for m ms of real time and answers
//       nothing meanwhile, as a core applying a large profile; writing "stub-release" into the home folder ends it
//   "geoUpdateError": "text" | null    POST /configs/geo fails with 500 and that message
//   "dnsAnswers": {"host": ["192.0.2.1", "2001:db8::1"]}   answers of /dns/query (needs dns.enable)
//   "failures": {"GET /providers/proxies/b/healthcheck": {"status": 503, "message": "text"} | null, ...}
//       a request with that method and encoded path (query left out) fails with that status and the core's
//       error object {"message": text}; null drops an entry
// Start-only keys (stub-control.json):
//   "startupOutput": {"stdout": [lines], "stderr": [lines]}   printed before anything else
//   "proxiesReadyAfterMs": n   /version answers at once, but /proxies, /group and the providers stay empty
//       and the mixed port closed for n ms, as while the core is still applying its configuration
// GET /stub/requests lists the controller requests received so far (method, path with query, body).

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>

namespace vesk::test {

struct StubReply {
    int status = 0;                           // 0 when no reply arrived
    std::map<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(body.toStdString(), nullptr, false); }
};

struct StubCheckResult {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

class StubCore {
public:
    // Uses `homeDir` as the core's home folder, or a fresh temporary folder when it is empty.
    explicit StubCore(const QString &homeDir = {})
    {
        if (homeDir.isEmpty()) {
            temporary = std::make_unique<QTemporaryDir>();
            home = temporary->path();
        } else {
            home = homeDir;
            QDir().mkpath(home);
        }
        // The controller binds port 0 and the port is read from the core's "RESTful API listening at" line, so no
        // other program can take it between choosing and binding. The mixed port has no such form in the core
        // (0 turns the listener off), so it is chosen here.
        mixPort = freePort();
    }
    ~StubCore() { stop(); }
    StubCore(const StubCore &) = delete;
    StubCore &operator=(const StubCore &) = delete;

    static QString executablePath()
    {
#ifdef Q_OS_WIN
        const QString name = QStringLiteral("VeskCore.exe");
#else
        const QString name = QStringLiteral("VeskCore");
#endif
        // The test main sets VESK_STAND_IN_CORE to the stand-in's build output; bin/ may hold a real core instead.
        if (const QString standIn = qEnvironmentVariable("VESK_STAND_IN_CORE"); !standIn.isEmpty())
            return standIn;
        return QDir(qEnvironmentVariable("VESK_TEST_BIN_DIR")).absoluteFilePath(name);
    }

    // A loopback port that was free a moment ago.
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    // Points this helper at a core that the code under test started, using the controller address, secret and
    // mixed port of the running configuration it wrote (JSON text); false when that file does not name them.
    bool attachToWrittenConfig()
    {
        QFile file(configPath());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const nlohmann::ordered_json config =
            nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
        if (!config.is_object() || !config.contains("external-controller") ||
            !config["external-controller"].is_string())
            return false;
        const QString address = QString::fromStdString(config["external-controller"].get<std::string>());
        bool ok = false;
        const uint port = address.section(u':', -1).toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return false;
        ctlPort = static_cast<quint16>(port);
        secretText = config.contains("secret") && config["secret"].is_string()
                         ? QString::fromStdString(config["secret"].get<std::string>())
                         : QString();
        if (config.contains("mixed-port") && config["mixed-port"].is_number_unsigned())
            mixPort = config["mixed-port"].get<quint16>();
        return true;
    }

    QString homeDir() const
    {
        return home;
    }
    QString configPath() const
    {
        return QDir(home).filePath(QStringLiteral("running_config.yaml"));
    }
    // 0 until a started core reported the port it bound, unless a test set one.
    quint16 controllerPort() const
    {
        return ctlPort;
    }
    void setControllerPort(quint16 port)
    {
        ctlPort = port;
    }
    quint16 mixedPort() const
    {
        return mixPort;
    }
    QString secret() const
    {
        return secretText;
    }
    void setSecret(const QString &secret)
    {
        secretText = secret;
    }

    // The smallest usable configuration, pointing the controller and the mixed port at this instance's ports.
    nlohmann::ordered_json baseConfig() const
    {
        return nlohmann::ordered_json{{"mixed-port", mixPort},
                                      {"external-controller", "127.0.0.1:" + std::to_string(ctlPort)},
                                      {"secret", secretText.toStdString()}};
    }

    // Written as JSON text, as the client writes its running configuration.
    void writeConfig(const nlohmann::ordered_json &config)
    {
        writeFile(configPath(), config.dump(2));
    }
    void writeConfigText(const QByteArray &text)
    {
        writeFile(configPath(), text.toStdString());
    }
    // What the stand-in applies before it starts (see the control keys in the stand-in's own tests).
    void writeStartScript(const nlohmann::ordered_json &script)
    {
        writeFile(QDir(home).filePath(QStringLiteral("stub-control.json")), script.dump());
    }

    // Starts the core with "-d home -f config" plus `extraArgs` and waits until /version answers.
    bool start(const QStringList &extraArgs = {}, int timeoutMs = 5000)
    {
        stop();
        // The port is read from this run's output only.
        stdoutText.clear();
        stderrText.clear();
        proc = std::make_unique<QProcess>();
        proc->setProgram(executablePath());
        proc->setArguments(QStringList{QStringLiteral("-d"), home, QStringLiteral("-f"), configPath()} + extraArgs);
        proc->start();
        if (!proc->waitForStarted(timeoutMs))
            return false;
        return waitReady(timeoutMs);
    }

    // Waits for the core's "RESTful API listening at" line, takes the port from it, and then for /version.
    bool waitReady(int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        static const QRegularExpression listening(QStringLiteral("RESTful API listening at: \\S*:(\\d+)"));
        for (;;) {
            const QRegularExpressionMatch match = listening.match(output());
            if (match.hasMatch()) {
                ctlPort = static_cast<quint16>(match.captured(1).toUInt());
                break;
            }
            if (deadline.hasExpired() || !running())
                return false;
            proc->waitForReadyRead(20);
        }
        while (!deadline.hasExpired()) {
            if (!running())
                return false;
            if (get(QStringLiteral("/version"), 500).status == 200)
                return true;
            proc->waitForFinished(20);
        }
        return false;
    }

    bool running() const
    {
        return proc && proc->state() != QProcess::NotRunning;
    }
    QProcess *process()
    {
        return proc.get();
    }

    void stop()
    {
        if (!proc)
            return;
        if (proc->state() != QProcess::NotRunning) {
            proc->terminate();
            if (!proc->waitForFinished(3000)) {
                proc->kill();
                proc->waitForFinished(3000);
            }
        }
        collect();
    }

    // Waits for the process to end on its own; its exit code, or nullopt when it is still running.
    std::optional<int> waitExit(int timeoutMs)
    {
        if (!proc || (!proc->waitForFinished(timeoutMs) && proc->state() != QProcess::NotRunning))
            return std::nullopt;
        collect();
        return proc->exitCode();
    }

    // Standard output so far.
    QString output()
    {
        collect();
        return stdoutText;
    }
    QString errorOutput()
    {
        collect();
        return stderrText;
    }
    // Waits until standard output contains `text`.
    bool waitForOutput(const QString &text, int timeoutMs = 3000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!output().contains(text)) {
            if (deadline.hasExpired() || !proc)
                return false;
            if (!proc->waitForReadyRead(20) && proc->state() == QProcess::NotRunning)
                return output().contains(text);
        }
        return true;
    }

    // One request to the controller, with the bearer secret unless `withSecret` is false.
    StubReply request(const QByteArray &method, const QString &path, const QByteArray &body = {},
                      bool withSecret = true, int timeoutMs = 5000,
                      const std::map<QByteArray, QByteArray> &headers = {}) const
    {
        QByteArray head = method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(ctlPort) +
                          "\r\nConnection: close\r\n";
        if (withSecret && !secretText.isEmpty())
            head += "Authorization: Bearer " + secretText.toUtf8() + "\r\n";
        for (const auto &[name, value] : headers)
            head += name + ": " + value + "\r\n";
        if (!body.isEmpty() || method == "PUT" || method == "PATCH" || method == "POST")
            head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        return exchange(ctlPort, head + "\r\n" + body, timeoutMs);
    }
    StubReply get(const QString &path, int timeoutMs = 5000) const
    {
        return request("GET", path, {}, true, timeoutMs);
    }
    StubReply put(const QString &path, const nlohmann::ordered_json &body) const
    {
        return request("PUT", path, QByteArray::fromStdString(body.dump()));
    }
    StubReply patch(const QString &path, const nlohmann::ordered_json &body) const
    {
        return request("PATCH", path, QByteArray::fromStdString(body.dump()));
    }
    StubReply post(const QString &path) const
    {
        return request("POST", path);
    }
    StubReply del(const QString &path) const
    {
        return request("DELETE", path);
    }

    // Scripts the running core through its control route: delays, log lines, connections, crash, tick.
    bool script(const nlohmann::ordered_json &script) const
    {
        return request("POST", QStringLiteral("/stub/script"), QByteArray::fromStdString(script.dump())).status == 204;
    }

    // The requests the controller received (method, path with query, body), oldest first.
    nlohmann::ordered_json receivedRequests() const
    {
        const nlohmann::ordered_json reply = get(QStringLiteral("/stub/requests")).json();
        return reply.is_object() && reply.contains("requests") ? reply["requests"] : nlohmann::ordered_json::array();
    }

    // A check run, "-t -d home -f config", as the client's launcher does it.
    StubCheckResult check(int timeoutMs = 5000) const
    {
        QProcess p;
        p.start(executablePath(),
                {QStringLiteral("-t"), QStringLiteral("-d"), home, QStringLiteral("-f"), configPath()});
        StubCheckResult result;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(1000);
            return result;
        }
        result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        result.standardOutput = QString::fromUtf8(p.readAllStandardOutput());
        result.standardError = QString::fromUtf8(p.readAllStandardError());
        return result;
    }

    // One raw HTTP exchange on a loopback port, read until the server closes or the body is complete.
    static StubReply exchange(quint16 port, const QByteArray &requestBytes, int timeoutMs = 5000)
    {
        StubReply reply;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(timeoutMs))
            return reply;
        socket.write(requestBytes);
        QByteArray data;
        QDeadlineTimer deadline(timeoutMs);
        qsizetype headEnd = -1;
        qint64 length = -1;
        while (!deadline.hasExpired()) {
            if (socket.bytesAvailable() == 0 &&
                !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                break;
            data += socket.readAll();
            if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
                parseHead(data.left(headEnd), reply);
                const auto it = reply.headers.find("content-length");
                // No body follows a 204, nor the head of an upgrade, whose connection then stays open.
                length = it != reply.headers.end() ? it->second.toLongLong()
                                                   : (reply.status == 204 || reply.status == 101 ? 0 : -1);
            }
            if (headEnd >= 0 && length >= 0 && data.size() - headEnd - 4 >= length)
                break;
        }
        if (headEnd < 0)
            return StubReply{};
        reply.body = data.mid(headEnd + 4);
        if (length >= 0)
            reply.body.truncate(length);
        return reply;
    }

private:
    static void parseHead(const QByteArray &head, StubReply &reply)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
        reply.status = status.value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                reply.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
    }

    static void writeFile(const QString &path, const std::string &text)
    {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.data(), static_cast<qint64>(text.size()));
            file.commit();
        }
    }

    void collect()
    {
        if (!proc)
            return;
        stdoutText += QString::fromUtf8(proc->readAllStandardOutput());
        stderrText += QString::fromUtf8(proc->readAllStandardError());
    }

    std::unique_ptr<QTemporaryDir> temporary;
    QString home;
    quint16 ctlPort = 0;
    quint16 mixPort = 0;
    QString secretText = QStringLiteral("stub-secret");
    std::unique_ptr<QProcess> proc;
    QString stdoutText;
    QString stderrText;
};

} // namespace vesk::test
