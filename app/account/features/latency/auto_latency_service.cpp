/*
 * Picks the proxy group in use, measures its nodes' delays in one batch and remembers which nodes
 * answered and when. A screen must first hand over its container through initialize;
 * testCurrentGroupNodes then checks that state, waits for the core unless forced, picks the group,
 * filters its nodes and awaits the measurement. Two tables outlive the screens: the times of good
 * measurements, which spare fresh nodes, and the running batches by group, which let a second
 * caller wait for the first. As a screen can end during any wait, the reference is checked again
 * after each one before the container is read.
 */
#include "account/features/latency/auto_latency_service.h"

#include "common/constant.h"
#include "core/delay_test.h"
#include "core/mihomo_core.h"
#include "enum/enum.h"
#include "log/file_logger.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"
#include "state/node_resolution.h"

#include <exception>
#include <utility>

namespace vesk::account {

namespace {

const FileLogger latencyLogger(QStringLiteral("auto_latency_service"));
// In global mode this group is looked up by name; in rule mode the first two searches pass over
// it.
const QString kGlobal = QStringLiteral("GLOBAL");

bool isHidden(const models::Group &group)
{
    return group.hidden.value_or(false);
}

// Recognises a disposed container by exception type or, for other standard exceptions, by the
// lower-case word "disposed" in the text. Anything else gives false, so isRefValid keeps the
// reference on unrelated errors.
bool mentionsDisposed(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ProviderDisposedError &) {
        return true;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what()).contains(QStringLiteral("disposed"));
    } catch (...) {
        return false;
    }
}

} // namespace

AutoLatencyService::AutoLatencyService(Hooks hooks) : hooks(std::move(hooks)) {}

void AutoLatencyService::initialize(QObject *newScreen, ProviderContainer &newContainer)
{
    // The pointer to the screen turns null when that object dies, so a new screen at the same
    // address is not mistaken for the old one.
    if (active && screen && screen == newScreen && container == &newContainer) {
        latencyLogger.debug(QStringLiteral("服务已使用相同ref初始化，跳过重复初始化"));
        return;
    }
    // Only the reference changes hands here. The measurement times stay, so nodes measured for the
    // previous screen still count as fresh for this one.
    screen = newScreen;
    container = &newContainer;
    if (!active) {
        active = true;
        latencyLogger.info(QStringLiteral("自动延迟测试服务已启动"));
    } else {
        latencyLogger.debug(QStringLiteral("自动延迟测试服务已激活，更新ref引用"));
    }
}

// Does nothing unless the caller is the screen now held: when a new screen initialises before the
// old one detaches, the late detach must not cut off the new one. The service stays active either
// way.
void AutoLatencyService::detach(QObject *oldScreen)
{
    if (screen && screen == oldScreen) {
        screen = nullptr;
        container = nullptr;
    }
}

// Tells whether the container may be read, and drops both pointers when it may not. After true the
// container is non-null, which the callers rely on when they dereference it.
bool AutoLatencyService::isRefValid()
{
    if (!screen || !container) {
        // A screen that ended without detaching leaves a dangling container behind.
        if (container) {
            latencyLogger.debug(QStringLiteral("检测到ref已disposed，清理服务状态"));
        }
        screen = nullptr;
        container = nullptr;
        return false;
    }
    // The read is only a probe: its value is thrown away, and just an error that speaks of
    // disposal makes the reference invalid.
    try {
        (void)container->read(groupsProvider);
    } catch (...) {
        if (mentionsDisposed(std::current_exception())) {
            latencyLogger.debug(QStringLiteral("检测到ref已disposed，清理服务状态"));
            screen = nullptr;
            container = nullptr;
            return false;
        }
    }
    return true;
}

// Gate for a run: it needs a live screen, loaded groups and global or rule mode. A failed read
// counts as a refusal, so nothing is thrown to the caller.
bool AutoLatencyService::ensureServiceActive()
{
    if (!active || !screen) {
        latencyLogger.warning(QStringLiteral("服务未激活或ref为空"));
        return false;
    }
    if (!isRefValid()) {
        latencyLogger.warning(QStringLiteral("Ref已失效，服务不可用"));
        return false;
    }
    try {
        if (container->read(groupsProvider).isEmpty()) {
            latencyLogger.debug(QStringLiteral("代理组数据尚未加载，跳过测试"));
            return false;
        }
        const models::Mode mode = container->read(patchClashConfigProvider).mode;
        if (mode != models::Mode::global && mode != models::Mode::rule) {
            latencyLogger.debug(QStringLiteral("当前模式无需测试: ") + toJsonName(mode));
            return false;
        }
    } catch (...) {
        latencyLogger.error(QStringLiteral("无法获取代理组或配置数据"), describeError(std::current_exception()));
        return false;
    }
    return true;
}

// Returns a copy, so the chosen group stays usable across later waits even if the provider's list
// changes.
std::optional<models::Group> AutoLatencyService::currentGroup()
{
    if (!isRefValid()) {
        return std::nullopt;
    }
    try {
        const QList<models::Group> groups = container->read(groupsProvider);
        if (groups.isEmpty()) {
            return std::nullopt;
        }
        const models::Mode mode = container->read(patchClashConfigProvider).mode;
        if (mode == models::Mode::direct) {
            return std::nullopt;
        }
        if (mode == models::Mode::global) {
            if (const models::Group *global = models::getGroup(groups, kGlobal)) {
                return *global;
            }
            return groups.first();
        }
        // In rule mode the first visible group with a selected node wins, then the first visible
        // one, then simply the first. With GLOBAL, a hidden A, B without a selection and C with
        // one, C is chosen; without C's selection it is B.
        const models::TextMap selected = container->read(selectedMapProvider);
        for (const models::Group &group : groups) {
            if (!isHidden(group) && group.name != kGlobal && !selected.value(group.name).isEmpty()) {
                return group;
            }
        }
        for (const models::Group &group : groups) {
            if (!isHidden(group) && group.name != kGlobal) {
                return group;
            }
        }
        return groups.first();
    } catch (...) {
        latencyLogger.warning(QStringLiteral("获取当前组失败"), describeError(std::current_exception()));
        return std::nullopt;
    }
}

bool AutoLatencyService::shouldTestProxy(const QString &name, qint64 nowMs) const
{
    // A node without a recorded time is always due. Division drops the remainder: 119,999 ms gives
    // 1 minute and is still fresh, 120,000 ms gives 2 and is due again.
    const auto it = lastTestedAt.constFind(name);
    if (it == lastTestedAt.constEnd()) {
        return true;
    }
    // Whole minutes, as a stopwatch would show them.
    return (nowMs - it.value()) / 60'000 >= kFreshMinutes;
}

Task<bool> AutoLatencyService::waitForCore()
{
    for (int ask = 1;; ++ask) {
        bool ready = false;
        try {
            // An ask that throws counts as "not ready" and uses up one of the asks instead of
            // ending the wait.
            ready = hooks.isCoreInit ? co_await hooks.isCoreInit() : co_await MihomoCore::instance().isInit();
        } catch (...) {
            ready = false;
        }
        if (ready) {
            co_return true;
        }
        // Checked before sleeping, so the last ask is not followed by a pointless wait: 16 asks
        // have 15 waits between them, 15 × 400 ms = 6,000 ms, plus the time the asks take.
        if (ask >= kCoreWaitAsks) {
            co_return false;
        }
        co_await sleepFor(kCoreWaitStep);
    }
}

Task<void> AutoLatencyService::measure(QList<models::Proxy> nodes, QString testUrl)
{
    if (hooks.delayTest) {
        Task<void> testing = hooks.delayTest(std::move(nodes), std::move(testUrl));
        co_await testing;
        co_return;
    }
    // The tester lives in this coroutine's frame, so it must be awaited here; returning its task
    // unawaited would leave the task with a destroyed tester.
    DelayTester tester(container);
    Task<void> testing = tester.delayTest(std::move(nodes), std::move(testUrl));
    co_await testing;
}

// Ends a run: frees the group, then publishes the result to those who joined. In that order a
// waiter that resumes finds the group free and can start a new run.
void AutoLatencyService::finish(const QString &group, const std::shared_ptr<Outcome> &own, bool result)
{
    // A clear-out while the run went on may have let a newer run take the group's place: that one stays.
    const auto it = inFlightByGroup.constFind(group);
    if (it != inFlightByGroup.constEnd() && it.value() == own) {
        inFlightByGroup.remove(group);
    }
    own->setValue(result);
}

Task<bool> AutoLatencyService::testCurrentGroupNodes(bool forceTest)
{
    if (!ensureServiceActive()) {
        co_return false;
    }
    if (!isRefValid()) {
        latencyLogger.warning(QStringLiteral("Ref已失效，跳过批量延迟测试"));
        co_return false;
    }
    // A forced run skips this wait. An automatic one gives up when the core is not ready, so that
    // nodes do not get timeouts that say nothing about them.
    if (!forceTest) {
        Task<bool> waiting = waitForCore();
        const bool ready = co_await waiting;
        if (!ready) {
            latencyLogger.debug(QStringLiteral("核 ~6s 内未就绪,跳过自动批量测速(避免缓存假超时)"));
            co_return false;
        }
    }
    // Chosen after the wait, since the selection or mode may have changed meanwhile; currentGroup
    // also checks the reference again.
    const std::optional<models::Group> group = currentGroup();
    if (!group || group->all.isEmpty()) {
        latencyLogger.debug(QStringLiteral("未找到当前组或组为空，跳过批量测试"));
        co_return false;
    }
    const QString name = group->name;
    // Nothing suspends between this lookup and the insert below, so another coroutine on the same
    // thread cannot start a second run for the group in between.
    if (const auto running = inFlightByGroup.value(name)) {
        co_await Outcome::wait(running);
        co_return true;
    }
    const auto own = std::make_shared<Outcome>();
    inFlightByGroup.insert(name, own);

    bool result = true;
    // From the insert on, every path must reach finish. An exception escaping here would leave the
    // group marked as running and its joiners waiting forever.
    try {
        QList<models::Proxy> candidates;
        for (const models::Proxy &proxy : group->all) {
            if (isPseudoOutbound(proxy.name) || isPseudoOutbound(proxy.type)) {
                continue;
            }
            candidates << proxy;
            // The limit counts real nodes only, as pseudo outbounds were skipped before it.
            if (candidates.size() >= kMaxNodes) {
                break;
            }
        }
        if (candidates.isEmpty()) {
            result = false;
        } else {
            QList<models::Proxy> toTest;
            // One reading serves the whole list, and a monotonic clock keeps a change of the
            // system time from making nodes look fresh or stale.
            const qint64 now = Clock::instance().monotonicMs();
            for (const models::Proxy &proxy : std::as_const(candidates)) {
                if (forceTest || shouldTestProxy(proxy.name, now)) {
                    toTest << proxy;
                }
            }
            if (!toTest.isEmpty()) {
                latencyLogger.info(QStringLiteral("开始批量延迟测试: %1, 待测 %2 / 共 %3 个节点")
                                       .arg(name)
                                       .arg(toTest.size())
                                       .arg(candidates.size()));
                // Kept to compare after the wait: if another container has been handed over by
                // then, the results are not read and no times are recorded.
                ProviderContainer *state = container;
                const QString testUrl = state->read(appSettingProvider).testUrl;
                Task<void> measuring = measure(toTest, testUrl);
                co_await measuring;
                const qint64 measuredAt = Clock::instance().monotonicMs();
                // The screen may have ended during the batch; its container is then no longer ours to read.
                if (state == container && isRefValid()) {
                    for (const models::Proxy &proxy : std::as_const(toTest)) {
                        const std::optional<int> delay =
                            state->read(getDelayProvider(DelayKey{proxy.name, std::nullopt}));
                        // A node without a positive delay gets no time, so the next automatic run
                        // tries it again.
                        if (delay && *delay > 0) {
                            lastTestedAt.insert(proxy.name, measuredAt);
                        }
                    }
                }
                latencyLogger.info(QStringLiteral("批量延迟测试完成"));
            }
        }
    } catch (...) {
        latencyLogger.error(QStringLiteral("批量延迟测试失败"), describeError(std::current_exception()));
    }
    finish(name, own, result);
    co_return result;
}

// Forgets the times, so the next automatic run measures all candidates. Batches under way are only
// unlisted: each holds its own outcome and still answers its joiners through finish, while a new
// run for the group need not wait for them.
void AutoLatencyService::clearCacheOnLogout()
{
    lastTestedAt.clear();
    inFlightByGroup.clear();
    latencyLogger.info(QStringLiteral("已清空节点延迟缓存 (logout/订阅切换)"));
}

void AutoLatencyService::clearCacheOnNetworkChange()
{
    lastTestedAt.clear();
    inFlightByGroup.clear();
    latencyLogger.info(QStringLiteral("已清空节点延迟缓存 (网络切换)"));
}

AutoLatencyService &autoLatencyService()
{
    // Built with empty hooks, so this instance asks the real core and uses the real delay tester.
    static AutoLatencyService service;
    return service;
}

} // namespace vesk::account
