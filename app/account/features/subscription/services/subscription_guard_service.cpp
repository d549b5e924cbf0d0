/*
 * Watches the signed-in account's subscription and cuts the connection when it ends. Connect
 * attempts pass through enforceBeforeConnect, which judges the profile header's record together
 * with the panel's. Once startGuard has run, an expiry timer, a periodic refresh, account changes
 * and failed node probes can all lead to autoDisconnect, which stops the guard before it
 * disconnects and prompts. Work beyond the account state goes through hooks, so initialize and
 * setHooks may come in either order. Methods that suspend must look at ref and guarding again
 * afterwards, since both can change meanwhile.
 */
#include "account/features/subscription/services/subscription_guard_service.h"

#include "account/features/subscription/providers/board_subscription_provider.h"
#include "boardsdk/core/server_clock.h"
#include "common/app_localizations.h"
#include "log/log_sanitizer.h"
#include "runtime/launch.h"
#include "state/derived_state.h"

#include <exception>
#include <stdexcept>

namespace vesk::account {
namespace {

// Past this many seconds from the epoch a time cannot be represented; such an end arms no timer.
constexpr qint64 kGuardLargestExpirySeconds = 8'640'000'000'000LL;

// Covers states in which an account had something and lost it. A missing plan is left out because
// onNodeUnreachable must not disconnect on it, while endsConnection below adds it for the other
// callers.
bool lapsed(SubscriptionStatusType type)
{
    return type == SubscriptionStatusType::expired || type == SubscriptionStatusType::exhausted ||
           type == SubscriptionStatusType::banned;
}

bool endsConnection(SubscriptionStatusType type)
{
    return lapsed(type) || type == SubscriptionStatusType::noSubscription;
}

// Integer division drops the milliseconds, so 1,700,000,000,999 ms becomes 1,700,000,000 s. Header
// records count in whole seconds, and this puts panel times in the same unit before they are
// compared.
qint64 secondsOf(const QDateTime &time)
{
    return time.toMSecsSinceEpoch() / 1000;
}

QString guardErrorText(std::exception_ptr error)
{
    return describeError(std::move(error));
}

// The three texts are localization keys that render resolves when the dialog opens, not display
// strings. They point to string literals, so a row can be copied freely.
struct DialogRow {
    const char *title;
    const char *message;
    const char *confirm;
    bool cancelable;
    bool opensPlans;
};

// A status without a row gives nullopt, which promptSubscriptionAction reports as "not shown". The
// banned row is the odd one out: it cannot be cancelled and confirming it does not lead to the
// plans page, as buying a plan would not lift a ban.
std::optional<DialogRow> dialogFor(SubscriptionStatusType status)
{
    switch (status) {
    case SubscriptionStatusType::noSubscription:
        return DialogRow{"vuzuziNoAvailableSubscription", "subscriptionNoSubscriptionDetail",
                         "vuzuziPurchaseSubscription", true, true};
    case SubscriptionStatusType::expired:
        return DialogRow{"subscriptionExpired", "vuzuziRenewToContinue", "vuzuziRenewPlan", true, true};
    case SubscriptionStatusType::exhausted:
        return DialogRow{"subscriptionTrafficExhausted", "subscriptionTrafficExhaustedDetail", "vuzuziRenewPlan", true,
                         true};
    case SubscriptionStatusType::banned:
        return DialogRow{"vuzuziAccountBanned", "vuzuziAccountBannedDetail", "confirm", false, false};
    case SubscriptionStatusType::valid:
    case SubscriptionStatusType::notLoggedIn:
        break;
    }
    return std::nullopt;
}

QString render(const char *key)
{
    return LocalizedText{QString::fromLatin1(key), {}}.render(appLocalizations());
}

} // namespace

SubscriptionGuardService &SubscriptionGuardService::instance()
{
    static SubscriptionGuardService guard;
    return guard;
}

void SubscriptionGuardService::resetForTesting()
{
    expiryTimer.stop();
    refreshTimer.stop();
    ref.reset();
    hooks = {};
    guarding = false;
    last.reset();
    endedPromptShown = false;
    nodeCheckInFlight = false;
    lastNodeCheckMs.reset();
}

void SubscriptionGuardService::setHooks(SubscriptionGuardHooks next)
{
    // With a reader already present, initialize has run and found the older hooks, so the callback
    // has to be installed through the new ones here. Without a reader, initialize will do it
    // later.
    hooks = std::move(next);
    if (ref) {
        installNodeUnreachableHook();
    }
}

void SubscriptionGuardService::initialize(Ref reader)
{
    ref = std::move(reader);
    installNodeUnreachableHook();
}

// The callback captures this, which fits the one process-wide instance. It only launches the
// coroutine, so the caller is not held up by the panel check.
void SubscriptionGuardService::installNodeUnreachableHook()
{
    if (hooks.setNodeUnreachableHook) {
        hooks.setNodeUnreachableHook(
            [this] { launch(QStringLiteral("guard.onNodeUnreachable"), onNodeUnreachable()); });
    }
}

// Picks one record from two sources. A non-empty header wins unless both sides know an end and the
// panel's is later; then the header's traffic figures are kept and only the end is replaced. With
// a header end of 1,000 and a panel end of 2,000, the result carries the header's bytes and 2,000.
// Without a usable header the panel's plan is converted, with 0 for an unknown end.
std::optional<models::SubscriptionInfo> SubscriptionGuardService::effectiveSubscriptionInfo()
{
    if (!ref) {
        return std::nullopt;
    }
    const std::optional<models::Profile> profile = ref->read(currentProfileProvider);
    const std::optional<models::SubscriptionInfo> header = profile ? profile->subscriptionInfo : std::nullopt;
    const std::optional<DomainSubscription> panel = ref->read(subscriptionInfoProvider);
    if (header && header->isNotEmpty()) {
        if (!panel || panel->planId < 1 || !panel->expiredAt || header->expire <= 0) {
            return header;
        }
        const qint64 panelEnd = secondsOf(*panel->expiredAt);
        if (header->expire >= panelEnd) {
            return header;
        }
        // The panel knows a later end than the header (a renewal the document does not show yet).
        return models::SubscriptionInfo{header->upload, header->download, header->total, panelEnd};
    }
    if (panel && panel->planId > 0) {
        return models::SubscriptionInfo{panel->uploadedBytes, panel->downloadedBytes, panel->transferLimit,
                                        panel->expiredAt ? secondsOf(*panel->expiredAt) : 0};
    }
    return std::nullopt;
}

// Takes the later of the effective end and the panel's own end. The second look at the panel
// matters when the header has no end: effectiveSubscriptionInfo then returns the header with
// expire 0, and a panel end of 1,800,000,000 would otherwise be lost. The answer is never
// negative, and 0 means no known end.
qint64 SubscriptionGuardService::currentLatestExpirySec()
{
    const std::optional<models::SubscriptionInfo> effective = effectiveSubscriptionInfo();
    const qint64 fromRecord = effective ? effective->expire : 0;
    const std::optional<DomainSubscription> panel =
        ref ? ref->read(subscriptionInfoProvider) : std::optional<DomainSubscription>{};
    if (panel && panel->planId > 0 && panel->expiredAt) {
        return std::max(fromRecord, secondsOf(*panel->expiredAt));
    }
    return fromRecord > 0 ? fromRecord : 0;
}

void SubscriptionGuardService::startGuard()
{
    if (guarding) {
        return;
    }
    // Set before startExpiryTimer, because that call may find the subscription already over and
    // run autoDisconnect, whose stopGuard does nothing unless guarding is true.
    guarding = true;
    endedPromptShown = false;
    log.info(QStringLiteral("订阅守护已启动"));
    startExpiryTimer();
    // Tested again since startExpiryTimer may just have stopped the guard; starting the periodic
    // timer then would leave it running with no guarding period around it.
    if (guarding) {
        refreshTimer.startPeriodic(kRefreshInterval,
                                   [this] { launch(QStringLiteral("guard.periodicRefresh"), periodicRefresh()); });
    }
}

// Clearing last makes the next evaluation count as a first one, which triggers no profile refresh.
// endedPromptShown is left alone because autoDisconnect reads it right after calling this;
// startGuard resets it.
void SubscriptionGuardService::stopGuard()
{
    if (!guarding) {
        return;
    }
    guarding = false;
    expiryTimer.stop();
    refreshTimer.stop();
    last.reset();
    log.info(QStringLiteral("订阅守护已停止"));
}

void SubscriptionGuardService::startExpiryTimer()
{
    const qint64 latest = currentLatestExpirySec();
    // No timer is armed for an unknown end. The upper bound also keeps latest * 1000 below well
    // inside the range of qint64.
    if (latest <= 0 || latest > kGuardLargestExpirySeconds) {
        return;
    }
    // Measured against the server clock rather than the device's. An end of 1,700,000,600 s at
    // 1,700,000,000,000 ms gives 600,000 ms, logged as 10 minutes. A delay of exactly 0 still goes
    // through the timer; only a negative one disconnects at once.
    const qint64 delayMs = latest * 1000 - boardsdk::ServerClock::now().toMSecsSinceEpoch();
    if (delayMs < 0) {
        log.info(QStringLiteral("订阅已过期，立即断开"));
        autoDisconnect(SubscriptionStatusType::expired);
        return;
    }
    // The end is captured by value so that onExpiryTimer can compare what it was armed for with
    // what is known when it fires.
    expiryTimer.start(std::chrono::milliseconds(delayMs), [this, latest] { onExpiryTimer(latest); });
    log.info(QStringLiteral("过期定时器已设置，将在 %1 分钟后触发").arg(delayMs / 60000));
}

void SubscriptionGuardService::onExpiryTimer(qint64 armedFor)
{
    // A renewal may have reached the header or the panel while the timer ran. A later end now
    // means the old one no longer counts, so the timer is armed afresh.
    if (armedFor < currentLatestExpirySec()) {
        log.info(QStringLiteral("到期时间已延后(续费),重设定时器,不断开"));
        startExpiryTimer();
        return;
    }
    // The timer ran its span, but the expiry is a time of day: a wall clock set back since it was armed leaves the
    // subscription still valid, and the timer is armed again for what remains.
    if (boardsdk::ServerClock::now().toMSecsSinceEpoch() < armedFor * 1000) {
        startExpiryTimer();
        return;
    }
    log.info(QStringLiteral("订阅到期，自动断开连接 + 触发订阅刷新"));
    // The disconnect comes first and does not wait for the network. It also ends guarding, which
    // does not hinder the refresh below, as triggerProfileRefresh only needs a reader and a
    // current profile.
    autoDisconnect(SubscriptionStatusType::expired);
    launch(QStringLiteral("guard.profileRefresh"), triggerProfileRefresh());
}

// Nothing is disconnected here directly, and a failed refresh is only logged. The periodic timer
// keeps running, so the next tick tries again.
Task<void> SubscriptionGuardService::periodicRefresh()
{
    if (!ref || !guarding || !ref->read(boardUserProvider).isAuthenticated) {
        co_return;
    }
    log.info(QStringLiteral("定期刷新订阅信息..."));
    std::exception_ptr failure;
    try {
        if (hooks.refreshSubscriptionInfo) {
            co_await hooks.refreshSubscriptionInfo(true, false);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log.warning(QStringLiteral("定期刷新订阅信息失败: ") + guardErrorText(failure));
    }
}

void SubscriptionGuardService::autoDisconnect(SubscriptionStatusType status)
{
    // Stopping first cancels both timers and clears guarding, so nothing called from the
    // disconnect or the dialog below can enter this path again through a guarding check.
    stopGuard();
    if (hooks.isConnected && hooks.isConnected()) {
        if (hooks.updateStatus) {
            hooks.updateStatus(false);
        }
        log.info(QStringLiteral("已自动断开连接 (原因: ") + statusLogName(status) + u')');
    }
    // One dialog at most per guarding period, and none for a missing subscription.
    if (!endedPromptShown && status != SubscriptionStatusType::noSubscription && promptSubscriptionAction(status)) {
        endedPromptShown = true;
    }
}

// Returns true once the dialog has been requested, without waiting for its answer; followDialog
// deals with that in a launched task. False tells the caller that nothing was shown, so it can
// fall back to another notice.
bool SubscriptionGuardService::promptSubscriptionAction(SubscriptionStatusType status)
{
    if (!hooks.hasNavigator || !hooks.hasNavigator() || !hooks.showMessage) {
        return false;
    }
    const std::optional<DialogRow> row = dialogFor(status);
    if (!row) {
        return false;
    }
    auto shown = hooks.showMessage(render(row->title), render(row->message), render(row->confirm), row->cancelable);
    launch(QStringLiteral("guard.subscriptionDialog"), followDialog(std::move(shown), row->opensPlans));
    return true;
}

Task<void> SubscriptionGuardService::followDialog(Task<std::optional<bool>> dialog, bool opensPlans)
{
    const std::optional<bool> confirmed = co_await std::move(dialog);
    // The comparison is false for an empty optional too, so a dialog closed without an answer
    // navigates nowhere.
    if (confirmed == true && opensPlans) {
        co_await navigateToRenew();
    }
}

// Prefers the panel's plan id and falls back to the one in the signed-in user's state. An id of 7
// opens "/plans?planId=7", while a missing or non-positive id opens plain "/plans".
Task<void> SubscriptionGuardService::navigateToRenew()
{
    std::optional<qint64> planId;
    if (ref) {
        if (const auto panel = ref->read(subscriptionInfoProvider)) {
            planId = panel->planId;
        } else if (const auto &fromAuth = ref->read(boardUserProvider).subscriptionInfo) {
            planId = fromAuth->planId;
        }
        if (planId && *planId > 0 && ref->read(boardSubscriptionProvider).isEmpty()) {
            try {
                co_await ref->read(boardSubscriptionProvider.notifier()).loadPlans();
            } catch (...) {
                // The plans page loads its list itself; a failure here only costs the pre-load.
            }
        }
    }
    // Checked after the wait for the plans, because the navigator may have gone while they were
    // loading.
    if (!hooks.hasNavigator || !hooks.hasNavigator() || !hooks.navigate) {
        co_return;
    }
    hooks.navigate(planId && *planId > 0 ? QStringLiteral("/plans?planId=%1").arg(*planId) : QStringLiteral("/plans"));
}

Task<void> SubscriptionGuardService::triggerProfileRefresh()
{
    if (!ref) {
        co_return;
    }
    const std::optional<models::Profile> profile = ref->read(currentProfileProvider);
    if (!profile) {
        co_return;
    }
    co_await refreshFromPool(*profile);
}

// Tries the URL pool first and the profile's own URL second. The inner try separates a document
// that arrived but could not be used, which also demotes its URL, from a download that failed.
// Both end in the outer catch and then the fallback. The fallback gets the untouched profile,
// since changes are made on a copy.
Task<void> SubscriptionGuardService::refreshFromPool(models::Profile profile)
{
    std::exception_ptr failure;
    try {
        if (!hooks.serialDownload) {
            throw std::runtime_error("URL pool unavailable");
        }
        std::optional<QString> socks;
        if (hooks.apiProxyUrl) {
            if (const QString proxy = hooks.apiProxyUrl(); !proxy.isEmpty()) {
                socks = proxy;
            }
        }
        log.info(QStringLiteral("订阅状态切换 → SubscribeUrlPool.serialDownload (failover)"));
        const PoolDownloadResult downloaded = co_await hooks.serialDownload(socks);
        std::exception_ptr unusable;
        bool removed = false;
        try {
            models::Profile next = profile;
            next.url = downloaded.url;
            // A label already present is kept. Otherwise the document's file name is used, and the
            // profile id when that is absent or empty.
            if (!next.label || next.label->isEmpty()) {
                next.label = downloaded.fileName && !downloaded.fileName->isEmpty() ? *downloaded.fileName : profile.id;
            }
            next.subscriptionInfo = downloaded.subscriptionInfo;
            next.isUpdating = false;
            if (!hooks.saveFile || !hooks.commitUpdatedProfile) {
                throw std::runtime_error("profile store unavailable");
            }
            // The file is written before the profile is committed, so the committed record
            // describes a document already stored.
            const models::Profile saved = co_await hooks.saveFile(next, downloaded.bytes);
            if (!hooks.commitUpdatedProfile(saved)) {
                // Removed while it was downloading: nothing to save into, nothing to apply.
                removed = true;
            } else {
                // Read after the download and the save, as the user may have switched profiles
                // meanwhile. A profile that is no longer current is saved but not applied.
                if (saved.id == ref->read(currentProfileIdProvider) && hooks.applyProfileDebounce) {
                    hooks.applyProfileDebounce(true);
                }
                log.info(QStringLiteral("✅ 订阅刷新成功 (pool URL: ") + maskUrl(downloaded.url) + u')');
            }
        } catch (...) {
            unusable = std::current_exception();
        }
        // Returning here skips the fallback as well, which would otherwise update a profile that
        // no longer exists.
        if (removed) {
            co_return;
        }
        if (unusable) {
            if (hooks.reportContentInvalid) {
                hooks.reportContentInvalid(downloaded.url);
            }
            std::rethrow_exception(unusable);
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    log.warning(QStringLiteral("Pool serialDownload 失败 (") + guardErrorText(failure) +
                QStringLiteral("), fallback 单 URL updateProfile"));
    std::exception_ptr fallbackFailure;
    try {
        if (hooks.updateProfile) {
            co_await hooks.updateProfile(profile);
        }
    } catch (...) {
        fallbackFailure = std::current_exception();
    }
    if (fallbackFailure) {
        log.warning(QStringLiteral("单 URL updateProfile 也失败: ") + guardErrorText(fallbackFailure) +
                    QStringLiteral(" (不致命, 下次 tick 重试)"));
    }
}

// Lets the connect through when there is no reader, no signed-in user or no answer yet, and
// refuses only on a known bad status. The header and panel are combined first; the panel alone
// decides when they yield no record, which here means it reports no plan.
std::optional<SubscriptionStatusResult> SubscriptionGuardService::checkBeforeConnect()
{
    if (!ref) {
        return std::nullopt;
    }
    try {
        const UserAuthState auth = ref->read(boardUserProvider);
        if (!auth.isAuthenticated) {
            return std::nullopt;
        }
        const std::optional<DomainSubscription> panel = ref->read(subscriptionInfoProvider);
        const bool panelHasPlan = panel && panel->planId > 0;
        if (const auto effective = effectiveSubscriptionInfo()) {
            SubscriptionStatusResult r = subscriptionStatusService.checkSubscriptionStatus(effective, auth);
            // A plan without a known quota or end is a plan all the same: no quota known must never block.
            if (r.type == SubscriptionStatusType::noSubscription && panelHasPlan) {
                return std::nullopt;
            }
            // Other results, such as valid, are turned into nullopt because callers treat a
            // present value as a refusal.
            return endsConnection(r.type) ? std::optional(r) : std::nullopt;
        }
        // Without a record the panel's answer decides, once it has arrived.
        if (panel && !auth.isLoading) {
            return subscriptionStatusService.checkSubscriptionStatus(std::nullopt, auth);
        }
        return std::nullopt;
    } catch (const ProviderDisposedError &error) {
        log.warning(QStringLiteral("订阅守卫: ref 已随页面销毁,本次放行 (") + QString::fromUtf8(error.what()) + u')');
        // Dropping the reader makes later calls take the early return at the top until initialize
        // supplies a new one.
        ref.reset();
        return std::nullopt;
    }
}

// A connect that starts automatically is refused with a log line only, so no dialog appears that
// the user did not cause.
bool SubscriptionGuardService::enforceBeforeConnect(bool userInitiated)
{
    const std::optional<SubscriptionStatusResult> refused = checkBeforeConnect();
    if (!refused) {
        return true;
    }
    log.info(QStringLiteral("订阅守卫拦截 VPN 启动: ") + statusLogName(refused->type) +
             (userInitiated ? QString() : QStringLiteral("(自动连接,不弹窗)")));
    if (userInitiated) {
        promptBlockedConnect(*refused);
    }
    return false;
}

void SubscriptionGuardService::promptBlockedConnect(const SubscriptionStatusResult &result)
{
    if (!hooks.hasNavigator || !hooks.hasNavigator()) {
        return;
    }
    // The error notice covers a status without a dialog row, such as notLoggedIn, and a missing
    // showMessage hook.
    if (!promptSubscriptionAction(result.type) && hooks.showError) {
        hooks.showError(result.getMessage(appLocalizations()));
    }
}

// Judges by the user state and the panel, never the profile header, unlike checkBeforeConnect. The
// order sets the priority: a banned account is reported as banned even without a plan, and expiry
// comes before traffic. With a total of 100, usage of 100 is already exhausted; a total of 0 sets
// no limit. Without a reader the answer is valid, so nothing gets disconnected.
SubscriptionStatusType SubscriptionGuardService::evaluateFromUserInfo()
{
    using T = SubscriptionStatusType;
    if (!ref) {
        return T::valid;
    }
    const UserAuthState auth = ref->read(boardUserProvider);
    if (!auth.isAuthenticated) {
        return T::notLoggedIn;
    }
    if (auth.userInfo && auth.userInfo->banned) {
        return T::banned;
    }
    const std::optional<DomainSubscription> panel = ref->read(subscriptionInfoProvider);
    if (!panel || panel->planId < 1) {
        return T::noSubscription;
    }
    if (isSubscriptionExpired(panel->expiredAt)) {
        return T::expired;
    }
    const TrafficUsage usage = TrafficUsage::resolve(panel);
    if (usage.total > 0 && usage.used >= usage.total) {
        return T::exhausted;
    }
    return T::valid;
}

void SubscriptionGuardService::onSubscriptionInfoChanged()
{
    const SubscriptionStatusType status = evaluateFromUserInfo();
    // Kept in a local because autoDisconnect below clears last through stopGuard, and the
    // comparison after it still needs the old status. The first evaluation has no previous value
    // and so refreshes nothing.
    const std::optional<SubscriptionStatusType> previous = last;
    last = status;
    if (endsConnection(status) && guarding) {
        log.info(QStringLiteral("订阅状态恶化 → 自动断开 VPN"));
        autoDisconnect(status);
    }
    if (previous && *previous != status) {
        log.info(QStringLiteral("订阅状态切换: ") + statusLogName(*previous) + QStringLiteral(" → ") +
                 statusLogName(status));
        launch(QStringLiteral("guard.profileRefresh"), triggerProfileRefresh());
    }
    // False if autoDisconnect has just run. Otherwise the old timer is stopped explicitly, since
    // startExpiryTimer returns without touching it when the end is no longer known.
    if (guarding) {
        expiryTimer.stop();
        startExpiryTimer();
    }
}

Task<void> SubscriptionGuardService::onNodeUnreachable()
{
    if (!ref || !guarding || nodeCheckInFlight) {
        co_return;
    }
    const qint64 now = Clock::instance().monotonicMs();
    // After a check at 100,000 ms, a report at 150,000 ms is dropped and one at 160,000 ms is
    // accepted. The time is recorded before the request, so failed checks are spaced out too.
    if (lastNodeCheckMs && now - *lastNodeCheckMs < std::chrono::milliseconds(kNodeCheckSpacing).count()) {
        co_return;
    }
    if (!ref->read(boardUserProvider).isAuthenticated) {
        co_return;
    }
    nodeCheckInFlight = true;
    lastNodeCheckMs = now;
    log.info(QStringLiteral("出口探测失败 → 强制拉面板核实是否欠费/到期"));
    std::exception_ptr failure;
    try {
        if (hooks.refreshSubscriptionInfo) {
            co_await hooks.refreshSubscriptionInfo(true, false);
        }
        // Requires a panel record first, because evaluateFromUserInfo reports a missing one as
        // noSubscription. The reader is tested again as it may have been dropped during the wait.
        if (ref && ref->read(subscriptionInfoProvider)) {
            const SubscriptionStatusType status = evaluateFromUserInfo();
            // The refresh itself can reach onSubscriptionInfoChanged, which may already have
            // disconnected; guarding is then false and this step is skipped.
            if (lapsed(status) && guarding) {
                last = status;
                autoDisconnect(status);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // An unreachable panel is never taken as a lapsed account.
        log.warning(QStringLiteral("核实失败(可能纯网络问题,不误报欠费): ") + guardErrorText(failure));
    }
    // Reached after success and failure alike because the catch above swallows everything. If it
    // stayed true, later reports would be ignored.
    nodeCheckInFlight = false;
}

} // namespace vesk::account
