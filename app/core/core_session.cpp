/*
 * Keeps a running core in step with what the user recorded: mode, IPv6 and group selections are
 * replayed through the controller, and the GLOBAL group is given an exit when no usable choice is
 * recorded. Callers of `ensureGlobalSeeded` share one seeding run, and the generation counter
 * keeps a run from before a reset from marking the seed as done. While connected, a periodic tick
 * looks for selections that drifted and replays mode, selections and seeding in that order, and a
 * log watcher answers TUN listen failures with reloads and finally a disconnect. Much of this
 * waits on the network, so the session may be gone on resuming: a weak reference to `alive`,
 * tested before members are touched again, tells that.
 */
#include "core/core_session.h"

#include "core/core_error.h"
#include "core/core_service.h"
#include "core/external_core_handler.h"
#include "core/global_seed.h"
#include "core/mihomo_controller.h"
#include "log/common_print.h"
#include "runtime/launch.h"
#include "runtime/worker.h"

#include <QStringList>

#include <optional>
#include <stdexcept>
#include <type_traits>

namespace vesk {

namespace {

// The same spelling is the key in the core's /proxies map and in the user's selection record.
const QString globalGroup = QStringLiteral("GLOBAL");
// Matched as a substring of the core's log lines, so the self-heal depends on the core keeping
// this wording.
const QString tunListenError = QStringLiteral("Start TUN listening error");

void logSession(const QString &text)
{
    commonPrint().log(text);
}

// True also means `controller()` is not null, so callers may use it at once. The answer goes stale
// across a co_await, which is why polling loops ask again each round.
bool runningService(const std::shared_ptr<CoreService> &service)
{
    return service && service->state() == MihomoState::running && service->controller();
}

// The user's GLOBAL choice is usable in `proxies`.
bool choiceStands(const std::optional<QString> &choice, const Json &proxies)
{
    // The choice is passed both as the current member and as the recorded pick, which asks: if
    // GLOBAL already stood on it, would anything need fixing? Without a recorded choice the answer
    // is false.
    return choice && decideGlobalFix(*choice, proxies, *choice) == GlobalFix::none;
}

// What the seeding reads from one look at the core's /proxies map.
struct GlobalLook {
    bool found = false; // a map with GLOBAL in it
    bool choiceStands = false;
    std::optional<QString> now;
    QStringList members;
    // When set, the fields below keep their defaults: an automatic group is preferred to a single
    // node.
    std::optional<QString> automatic;
    // `nowReal` and `firstReal` are filled only by a look after the health checks ended,
    // `nowAlive` and `alive` only by one before that.
    bool nowReal = false;
    std::optional<QString> firstReal;
    bool nowAlive = false;
    std::optional<QString> alive;
};

// Once the health checks have finished any real member will do; until then only one confirmed alive.
GlobalLook lookAtGlobal(const Json &proxies, const std::optional<QString> &choice, const QDateTime &since,
                        bool checksFinished)
{
    GlobalLook look;
    const Json *global = proxyEntry(proxies, globalGroup);
    if (proxies.is_null() || !global) {
        return look;
    }
    look.found = true;
    look.choiceStands = choiceStands(choice, proxies);
    // A standing choice ends the look early, so the caller must test `choiceStands` before it
    // reads the fields below.
    if (look.choiceStands) {
        return look;
    }
    // Kept as strings of their own, not as pointers into the map: `lookAt` frees the map before
    // the caller sees the result.
    look.now = textMember(*global, "now");
    look.members = textListMember(*global, "all");
    look.automatic = pickAutoGroupForGlobal(look.members, proxies);
    if (look.automatic) {
        return look;
    }
    if (checksFinished) {
        // The current member is preferred, which avoids a needless switch. With members [A, B, C],
        // `now` = A and only B and C real, `nowReal` is false and `firstReal` becomes B.
        look.nowReal = look.now && isRealOutboundIn(*look.now, proxies);
        if (!look.nowReal) {
            for (const QString &member : look.members) {
                if (isRealOutboundIn(member, proxies)) {
                    look.firstReal = member;
                    break;
                }
            }
        }
        return look;
    }
    // The one-element list puts the question to the current member alone, so a confirmed one is
    // kept even when another member comes earlier in the group.
    look.nowAlive = look.now && pickConfirmedAlive({*look.now}, proxies, since);
    if (!look.nowAlive) {
        look.alive = pickConfirmedAlive(look.members, proxies, since);
    }
    return look;
}

// A look at a /proxies map, taken and the map freed on a worker when it lists thousands of nodes: walking and freeing
// them would keep the event loop busy for a tenth of a second.
template <class F> auto lookAt(Json proxies, F look) -> Task<std::invoke_result_t<F &, const Json &>>
{
    // A null or otherwise unusable map weighs 0, so a failed fetch is judged as the smallest
    // possible job.
    const qsizetype weight = proxies.is_object() ? bytesOfNodes(proxies.size()) : 0;
    // Named before it is awaited: GCC 12 miscompiles lambdas that capture by move inside co_await expressions.
    using Result = std::invoke_result_t<F &, const Json &>;
    Task<Result> looking = onWorkerFor(weight, [held = std::move(proxies), look = std::move(look)]() mutable {
        // Moving the map into a local ends its life inside this call, so it is freed on the thread
        // that walked it. The result is built before that, so `look` must return values and never
        // pointers or references into the map.
        const Json owned = std::move(held);
        return look(owned);
    });
    co_return co_await looking;
}

} // namespace

CoreSession::CoreSession(ExternalCoreHandler &owner) : handler(owner) {}

CoreSession::~CoreSession() = default;

// Does not cancel a run under way. The new generation makes that run leave at its next check and
// keeps its `markDone` from setting `seeded`; dropping `inFlight` lets the next
// `ensureGlobalSeeded` start afresh. Callers already waiting hold the old outcome and resume when
// the old run ends.
void CoreSession::resetGlobalSeed()
{
    seeded = false;
    ++generation;
    inFlight.reset();
}

// Best effort: a request that fails is only logged, so the steps a caller runs afterwards still
// happen.
Task<void> CoreSession::reapplyMode()
{
    const std::optional<QString> mode = handler.recordedMode();
    const auto service = handler.service();
    if (!mode || mode->isEmpty() || !runningService(service)) {
        co_return;
    }
    const QString prefix = QStringLiteral("[reapplyMode] 重放模式(") + *mode + QStringLiteral(")失败(忽略,下轮再试): ");
    try {
        Task<MihomoController::Reply> sending =
            service->controller()->request("PATCH", QStringLiteral("/configs"), {}, Json{{"mode", *mode}});
        co_await sending;
    } catch (const ControllerRequestError &error) {
        if (error.statusCode() > 0) {
            // The controller client does not hand out reply headers, so the Allow header cannot be named here.
            const QString hint = error.statusCode() == 405
                                     ? QStringLiteral("← 405=内核可能以 embedMode 启动,PATCH /configs 未注册")
                                     : QString();
            logSession(prefix + QStringLiteral("HTTP ") + QString::number(error.statusCode()) + u' ' + hint + u' ' +
                       QString::fromUtf8(error.what()));
        } else {
            logSession(prefix + QString::fromUtf8(error.what()));
        }
    } catch (...) {
        logSession(prefix + describeError(std::current_exception()));
    }
}

Task<void> CoreSession::reapplyIpv6()
{
    const auto service = handler.service();
    if (!handler.ipv6Preference() || !runningService(service)) {
        co_return;
    }
    try {
        Task<bool> probing = handler.effectiveIpv6();
        // What is sent is the handler's answer at this moment, not the stored preference, which
        // only decides whether anything is sent at all.
        const bool effective = co_await probing;
        Task<MihomoController::Reply> sending =
            service->controller()->request("PATCH", QStringLiteral("/configs"), {}, Json{{"ipv6", effective}});
        co_await sending;
    } catch (...) {
        logSession(QStringLiteral("[reapplyIpv6] 重放 ipv6 失败(忽略,下轮再试): ") +
                   describeError(std::current_exception()));
    }
}

Task<void> CoreSession::replaySelections()
{
    const auto service = handler.service();
    // A copy, because the loop waits between entries and the handler's record may be replaced
    // meanwhile.
    const models::TextMap record = handler.selectionRecord();
    if (!service || record.isEmpty()) {
        co_return;
    }
    QList<std::pair<QString, QString>> failed;
    for (const auto &[group, proxy] : record) {
        bool sent = false;
        try {
            // Read anew for each group. A missing controller is turned into an exception so that
            // the group lands in `failed` and is retried like one the core refused.
            const auto controller = service->controller();
            if (!controller) {
                throw std::runtime_error("StateError: 内核未启动");
            }
            Task<bool> changing = controller->changeProxy(group, proxy);
            sent = co_await changing;
        } catch (...) {
            sent = false;
        }
        if (!sent) {
            failed.append({group, proxy});
        }
    }
    if (!failed.isEmpty()) {
        // Launched on its own, so the caller goes on to its next step without sitting through the
        // retry delays.
        launch(QStringLiteral("selection replay retries"), retrySelectedLater(service, failed));
    }
}

Task<void> CoreSession::retrySelectedLater(std::shared_ptr<CoreService> service,
                                           QList<std::pair<QString, QString>> failed)
{
    const std::weak_ptr<const int> living = alive;
    QStringList pending;
    for (const auto &pair : failed) {
        // Only the group names are kept. The node is looked up again in each round, so a pick the
        // user makes between retries is sent instead of the old one.
        pending.append(pair.first);
    }
    for (const auto delay : kReplayRetryDelays) {
        co_await sleepFor(delay);
        // The expiry test must come first: `handler` is a member and may not be read once the
        // session is gone. A replaced or stopped service ends the retries too, since these
        // failures belong to the old run.
        if (living.expired() || handler.service() != service || !runningService(service)) {
            co_return;
        }
        QStringList still;
        for (const QString &group : pending) {
            const QString *proxy = handler.selectionRecord().find(group);
            // A group that left the record is dropped from the retries without counting as a
            // failure.
            if (!proxy) {
                continue;
            }
            // Copied because the pointer leads into the handler's record, which may change during
            // the wait below.
            const QString choice = *proxy;
            bool sent = false;
            try {
                Task<bool> changing = service->controller()->changeProxy(group, choice);
                sent = co_await changing;
            } catch (...) {
                sent = false;
            }
            if (living.expired()) {
                co_return;
            }
            if (!sent) {
                still.append(group);
            }
        }
        // With pending [A, B, C], where A is accepted, B has left the record and C fails, the next
        // round tries only [C].
        pending = still;
        if (pending.isEmpty()) {
            co_return;
        }
    }
    for (const QString &group : pending) {
        logSession(QStringLiteral("[selected] 组 ") + group +
                   QStringLiteral(" 选择重放失败(等了约 8s,节点可能真的已不存在): ") +
                   handler.selectionRecord().value(group));
    }
}

std::optional<QString> CoreSession::recordedGlobalChoice() const
{
    const QString *choice = handler.selectionRecord().find(globalGroup);
    return choice ? std::optional(*choice) : std::nullopt;
}

// Gives a null Json when the reply holds no usable map, and throws when there is no controller or
// the request fails. Callers rely on the difference between "no map" and "no answer".
Task<Json> CoreSession::fetchProxies(std::shared_ptr<MihomoController> controller)
{
    if (!controller) {
        throw std::runtime_error("StateError: 内核未启动");
    }
    Task<MihomoController::Reply> fetching = controller->request("GET", QStringLiteral("/proxies"));
    MihomoController::Reply reply = co_await fetching;
    if (!reply.body.is_object()) {
        co_return Json();
    }
    // Moved out, not copied: the map is nearly all of a long reply.
    const auto proxies = reply.body.find("proxies");
    if (proxies == reply.body.end() || !proxies->is_object()) {
        co_return Json();
    }
    co_return std::move(*proxies);
}

void CoreSession::refreshGroups() const
{
    try {
        if (handler.handlerHooks().refreshGroups) {
            handler.handlerHooks().refreshGroups();
        }
    } catch (...) {
        // Only the view's refresh; the next update of the groups shows the same.
        static_cast<void>(std::current_exception());
    }
}

// Works in two stages: first decide whether a recorded choice can stay, then start health checks
// and poll /proxies until GLOBAL can be settled. It neither looks at `seeded` nor guards against a
// second run; `ensureGlobalSeeded` does both. Returning without `markDone` means undecided, so a
// later call tries again.
Task<void> CoreSession::seedGlobalIfNeeded()
{
    const std::weak_ptr<const int> living = alive;
    const quint64 g = generation;
    const auto markDone = [this, g] {
        if (generation == g) {
            seeded = true;
        }
    };
    const auto service = handler.service();
    if (!service) {
        co_return;
    }
    const bool hasChoice = handler.selectionRecord().contains(globalGroup);
    {
        Json first;
        bool fetched = true;
        try {
            Task<Json> fetching = fetchProxies(service->controller());
            first = co_await fetching;
        } catch (...) {
            fetched = false;
        }
        if (living.expired()) {
            co_return;
        }
        // Must be read before the map is moved into the look below.
        const bool none = first.is_null();
        Task<bool> judging = lookAt(
            std::move(first), [choice = recordedGlobalChoice()](const Json &p) { return choiceStands(choice, p); });
        const bool stands = co_await judging;
        if (living.expired()) {
            co_return;
        }
        // A recorded choice is given up only on evidence: if the fetch failed or brought no map,
        // it is left alone and the seed counts as done. Only a choice the core's own map shows as
        // unusable goes on to the second stage, as does having no choice at all.
        if (hasChoice && (!fetched || none || stands)) {
            markDone();
            co_return;
        }
    }
    try {
        // Fixed once for the whole run, slightly in the past, so later polls measure against the
        // same moment instead of a moving one.
        const QDateTime since = Clock::instance().now().addMSecs(-kSeedSinceSlack.count());
        // Shared ownership, because either the checks or the polling may finish first.
        const auto checksDone = std::make_shared<bool>(false);
        // Runs beside the polling, so a node confirmed early can be chosen without waiting for the
        // slowest provider.
        launch(QStringLiteral("provider health checks for GLOBAL seeding"), [this, living, checksDone]() -> Task<void> {
            if (living.expired()) {
                co_return;
            }
            try {
                Task<int> checking = handler.requests().refreshProviderHealthChecks();
                co_await checking;
            } catch (...) {
                // Finished either way: the seeding only watches whether they ended.
                static_cast<void>(std::current_exception());
            }
            *checksDone = true;
        });
        std::optional<QString> target;
        bool finished = false;
        for (;;) {
            if (living.expired() || handler.service() != service || !runningService(service) || generation != g) {
                co_return;
            }
            // Read before the fetch, not after. If the checks end while the map is on its way,
            // that map may predate their results, so it is still judged by the strict rule and the
            // next round applies the relaxed one.
            finished = *checksDone;
            Task<Json> fetching = fetchProxies(service->controller());
            Json proxies = co_await fetching;
            if (living.expired()) {
                co_return;
            }
            Task<GlobalLook> looking =
                lookAt(std::move(proxies), [choice = recordedGlobalChoice(), since, finished](const Json &p) {
                    return lookAtGlobal(p, choice, since, finished);
                });
            const GlobalLook look = co_await looking;
            if (living.expired()) {
                co_return;
            }
            if (!look.found) {
                co_return;
            }
            if (look.choiceStands) {
                markDone();
                co_return;
            }
            const std::optional<QString> &now = look.now;
            if (const std::optional<QString> &automatic = look.automatic) {
                // GLOBAL already points at the automatic group, so no request is sent.
                if (now == automatic) {
                    markDone();
                    co_return;
                }
                // A reset may have happened during the fetch or the look, and an outdated run must
                // not change the selection.
                if (generation != g) {
                    co_return;
                }
                Task<bool> selecting = service->controller()->changeProxy(globalGroup, *automatic);
                co_await selecting;
                if (living.expired()) {
                    co_return;
                }
                markDone();
                logSession(QStringLiteral("[global-seed] GLOBAL 指到自动选择组: ") + *automatic +
                           QStringLiteral("(它会定期重测、自己换活节点)"));
                refreshGroups();
                co_return;
            }
            // Last round: a real current member stays, otherwise the first real one is taken. With
            // neither, the run ends unmarked.
            if (finished) {
                if (look.nowReal) {
                    markDone();
                    co_return;
                }
                target = look.firstReal;
                if (!target) {
                    co_return;
                }
                break;
            }
            if (look.nowAlive) {
                markDone();
                co_return;
            }
            target = look.alive;
            if (target) {
                break;
            }
            // Nobody is confirmed alive yet and the checks are still running, so look again after
            // a pause.
            co_await sleepFor(kSeedPoll);
        }
        if (living.expired() || generation != g) {
            co_return;
        }
        Task<bool> selecting = service->controller()->changeProxy(globalGroup, *target);
        co_await selecting;
        if (living.expired()) {
            co_return;
        }
        markDone();
        logSession(QStringLiteral("[global-seed] GLOBAL 首启兜底选到: ") + *target +
                   (finished ? QString() : QStringLiteral("(测速中首个确认存活)")));
        refreshGroups();
    } catch (...) {
        logSession(QStringLiteral("[global-seed] 兜底失败: ") + describeError(std::current_exception()));
    }
}

// Callers that arrive during a run wait for that run instead of starting another. Returning means
// the run ended, not that it settled GLOBAL; `seeded` tells that.
Task<void> CoreSession::ensureGlobalSeeded()
{
    if (seeded) {
        co_return;
    }
    std::shared_ptr<Outcome> outcome = inFlight;
    if (!outcome) {
        outcome = std::make_shared<Outcome>();
        inFlight = outcome;
        const std::weak_ptr<const int> living = alive;
        launch(QStringLiteral("GLOBAL seeding"), [this, living, outcome]() -> Task<void> {
            Task<void> seeding = seedGlobalIfNeeded();
            co_await seeding;
            // After a reset, `inFlight` may already belong to a newer run. Clearing it then would
            // let a third run start beside the second.
            if (!living.expired() && inFlight == outcome) {
                inFlight.reset();
            }
            // Set even when the session is gone, because waiters hold the outcome themselves and
            // would otherwise never resume.
            outcome->setValue(true);
        });
    }
    co_await Outcome::wait(outcome);
}

Task<void> CoreSession::seedGlobal()
{
    // The caller is held up only when connected in global mode, where GLOBAL decides the exit;
    // otherwise seeding goes on in the background.
    if (handler.isConnected() && handler.isGlobalMode()) {
        Task<void> seeding = ensureGlobalSeeded();
        co_await seeding;
    } else {
        launch(QStringLiteral("GLOBAL seeding"), ensureGlobalSeeded());
    }
}

Task<void> CoreSession::verifyGlobalOrReseed()
{
    const auto service = handler.service();
    if (!runningService(service) || !handler.isGlobalMode()) {
        co_return;
    }
    try {
        Task<Json> fetching = fetchProxies(service->controller());
        const Json proxies = co_await fetching;
        const Json *global = proxyEntry(proxies, globalGroup);
        if (proxies.is_null() || !global) {
            co_return;
        }
        const QString *recorded = handler.selectionRecord().find(globalGroup);
        // A copy, since the record is replaced below while the choice is still needed for the log
        // and the replay.
        const std::optional<QString> choice = recorded ? std::optional(*recorded) : std::nullopt;
        switch (decideGlobalFix(textMember(*global, "now"), proxies, choice)) {
        case GlobalFix::reseed: {
            if (choice) {
                models::TextMap record = handler.selectionRecord();
                // Must go before reseeding: the first stage of the seeding would keep a recorded
                // choice if its own fetch failed.
                record.remove(globalGroup);
                handler.setSelectionRecord(std::move(record));
                logSession(QStringLiteral("[global-seed] GLOBAL 的旧选择 \"") + *choice +
                           QStringLiteral("\" 已不可用,重新分配"));
            }
            // Without this, `seeded` left over from an earlier run would make `ensureGlobalSeeded`
            // return at once.
            resetGlobalSeed();
            Task<void> seeding = ensureGlobalSeeded();
            co_await seeding;
            break;
        }
        case GlobalFix::replayUserPick: {
            Task<bool> selecting = service->controller()->changeProxy(globalGroup, *choice);
            co_await selecting;
            logSession(QStringLiteral("[global-seed] GLOBAL 停在伪出口,重放用户选择: ") + *choice);
            break;
        }
        case GlobalFix::none:
            break;
        }
    } catch (...) {
        logSession(QStringLiteral("[global-seed] 复核失败(忽略): ") + describeError(std::current_exception()));
    }
}

void CoreSession::startTunReconcile()
{
    // Stopping first means a call outside helper mode also ends a timer started earlier.
    reconcileTimer.stop();
    if (!handler.isHelperMode()) {
        return;
    }
    reconcileTimer.startPeriodic(kReconcileInterval,
                                 [this] { launch(QStringLiteral("TUN reconcile"), reconcileTick()); });
}

void CoreSession::stopTunReconcile()
{
    reconcileTimer.stop();
}

Task<void> CoreSession::reconcileTick()
{
    if (!handler.isRunning() || !handler.isConnected() || reconcileBusy) {
        co_return;
    }
    const std::weak_ptr<const int> living = alive;
    // Set before the first wait, because a tick can outlast the interval and the next one must
    // then skip.
    reconcileBusy = true;
    try {
        const auto service = handler.service();
        Task<Json> fetching = fetchProxies(service->controller());
        Json proxies = co_await fetching;
        if (living.expired()) {
            co_return;
        }
        // With an empty map no group is found below, so a missing answer is not taken for drift.
        if (!proxies.is_object()) {
            proxies = Json::object();
        }
        bool drift = false;
        // Nothing in this loop waits, so the handler's record can be walked directly without a
        // copy.
        for (const auto &[group, node] : handler.selectionRecord()) {
            const Json *entry = proxyEntry(proxies, group);
            // Other group types choose their member themselves, so a difference from the record is
            // normal there.
            if (!entry || textMember(*entry, "type") != u"Selector") {
                continue;
            }
            const auto all = entry->find("all");
            // A node that has left the group cannot be restored, and would otherwise count as
            // drift on every tick. With A recorded and `now` = B, members [A, B] mean drift, while
            // [B, C] are skipped.
            if (all != entry->end() && all->is_array() && !textListMember(*entry, "all").contains(node)) {
                continue;
            }
            if (!entry->contains("now")) {
                continue;
            }
            if (textMember(*entry, "now") != node) {
                drift = true;
                break;
            }
        }
        bool reapply = drift;
        // Without a recorded GLOBAL choice the loop above cannot notice a lost seed; GLOBAL
        // resting on a built-in exit is the sign used instead.
        if (!drift && !handler.selectionRecord().contains(globalGroup)) {
            const Json *global = proxyEntry(proxies, globalGroup);
            const auto now = global ? textMember(*global, "now") : std::nullopt;
            static const QStringList pseudo{QStringLiteral("DIRECT"), QStringLiteral("REJECT"),
                                            QStringLiteral("REJECT-DROP"), QStringLiteral("COMPATIBLE"),
                                            QStringLiteral("PASS")};
            if (now && pseudo.contains(*now)) {
                const qint64 nowMs = Clock::instance().monotonicMs();
                // Where no usable node exists, GLOBAL stays on the built-in exit, and without this
                // gap each tick would replay everything. The first repair is immediate, and drift
                // found by the loop is not held back.
                if (!lastGlobalRepairMs || nowMs - *lastGlobalRepairMs > kGlobalRepairGap.count()) {
                    lastGlobalRepairMs = nowMs;
                    reapply = true;
                }
            }
        }
        if (reapply) {
            logSession(QStringLiteral("[TUN reconcile] 核选择漂移(疑似 helper 静默重启),重放模式+选择+兜底"));
            handler.eventStreams().subscribeStreams();
            Task<void> mode = reapplyMode();
            co_await mode;
            Task<void> replaying = replaySelections();
            co_await replaying;
            // Called directly rather than through `ensureGlobalSeeded`, because `seeded` may still
            // be true from before the drift. It comes last so that it judges GLOBAL after the
            // selections were replayed.
            Task<void> seeding = seedGlobalIfNeeded();
            co_await seeding;
        }
    } catch (...) {
        // The next tick, 3 s later, tries again.
        static_cast<void>(std::current_exception());
    }
    if (!living.expired()) {
        reconcileBusy = false;
    }
}

void CoreSession::checkLogForTunSelfHeal(const QString &payload)
{
    if (!payload.contains(tunListenError) || !handler.tunActive() || !handler.isConnected()) {
        return;
    }
    const qint64 nowMs = Clock::instance().monotonicMs();
    // A burst of the same error counts once. The time is not updated here, so the gap runs from
    // the last failure acted upon.
    if (lastSelfHealMs && nowMs - *lastSelfHealMs < kSelfHealMinGap.count()) {
        return;
    }
    // The window runs from the previous counted failure, not from the first, so the count starts
    // over only after a quiet spell.
    if (!lastSelfHealMs || nowMs - *lastSelfHealMs > kSelfHealWindow.count()) {
        selfHeals = 0;
    }
    lastSelfHealMs = nowMs;
    // With a limit of 3, as the message below has it, counted failures one to three each start a
    // reload and the fourth gives up and disconnects.
    if (selfHeals < kSelfHealAttempts) {
        ++selfHeals;
        logSession(QStringLiteral("[tun-selfheal] 捕获 TUN 监听失败,第 ") + QString::number(selfHeals) + u'/' +
                   QString::number(kSelfHealAttempts) + QStringLiteral(" 次全量重应用: ") + payload);
        launch(QStringLiteral("TUN self-heal"), selfHealReload());
        return;
    }
    logSession(QStringLiteral("[tun-selfheal] 连续 3 次重应用仍报错 → 停止自愈,回退断开态并告知用户"));
    handler.handlerHooks().reportIssue(QStringLiteral("tun_zero_speed"), QStringLiteral("selfheal_exhausted x3"), {});
    // A later connection starts with the full number of attempts.
    selfHeals = 0;
    launch(QStringLiteral("TUN self-heal disconnect"), disconnectAfterSelfHeal(payload));
}

// The result is only logged. Whether the reload helped shows in the core's log: another listen
// error there leads to the next attempt.
Task<void> CoreSession::selfHealReload()
{
    if (!handler.tunActive() || !handler.isConnected()) {
        co_return;
    }
    const std::weak_ptr<const int> living = alive;
    handler.persistTunEnabled(true);
    Task<bool> reloading = handler.reloadFullConfig();
    const bool reloaded = co_await reloading;
    if (living.expired()) {
        co_return;
    }
    logSession(QStringLiteral("[tun-selfheal] 全量重应用") +
               (reloaded ? QStringLiteral("已下发") : QStringLiteral("下发失败")));
}

// The payload is taken by value because the coroutine can outlive the caller's string. A failed
// disconnect is logged, and the user is still notified.
Task<void> CoreSession::disconnectAfterSelfHeal(QString payload)
{
    try {
        Task<void> disconnecting = handler.handlerHooks().disconnectClient();
        co_await disconnecting;
    } catch (...) {
        logSession(QStringLiteral("[tun-selfheal] 回退断开态失败(忽略): ") + describeError(std::current_exception()));
    }
    // The user did not choose this disconnect: the core's own line says why.
    handler.handlerHooks().notifyUser(autoDisconnectNotice(payload.trimmed()));
}

} // namespace vesk
