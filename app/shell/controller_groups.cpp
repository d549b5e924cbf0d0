// AppController: proxy groups and the nodes chosen in them, the outbound mode and the running configuration's
// hot updates.

#include "shell/controller.h"

#include "common/app_localizations.h"
#include "common/utils.h"
#include "runtime/clock.h"
#include "runtime/function.h"
#include "runtime/launch.h"
#include "shell/controller_internal.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"
#include "state/node_resolution.h"
#include "state/proxy_state.h"

#include <algorithm>
#include <array>

namespace vesk {

using controller_internal::errorText;
using models::Group;
using models::GroupType;
using models::Profile;

// Compares the chosen node group by group, matched by name. A group present in only one list is
// ignored: A at n1 before and A at n1 plus a new B after gives false, while A moving from n1 to n2
// gives true.
bool AppController::groupsNowChanged(const QList<Group> &before, const QList<Group> &after)
{
    QHash<QString, std::optional<QString>> previous;
    for (const Group &g : before) {
        previous.insert(g.name, g.now);
    }
    for (const Group &g : after) {
        const auto it = previous.constFind(g.name);
        // The optionals are compared whole, so going from no chosen node to some node, or back,
        // also counts as a change.
        if (it != previous.constEnd() && *it != g.now) {
            return true;
        }
    }
    return false;
}

// Names the recorded groups to forget, but only once a group has been missing in two successive
// passes, so one incomplete group list does not lose a choice. With records for A and B and only A
// present, the first call puts B in pending and returns nothing; the second returns B and empties
// pending.
QStringList AppController::pruneStaleSelected(const models::TextMap &recorded, const QSet<QString> &groupNames,
                                              QSet<QString> &pending,
                                              const std::function<bool(const QString &)> &isInFlight)
{
    // An empty list says nothing about which groups exist, so it neither drops records nor alters
    // pending.
    if (groupNames.isEmpty()) {
        return {};
    }
    QStringList candidates;
    for (const auto &[group, proxy] : recorded) {
        if (!groupNames.contains(group) && !isInFlight(group)) {
            candidates << group;
        }
    }
    QStringList dropped;
    QSet<QString> next;
    for (const QString &candidate : candidates) {
        if (pending.contains(candidate)) {
            dropped << candidate;
        } else {
            next.insert(candidate);
        }
    }
    // Replacing the set, rather than adding to it, makes the count start again for a group that
    // came back in between.
    pending = next;
    return dropped;
}

// Fetches the groups and publishes them, without ever replacing a filled list by an empty result
// or an error. When nothing is held either, both of those outcomes start the slower start-up poll.
Task<void> AppController::updateGroups()
{
    std::exception_ptr failure;
    try {
        const QList<Group> fetched = co_await retry([this]() { return core->getProxiesGroups(); },
                                                    [](const QList<Group> &groups) { return groups.isEmpty(); });
        if (fetched.isEmpty()) {
            const qsizetype held = ref.read(groupsProvider).size();
            if (held > 0) {
                log(QStringLiteral("[updateGroups] IPC returned empty, preserving ") + QString::number(held) +
                    QStringLiteral(" existing groups"));
                co_return;
            }
            kickStartupGroupsBackoff();
        }
        // The old list has to be read before it is overwritten, as the change test below needs
        // both.
        const QList<Group> old = ref.read(groupsProvider);
        ref.read(groupsProvider.notifier()).setValue(fetched);
        // Reads the groups from the provider, so it must follow setValue.
        reconcileSelectedMap();
        // A first fill has no old list to compare with and does not ask for an IP check; neither
        // does a change while disconnected.
        if (!old.isEmpty() && isConnected() && groupsNowChanged(old, fetched)) {
            addCheckIpNumDebounce();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    log(QStringLiteral("[updateGroups] error: ") + errorText(failure));
    // After a failed fetch the groups already held stay in place.
    if (!ref.read(groupsProvider).isEmpty()) {
        co_return;
    }
    ref.read(groupsProvider.notifier()).setValue({});
    kickStartupGroupsBackoff();
}

void AppController::updateGroupsDebounce()
{
    debouncer().call(FunctionTag::updateGroups, [this]() { return updateGroups(); });
}

// Starts at most one poll at a time. The flag is raised before the launch and lowered when the
// poll runs to its end, so a later empty fetch can start another.
void AppController::kickStartupGroupsBackoff()
{
    if (startupPoll) {
        return;
    }
    startupPoll = true;
    launch(QStringLiteral("groups start-up poll"), startupGroupsBackoff());
}

// Asks for the groups up to five times with growing pauses. The waits add up to 800 + 1500 + 3000
// + 6000 + 12000 = 23300 ms, the 23 s of the closing log line, not counting the time the fetches
// take.
Task<void> AppController::startupGroupsBackoff()
{
    static constexpr std::array<int, 5> waits{800, 1500, 3000, 6000, 12000};
    // The weak pointer sits in the coroutine frame, so it can still be tested once the controller
    // is gone. It is checked after each suspension, before any member is touched.
    const std::weak_ptr<bool> life = alive;
    bool found = false;
    for (int k = 1; k <= static_cast<int>(waits.size()) && !found; ++k) {
        co_await sleepFor(std::chrono::milliseconds(waits[k - 1]));
        if (life.expired()) {
            co_return;
        }
        // Another updateGroups may have filled the list during the pause; polling again would be
        // needless.
        if (!ref.read(groupsProvider).isEmpty()) {
            log(QStringLiteral("[updateGroups-backoff] 已被其他路径填充, 退出轮询"));
            found = true;
            break;
        }
        std::exception_ptr failure;
        QList<Group> groups;
        try {
            groups = co_await core->getProxiesGroups();
        } catch (...) {
            failure = std::current_exception();
        }
        if (life.expired()) {
            co_return;
        }
        if (failure) {
            log(QStringLiteral("[updateGroups-backoff] 第 ") + QString::number(k) + QStringLiteral(" 次轮询异常: ") +
                errorText(failure));
            // An error uses up one attempt, just like an empty answer, and the next longer wait
            // follows.
            continue;
        }
        if (!groups.isEmpty()) {
            ref.read(groupsProvider.notifier()).setValue(groups);
            log(QStringLiteral("[updateGroups-backoff] 第 ") + QString::number(k) + QStringLiteral(" 次轮询拿到 ") +
                QString::number(groups.size()) + QStringLiteral(" 个 groups"));
            found = true;
        }
    }
    if (!found) {
        log(QStringLiteral("[updateGroups-backoff] 23s 内 groups 仍空, 放弃 (用户点节点页会再触发)"));
    }
    startupPoll = false;
}

// Brings the current profile's recorded choices in line with what the core reports. If a Selector
// group is recorded at n1 but the core uses n2, the record becomes n2. Edits go to a copy, and the
// profile is stored once at the end, only if something changed.
void AppController::reconcileSelectedMap()
{
    std::optional<Profile> profile = currentProfile();
    if (!profile || profile->selectedMap.isEmpty()) {
        return;
    }
    const models::TextMap recorded = profile->selectedMap;
    models::TextMap copy = recorded;
    bool changed = false;
    const QList<Group> groups = ref.read(groupsProvider);
    QSet<QString> names;
    for (const Group &group : groups) {
        // Names of all group types are collected before the Selector test, otherwise the pruning
        // below would take the other types for vanished groups.
        names.insert(group.name);
        if (group.type != GroupType::Selector) {
            continue;
        }
        const QString *record = copy.find(group.name);
        // A group in the middle of a switch is skipped, since the core may still report the old
        // node and would overwrite the user's new choice.
        if (!record || record->isEmpty() || inFlight.contains(group.name)) {
            continue;
        }
        const QString wanted = *record;
        const bool member =
            std::any_of(group.all.begin(), group.all.end(), [&](const models::Proxy &p) { return p.name == wanted; });
        // The record is also left alone when its node is not among the group's members or the core
        // names no current node.
        if (!member || !group.now || group.now->isEmpty() || *group.now == wanted) {
            continue;
        }
        log(QStringLiteral("[selectedMap] ") + group.name + QStringLiteral(": 记录=") + wanted +
            QStringLiteral(" 内核=") + *group.now + QStringLiteral(" → 跟内核"));
        copy.insert(group.name, *group.now);
        changed = true;
    }
    const QStringList dropped =
        pruneStaleSelected(recorded, names, pendingPruneSet, [this](const QString &g) { return inFlight.contains(g); });
    for (const QString &group : dropped) {
        log(QStringLiteral("[selectedMap] ") + group + QStringLiteral(": 组已不存在 → 清掉过期记录"));
        copy.remove(group);
        changed = true;
    }
    if (changed) {
        profile->selectedMap = copy;
        storeProfile(*profile);
    }
}

void AppController::updateCurrentSelectedMap(const QString &group, const QString &proxy)
{
    std::optional<Profile> profile = currentProfile();
    if (!profile) {
        return;
    }
    const QString *record = profile->selectedMap.find(group);
    // An unchanged choice is not stored again.
    if (record && *record == proxy) {
        return;
    }
    profile->selectedMap.insert(group, proxy);
    storeProfile(*profile);
}

void AppController::removeCurrentSelectedMapKey(const QString &group)
{
    std::optional<Profile> profile = currentProfile();
    if (!profile || !profile->selectedMap.contains(group)) {
        return;
    }
    profile->selectedMap.remove(group);
    storeProfile(*profile);
}

// Marks the group as switching at once, before the delay, so that a group refresh in the meantime
// leaves its record alone. Each further choice in the same group restarts its timer, and only the
// last one is sent.
void AppController::changeProxyDebounce(const QString &group, const QString &proxy)
{
    // One pending change per group: a choice in another group does not replace this one, so every group's last
    // choice reaches the core and no group stays marked as switching.
    inFlight.insert(group);
    Timer &timer = proxyTimers[group];
    const std::weak_ptr<bool> life = alive;
    timer.start(Debouncer::defaultDuration, [this, life, group, proxy] {
        // The timer callback may run after the controller has gone, so nothing is touched until
        // this check has passed.
        if (life.expired()) {
            return;
        }
        launch(QStringLiteral("debounced changeProxy"), [this, life, group, proxy]() -> Task<void> {
            std::exception_ptr failure;
            try {
                co_await changeProxy(group, proxy);
            } catch (...) {
                failure = std::current_exception();
            }
            if (life.expired()) {
                co_return;
            }
            // If the user chose again while the change was awaited, the timer is running anew and
            // the mark belongs to that later choice. With n1 being sent and n2 picked meanwhile,
            // the mark stays until n2 is done. Testing contains first keeps operator[] from
            // creating an entry.
            if (!proxyTimers.contains(group) || !proxyTimers[group].isActive()) {
                inFlight.remove(group);
            }
            if (failure) {
                std::rethrow_exception(failure);
            }
        });
    });
}

// Keeps the group marked for the whole switch, including the group refresh inside it, and clears
// the mark on success and failure alike. An exception is held until that cleanup is done and then
// passed on.
Task<bool> AppController::changeProxy(QString group, QString proxy)
{
    inFlight.insert(group);
    std::exception_ptr failure;
    bool result = false;
    try {
        result = co_await changeProxyInner(group, proxy);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!proxyTimers.contains(group) || !proxyTimers[group].isActive()) {
        inFlight.remove(group);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

// Returns true only if the core accepted the node and, for URLTest and Fallback groups, really
// uses it. Either failure drops the recorded choice and notifies the user.
Task<bool> AppController::changeProxyInner(QString group, QString proxy)
{
    const QString answer = co_await core->changeProxy(group, proxy);
    if (!answer.isEmpty()) {
        // The record goes before the refresh, so the refused choice is no longer stored when the
        // groups are reconciled.
        removeCurrentSelectedMapKey(group);
        log(QStringLiteral("[changeProxy] ") + group + QStringLiteral(" → ") + proxy +
            QStringLiteral(" 失败,已清掉本地记录"));
        state.showNotifier(text(&AppLocalizations::nodeSwitchFailed));
        co_await updateGroups();
        co_return false;
    }
    if (ref.read(appSettingProvider).closeConnections) {
        // Launched rather than awaited, so closing connections does not hold up the refresh below.
        launch(QStringLiteral("close connections"), core->closeConnections());
    }
    addCheckIpNumDebounce();
    // Must finish first, because the check below reads the node in use from the refreshed groups.
    co_await updateGroups();
    const Group *now = models::getGroup(ref.read(groupsProvider), group);
    // These group types can accept a pin and still run on another node. If n1 was pinned and the
    // core reports n2, the pin counts as failed. A missing group or an empty current node is not
    // treated as failure.
    if (now && (now->type == GroupType::URLTest || now->type == GroupType::Fallback) && now->now &&
        !now->now->isEmpty() && *now->now != proxy) {
        const QString inUse = *now->now;
        removeCurrentSelectedMapKey(group);
        log(QStringLiteral("[changeProxy] ") + group + QStringLiteral(" 钉 ") + proxy +
            QStringLiteral(" 没生效(内核仍用 ") + inUse + QStringLiteral("),多半是该节点健康检查不通过"));
        QString message;
        try {
            // If building the localized text throws a logic_error, the notice falls back to the
            // bare node name.
            message = appLocalizations().nodeUnavailableFallback(inUse);
        } catch (const std::logic_error &) {
            message = inUse;
        }
        state.showNotifier(message);
        co_return false;
    }
    co_return true;
}

// Records the mode first and pushes it to the core in a launched task, so the caller does not
// wait. A failed push is only logged; closing connections and refreshing the groups still follow.
void AppController::changeMode(models::Mode mode)
{
    ref.read(patchClashConfigProvider.notifier()).updateState([mode](models::ClashConfig c) {
        c.mode = mode;
        return c;
    });
    savePreferencesDebounce();
    // Global mode also makes the global group the current one in the profile; the other modes
    // leave the current group as it was.
    if (mode == models::Mode::global) {
        updateCurrentGroupName(globalGroupName.toString());
    }
    const std::weak_ptr<bool> life = alive;
    launch(QStringLiteral("changeMode"), [this, life]() -> Task<void> {
        // A pending debounced update would only repeat the push made here.
        debouncer().cancel(FunctionTag::updateClashConfig);
        std::exception_ptr failure;
        try {
            co_await updateClashConfig();
        } catch (...) {
            failure = std::current_exception();
        }
        if (life.expired()) {
            co_return;
        }
        if (failure) {
            log(QStringLiteral("[changeMode] 下发模式失败: ") + errorText(failure));
        }
        if (ref.read(appSettingProvider).closeConnections) {
            co_await core->closeConnections();
            // Closing the connections suspends again, so the lifetime has to be checked a second
            // time.
            if (life.expired()) {
                co_return;
            }
        }
        updateGroupsDebounce();
        addCheckIpNumDebounce();
    });
}

// Steps through the modes in a ring: rule, global, direct, then rule again. Only the provider's
// value is changed here; sending it to the core is not part of this method.
void AppController::updateMode()
{
    ref.read(patchClashConfigProvider.notifier()).updateState([](models::ClashConfig c) {
        switch (c.mode) {
        case models::Mode::rule:
            c.mode = models::Mode::global;
            break;
        case models::Mode::global:
            c.mode = models::Mode::direct;
            break;
        case models::Mode::direct:
            c.mode = models::Mode::rule;
            break;
        }
        return c;
    });
}

Task<void> AppController::updateClashConfig()
{
    co_await updateClashConfigInner();
}

// Applies the running configuration by a hot update where possible and by a full setup where the
// TUN state cannot be switched in place. A rejected update is thrown as an exception, which
// changeMode logs and the debounced path reports.
Task<void> AppController::updateClashConfigInner()
{
    models::UpdateParams params = ref.read(updateParamsProvider);
    const std::optional<bool> admin = co_await requestAdmin(params.tun.enable);
    // No value from the admin request means stop: nothing is sent to the core.
    if (!admin) {
        co_return;
    }
    const bool real = ref.read(realTunEnableProvider);
    // A full setup is needed only when the TUN state differs and the core cannot toggle it live.
    // With TUN wanted, inactive and not hot-toggleable, setup runs instead of the update; if the
    // states already match, the update is enough.
    if (real != core->tunActive() && !core->canHotToggleTun()) {
        co_await setupClashConfigOrHeal();
        co_return;
    }
    // The effective TUN state replaces the requested one, so a request for TUN that is not in
    // effect goes out as false.
    params.tun.enable = real;
    const QString answer = co_await core->updateConfig(params);
    if (!answer.isEmpty()) {
        throw coreSetupExceptionFromEnvelope(answer);
    }
}

void AppController::updateClashConfigDebounce()
{
    debouncer().call(FunctionTag::updateClashConfig, [this]() -> Task<void> {
        std::exception_ptr failure;
        try {
            co_await updateClashConfig();
        } catch (...) {
            failure = std::current_exception();
        }
        // Handled outside the catch block because C++ does not allow co_await inside a handler.
        if (failure) {
            co_await tellSetupFailure(QStringLiteral("update-debounce"), failure);
        }
    });
}

void AppController::updateCurrentGroupName(const QString &name)
{
    std::optional<Profile> profile = currentProfile();
    if (!profile || profile->currentGroupName == name) {
        return;
    }
    profile->currentGroupName = name;
    storeProfile(*profile);
}

void AppController::updateCurrentUnfoldSet(const models::TextSet &set)
{
    std::optional<Profile> profile = currentProfile();
    if (!profile) {
        return;
    }
    profile->unfoldSet = set;
    storeProfile(*profile);
}

// Returns a sorted copy and leaves the input untouched; with sort type none the given order is
// kept. std::sort is not stable, so nodes that compare equal may come out in any order.
QList<models::Proxy> AppController::getSortProxies(const QList<models::Proxy> &proxies,
                                                   const std::optional<QString> &testUrl)
{
    const models::ProxiesSortType sortType = ref.read(proxiesStyleSettingProvider).sortType;
    if (sortType == models::ProxiesSortType::none) {
        return proxies;
    }
    QList<models::Proxy> sorted = proxies;
    if (sortType == models::ProxiesSortType::delay) {
        QHash<QString, std::optional<int>> delays;
        for (const models::Proxy &p : proxies) {
            // Each delay is looked up once per node, for the given test URL, instead of at every
            // comparison.
            delays.insert(p.name, ref.read(getDelayProvider(DelayKey{p.name, testUrl})));
        }
        std::sort(sorted.begin(), sorted.end(), [&](const models::Proxy &a, const models::Proxy &b) {
            return compareDelays(delays.value(a.name), delays.value(b.name)) < 0;
        });
        return sorted;
    }
    // Names are sorted by their pinyin, converted once per node ahead of the sort; an empty name
    // keeps an empty key.
    QHash<QString, QString> keys;
    for (const models::Proxy &p : proxies) {
        keys.insert(p.name, p.name.isEmpty() ? QString() : utils::getPinyin(p.name));
    }
    std::sort(sorted.begin(), sorted.end(), [&](const models::Proxy &a, const models::Proxy &b) {
        return utils::sortByChar(keys.value(a.name), keys.value(b.name)) < 0;
    });
    return sorted;
}

// Empty both when there is no current profile and when the profile has no group recorded.
std::optional<QString> AppController::getCurrentGroupName()
{
    const auto profile = currentProfile();
    return profile ? profile->currentGroupName : std::nullopt;
}

std::optional<QString> AppController::getSelectedProxyName(const QString &group)
{
    return ref.read(getSelectedProxyNameProvider(group));
}

QString AppController::getRealTestUrl(const std::optional<QString> &url)
{
    return ref.read(getRealTestUrlProvider(url));
}

int AppController::getProxiesColumns()
{
    return ref.read(getProxiesColumnsProvider);
}

QList<Group> AppController::getCurrentGroups()
{
    return ref.read(currentGroupsStateProvider).value;
}

int AppController::addSortNum()
{
    return ref.read(sortNumProvider.notifier()).add();
}

void AppController::setDelay(const models::Delay &delay)
{
    ref.read(delayDataSourceProvider.notifier()).setDelay(delay);
}

} // namespace vesk
