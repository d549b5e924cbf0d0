// The client connected to the stand-in core for a long while with the busy pages open: browser-like traffic
// through the mixed port (a new connection every 250 ms to a local origin, at most five at a time), the core's log
// lines and traffic samples on its streams, and the connections page on both tabs, the logs page and the traffic
// monitor shown over their models in an offscreen window. The resident memory and the allocator's heap in use are
// sampled every few seconds and their growth per hour after the warm-up (the histories filling up) is fitted by
// least squares. The goal is under 1 MB an hour; the full run lasts 10 minutes (VESK_SOAK_MINUTES sets another
// length).

#include "bench_env.h"

#include "bench/support/brief.h"
#include "core/clash_manager.h"
#include "core/core_event_subscriptions.h"
#include "core/core_messages.h"
#include "core/core_requests.h"
#include "core/mihomo_controller.h"
#include "desktop/message_manager.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "stand-ins/core/stub_core_control.h"
#include "state/histories.h"
#include "ui/views/connections/connections_model.h"
#include "ui/views/dashboard/dashboard_model.h"
#include "ui/views/logs/logs_model.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <memory>
#include <vector>

// The client's QML module is a static plugin: a program loads it only when it imports it.
Q_IMPORT_QML_PLUGIN(VeskPlugin)

using namespace vesk;

namespace {

using Json = nlohmann::ordered_json;

// A web server on loopback that answers every request with 64 KB sent over about a second, then closes: each
// request through the proxy is a connection that stays a while, as a page's downloads do, and then goes away.
class Origin {
public:
    Origin()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(kChunks * kChunk) + "\r\n\r\n");
                    auto *pace = new QTimer(socket);
                    QObject::connect(pace, &QTimer::timeout, socket, [socket, pace, sent = 0]() mutable {
                        socket->write(QByteArray(kChunk, 'x'));
                        if (++sent == kChunks) {
                            pace->stop();
                            socket->disconnectFromHost();
                        }
                    });
                    pace->start(100);
                });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

private:
    static constexpr int kChunks = 10;
    static constexpr int kChunk = 6400;
    QTcpServer server;
};

// The pages side by side in one window, each over its model, as the shell shows them.
constexpr const char *kPagesWindow = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

ApplicationWindow {
    id: window
    width: 1600
    height: 800
    property ConnectionsModel active: null
    property ConnectionsModel recent: null
    property LogsModel logs: null
    property DashboardModel dashboard: null
    RowLayout {
        anchors.fill: parent
        ConnectionsView { Layout.fillWidth: true; Layout.fillHeight: true; connections: window.active }
        ConnectionsView { Layout.fillWidth: true; Layout.fillHeight: true; connections: window.recent }
        LogsView { Layout.fillWidth: true; Layout.fillHeight: true; logs: window.logs }
        DashboardView { Layout.fillWidth: true; Layout.fillHeight: true; dashboard: window.dashboard }
    }
}
)";

// Slope of y over x by least squares; 0 for fewer than two points.
double slope(const std::vector<double> &x, const std::vector<double> &y)
{
    const std::size_t n = x.size();
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = double(n) * sxx - sx * sx;
    return d == 0 ? 0 : (double(n) * sxy - sx * sy) / d;
}

// A coroutine's parameters live in its frame, a lambda's captures do not.
Task<void> updateTotal(ProviderContainer *container, CoreRequests *requests)
{
    const models::Traffic total = co_await requests->getTotalTraffic();
    container->read(totalTrafficProvider.notifier()).setValue(total);
}

double soakSeconds()
{
    if (bench::brief())
        return 4;
    bool ok = false;
    const double minutes = qEnvironmentVariable("VESK_SOAK_MINUTES").toDouble(&ok);
    return ok && minutes > 0 ? minutes * 60 : 600;
}

void BM_ConnectedSoak(benchmark::State &state)
{
    bench::BenchState env;
    test::StubCore core;
    core.writeConfig(core.baseConfig());
    if (!core.start()) {
        state.SkipWithError(("the stand-in core did not start: " + core.errorOutput()).toStdString().c_str());
        return;
    }
    auto controller =
        std::make_shared<MihomoController>(QStringLiteral("127.0.0.1"), core.controllerPort(), core.secret());
    CoreEventSubscriptions streams([&core]() -> std::optional<CoreStreamEndpoint> {
        return CoreStreamEndpoint{QStringLiteral("127.0.0.1"), core.controllerPort(), core.secret()};
    });
    CoreRequests requests([controller] { return controller; }, &streams);
    streams.setMessageBus([](const Json &message) { clashMessage().add(message); });
    ClashManagerHooks hooks;
    hooks.writeLogFileLine = [](const QString &) {};
    // The core's error lines become the window's toasts, as in the client.
    MessageManager toasts;
    hooks.showNotifier = [&toasts](const QString &text) { toasts.show(text); };
    hooks.reportIssue = [](const QString &, const std::optional<QString> &, const QMap<QString, QString> &,
                           const std::optional<QString> &) {};
    hooks.log = [](const QString &) {};
    ClashManager manager(env.container, hooks);
    manager.start();
    streams.subscribeStreams();
    streams.startLog();

    ConnectionsCore connectionsCore;
    connectionsCore.fetch = [&requests] { return requests.tryGetConnections(); };
    connectionsCore.close = [&requests](QString id) { return requests.closeConnection(std::move(id)); };
    connectionsCore.closeAll = [&requests] { return requests.closeConnections(); };
    connectionsCore.confirmCloseAll = []() -> Task<bool> { co_return false; };
    connectionsCore.notify = [](const QString &) {};
    DashboardSources sources;
    sources.memory = [&requests]() -> Task<qint64> { co_return requests.getMemory(); };
    sources.connectionCount = [&requests]() -> Task<int> {
        const QList<models::Connection> list = co_await requests.getConnections();
        co_return int(list.size());
    };
    sources.today = [] { return std::pair<qint64, qint64>{0, 0}; };

    Origin origin;
    QNetworkAccessManager browser;
    browser.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), core.mixedPort()));
    const QUrl page(QStringLiteral("http://127.0.0.1:%1/page").arg(origin.port()));

    std::vector<double> minutes;
    std::vector<double> megabytes;
    std::vector<double> heapMegabytes;
    qint64 requestsDone = 0;
    double seconds = 0;
    double warmUpSeconds = 0;
    for (auto _ : state) {
        ConnectionsModel active(&env.container, connectionsCore);
        ConnectionsModel recent(&env.container, connectionsCore);
        recent.setTab(1);
        LogsModel logs(&env.container, [] { return []() -> Task<bool> { co_return false; }(); });
        DashboardModel dashboard(&env.container, sources);

        // What the controller does every second while connected: the traffic sample into the history, the total.
        Timer trafficTimer;
        trafficTimer.startPeriodic(std::chrono::milliseconds(1000), [&] {
            env.container.read(trafficsProvider.notifier()).addTraffic(requests.getTraffic());
            launch(QStringLiteral("soak: total"), updateTotal(&env.container, &requests));
        });
        Timer browse;
        int inFlight = 0;
        browse.startPeriodic(std::chrono::milliseconds(250), [&] {
            // Beyond six at a time Qt queues the requests to one proxy, and the queue would be what grows.
            if (inFlight >= 5)
                return;
            ++inFlight;
            QNetworkRequest request(page);
            request.setRawHeader("Connection", "close");
            QNetworkReply *reply = browser.get(request);
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &requestsDone, &inFlight] {
                ++requestsDone;
                --inFlight;
                reply->deleteLater();
            });
        });
        int logSerial = 0;
        Timer coreLogs;
        coreLogs.startPeriodic(std::chrono::milliseconds(500), [&] {
            static const char *levels[] = {"info", "debug", "warning", "info", "error"};
            Json lines = Json::array();
            for (int i = 0; i < 4; ++i, ++logSerial)
                lines.push_back(
                    Json{{"level", levels[logSerial % 5]},
                         {"payload", "[TCP] 127.0.0.1:" + std::to_string(40000 + logSerial % 20000) + " --> host" +
                                         std::to_string(logSerial) + ".example:443 match Match using DIRECT"}});
            core.script(Json{{"logs", lines}});
            // The core prints every line: what the process object would keep of it is not the client's.
            core.process()->readAllStandardOutput();
        });
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(kPagesWindow, QUrl());
        std::unique_ptr<QObject> created(component.createWithInitialProperties(
            {{QStringLiteral("active"), QVariant::fromValue<QObject *>(&active)},
             {QStringLiteral("recent"), QVariant::fromValue<QObject *>(&recent)},
             {QStringLiteral("logs"), QVariant::fromValue<QObject *>(&logs)},
             {QStringLiteral("dashboard"), QVariant::fromValue<QObject *>(&dashboard)}}));
        auto *window = qobject_cast<QQuickWindow *>(created.get());
        if (!window) {
            state.SkipWithError(("the pages did not load: " + component.errorString()).toStdString().c_str());
            break;
        }
        window->show();

        const double total = soakSeconds();
        warmUpSeconds = bench::brief() ? 1 : std::min(180.0, total / 3);
        QElapsedTimer wall;
        wall.start();
        Timer sampler;
        sampler.startPeriodic(std::chrono::milliseconds(bench::brief() ? 250 : 5000), [&] {
            if (double(wall.elapsed()) / 1000 < warmUpSeconds)
                return;
            minutes.push_back(double(wall.elapsed()) / 60000);
            megabytes.push_back(double(bench::residentBytes()) / (1024.0 * 1024.0));
            heapMegabytes.push_back(double(mallinfo2().uordblks) / (1024.0 * 1024.0));
        });
        QEventLoop loop;
        Timer end;
        end.start(std::chrono::milliseconds(qint64(total * 1000)), [&loop] { loop.quit(); });
        loop.exec();
        seconds = double(wall.elapsed()) / 1000;
        state.counters["active_rows"] = active.rowCount();
        state.counters["recent_rows"] = recent.rowCount();
        state.counters["log_rows"] = logs.rowCount();
        state.counters["log_history"] = double(env.container.read(logsProvider).size());
        state.counters["toasts_queued"] = toasts.queued();
    }
    state.counters["seconds"] = seconds;
    state.counters["warm_up_s"] = warmUpSeconds;
    state.counters["requests"] = double(requestsDone);
    state.counters["rss_after_warm_up_mb"] = megabytes.empty() ? 0 : megabytes.front();
    state.counters["rss_end_mb"] = megabytes.empty() ? 0 : megabytes.back();
    state.counters["rss_growth_mb_per_h"] = slope(minutes, megabytes) * 60;
    // What the allocator has handed out and not had back: the resident size also moves with what it keeps free.
    state.counters["heap_growth_mb_per_h"] = slope(minutes, heapMegabytes) * 60;
    streams.stop();
    controller->close();
    core.stop();
}
BENCHMARK(BM_ConnectedSoak)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
