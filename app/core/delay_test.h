#pragma once

// Delay tests of nodes through the core's controller. Results go to the delay store only; cards, headers and the
// delay sort order read them from there, so a test belongs to no page and outlives the page that started it.

#include "models/common.h"
#include "models/core.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// Measures one node: the test URL, the node's name and the time-out in milliseconds. Answers a delay of −1 on any
// failure and never throws.
using DelayFetcher = std::function<Task<models::Delay>(QString url, QString name, int timeoutMs)>;

// The testers share nothing but the state they write, so the screens and the automatic latency service may each
// hold one.
class DelayTester {
public:
    // Most requests of one batch in flight at a time.
    static constexpr int maxWorkers = 24;
    // How long the running indicator of a tapped test shows at least.
    static constexpr qint64 minimumTapIndicatorMs = 1000;

    // container: none uses the process's; fetch: empty asks the running core through the core facade.
    explicit DelayTester(ProviderContainer *container = nullptr, DelayFetcher fetch = {});

    // Tests every real node of the list once (pseudo outbounds and repeated names dropped), with a pool of at most
    // maxWorkers, then raises the sort counter, also for an empty list.
    Task<void> delayTest(QList<models::Proxy> proxies, std::optional<QString> testUrl = std::nullopt);
    // The test the user started by tapping one node's delay; leaves the sort counter alone.
    Task<void> proxyDelayTest(models::Proxy proxy, std::optional<QString> testUrl = std::nullopt);

    // The nodes a batch measures, in order: pseudo outbounds and all but the first of equal names dropped.
    static QList<models::Proxy> testableNodes(const QList<models::Proxy> &proxies);

private:
    ProviderContainer *container;
    DelayFetcher fetch;
};

// The gate before a test the user starts; the core is not started for it, so it always lets the test through.
Task<bool> ensureVpnRunningForLatencyTest();

} // namespace vesk
