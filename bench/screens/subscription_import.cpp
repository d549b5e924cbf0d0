// The sign-in's subscription import of a large subscription (5,000 and 20,000 nodes), as the client runs it: the
// stand-in panel serves the subscription, the import downloads it, writes the encrypted profile file, checks it for
// nodes, adds it, and applies it (the running configuration built from the file and written, the stand-in core
// started with it, its group list read into the state). A timer on the UI thread sees how long the event loop was
// kept from it, and how much of that time the thread itself was working. Reported: the import's time, the UI
// thread's longest stall (goal: none over 50 ms) and its longest stretch of its own work, the resident
// memory at its peak and at the end (goal: under 400 MB with 20,000 nodes).

#include "bench_env.h"

#include "account/features/profile/profile_update.h"
#include "account/features/profile/providers/profile_import_provider.h"
#include "account/features/subscription/services/subscription_downloader.h"
#include "account/features/subscription/services/subscription_response.h"
#include "account/security/encrypted_profile_files.h"
#include "account/security/profile_key.h"
#include "bench/support/brief.h"
#include "bench/support/real_profile.h"
#include "common/app_localizations.h"
#include "core/clash_setup_pipeline.h"
#include "core/external_core_handler.h"
#include "l10n/locale_name.h"
#include "platform/stray_process_killer.h"
#include "runtime/launch.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/global_state.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

using namespace vesk;

namespace {

// The peak resident size of this process in bytes (VmHWM).
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return 0;
}

// The CPU time this thread has used, in milliseconds: a stall that is mostly not this thread's own work is the
// machine's load (other processes, the import's own workers), not work left on the UI thread.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A loopback port free at the moment.
int freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Only this program's own cores are ever killed.
class NoStrayKill final : public platform::StrayProcessKiller {
public:
    int killByExecutable(const QString &) override { return 0; }
};

Task<void> applyCurrentProfile(ClashSetupPipeline &pipeline, ExternalCoreHandler &handler, ProviderContainer &c)
{
    const models::Config config = globalState().config();
    // The core's mixed port is one no other program holds: a client running beside the benchmark has the default.
    models::ClashConfig settings;
    settings.mixedPort = freeLoopbackPort();
    Task<models::SetupParams> building = pipeline.getSetupParams(config, settings);
    models::SetupParams params = co_await building;
    Task<QString> starting = handler.setupConfig(std::move(params));
    const QString failure = co_await starting;
    if (!failure.isEmpty()) {
        throw std::runtime_error(failure.toStdString());
    }
    Task<QList<models::Group>> listing = handler.requests().getProxiesGroups();
    QList<models::Group> groups = co_await listing;
    c.read(groupsProvider.notifier()).setValue(std::move(groups));
}

Task<void> importAndTell(ProviderContainer &c, QString url, bool &imported, bool &done)
{
    Task<bool> importing = c.read(account::profileImportProvider.notifier()).importSubscription(std::move(url), true);
    imported = co_await importing;
    done = true;
}

Task<void> stopAndTell(ExternalCoreHandler &handler, bool &stopped)
{
    Task<void> stopping = handler.shutdown();
    co_await stopping;
    stopped = true;
}

void BM_SubscriptionImport(benchmark::State &state)
{
    // CI's brief run only sees that the program still works: a few hundred nodes.
    const int nodes = bench::brief() ? 300 : int(state.range(0));
    bench::BenchState env;
    AppLocalizations::load(*Locale::parse(u"zh_CN"));
    ProviderContainer &c = env.container;
    platform::FakeSecureStore secure;
    account::ProfileKey key{
        account::ProfileKey::Hooks{&secure, QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral(".pfk")), {}}};
    account::ProfileKey::setInstance(&key);
    NoStrayKill noKill;
    platform::StrayProcessKiller::setInstance(&noKill);
    account::SubscriptionDownloader::runningCoreProxyPort = [] { return std::optional<quint16>(); };

    test::StubPanel panel{QStringLiteral("vuzuzi")};
    panel.setSubscription({{"yaml", bench::realShapedProfile(nodes, 5000)}});
    const QString url = panel.baseUrl() + QStringLiteral("/s/demo-subscribe-token?flag=meta");

    SetupPipelineHooks pipelineHooks = SetupPipelineHooks::defaults();
    pipelineHooks.hasUsableIpv6 = []() -> Task<bool> { co_return false; };
    pipelineHooks.selectedNodeLine = []() -> Task<std::optional<NodeLine>> { co_return std::nullopt; };
    pipelineHooks.reportIssue = [](const QString &, const std::optional<QString> &) {};
    pipelineHooks.readProfile = [](QString path) { return account::subscriptionProfileFiles().readAsString(path); };
    ClashSetupPipeline pipeline(pipelineHooks);
    CoreHandlerHooks coreHooks = CoreHandlerHooks::defaults();
    coreHooks.homeDir = [] { return qEnvironmentVariable("HOME"); };
    coreHooks.corePath = [] { return qEnvironmentVariable("VESK_STAND_IN_CORE"); };
    coreHooks.reportIssue = [](const QString &, const std::optional<QString> &, const QMap<QString, QString> &) {};
    ExternalCoreHandler handler(coreHooks);

    account::ProfileImportPorts ports;
    ports.downloadSubscription = [](QString u, bool banned, std::optional<qint64> expiredAt,
                                    std::optional<QString> socks) {
        return account::downloadSubscription(std::move(u), banned, expiredAt, std::move(socks));
    };
    ports.profileFile = [](const models::Profile &p) { return account::subscriptionProfilePath(p); };
    ports.readProfileText = [](QString path) { return account::subscriptionProfileFiles().readAsString(path); };
    ports.writeProfileText = [](QString path, QString text) {
        return account::subscriptionProfileFiles().writeAsString(std::move(path), std::move(text));
    };
    // The controller's apply: the running configuration from the current profile, the core started with it, and
    // its groups in the state.
    ports.applyProfile = [&pipeline, &handler, &c] { return applyCurrentProfile(pipeline, handler, c); };
    ports.preferEncrypt = [] { return false; };
    ports.apiProxyUrl = [] { return QString(); };
    ports.reportIssue = [](const QString &, const QString &) {};
    account::setProfileImportPorts(ports);

    double seconds = 0;
    double longestStallMs = 0;
    double longestBusyMs = 0;
    double longestBusyAtS = 0;
    qint64 groupNodes = 0;
    for (auto _ : state) {
        c.read(currentProfileIdProvider.notifier()).setValue(std::nullopt);
        QElapsedTimer sinceTick;
        QElapsedTimer elapsed;
        double cpuAtTick = threadCpuMs();
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStallMs = std::max(longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
            const double cpu = threadCpuMs();
            if (cpu - cpuAtTick > longestBusyMs) {
                longestBusyMs = cpu - cpuAtTick;
                longestBusyAtS = double(elapsed.nsecsElapsed()) / 1e9;
            }
            cpuAtTick = cpu;
        });
        elapsed.start();
        sinceTick.start();
        ticker.start();
        bool imported = false;
        bool done = false;
        launch(QStringLiteral("bench import"), importAndTell(c, url, imported, done));
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        ticker.stop();
        seconds = double(elapsed.nsecsElapsed()) / 1e9;
        if (!imported) {
            state.SkipWithError(qPrintable(c.read(account::profileImportProvider).message.value_or(QString())));
            break;
        }
        for (const models::Group &group : c.read(groupsProvider)) {
            groupNodes += group.all.size();
        }
    }
    state.counters["import_s"] = seconds;
    // The timer's own interval is in this figure: a loop that never stalls shows about 2 ms.
    state.counters["longest_stall_ms"] = longestStallMs;
    // The UI thread's own CPU time between two ticks at most: the part of a stall that is work left on it.
    state.counters["longest_ui_busy_ms"] = longestBusyMs;
    // When that stretch ended, from the import's start.
    state.counters["longest_busy_at_s"] = longestBusyAtS;
    state.counters["rss_peak_mb"] = double(peakResidentBytes()) / (1024.0 * 1024.0);
    state.counters["rss_end_mb"] = double(bench::residentBytes()) / (1024.0 * 1024.0);
    state.counters["group_members"] = double(groupNodes);

    bool stopped = false;
    launch(QStringLiteral("bench core stop"), stopAndTell(handler, stopped));
    while (!stopped) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    account::setProfileImportPorts({});
    account::SubscriptionDownloader::runningCoreProxyPort =
        &account::SubscriptionDownloader::defaultRunningCoreProxyPort;
    platform::StrayProcessKiller::setInstance(nullptr);
    account::ProfileKey::setInstance(nullptr);
}
// One size per process run gives each its own peak: run with --benchmark_filter=/5000/ or /20000/.
BENCHMARK(BM_SubscriptionImport)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("VESK_STAND_IN_PANEL")) {
        qputenv("VESK_STAND_IN_PANEL", VESK_STAND_IN_PANEL_DEFAULT);
    }
    return bench::runBenchmarks(argc, argv);
}
