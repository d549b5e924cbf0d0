/*
 * Turns the proxy groups, the mode and the stored selections into the one line the node selector
 * shows, and drives the sheet behind it. The result is not cached: provider listeners emit
 * changed(), and view() and value() then read the providers again. Timers add what the providers
 * cannot tell, such as a grace period in which missing groups still count as waiting. Latency
 * tests and imports go through the ports, and the latency coroutine checks the shared alive flag
 * before it touches the model after a suspension.
 */
#include "ui/account/home/node_selector_model.h"

#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/latency/auto_latency_service.h"
#include "account/features/profile/providers/profile_import_provider.h"
#include "account/features/proxy_chain/proxy_chain_notifier.h"
#include "common/app_localizations.h"
#include "core/delay_test.h"
#include "runtime/launch.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"

#include <QTimer>

namespace vesk::account {

namespace {

bool isGlobalGroup(const models::Group &group)
{
    return group.name == u"GLOBAL";
}

// Null both for an unknown name and for a group of another type, so callers simply fall through to
// the ordinary group.
const models::Group *selectorUrlTestGroup(const QList<models::Group> &groups, const QString &name)
{
    const models::Group *group = models::getGroup(groups, name);
    return group && group->type == models::GroupType::URLTest ? group : nullptr;
}

// The list must not be empty, which nodeSelectorValue() checks first, and it must outlive the
// returned reference.
const models::Group &selectorCurrentGroup(const QList<models::Group> &groups, models::Mode mode,
                                          const models::TextMap &selected)
{
    if (mode == models::Mode::global) {
        for (const models::Group &group : groups) {
            if (isGlobalGroup(group)) {
                return group;
            }
        }
        // Global mode without a GLOBAL group takes the first group, even a hidden one.
        return groups.first();
    }
    // List order decides between several stored choices. With Main set to Auto and Auto being a
    // URLTest group, the result is Auto; with Main set to a plain node, it is Main.
    for (const models::Group &group : groups) {
        const QString choice = selected.value(group.name);
        if (group.hidden.value_or(false) || isGlobalGroup(group) || choice.isEmpty()) {
            continue;
        }
        // A selector that routes through an automatic group is shown as that group.
        if (const models::Group *automatic = selectorUrlTestGroup(groups, choice)) {
            return *automatic;
        }
        return group;
    }
    // No visible group has a stored choice. The first group is only the fallback for a list in
    // which every group is hidden or GLOBAL.
    const models::Group *first = &groups.first();
    for (const models::Group &group : groups) {
        if (!group.hidden.value_or(false) && !isGlobalGroup(group)) {
            first = &group;
            break;
        }
    }
    // The group's own current entry stands in for the stored choice here and is followed to an
    // automatic group in the same way.
    if (first->now && !first->now->isEmpty()) {
        if (const models::Group *automatic = selectorUrlTestGroup(groups, *first->now)) {
            return *automatic;
        }
    }
    return *first;
}

} // namespace

std::optional<QString> nodeSelectorValue(const QList<models::Group> &groups, models::Mode mode,
                                         const models::TextMap &selected)
{
    if (groups.isEmpty()) {
        return std::nullopt;
    }
    const models::Group &group = selectorCurrentGroup(groups, mode, selected);
    if (group.all.isEmpty()) {
        return std::nullopt;
    }
    // An automatic group is shown under its own name, not under the node it is using.
    if (group.type == models::GroupType::URLTest) {
        return group.name;
    }
    // The name must still be a member of the group. If B is selected but the group now holds A and
    // C, the loop finds nothing and A is returned.
    const QString name = group.getCurrentSelectedName(selected.value(group.name));
    for (const models::Proxy &proxy : group.all) {
        if (!name.isEmpty() && proxy.name == name) {
            return proxy.name;
        }
    }
    return group.all.first().name;
}

NodeSelectorPorts NodeSelectorPorts::standard(ProviderContainer &state)
{
    // The import port keeps this pointer, so the container must outlive the ports.
    ProviderContainer *c = &state;
    NodeSelectorPorts ports;
    ports.attachLatency = [](QObject *owner, ProviderContainer &s) { autoLatencyService().initialize(owner, s); };
    ports.detachLatency = [](QObject *owner) { autoLatencyService().detach(owner); };
    ports.testCurrentGroup = [](bool force) { return autoLatencyService().testCurrentGroupNodes(force); };
    ports.ensureCoreRunning = [] { return ensureVpnRunningForLatencyTest(); };
    ports.importSubscription = [c](QString url) {
        return c->read(profileImportProvider.notifier()).importSubscription(std::move(url), true);
    };
    return ports;
}

NodeSelectorModel::NodeSelectorModel(QObject *parent)
    : NodeSelectorModel(nullptr, NodeSelectorPorts::standard(ProviderContainer::root()), parent)
{
}

NodeSelectorModel::NodeSelectorModel(ProviderContainer *state, NodeSelectorPorts given, QObject *parent)
    : QObject(parent), container(state ? state : &ProviderContainer::root()), ports(std::move(given))
{
    const auto rebuild = [this] { emit changed(); };
    ProviderContainer &c = *container;
    watches.push_back(c.listen(groupsProvider, rebuild));
    watches.push_back(c.listen(selectedMapProvider, rebuild));
    watches.push_back(c.listen(patchClashConfigProvider, rebuild));
    watches.push_back(c.listen(profilesProvider, rebuild));
    watches.push_back(c.listen(subscriptionInfoProvider, rebuild));
    // value() returns translated texts, so a language change has to refresh it like a provider
    // change.
    connect(new AppLocalizations(this), &AppLocalizations::localeChanged, this, &NodeSelectorModel::changed);
    watches.push_back(c.listen(profileImportProvider, [this](const ImportState *previous, const ImportState &next) {
        importFinished(previous ? previous->lastSuccessTime : std::nullopt, next.lastSuccessTime);
        emit changed();
    }));
    // Picking a node in the sheet changes the choices: the sheet has done its job.
    selectionWatch =
        c.listen(selectedMapProvider, [this](const models::TextMap *previous, const models::TextMap &next) {
            // A first notification without a previous map, or one with an equal map, leaves the
            // sheet open.
            if (sheet && previous && *previous != next) {
                emit closeSheet();
            }
        });
    const std::shared_ptr<bool> mounted = alive;
    // The end of the grace period changes what waiting() returns without any provider moving, so
    // it has to emit changed() itself.
    startTimer.start(kStartGrace, [this, mounted] {
        if (*mounted) {
            startGraceOver = true;
            emit changed();
        }
    });
}

NodeSelectorModel::~NodeSelectorModel()
{
    *alive = false;
    if (started && ports.detachLatency) {
        ports.detachLatency(this);
    }
}

void NodeSelectorModel::importFinished(const std::optional<QDateTime> &previous, const std::optional<QDateTime> &next)
{
    // The import state also changes for other reasons; only a new success time counts, and only
    // while the groups have yet to arrive.
    if (!next || next == previous || !container->read(groupsProvider).isEmpty()) {
        return;
    }
    // A second import gets the whole grace period instead of what is left of the first.
    importTimer.stop();
    importGrace = true;
    importTimer.start(kImportGrace, [this] {
        importGrace = false;
        emit changed();
    });
}

bool NodeSelectorModel::waiting() const
{
    ProviderContainer &c = *container;
    const ImportState &imports = c.read(profileImportProvider);
    if (imports.isImporting) {
        return true;
    }
    // Missing subscription information counts as still to come, while information with an empty
    // URL ends the wait at start.
    const std::optional<DomainSubscription> sub = c.read(subscriptionInfoProvider);
    // At start, with nothing imported and no profile, the subscription is still expected.
    if (!imports.lastResult && !startGraceOver && c.read(profilesProvider).isEmpty() &&
        (!sub || !sub->subscribeUrl.isEmpty())) {
        return true;
    }
    return importGrace;
}

QString NodeSelectorModel::view() const
{
    ProviderContainer &c = *container;
    const QList<models::Group> groups = c.read(groupsProvider);
    if (groups.isEmpty()) {
        return waiting() ? QStringLiteral("waiting") : QStringLiteral("empty");
    }
    return nodeSelectorValue(groups, c.read(patchClashConfigProvider).mode, c.read(selectedMapProvider))
               ? QStringLiteral("node")
               : QStringLiteral("empty");
}

QString NodeSelectorModel::value() const
{
    const QString shown = view();
    if (shown == u"waiting") {
        return appLocalizations().vuzuziPleaseWait();
    }
    if (shown == u"empty") {
        return appLocalizations().vuzuziNoAvailableNodes();
    }
    ProviderContainer &c = *container;
    return proxy_chain::shownNodeName(
        nodeSelectorValue(c.read(groupsProvider), c.read(patchClashConfigProvider).mode, c.read(selectedMapProvider))
            .value_or(QString()));
}

bool NodeSelectorModel::importing() const
{
    return container->read(profileImportProvider).isImporting;
}

void NodeSelectorModel::start()
{
    if (started) {
        return;
    }
    started = true;
    const std::shared_ptr<bool> mounted = alive;
    // Attaching waits for the next event loop turn, and Qt drops the call if the model is
    // destroyed before then.
    QTimer::singleShot(0, this, [this, mounted] {
        if (*mounted && ports.attachLatency) {
            ports.attachLatency(this, *container);
        }
    });
}

void NodeSelectorModel::open()
{
    if (!sheet) {
        sheet = true;
        emit sheetChanged();
    }
    // Measures what has not been measured lately; the service waits for the core itself.
    if (ports.testCurrentGroup) {
        launch(QStringLiteral("node sheet latency"), ports.testCurrentGroup(false));
    }
}

void NodeSelectorModel::sheetClosed()
{
    if (sheet) {
        sheet = false;
        emit sheetChanged();
    }
}

void NodeSelectorModel::updateNodes()
{
    const std::optional<DomainSubscription> sub = container->read(subscriptionInfoProvider);
    if (updating() || !sub || sub->subscribeUrl.isEmpty() || !ports.importSubscription) {
        return;
    }
    // Held for kMinProgress however quickly the import ends.
    updateHeld = true;
    updateHold.start(kMinProgress, [this] {
        updateHeld = false;
        emit changed();
    });
    emit changed();
    launch(QStringLiteral("node sheet update"), ports.importSubscription(sub->subscribeUrl));
}

void NodeSelectorModel::testLatency()
{
    if (testing()) {
        return;
    }
    launch(QStringLiteral("node sheet latency"), testLatencyNow());
}

Task<void> NodeSelectorModel::testLatencyNow()
{
    // Copied into the coroutine's frame, because the model and its ports may be destroyed while a
    // call is suspended.
    const std::function<Task<bool>()> ensure = ports.ensureCoreRunning;
    const std::function<Task<bool>(bool)> test = ports.testCurrentGroup;
    if (!ensure || !test) {
        co_return;
    }
    const std::shared_ptr<bool> mounted = alive;
    // A counter rather than a flag: with two overlapping runs it goes to 2, and the first to end
    // leaves 1.
    ++latencyRuns;
    testHeld = true;
    testHold.start(kMinProgress, [this] {
        testHeld = false;
        emit changed();
    });
    emit changed();
    // The run ends whatever the test does: a failure of its own shows on the nodes.
    std::exception_ptr failure;
    try {
        // When the core is not running after this, the test is skipped without an error.
        if (co_await ensure()) {
            co_await test(true);
        }
    } catch (...) {
        // Kept until the counter has gone down, then thrown on to whoever awaits the run.
        failure = std::current_exception();
    }
    if (*mounted) {
        --latencyRuns;
        emit changed();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace vesk::account
