/*
 * Sets up what the screen benchmarks share: generated nodes, as groups for the state or as a
 * profile for the core, a global state with its home in a temporary folder, and readings of memory
 * and CPU time. runBenchmarks prepares the environment, then starts Qt and the registered
 * benchmarks. BenchState and ProxiesPageEnv install process-wide pointers to their own members and
 * clear them when destroyed, so one of each should live at a time.
 */
#include "bench_env.h"

#include "bench/support/brief.h"
#include "models/config.h"
#include "state/global_state.h"

#include <QFile>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <ctime>

namespace vesk::bench {

// Pads to four digits: 7 ends in 0007, while 12345 keeps all five.
QString nodeName(int index)
{
    return QStringLiteral("香港 HK %1").arg(index, 4, 10, QLatin1Char('0'));
}

// Cuts the nodes into runs of perGroup, which must be above zero or the loop never advances. 250
// nodes by 100 give groups of 100, 100 and 50; none is empty, so front() below has a node.
QList<models::Group> makeGroups(int total, int perGroup)
{
    QList<models::Group> groups;
    for (int start = 0, g = 0; start < total; start += perGroup, ++g) {
        models::Group group;
        group.name = QStringLiteral("G%1").arg(g);
        group.type = g % 5 == 0 ? models::GroupType::URLTest : models::GroupType::Selector;
        for (int n = start; n < std::min(total, start + perGroup); ++n)
            group.all.push_back(models::Proxy{nodeName(n), QStringLiteral("Shadowsocks"), std::nullopt});
        group.now = group.all.front().name;
        groups.push_back(group);
    }
    return groups;
}

nlohmann::ordered_json benchProfile(const nlohmann::ordered_json &base, int total)
{
    using Json = nlohmann::ordered_json;
    Json config = base;
    Json proxies = Json::array();
    Json names = Json::array();
    for (int i = 0; i < total; ++i) {
        const std::string name = nodeName(i).toStdString();
        proxies.push_back(Json{{"name", name},
                               {"type", "ss"},
                               {"server", "203.0.113." + std::to_string(1 + i % 250)},
                               {"port", 10000 + i},
                               {"cipher", "aes-128-gcm"},
                               {"password", "bench"}});
        names.push_back(name);
    }
    config["proxies"] = proxies;
    config["proxy-groups"] = Json::array({Json{{"name", "Bench"}, {"type", "select"}, {"proxies", names}}});
    config["rules"] = Json::array({"MATCH,Bench"});
    return config;
}

BenchState::BenchState()
{
    // Nothing of the benchmarks may touch the real home folder.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    models::Config config;
    config.appSetting.testUrl = kTestUrl;
    models::Profile profile;
    profile.id = QStringLiteral("1");
    config.profiles = {profile};
    config.currentProfileId = profile.id;
    globalState().setConfig(config);
    globalState().setAppState(StateBootstrap::defaultInitialAppState(10));
    ProviderContainer::setRoot(&container);
}

BenchState::~BenchState()
{
    // Runs before the members are destroyed, so the root never points to a dead container.
    ProviderContainer::setRoot(nullptr);
}

int runBenchmarks(int argc, char **argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("VESK_STAND_IN_CORE"))
        qputenv("VESK_STAND_IN_CORE", VESK_STAND_IN_CORE_DEFAULT);
    QGuiApplication app(argc, argv);
    return vesk::bench::runRegisteredBenchmarks(argc, argv);
}

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Counts the calling thread alone, without the time it sleeps; the difference of two readings on
// one thread is the cost.
qint64 threadCpuMicros()
{
    timespec spec{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
    return qint64(spec.tv_sec) * 1'000'000 + spec.tv_nsec / 1000;
}

// The preferences path uses HOME as it stands at this moment, so BenchState must have redirected
// it already. The tester's callback answers 80 for every node without a network request.
ProxiesPageEnv::ProxiesPageEnv()
    : preferences(qEnvironmentVariable("HOME") + QStringLiteral("/prefs.json"), &secure), favorites(&preferences),
      controller(&state.container), tester(&state.container, [](QString url, QString name, int) -> Task<models::Delay> {
          co_return models::Delay{name, url, 80};
      })
{
    NodeFavoritesStore::setInstance(&favorites);
}

ProxiesPageEnv::~ProxiesPageEnv()
{
    NodeFavoritesStore::setInstance(nullptr);
}

} // namespace vesk::bench
