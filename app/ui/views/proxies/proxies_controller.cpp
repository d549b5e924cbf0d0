/*
 * Carries out what the proxies pages ask for: profile edits go into the state at once, while node
 * switches are collected per group and sent to the core in one batch after a pause. When the batch
 * runs, refused switches lose their recorded choice, then the core's groups are read back into the
 * state and pins the core did not keep are removed. The batch is a coroutine that can outlive the
 * controller, so a shared token is checked before members are used again.
 */
#include "ui/views/proxies/proxies_controller.h"

#include "common/app_localizations.h"
#include "runtime/launch.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/notices.h"

namespace vesk {

namespace {
// Not owned: whoever installs a controller must keep it alive until another one or null replaces
// it.
ProxiesController *installed = nullptr;
} // namespace

StateProxiesController::StateProxiesController(ProviderContainer *container, SelectNode select, FetchGroups fetchGroups,
                                               Notify notify)
    : container(container), select(std::move(select)), fetchGroups(std::move(fetchGroups)), notify(std::move(notify))
{
}

ProviderContainer &StateProxiesController::state() const
{
    return container ? *container : ProviderContainer::root();
}

void StateProxiesController::updateProfile(const std::function<void(models::Profile &)> &change)
{
    // Without a current profile the edit is dropped silently; there is nowhere to store it.
    const std::optional<QString> id = state().read(currentProfileIdProvider);
    if (!id)
        return;
    state().read(profilesProvider.notifier()).updateProfile(*id, [&](const models::Profile &profile) {
        models::Profile next = profile;
        change(next);
        return next;
    });
}

void StateProxiesController::updateCurrentGroupName(const QString &groupName)
{
    updateProfile([&](models::Profile &p) { p.currentGroupName = groupName; });
}

void StateProxiesController::updateCurrentSelectedMap(const QString &groupName, const QString &proxyName)
{
    updateProfile([&](models::Profile &p) {
        models::TextMap map = p.selectedMap;
        map.insert(groupName, proxyName);
        p.selectedMap = std::move(map);
    });
}

void StateProxiesController::updateCurrentUnfoldSet(const models::TextSet &groups)
{
    updateProfile([&](models::Profile &p) { p.unfoldSet = groups; });
}

void StateProxiesController::changeProxyDebounce(const QString &groupName, const QString &proxyName)
{
    // Keyed by group, so the last pick wins: A to n1 and then A to n2 before the timer fires sends
    // only n2, while a waiting pick for group B stays in the batch.
    pending.insert(groupName, proxyName);
    // The token dies with the controller, so a callback that fires later returns before it touches
    // this.
    std::weak_ptr<int> weak = alive;
    timer.start(changeProxyDelay, [this, weak] {
        if (weak.expired())
            return;
        launch(QStringLiteral("proxies: switch nodes"), flush());
    });
}

QStringList StateProxiesController::switchingGroups() const
{
    QStringList names;
    for (const auto &[group, proxy] : pending)
        names << group;
    return names;
}

Task<void> StateProxiesController::flush()
{
    // Emptied before the first await: picks made while the batch runs form a new batch instead of
    // changing the map being iterated. The picks are also discarded when there is no select
    // function.
    const models::TextMap requests = std::exchange(pending, {});
    if (!select)
        co_return;
    std::weak_ptr<int> weak = alive;
    QStringList refused;
    for (const auto &[group, proxy] : requests) {
        bool ok = false;
        try {
            ok = co_await select(group, proxy);
        } catch (...) {
            // An exception counts as a refusal, so one failing group does not stop the rest of the
            // batch.
            ok = false;
        }
        // The controller may have been destroyed during the await, so this check must come before
        // the loop uses a member again.
        if (weak.expired())
            co_return;
        if (!ok)
            refused << group;
    }
    const auto dropChoice = [this](const QString &group) {
        updateProfile([&](models::Profile &p) {
            models::TextMap map = p.selectedMap;
            map.remove(group);
            p.selectedMap = std::move(map);
        });
    };
    AppLocalizations texts;
    for (const QString &group : refused) {
        dropChoice(group);
        showNotifier(texts.nodeSwitchFailed());
    }
    if (!fetchGroups)
        co_return;
    std::optional<QList<models::Group>> groups = co_await fetchGroups();
    // The token is tested first, as above; groups that could not be read leave the stored ones
    // untouched.
    if (weak.expired() || !groups)
        co_return;
    state().read(groupsProvider.notifier()).setValue(*groups);
    for (const auto &[name, proxy] : requests) {
        const models::Group *group = models::getGroup(*groups, name);
        if (!group || refused.contains(name) || !models::isComputedSelected(group->type))
            continue;
        // A URL-test or fallback group may keep another node than the one pinned: the pin goes, the node in use is
        // named.
        const QString inUse = group->now.value_or(QString());
        // With n1 requested and n2 reported, the pin on n1 is removed and the notice names n2. An
        // empty report proves nothing, so the pin stays.
        if (!inUse.isEmpty() && inUse != proxy) {
            dropChoice(name);
            showNotifier(texts.nodeUnavailableFallback(inUse));
        }
    }
}

Task<bool> StateProxiesController::testCurrentGroupNodes()
{
    // The automatic latency service belongs to the account home; without it nothing is tested here.
    co_return false;
}

void StateProxiesController::showNotifier(const QString &text)
{
    if (notify)
        notify(text);
    else
        notices::showNotifier(text);
}

ProxiesController &proxiesController()
{
    // Built without a select function: choices are still recorded in the root container's profile,
    // but no switch reaches a core and no groups are fetched.
    static StateProxiesController fallback;
    return installed ? *installed : fallback;
}

void setProxiesController(ProxiesController *controller)
{
    installed = controller;
}

} // namespace vesk
