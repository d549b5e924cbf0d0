// From applying a configuration to the first group list the core serves, beside the stand-in core's own
// start-to-/version time measured in the same run: what the client adds to the core's start.

#include "core/external_core_handler.h"
#include "platform/stray_process_killer.h"
#include "runtime/json.h"
#include "support/brief.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <optional>

using namespace vesk;

namespace {

// The environment variable overrides the default, which is resolved from the program's own
// directory and not from the working directory.
QString corePath()
{
    const QByteArray given = qgetenv("VESK_CORE_PATH");
    return given.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/VeskCore"))
                           : QString::fromLocal8Bit(given);
}

int freePort()
{
    // Port 0 lets the system choose a free port. The probe closes when it leaves scope, which
    // frees the port for the core to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One blocking GET on loopback; the status and body, or status 0 when nothing answered.
std::pair<int, QByteArray> get(int port, const QString &secret, const QByteArray &path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(200)) {
        return {0, {}};
    }
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Bearer " +
                 secret.toUtf8() + "\r\n\r\n");
    QByteArray reply;
    // The request asks the server to close the connection, so the loop ends when it does, or after
    // 500 ms without new data.
    while (socket.waitForReadyRead(500)) {
        reply += socket.readAll();
    }
    reply += socket.readAll();
    const qsizetype head = reply.indexOf("\r\n\r\n");
    // Without the blank line that ends the headers the reply is incomplete and counts as no
    // answer.
    if (head < 0) {
        return {0, {}};
    }
    // In "HTTP/1.1 200 OK" the status is the three characters from index 9; the body starts after
    // the four-byte separator.
    return {reply.mid(9, 3).toInt(), reply.mid(head + 4)};
}

// The marker makes each configuration different: marker 3 names the proxy "node 3". The group
// refers to the proxy by that name, so both strings must stay the same. Each call also picks a new
// mixed port.
Json profile(int marker)
{
    return Json{{"mode", "rule"},
                {"mixed-port", freePort()},
                {"proxies", Json::array({Json{{"name", "node " + std::to_string(marker)},
                                              {"type", "ss"},
                                              {"server", "203.0.113.1"},
                                              {"port", 443},
                                              {"cipher", "aes-128-gcm"},
                                              {"password", "x"}}})},
                {"proxy-groups", Json::array({Json{{"name", "Proxy"},
                                                   {"type", "select"},
                                                   {"proxies", Json::array({"node " + std::to_string(marker)})}}})}};
}

// The stand-in alone: process start until /version answers.
void StandInStartToVersion(benchmark::State &state)
{
    QTemporaryDir home;
    int marker = 0;
    for (auto _ : state) {
        const int port = freePort();
        Json config = profile(++marker);
        config["external-controller"] = "127.0.0.1:" + std::to_string(port);
        config["secret"] = "bench";
        QFile file(home.filePath(QStringLiteral("running_config.yaml")));
        // The home directory is shared by all passes; opening for writing only truncates the
        // previous pass's file.
        file.open(QIODevice::WriteOnly);
        // JSON is written into a .yaml file, which works because YAML accepts JSON syntax.
        file.write(json::dump(config));
        file.close();
        QElapsedTimer timer;
        // Started after the file is written, so preparing the configuration is not counted.
        timer.start();
        QProcess core;
        core.start(corePath(), {QStringLiteral("-d"), home.path(), QStringLiteral("-f"), file.fileName()});
        // Until the core listens, the request returns status 0 and is tried again after half a
        // millisecond; after more than ten seconds the benchmark gives up.
        while (get(port, QStringLiteral("bench"), "/version").first != 200) {
            if (timer.elapsed() > 10'000) {
                state.SkipWithError("the stand-in core did not answer");
                break;
            }
            QThread::usleep(500);
        }
        // Recorded in seconds before the core is killed, so its shutdown is not measured.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        core.kill();
        // Waiting here keeps one pass's core from running beside the next one.
        core.waitForFinished();
    }
}

// The client: setupConfig (stop, check run, start, probe, restore) until the client has the first group list.
void SetupConfigToFirstGroupList(benchmark::State &state)
{
    QTemporaryDir home;
    // Only this program's own cores are ever killed.
    class NoKill final : public platform::StrayProcessKiller {
        int killByExecutable(const QString &) override { return 0; }
    } noKill;
    // The instance is a pointer to a local object, so it has to be reset before this function
    // returns; leaving the loop by break still reaches that reset.
    platform::StrayProcessKiller::setInstance(&noKill);
    CoreHandlerHooks hooks = CoreHandlerHooks::defaults();
    // Captures the directory by reference, which holds because home is declared before the handler
    // and so outlives it.
    hooks.homeDir = [&home] { return home.path(); };
    hooks.corePath = [] { return corePath(); };
    hooks.reportIssue = [](const QString &, const std::optional<QString> &, const QMap<QString, QString> &) {};
    ExternalCoreHandler handler(hooks);
    int marker = 0;
    for (auto _ : state) {
        models::SetupParams params;
        params.config = profile(++marker);
        QElapsedTimer timer;
        timer.start();
        std::optional<QString> result;
        // The parameters are moved into the coroutine, while the outcome is written through a
        // reference to the local result, which stays unset until setupConfig finishes.
        auto run = [](ExternalCoreHandler &h, models::SetupParams p, std::optional<QString> &out) -> Task<void> {
            out = co_await h.setupConfig(std::move(p));
        };
        Task<void> applying = run(handler, params, result);
        // The coroutine goes on through this thread's event loop, so the loop has to be run here;
        // blocking instead would leave the result unset.
        while (!result) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        // An empty string means success, while text is the error message and ends the benchmark.
        if (!result->isEmpty() || !handler.service()) {
            state.SkipWithError(qPrintable(*result));
            break;
        }
        // The first group list as the client's views get it: through the handler's own controller requests.
        bool listed = false;
        auto list = [](ExternalCoreHandler &h, bool &done) -> Task<void> {
            // An empty list is not accepted as an answer: the request repeats until groups arrive,
            // so the measured time ends at the first list with content.
            while (!done) {
                done = !(co_await h.requests().getProxiesGroups()).isEmpty();
            }
        };
        Task<void> listing = list(handler, listed);
        while (!listed) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        // Covers setupConfig and the list requests together; the shutdown below comes after the
        // reading and is left out.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // Each apply starts from no core, as the first apply after start-up does.
        bool stopped = false;
        auto stop = [](ExternalCoreHandler &h, bool &done) -> Task<void> {
            co_await h.shutdown();
            // Set only after the shutdown has completed, so the next pass cannot start while the
            // old core is still stopping.
            done = true;
        };
        Task<void> stopping = stop(handler, stopped);
        while (!stopped) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
    }
    platform::StrayProcessKiller::setInstance(nullptr);
}

} // namespace

// Manual time makes the report use the values passed to SetIterationTime, which leaves out the
// setup and teardown inside each pass.
BENCHMARK(StandInStartToVersion)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vesk::bench::iterations(20));
BENCHMARK(SetupConfigToFirstGroupList)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vesk::bench::iterations(20));
