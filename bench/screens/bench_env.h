#pragma once

// What the proxy-screen benchmarks share: a temporary home, the client's state over groups of many nodes, and the
// stand-in core started with a profile of those nodes.

#include "core/delay_test.h"
#include "models/common.h"
#include "platform/secure_store_fake.h"
#include "runtime/task.h"
#include "state/node_favorites.h"
#include "state/preferences.h"
#include "state/provider_container.h"
#include "ui/views/proxies/proxies_controller.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include <nlohmann/json.hpp>

namespace vesk::bench {

inline const QString kTestUrl = QStringLiteral("https://test.example/generate_204");

QString nodeName(int index);
// Groups of `perGroup` nodes each, `total` nodes in all, named G0, G1, …
QList<models::Group> makeGroups(int total, int perGroup);
// A configuration of `total` nodes in one select group "Bench" on top of the stand-in's base configuration.
nlohmann::ordered_json benchProfile(const nlohmann::ordered_json &base, int total);

// The home, the configuration with one profile and the test URL, and a fresh application state.
class BenchState {
public:
    BenchState();
    ~BenchState();
    ProviderContainer container;

private:
    QTemporaryDir home;
};

// What the proxies page's models need beside the state: the preferences with the node favourites, the page's
// controller and a delay tester that answers at once.
class ProxiesPageEnv {
public:
    ProxiesPageEnv();
    ~ProxiesPageEnv();
    ProxiesPageEnv(const ProxiesPageEnv &) = delete;
    ProxiesPageEnv &operator=(const ProxiesPageEnv &) = delete;

    BenchState state;
    platform::FakeSecureStore secure;
    Preferences preferences;
    NodeFavoritesStore favorites;
    StateProxiesController controller;
    DelayTester tester;
};

// Runs the event loop, sleeping while nothing happens, until the task ends.
inline void runToEnd(Task<void> task)
{
    auto done = std::make_shared<bool>(false);
    auto runner = [](Task<void> awaited, std::shared_ptr<bool> flag) -> Task<void> {
        co_await awaited;
        *flag = true;
    };
    Task<void> running = runner(std::move(task), done);
    while (!*done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The main of these programs: an offscreen window-system application (the page models measure text), the stand-in
// core's path, then the benchmarks.
int runBenchmarks(int argc, char **argv);

// The resident set size of this process in bytes (VmRSS), 0 when it cannot be read.
qint64 residentBytes();
// CPU time of the calling thread in microseconds.
qint64 threadCpuMicros();

} // namespace vesk::bench
