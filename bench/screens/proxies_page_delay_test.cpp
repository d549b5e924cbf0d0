// The proxies page itself (its QML, in an offscreen window) while a delay test of a large group runs: one group of
// 5,000 or 20,000 nodes, shown as its tab's grid or as the flat list with the group unfolded, and the page's own
// delay test of the group (24 at a time, each node answering after a few milliseconds, as a core on loopback does).
// A timer on the UI thread sees how long the event loop was kept from it, frames included. Reported: the longest
// stall (goal: none over 50 ms), the test's time, and the resident memory (goal: under 400 MB with 20,000 nodes).

#include "bench_env.h"

#include "bench/support/brief.h"
#include "runtime/clock.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "ui/views/proxies/proxies_page_model.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

// The client's QML module is a static plugin: a program loads it only when it imports it.
Q_IMPORT_QML_PLUGIN(VeskPlugin)

using namespace vesk;

namespace {

constexpr const char *kPageWindow = R"(
import QtQuick
import QtQuick.Controls
import Vesk

ApplicationWindow {
    id: window
    width: 900
    height: 700
    property ProxiesPageModel page: null
    ProxiesView { anchors.fill: parent; page: window.page }
}
)";

Task<void> testAndTell(DelayTester &tester, QList<models::Proxy> nodes, bool &done)
{
    Task<void> testing = tester.delayTest(std::move(nodes), bench::kTestUrl);
    co_await testing;
    done = true;
}

// The page over the models, the window shown; the group tested by the page's own test as the button starts it.
void BM_ProxiesPageUnderADelayTest(benchmark::State &state)
{
    // CI's brief run only sees that the program still works: a few hundred nodes.
    const int nodes = bench::brief() ? 300 : int(state.range(0));
    const bool listStyle = state.range(1) != 0;
    bench::ProxiesPageEnv env;
    // Each answer takes 2 to 9 ms of real time, so that results come one by one between frames.
    int served = 0;
    DelayTester tester(&env.state.container, [&served](QString url, QString name, int) -> Task<models::Delay> {
        co_await sleepFor(std::chrono::milliseconds(2 + served++ % 8));
        co_return models::Delay{name, url, 40 + served % 600};
    });
    ProviderContainer &c = env.state.container;
    const QList<models::Group> groups = bench::makeGroups(nodes, nodes);
    c.read(groupsProvider.notifier()).setValue(groups);
    if (listStyle) {
        c.read(appConfigProvider.notifier()).updateConfig([](const models::Config &config) {
            models::Config next = config;
            next.proxiesStyle.type = models::ProxiesType::list;
            return next;
        });
        env.controller.updateCurrentUnfoldSet(models::TextSet{groups.front().name});
    }
    auto page = std::make_unique<ProxiesPageModel>(&c, &env.controller, &tester);

    // The style is the process's, set before the first page loads.
    static const bool styled = [] {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        return true;
    }();
    Q_UNUSED(styled);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(kPageWindow, QUrl());
    std::unique_ptr<QObject> created(
        component.createWithInitialProperties({{QStringLiteral("page"), QVariant::fromValue<QObject *>(page.get())}}));
    auto *window = qobject_cast<QQuickWindow *>(created.get());
    if (!window) {
        state.SkipWithError(("the page did not load: " + component.errorString()).toStdString().c_str());
        return;
    }
    window->show();
    // A second of the window's own frames first: the list makes its first rows' delegates over its first frames,
    // and that opening of the page (a frame or two of tens of milliseconds) is not the test's. Passes of the event
    // loop alone would end at once whenever nothing was pending.
    QEventLoop settling;
    QTimer::singleShot(1000, &settling, &QEventLoop::quit);
    settling.exec();

    double longestMs = 0;
    double longestBusyMs = 0;
    double longestAtS = 0;
    int over50 = 0;
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(2);
        QElapsedTimer elapsed;
        qint64 cpuAtTick = bench::threadCpuMicros();
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 cpu = bench::threadCpuMicros();
            longestBusyMs = std::max(longestBusyMs, double(cpu - cpuAtTick) / 1e3);
            cpuAtTick = cpu;
            const double ms = double(sinceTick.nsecsElapsed()) / 1e6;
            if (ms > longestMs) {
                longestMs = ms;
                longestAtS = double(elapsed.nsecsElapsed()) / 1e9;
            }
            over50 += ms > 50 ? 1 : 0;
            sinceTick.restart();
        });
        elapsed.start();
        sinceTick.start();
        cpuAtTick = bench::threadCpuMicros();
        ticker.start();
        bool done = false;
        Task<void> running = testAndTell(tester, groups.front().all, done);
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // The frames that show the last results.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ticker.stop();
        seconds = double(elapsed.nsecsElapsed()) / 1e9;
    }
    // The timer's own interval is in this figure: a loop that never stalls shows about 2 ms.
    state.counters["longest_stall_ms"] = longestMs;
    // The UI thread's own CPU time between two ticks at most: the part of a stall that is work left on it, not the
    // wait for a CPU on a loaded machine.
    state.counters["longest_ui_busy_ms"] = longestBusyMs;
    state.counters["test_s"] = seconds;
    // When the longest stall ended, from the test's start, and how many passed the goal.
    state.counters["longest_at_s"] = longestAtS;
    state.counters["stalls_over_50ms"] = over50;
    state.counters["rss_mb"] = double(bench::residentBytes()) / (1024.0 * 1024.0);
    state.counters["results"] = served;
    created.reset();
    page.reset();
}
BENCHMARK(BM_ProxiesPageUnderADelayTest)
    ->ArgNames({"nodes", "list"})
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
