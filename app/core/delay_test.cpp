/*
 * Measures node delays and publishes them through the delay store. A batch filters its list and
 * lets a pool of workers draw nodes from one shared counter, while a tap takes a single node
 * through the same steps and adds log lines. Both resolve the node, store 0 before the fetch and
 * store the result after it, so readers of the store see a test in progress. The coroutines hold
 * copies of the tester's settings and not the tester itself, but the container is only borrowed
 * and has to outlive them.
 */
#include "core/delay_test.h"

#include "common/constant.h"
#include "core/mihomo_core.h"
#include "log/common_print.h"
#include "runtime/clock.h"
#include "state/app_state_providers.h"
#include "state/node_resolution.h"

#include <QSet>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace vesk {

namespace {

struct Shared {
    ProviderContainer *container;
    DelayFetcher fetch;
};

ProviderContainer &stateOf(const Shared &shared)
{
    return shared.container ? *shared.container : ProviderContainer::root();
}

Task<models::Delay> fetchWith(Shared shared, QString url, QString name, int timeoutMs)
{
    // An empty function means that no fetcher was injected, and the running core is asked instead.
    if (shared.fetch)
        co_return co_await shared.fetch(std::move(url), std::move(name), timeoutMs);
    co_return co_await MihomoCore::instance().getDelay(std::move(url), std::move(name), timeoutMs);
}

// What a failed fetch leaves: the fetcher promises not to throw, but a result must land in the store either way, or
// the card would spin for ever.
Task<models::Delay> fetchSafely(Shared shared, QString url, QString name, int timeoutMs)
{
    // The fetch gets copies of the URL and the name, so both are still intact here when the
    // failure result is built from them.
    try {
        co_return co_await fetchWith(shared, url, name, timeoutMs);
    } catch (...) {
        co_return models::Delay{name, url, -1};
    }
}

void storeIn(const Shared &shared, const models::Delay &delay)
{
    stateOf(shared).read(delayDataSourceProvider.notifier()).setDelay(delay);
}

// The node a member stands for and the URL to test it under, read when its turn comes.
std::pair<QString, QString> resolve(const Shared &shared, const models::Proxy &proxy,
                                    const std::optional<QString> &testUrl)
{
    ProviderContainer &c = stateOf(shared);
    return {c.read(getProxyCardStateProvider(proxy.name)).proxyName, c.read(getRealTestUrlProvider(testUrl))};
}

Task<void> worker(Shared shared, std::shared_ptr<const QList<models::Proxy>> nodes, std::shared_ptr<qsizetype> next,
                  std::optional<QString> testUrl)
{
    for (;;) {
        // Taking an index and raising the counter happen with no suspension in between, so workers
        // on one event loop cannot get the same node. The counter is a plain integer and would not
        // survive workers on several threads.
        const qsizetype index = (*next)++;
        if (index >= nodes->size())
            co_return;
        // The reference stays valid across the await below because this frame shares ownership of
        // the constant list.
        const models::Proxy &proxy = nodes->at(index);
        const auto [name, url] = resolve(shared, proxy, testUrl);
        if (name.isEmpty())
            continue;
        storeIn(shared, models::Delay{name, url, 0});
        // The time-out follows the type of the listed member, not that of the node it resolved to.
        models::Delay result = co_await fetchSafely(shared, url, name, delayTimeoutForType(proxy.type));
        storeIn(shared, result);
    }
}

Task<void> runBatch(Shared shared, QList<models::Proxy> proxies, std::optional<QString> testUrl)
{
    auto nodes = std::make_shared<const QList<models::Proxy>>(DelayTester::testableNodes(proxies));
    auto next = std::make_shared<qsizetype>(0);
    // 60 nodes give 24 workers, 5 nodes give 5, and an empty list gives none.
    const qsizetype count = std::min<qsizetype>(nodes->size(), DelayTester::maxWorkers);
    std::vector<Task<void>> workers;
    workers.reserve(count);
    // The workers are all created before the first one is awaited, so their requests can overlap.
    // Awaiting inside this loop would test the nodes one after another.
    for (qsizetype i = 0; i < count; ++i)
        workers.push_back(worker(shared, nodes, next, testUrl));
    for (Task<void> &running : workers)
        co_await running;
    // Raised once, after the last worker has ended, so the sort order follows complete results
    // instead of changing with each node.
    stateOf(shared).read(sortNumProvider.notifier()).add();
}

Task<void> runTap(Shared shared, models::Proxy proxy, std::optional<QString> testUrl)
{
    commonPrint().log(QStringLiteral("[delay-test] tap fired: name=%1 type=%2").arg(proxy.name, proxy.type));
    if (isPseudoOutbound(proxy.name) || isPseudoOutbound(proxy.type))
        co_return;
    const auto [name, url] = resolve(shared, proxy, testUrl);
    if (name.isEmpty()) {
        commonPrint().log(QStringLiteral("[delay-test] early return: state.proxyName empty for ") + proxy.name);
        co_return;
    }
    storeIn(shared, models::Delay{name, url, 0});
    commonPrint().log(QStringLiteral("[delay-test] setDelay(0) sent for ") + name);
    const qint64 started = Clock::instance().monotonicMs();
    const models::Delay result = co_await fetchSafely(shared, url, name, delayTimeoutForType(proxy.type));
    const qint64 elapsed = Clock::instance().monotonicMs() - started;
    commonPrint().log(
        QStringLiteral("[delay-test] getDelay returned in %1ms, value=%2").arg(elapsed).arg(result.value.value_or(-1)));
    // A result after 300 ms is held back for another 700 ms, and one after 1000 ms or more is
    // stored at once. Without the pause a fast answer would make the indicator flash.
    if (elapsed < DelayTester::minimumTapIndicatorMs)
        co_await sleepFor(std::chrono::milliseconds(DelayTester::minimumTapIndicatorMs - elapsed));
    storeIn(shared, result);
    commonPrint().log(
        QStringLiteral("[delay-test] final setDelay(%1) sent for %2").arg(result.value.value_or(-1)).arg(name));
}

} // namespace

DelayTester::DelayTester(ProviderContainer *container, DelayFetcher fetch)
    : container(container), fetch(std::move(fetch))
{
}

QList<models::Proxy> DelayTester::testableNodes(const QList<models::Proxy> &proxies)
{
    QList<models::Proxy> kept;
    QSet<QString> seen;
    for (const models::Proxy &proxy : proxies) {
        // The name and the type are both checked, so a pseudo outbound is dropped whichever of the
        // two gives it away.
        if (isPseudoOutbound(proxy.name) || isPseudoOutbound(proxy.type))
            continue;
        if (seen.contains(proxy.name))
            continue;
        seen.insert(proxy.name);
        kept.push_back(proxy);
    }
    return kept;
}

Task<void> DelayTester::delayTest(QList<models::Proxy> proxies, std::optional<QString> testUrl)
{
    // The batch runs on copies, so it ends by itself even when this tester is gone.
    return runBatch(Shared{container, fetch}, std::move(proxies), std::move(testUrl));
}

Task<void> DelayTester::proxyDelayTest(models::Proxy proxy, std::optional<QString> testUrl)
{
    return runTap(Shared{container, fetch}, std::move(proxy), std::move(testUrl));
}

Task<bool> ensureVpnRunningForLatencyTest()
{
    co_return true;
}

} // namespace vesk
