/*
 * Keeps the user's proxy chain as notifier state and carries edits to disk and to the core. An
 * edit waits for the first load, builds a changed copy of the data and hands it to commit, which
 * sets the state, saves, has the controller rebuild the configuration and refresh the groups, and
 * then moves the group selection onto or off the chain proxy. Discarding locked data and signing
 * out bypass commit, so they rebuild nothing. Beside the edits, group updates and changed
 * injection outcomes trigger a check that publishes an issue when the entry or exit cannot be
 * found. Nodes are matched by name throughout.
 */
#include "account/features/proxy_chain/proxy_chain_notifier.h"

#include "account/features/proxy_chain/share_link_parser.h"
#include "common/app_localizations.h"
#include "log/common_print.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/launch.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/global_state.h"

#include <QTimer>

#include <algorithm>
#include <exception>

namespace vesk::account {
namespace {

// A missing or null name gives a null string. A name that is not text is returned as its JSON
// dump, so a stored number 123 compares as "123" instead of throwing.
QString nameOf(const Json &node)
{
    const auto it = node.find("name");
    if (it == node.end() || it->is_null()) {
        return QString();
    }
    return it->is_string() ? json::toQString(*it) : json::dumpString(*it);
}

// The shell's controller, reached through the global state when an edit needs it.
class AppChainController final : public ProxyChainController {
public:
    explicit AppChainController(AppControllerInterface &controller) : controller(controller) {}
    // Lets live() compare addresses and see whether the cached adapter still wraps the current
    // controller.
    const AppControllerInterface &controllerRef() const { return controller; }
    Task<void> setupClashConfig() override { return setupAndTell(&controller); }
    Task<void> updateGroups() override { return controller.updateGroups(); }
    Task<bool> changeProxy(QString group, QString proxy) override
    {
        return controller.changeProxy(std::move(group), std::move(proxy));
    }

private:
    // A coroutine of its own with the controller by value: this adapter is replaced when the controller is.
    static Task<void> setupAndTell(AppControllerInterface *target)
    {
        // C++ does not allow co_await inside a catch handler, so the exception is carried out of
        // it and dealt with below.
        std::exception_ptr failure;
        try {
            Task<void> setting = target->setupClashConfig();
            co_await setting;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The chain's change restarted the core: a restart that failed is told, and the state shown follows.
            Task<void> telling = target->tellSetupFailure(QStringLiteral("proxy-chain"), failure);
            co_await telling;
            // Passed on after it has been told, so that commit still sees the failed setup and
            // skips the group update and the selection.
            std::rethrow_exception(failure);
        }
    }

    AppControllerInterface &controller;
};

} // namespace

namespace proxy_chain {

// Serves two callers: takenNames keeps own nodes off these names, and syncSelection passes over
// them when it looks for a node to fall back to.
const QStringList &reservedNames()
{
    static const QStringList names = {QStringLiteral("DIRECT"),      QStringLiteral("REJECT"),
                                      QStringLiteral("REJECT-DROP"), QStringLiteral("PASS"),
                                      QStringLiteral("PASS-RULE"),   QStringLiteral("COMPATIBLE"),
                                      QStringLiteral("GLOBAL")};
    return names;
}

// Compared case-sensitively with a proxy's type. Group members of these types are themselves
// groups or built-in targets, so they are not offered as nodes.
const QStringList &nonNodeTypes()
{
    static const QStringList types = {
        QStringLiteral("Selector"),    QStringLiteral("URLTest"),    QStringLiteral("Fallback"),
        QStringLiteral("LoadBalance"), QStringLiteral("Relay"),      QStringLiteral("Direct"),
        QStringLiteral("Reject"),      QStringLiteral("RejectDrop"), QStringLiteral("Compatible"),
        QStringLiteral("Pass"),        QStringLiteral("Dns")};
    return types;
}

QString shownNodeName(const QString &name)
{
    return name == chainProxyName ? QStringLiteral("🔗 ") + appLocalizations().proxyChain() : name;
}

} // namespace proxy_chain

std::shared_ptr<const ProxyChainEnvironment> ProxyChainEnvironment::live()
{
    auto environment = std::make_shared<ProxyChainEnvironment>();
    environment->makeStore = [] { return std::make_shared<ProxyChainStore>(); };
    // One adapter serves the whole process and is remade when the controller is another object. A
    // returned pointer is therefore good only until a later call finds a different controller, so
    // callers fetch it anew instead of storing it.
    environment->controller = []() -> ProxyChainController * {
        static std::unique_ptr<AppChainController> adapter;
        AppControllerInterface *controller = globalState().appController();
        if (!controller) {
            return nullptr;
        }
        if (!adapter || &adapter->controllerRef() != controller) {
            adapter = std::make_unique<AppChainController>(*controller);
        }
        return adapter.get();
    };
    return environment;
}

// A node listed by several groups is kept at its first place. Groups holding [Auto (URLTest), HK,
// JP] and [JP, US] give HK, JP, US.
QStringList subscriptionNodeNames(const QList<models::Group> &groups)
{
    QStringList names;
    std::set<QString> seen;
    for (const models::Group &group : groups) {
        for (const models::Proxy &proxy : group.all) {
            if (proxy_chain::nonNodeTypes().contains(proxy.type) || proxy.name == proxy_chain::chainProxyName ||
                proxy.name == proxy_chain::apiFallbackNodeName) {
                continue;
            }
            if (seen.insert(proxy.name).second) {
                names << proxy.name;
            }
        }
    }
    return names;
}

// Keeps the order of the input, on which syncSelection relies when it takes the first target that
// lists the chain proxy. With GLOBAL, Proxy and a hidden group, global mode gives GLOBAL and every
// other mode gives Proxy.
QList<models::Group> chainTargetGroups(const QList<models::Group> &groups, models::Mode mode)
{
    QList<models::Group> targets;
    for (const models::Group &group : groups) {
        const bool isGlobal = group.name == u"GLOBAL";
        if (mode == models::Mode::global ? isGlobal : (!isGlobal && group.hidden != true)) {
            targets << group;
        }
    }
    return targets;
}

// No value means there is nothing to report, which covers a chain that is not active and a core
// that has listed no nodes yet, as well as a chain whose nodes are all present.
std::optional<ProxyChainIssue> detectProxyChainIssue(const ProxyChainData &data, const std::set<QString> &nodeNames,
                                                     ProxyChainBuild lastBuild)
{
    if (!data.active()) {
        return std::nullopt;
    }
    // Checked ahead of the node list because the injector's outcome settles it alone. The exit may
    // well be listed by the core here, so the name lookup below would not notice.
    if (lastBuild == ProxyChainBuild::exitInProvider) {
        return ProxyChainIssue{QString(), QString(), data.exitName};
    }
    if (nodeNames.empty()) {
        // The core has not reported any node yet: nothing can be said to be missing.
        return std::nullopt;
    }
    // Own nodes count as present even when no group of the core lists them.
    std::set<QString> known = nodeNames;
    for (const Json &node : data.nodes) {
        known.insert(nameOf(node));
    }
    ProxyChainIssue issue;
    if (!known.contains(data.entryName)) {
        issue.missingEntry = data.entryName;
    }
    if (!known.contains(data.exitName)) {
        issue.missingExit = data.exitName;
    }
    // Null means "not concerned". An active chain has no empty names, so a field filled above
    // cannot be null.
    if (issue.missingEntry.isNull() && issue.missingExit.isNull()) {
        return std::nullopt;
    }
    return issue;
}

const Provider<QStringList> subscriptionNodeNamesProvider{
    [](Ref &ref) { return subscriptionNodeNames(ref.watch(groupsProvider)); }};

ProxyChainNotifier::ProxyChainNotifier() = default;

// The connection's context object is the process-wide ProxyChainLastBuild, which does not go away
// with this notifier. Left connected, the lambda would run on a destroyed object.
ProxyChainNotifier::~ProxyChainNotifier()
{
    QObject::disconnect(buildListener);
}

// Returns empty data at once; the stored chain arrives later through load. The outcome that
// firstLoad waits on and the store are set up before the load is scheduled, because both are used
// from there on.
ProxyChainData ProxyChainNotifier::build()
{
    loaded = std::make_shared<vesk::detail::SharedOutcome<bool>>();
    environment = ref().read(proxyChainEnvironmentProvider);
    store = environment && environment->makeStore ? environment->makeStore() : std::make_shared<ProxyChainStore>();
    // Started from the event loop: the load publishes issues, which must not happen inside this build.
    QTimer::singleShot(0, [this, alive = std::weak_ptr<int>(lifetime)] {
        // The timer has no context object, so it can fire after the notifier is gone. The weak
        // pointer expires together with the lifetime member and stops the load.
        if (alive.lock()) {
            launch(QStringLiteral("proxy_chain load"), load());
        }
    });
    ref().listen(groupsProvider, [this](const QList<models::Group> *, const QList<models::Group> &groups) {
        reconcile(subscriptionNodeNames(groups));
    });
    // Does nothing on a connection that was never made. If build runs again, it keeps the older
    // listener from firing beside the new one.
    QObject::disconnect(buildListener);
    buildListener = QObject::connect(&ProxyChainLastBuild::instance(), &ProxyChainLastBuild::changed,
                                     &ProxyChainLastBuild::instance(), [this] { recheckNow(); });
    ref().onDispose([this] { QObject::disconnect(buildListener); });
    return ProxyChainData{};
}

// Edits wait here first. Without that, an edit would start from the empty data that build returns,
// save it over the stored nodes, and then be replaced when load sets its result.
Task<void> ProxyChainNotifier::firstLoad()
{
    co_await vesk::detail::SharedOutcome<bool>::wait(loaded);
}

Task<void> ProxyChainNotifier::load()
{
    const auto signal = loaded;
    try {
        ProxyChainData data = co_await store->load();
        // The notifier may have been disposed while the file was being read, and its state must
        // not be set then.
        if (mounted()) {
            setState(std::move(data));
            // Compares the loaded chain with the groups already known instead of waiting for their
            // next update. A miss here counts as one step of the streak.
            reconcile(subscriptionNodeNames(currentGroups()));
        }
    } catch (...) {
        // The state stays empty; the store has logged what it could not read.
    }
    // Reached after a failed load too, since the edits waiting in firstLoad must be woken either
    // way.
    if (!loadDone) {
        loadDone = true;
        signal->setValue(true);
    }
}

QList<models::Group> ProxyChainNotifier::currentGroups()
{
    return ref().read(groupsProvider);
}

// Collects every name a new own node must avoid. Entry and exit are stored as names only, so two
// nodes sharing one could not be told apart.
std::set<QString> ProxyChainNotifier::takenNames()
{
    std::set<QString> taken;
    for (const Json &node : state().nodes) {
        taken.insert(nameOf(node));
    }
    try {
        const QList<models::Group> groups = currentGroups();
        for (const QString &name : subscriptionNodeNames(groups)) {
            taken.insert(name);
        }
        // Groups can be members of other groups, so their names live in the same space as node
        // names.
        for (const models::Group &group : groups) {
            taken.insert(group.name);
        }
    } catch (const std::exception &) {
        // Without groups the own nodes, reserved names and the chain proxy still count.
    }
    for (const QString &name : proxy_chain::reservedNames()) {
        taken.insert(name);
    }
    taken.insert(proxy_chain::chainProxyName);
    return taken;
}

// Returns the base when it is free, otherwise counts up from 2: with "HK" and "HK 2" taken, "HK"
// becomes "HK 3". The loop ends because the set of taken names is finite.
QString ProxyChainNotifier::uniqueName(const QString &base, const std::set<QString> &taken)
{
    if (!taken.contains(base)) {
        return base;
    }
    for (int n = 2;; ++n) {
        QString candidate = base + u' ' + QString::number(n);
        if (!taken.contains(candidate)) {
            return candidate;
        }
    }
}

// No value clears the entry. Choosing the node that is already the exit is dropped silently, with
// no save and no rebuild, because a chain needs two different nodes.
Task<void> ProxyChainNotifier::setEntry(std::optional<QString> name)
{
    co_await firstLoad();
    if (name && !state().exitName.isNull() && *name == state().exitName) {
        co_return;
    }
    // The last argument is needed because an absent name tells copyWith to keep the old entry, not
    // to clear it.
    co_await commit(state().copyWith(std::nullopt, name, std::nullopt, !name.has_value()));
}

// Mirrors setEntry: no value clears the exit, and the current entry is refused.
Task<void> ProxyChainNotifier::setExit(std::optional<QString> name)
{
    co_await firstLoad();
    if (name && !state().entryName.isNull() && *name == state().entryName) {
        co_return;
    }
    co_await commit(state().copyWith(std::nullopt, std::nullopt, name, false, !name.has_value()));
}

// A nameless node gets the default name and a taken name gets a number. The new node is placed
// ahead of the older ones.
Task<void> ProxyChainNotifier::addManual(Json record)
{
    co_await firstLoad();
    const QString given = nameOf(record);
    const QString name = uniqueName(given.isEmpty() ? proxy_chain::defaultNodeName : given, takenNames());
    if (name != given) {
        record["name"] = name.toStdString();
    }
    Json nodes = Json::array();
    nodes.push_back(std::move(record));
    for (const Json &node : state().nodes) {
        nodes.push_back(node);
    }
    co_await commit(state().copyWith(std::move(nodes)));
}

Task<int> ProxyChainNotifier::addFromLinks(QString text)
{
    if (text.size() > maxPastedLinksLength) {
        co_return 0;
    }
    // Parsed before waiting for the load, so text without a usable link returns without touching
    // the state.
    std::vector<Json> records = ShareLinkParser::parseMany(text);
    if (records.empty()) {
        co_return 0;
    }
    co_await firstLoad();
    std::set<QString> taken = takenNames();
    Json nodes = Json::array();
    for (Json &record : records) {
        const QString given = nameOf(record);
        const QString name = uniqueName(given.isEmpty() ? proxy_chain::defaultNodeName : given, taken);
        record["name"] = name.toStdString();
        // Names given within this paste count as taken too: two links both called HK become "HK"
        // and "HK 2".
        taken.insert(name);
        nodes.push_back(std::move(record));
    }
    // Counted before the older nodes are appended, so it covers the pasted ones alone.
    const int added = int(nodes.size());
    for (const Json &node : state().nodes) {
        nodes.push_back(node);
    }
    // All links go in with one commit, so a paste of many nodes costs a single save and rebuild.
    co_await commit(state().copyWith(std::move(nodes)));
    co_return added;
}

// Drops every own node of that name and, in the same commit, clears the entry or exit that pointed
// to it, so the chain is not left naming a node just removed.
Task<void> ProxyChainNotifier::removeNode(QString name)
{
    co_await firstLoad();
    const ProxyChainData current = state();
    Json nodes = Json::array();
    for (const Json &node : current.nodes) {
        if (nameOf(node) != name) {
            nodes.push_back(node);
        }
    }
    co_await commit(current.copyWith(std::move(nodes), std::nullopt, std::nullopt, current.entryName == name,
                                     current.exitName == name));
}

// Own nodes held in memory are dropped as well. Once the store is unlocked, later edits are
// written again.
void ProxyChainNotifier::discardLockedData()
{
    store->discardCorrupted();
    setState(ProxyChainData{});
}

Task<void> ProxyChainNotifier::clearSelectionOnLogout()
{
    co_await firstLoad();
    const ProxyChainData current = state();
    // With nothing selected the file is left alone.
    if (current.entryName.isNull() && current.exitName.isNull()) {
        co_return;
    }
    const ProxyChainData next = current.copyWith(std::nullopt, std::nullopt, std::nullopt, true, true);
    setState(next);
    // The remembered group belongs to the selection just cleared. Kept, it could make a later
    // switch-off change that group's node.
    lastChainGroup = QString();
    try {
        co_await store->save(next);
    } catch (...) {
        // Logged by the store; the selection is cleared in memory either way.
    }
}

// False until build has made a store.
bool ProxyChainNotifier::isDataLocked() const
{
    return store && store->locked();
}

Task<void> ProxyChainNotifier::commit(ProxyChainData next)
{
    // Read before the state is replaced, since syncSelection must know whether this edit turned
    // the chain off.
    const bool wasActive = state().active();
    setState(next);
    recheckNow();
    try {
        co_await store->save(next);
    } catch (...) {
        // Logged by the store; the edit lives in memory and still goes to the core.
    }

    ProxyChainController *controller = environment && environment->controller ? environment->controller() : nullptr;
    std::exception_ptr failure;
    try {
        if (!controller) {
            // Thrown so that a missing controller ends in the same log and early return as a
            // failed rebuild.
            throw std::runtime_error("AppController 不可用");
        }
        co_await controller->setupClashConfig();
        // Must follow the setup and precede syncSelection, which searches the groups for the chain
        // proxy the rebuild added or removed.
        co_await controller->updateGroups();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        commonPrint().log(QStringLiteral("[proxy_chain] 配置重建失败: ") + describeError(failure));
        // Without a rebuilt configuration the groups do not reflect the edit, so the selection is
        // left alone. The edit itself stays in the state.
        co_return;
    }
    try {
        co_await syncSelection(wasActive, next);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        commonPrint().log(QStringLiteral("[proxy_chain] 链选中同步失败(下次连接重放兜底): ") + describeError(failure));
    }
}

// An active chain is selected in the first target group that lists it. When an edit turns the
// chain off, the group that was using it is moved to an ordinary member.
Task<void> ProxyChainNotifier::syncSelection(bool wasActive, const ProxyChainData &next)
{
    ProxyChainController *controller = environment->controller();
    if (!controller) {
        throw std::runtime_error("AppController 不可用");
    }
    const QList<models::Group> groups = currentGroups();
    const models::Mode mode = ref().read(patchClashConfigProvider).mode;
    const QString chain = proxy_chain::chainProxyName;
    const auto holdsChain = [&chain](const models::Group &group) {
        return std::any_of(group.all.begin(), group.all.end(),
                           [&chain](const models::Proxy &proxy) { return proxy.name == chain; });
    };
    if (next.active()) {
        QString target;
        for (const models::Group &group : chainTargetGroups(groups, mode)) {
            if (holdsChain(group)) {
                target = group.name;
                break;
            }
        }
        // Stored even when no group was found, so that an older group's name does not linger.
        lastChainGroup = target;
        if (!target.isNull()) {
            co_await controller->changeProxy(target, chain);
        }
        co_return;
    }
    // Taken and reset together, before the early return, so a name is used for one switch-off at
    // most.
    const QString previousGroup = std::exchange(lastChainGroup, QString());
    if (!wasActive) {
        co_return;
    }
    for (const models::Group &group : groups) {
        // The rebuild may have removed the chain proxy from the group already. Either the group
        // still shows it as current, or it is the remembered group and no longer lists it.
        const bool showsChain = group.now == chain;
        const bool lostChain = !holdsChain(group) && !previousGroup.isNull() && group.name == previousGroup;
        if (!showsChain && !lostChain) {
            continue;
        }
        // Takes the first member that is neither the chain, reserved nor nameless: [chain, DIRECT,
        // HK] gives HK.
        for (const models::Proxy &proxy : group.all) {
            if (proxy.name != chain && !proxy_chain::reservedNames().contains(proxy.name) && !proxy.name.isEmpty()) {
                co_await controller->changeProxy(group.name, proxy.name);
                break;
            }
        }
        // Ends at the first affected group, even when it has no member to fall back to.
        break;
    }
}

// Runs on group updates and after the load. Two misses bring the streak to 1 and 2 and publish
// nothing, the third publishes, and a check without an issue in between starts again from 0 and
// clears the banner.
void ProxyChainNotifier::reconcile(const QStringList &names)
{
    try {
        const std::set<QString> nameSet(names.begin(), names.end());
        const auto issue = detectProxyChainIssue(state(), nameSet, ProxyChainLastBuild::instance().value());
        if (!issue) {
            streak = 0;
            publishIssue(std::nullopt);
            return;
        }
        // A node missing from one or two updates may only be on its way (a profile switch); three in a row is real.
        ++streak;
        if (streak >= 3) {
            publishIssue(issue);
        }
    } catch (const std::exception &) {
        // A failed check keeps the last published issue.
    }
}

// Used after an edit or a changed injection outcome, where there is no profile switch to sit out,
// so the result is published without waiting for the streak.
void ProxyChainNotifier::recheckNow()
{
    try {
        const QStringList names = subscriptionNodeNames(currentGroups());
        const auto issue = detectProxyChainIssue(state(), std::set<QString>(names.begin(), names.end()),
                                                 ProxyChainLastBuild::instance().value());
        // Setting 3 puts the streak at reconcile's threshold, so the next group update can publish
        // a different issue at once.
        streak = issue ? 3 : 0;
        publishIssue(issue);
    } catch (const std::exception &) {
        // A failed check keeps the last published issue.
    }
}

void ProxyChainNotifier::publishIssue(const std::optional<ProxyChainIssue> &issue)
{
    try {
        auto &holder = ref().read(proxyChainIssueProvider.notifier());
        // Checks run far more often than their result changes; an equal issue is not set again.
        if (holder.state() != issue) {
            holder.setState(issue);
        }
    } catch (const std::exception &) {
        // The banner keeps what it shows; the next check tries again.
    }
}

const StateProvider<std::shared_ptr<const ProxyChainEnvironment>> proxyChainEnvironmentProvider{
    [](Ref &) { return ProxyChainEnvironment::live(); }};

const NotifierProvider<ProxyChainNotifier> proxyChainProvider;

const StateProvider<std::optional<ProxyChainIssue>> proxyChainIssueProvider{std::optional<ProxyChainIssue>()};

} // namespace vesk::account
