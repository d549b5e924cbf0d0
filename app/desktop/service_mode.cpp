/*
 * Runs the background service's side of the VPN: it talks to the platform over a channel, keeps
 * the notification text current and reacts to network changes. ServiceMode::start() wires the
 * parts together. The process-wide Vpn receives platform calls, asks the notification source for
 * its text and passes network events through a listener to the coordinator, which debounces them
 * and runs the clean-up against the core over a unix socket. Several coroutines can outlive their
 * object, so they hold a weak pointer to its life flag and check it after waiting, before touching
 * members again.
 */
#include "desktop/service_mode.h"

#include "core/mihomo_core.h"
#include "desktop/unix_socket_controller.h"
#include "log/common_print.h"
#include "models/common.h"
#include "runtime/launch.h"
#include "runtime/timeout.h"
#include "state/global_state.h"

namespace vesk {

namespace {

// Text is passed on without JSON quotes, null becomes an empty string, and anything else is
// written out as JSON.
QString argumentsText(const Json &arguments)
{
    if (arguments.is_string()) {
        return json::toQString(arguments);
    }
    return arguments.is_null() ? QString() : QString::fromStdString(arguments.dump());
}

// Returns an empty string for a non-object, a missing key and a value that is not text alike, so
// callers cannot tell these cases apart.
QString textField(const Json &map, const char *key)
{
    if (!map.is_object()) {
        return {};
    }
    const auto found = map.find(key);
    return found != map.end() && found->is_string() ? json::toQString(*found) : QString();
}

// Not owned. The Vpn below keeps a reference to the channel it was built with, so that channel
// must outlive it.
VpnChannel *registeredChannel = nullptr;
std::unique_ptr<Vpn> processVpn;

} // namespace

Vpn::Vpn(VpnChannel &channel, std::function<void(const QString &)> log) : channel(channel), log(std::move(log))
{
    // The parameter has been moved from by now, so the member is the one to test.
    if (!this->log) {
        this->log = [](const QString &line) { commonPrint().log(line); };
    }
    channel.setHandler([this](const QString &method, const Json &arguments) { return handle(method, arguments); });
}

Vpn::~Vpn()
{
    // The handler captures this object and must not stay behind in the longer-lived channel.
    channel.setHandler({});
}

// Null and repeated listeners are ignored, so each is told once per event. The list does not own
// them; a listener has to be removed before it is destroyed.
void Vpn::addListener(VpnListener *listener)
{
    if (listener && !listeners.contains(listener)) {
        listeners.append(listener);
    }
}

void Vpn::removeListener(VpnListener *listener)
{
    listeners.removeAll(listener);
}

Task<bool> Vpn::start(models::AndroidVpnOptions options)
{
    // Built outside the await: g++ 12 rejects initializer lists inside coroutine expressions.
    Json arguments = Json::object();
    // The options travel as JSON text inside a JSON string, not as a nested object.
    arguments["data"] = options.toJson().dump();
    const Json answer = co_await channel.invoke(QStringLiteral("start"), std::move(arguments));
    // Any answer other than the boolean true counts as not started; an exception from the channel
    // reaches the caller.
    co_return answer.is_boolean() && answer.get<bool>();
}

Json Vpn::handle(const QString &method, const Json &arguments)
{
    if (method == u"gc") {
        // The core runs outside this process: there is nothing of ours to collect.
        return nullptr;
    }
    if (method == u"getStartForegroundParams") {
        // The provider's text is returned as one JSON string and is not parsed; without a provider
        // the string is empty.
        return paramsProvider ? Json(paramsProvider().toStdString()) : Json("");
    }
    if (method == u"status") {
        return false;
    }
    if (method == u"log") {
        log(QStringLiteral("[vpn-native] ") + argumentsText(arguments));
        return nullptr;
    }
    if (method == u"networkChanged") {
        const QString dns = textField(arguments, "dns");
        const QString best = textField(arguments, "best");
        // A listener may remove itself while being told.
        const QList<VpnListener *> current = listeners;
        for (VpnListener *listener : current) {
            // The copy may still name a listener that an earlier one has just removed, perhaps
            // along with its object. Asking the live list each time skips it.
            if (listeners.contains(listener)) {
                listener->onNetworkChanged(dns, best);
            }
        }
        return nullptr;
    }
    return nullptr;
}

// Creates the Vpn on first use and returns the same one afterwards. Callers must handle null,
// which they get outside service mode or before a channel is registered.
Vpn *vpn()
{
    if (!globalState().isService || !registeredChannel) {
        return nullptr;
    }
    if (!processVpn) {
        processVpn = std::make_unique<Vpn>(*registeredChannel);
    }
    return processVpn.get();
}

PowerEvents &powerEvents()
{
    static PowerEvents events;
    return events;
}

void setVpnChannel(VpnChannel *channel)
{
    // An already created Vpn keeps its old channel, so registration has to come before the first
    // successful vpn() call.
    registeredChannel = channel;
}

void resetVpnForTesting()
{
    // Destroying the Vpn clears the handler on its channel, so the channel must still exist at
    // this point.
    processVpn.reset();
    registeredChannel = nullptr;
}

NetworkChangeCoordinator::NetworkChangeCoordinator(Handler handler, std::function<void(const QString &)> log,
                                                   std::chrono::milliseconds debounce,
                                                   std::chrono::milliseconds timeout)
    : handler(std::move(handler)), log(std::move(log)), debounce(debounce), timeout(timeout)
{
}

NetworkChangeCoordinator::~NetworkChangeCoordinator()
{
    *alive = false;
    // The timer callback uses this object directly, without a life check, so it must not run any
    // more.
    timer.stop();
}

void NetworkChangeCoordinator::onNetworkEvent(const std::optional<QString> &best)
{
    // An event without a known network still asks for a run, but it does not erase the last known
    // name.
    if (best && !best->isEmpty()) {
        newestBest = best;
    }
    pending = true;
    timer.start(debounce, [this] { launch(QStringLiteral("network change"), fire()); });
}

Task<void> NetworkChangeCoordinator::fire()
{
    // Nothing is lost by returning: pending stays set, and the active run looks at it again when
    // its handler ends.
    if (running) {
        co_return;
    }
    running = true;
    const std::weak_ptr<bool> life = alive;
    try {
        while (pending) {
            // A handover needs two known and different networks. The first event with "a" gives
            // false and a later "b" gives true; a burst going from "a" to "b" and back to "a"
            // gives false, because just the newest name is compared.
            const bool handover = lastBest && newestBest && *lastBest != *newestBest;
            if (newestBest) {
                lastBest = newestBest;
            }
            // Cleared before the handler runs, so an event arriving during the wait sets it again
            // and is not swallowed.
            pending = false;
            std::exception_ptr failure;
            // A failure or timeout is held back and logged, so it ends this one pass and not the
            // loop.
            try {
                co_await withTimeout(handler(handover), timeout, QStringLiteral("netchange"));
            } catch (...) {
                failure = std::current_exception();
            }
            // The log function and the timer belong to the object, so its life is checked before
            // either is used.
            if (life.expired()) {
                co_return;
            }
            if (failure) {
                log(QStringLiteral("[netchange] 处理失败/超时(忽略): ") + describeError(failure));
            }
            // A burst that began meanwhile gets its own run once its timer ends.
            if (timer.isActive()) {
                break;
            }
        }
    } catch (...) {
        if (!life.expired()) {
            // If the flag stayed set after an exception, each later run would return at once.
            running = false;
        }
        throw;
    }
    running = false;
}

// Flushes the DNS cache on each network event, but closes connections only on a handover, because
// they may still work when the network stayed the same. The client is held by reference and must
// outlive the task.
Task<void> handleServiceNetChange(MihomoController &client, bool handover, std::function<Task<bool>()> ipv6Usable,
                                  std::function<void(const QString &)> log)
{
    const auto yesNo = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    // Turns an exception into false, so a failed DNS flush does not keep the connections from
    // being closed.
    const auto attempt = [](Task<bool> task) -> Task<bool> {
        try {
            co_return co_await std::move(task);
        } catch (...) {
            co_return false;
        }
    };
    const bool dns = co_await attempt(client.flushDnsCache());
    if (handover) {
        const bool conn = co_await attempt(client.closeConnections());
        log(QStringLiteral("[netchange] 切网清理: dns=") + yesNo(dns) + QStringLiteral(" conn=") + yesNo(conn));
    } else {
        log(QStringLiteral("[netchange] 网络事件(非切网),只清 DNS 缓存: ") + yesNo(dns));
    }
    try {
        // Without a check, IPv6 counts as usable and nothing is sent. This step can switch IPv6
        // off in the core but does not switch it on again.
        const bool usable = ipv6Usable ? co_await ipv6Usable() : true;
        if (!usable) {
            Json patch = Json::object();
            patch["ipv6"] = false;
            const bool sent = co_await client.patchConfigs(std::move(patch));
            log(QStringLiteral("[ipv6] 切网后底层无可用 IPv6 → 降级 ipv6=false (下发") +
                (sent ? QStringLiteral("成功") : QStringLiteral("失败,下次切网再试")) + QStringLiteral(")"));
        }
    } catch (...) {
        log(QStringLiteral("[ipv6] 切网重判失败(忽略,下次切网再试): ") + describeError(std::current_exception()));
    }
}

ServiceNotificationSource::ServiceNotificationSource(MihomoController &client, Subscribe subscribe)
    : client(client), subscribeFn(std::move(subscribe))
{
}

ServiceNotificationSource::~ServiceNotificationSource()
{
    *alive = false;
    // Cleared along with the timer so that no new subscription is begun, before the current stream
    // is dropped.
    started = false;
    retry.stop();
    subscription.reset();
}

void ServiceNotificationSource::start()
{
    if (started) {
        return;
    }
    started = true;
    subscribe();
}

void ServiceNotificationSource::subscribe()
{
    // Without a subscribe function the sample keeps its default value and the notification still
    // works.
    if (!subscribeFn) {
        return;
    }
    const std::weak_ptr<bool> life = alive;
    subscription = subscribeFn(
        [this, life](const TrafficSample &next) {
            if (!life.expired()) {
                sample = next;
            }
        },
        [this, life] {
            if (life.expired()) {
                return;
            }
            // Otherwise the notification would go on showing the last measured speed while there
            // is no stream.
            sample = TrafficSample{};
            // The stream object ends itself; it is dropped outside its own callback.
            if (subscription) {
                subscription.release()->deleteLater();
            }
            retry.start(kResubscribeDelay, [this] {
                if (started) {
                    subscribe();
                }
            });
        });
}

QString ServiceNotificationSource::buildParams()
{
    // The node is looked up on calls 0, 5, 10 and so on, which spares the core a query for each
    // notification. The lookup is not waited for, so a new name may appear only in a later call.
    if (calls % 5 == 0) {
        launch(QStringLiteral("notification node"), refreshNode());
    }
    ++calls;
    const QString content = QStringLiteral("↓ ") + models::TrafficValue{sample.down}.shortShow() +
                            QStringLiteral("/s   ↑ ") + models::TrafficValue{sample.up}.shortShow() +
                            QStringLiteral("/s");
    QString title = QStringLiteral("Talmir");
    if (node && !node->isEmpty()) {
        title += QStringLiteral(" · ") + *node;
    }
    return QString::fromStdString(Json{{"title", title.toStdString()}, {"content", content.toStdString()}}.dump());
}

// Finds the name of the node in use: it picks an entry group by mode, then follows each group's
// selection down to something that is not a group. When nothing suitable is found, the previous
// name stays.
Task<void> ServiceNotificationSource::refreshNode()
{
    const std::weak_ptr<bool> life = alive;
    try {
        const std::optional<Json> configs = co_await client.getConfigs();
        if (life.expired() || !configs || !configs->is_object()) {
            co_return;
        }
        const QString mode = textField(*configs, "mode").toLower();
        // The entry group is kept between refreshes. It is worked out again when the mode changes,
        // or while a mode other than direct still has none, for instance because the rules held no
        // usable MATCH.
        if (mode != lastMode || (!entryGroup && mode != u"direct")) {
            direct = mode == u"direct";
            if (mode == u"global") {
                entryGroup = QStringLiteral("GLOBAL");
            } else if (direct) {
                entryGroup.reset();
            } else {
                entryGroup.reset();
                const std::optional<QList<Json>> rules = co_await client.getRules();
                if (life.expired()) {
                    co_return;
                }
                // Searched from the end, where the catch-all rule normally stands. Without a rule
                // list the index starts at -1 and the loop is skipped.
                for (qsizetype i = rules ? rules->size() - 1 : -1; i >= 0; --i) {
                    const Json &rule = rules->at(i);
                    if (textField(rule, "type").toUpper() == u"MATCH" && !textField(rule, "proxy").isEmpty()) {
                        entryGroup = textField(rule, "proxy");
                        break;
                    }
                }
            }
            // Stored after the lookup, so an exception from getRules() leaves the old mode in
            // place and the next refresh tries again.
            lastMode = mode;
        }
        if (direct) {
            node.reset();
            co_return;
        }
        const ProxiesSnapshot groups = co_await client.getProxies();
        if (life.expired()) {
            co_return;
        }
        const auto find = [&groups](const QString &name) -> const MihomoGroup * {
            for (const MihomoGroup &group : groups) {
                if (group.name == name) {
                    return &group;
                }
            }
            return nullptr;
        };
        std::optional<QString> current;
        // If the entry group is unknown or has nothing selected, the selection of GLOBAL is the
        // starting point.
        if (const MihomoGroup *entry = entryGroup ? find(*entryGroup) : nullptr; entry && entry->now) {
            current = entry->now;
        } else if (const MihomoGroup *global = find(QStringLiteral("GLOBAL"))) {
            current = global->now;
        }
        // With the entry set to "Auto" and "Auto" set to "node-1", the first hop yields "node-1",
        // which is no group, and the loop ends. The hop limit stops groups that select each other
        // in a circle.
        for (int hop = 0; current && hop < kMaxGroupHops; ++hop) {
            const MihomoGroup *next = find(*current);
            if (!next) {
                break;
            }
            current = next->now;
        }
        // A name that still belongs to a group means the hop limit was reached, so it is not shown
        // as a node.
        if (current && !current->isEmpty() && !find(*current)) {
            node = current;
            co_return;
        }
        // As a last resort, takes the first group whose selection is itself not a group.
        for (const MihomoGroup &group : groups) {
            if (group.now && !group.now->isEmpty() && !find(*group.now)) {
                node = group.now;
                co_return;
            }
        }
    } catch (...) {
        // The node name stays as it was until a later refresh reaches the core.
    }
}

models::AndroidVpnOptions serviceVpnOptions(const models::Config &config, bool ipv6Usable)
{
    // IPv6 needs both the user's setting and a network that can carry it.
    const bool ipv6 = config.patchClashConfig.ipv6 && ipv6Usable;
    return externalCoreVpnOptions(config.vpnProps.accessControl, ipv6, config.patchClashConfig.tun.mtu);
}

ServiceMode::ServiceMode(Hooks hooks) : hooks(std::move(hooks))
{
    if (!this->hooks.log) {
        this->hooks.log = [](const QString &line) { commonPrint().log(line); };
    }
}

ServiceMode::~ServiceMode()
{
    // The provider and the listener lead back into this object, so both are taken off the
    // process-wide Vpn before the members go. If start() never ran, the listener is null and
    // removing it changes nothing.
    if (Vpn *channel = vpn()) {
        channel->setParamsProvider({});
        channel->removeListener(listener.get());
    }
}

QString ServiceMode::socketPath() const
{
    return hooks.homeDir + QLatin1Char('/') + QString::fromLatin1(controlSocketName);
}

Task<void> ServiceMode::start(QStringList arguments)
{
    // Must come before vpn() is called below, which returns null while no channel is registered.
    if (hooks.channel) {
        setVpnChannel(hooks.channel);
    }
    const QString path = socketPath();
    notificationClient = std::make_unique<UnixSocketController>(path);
    ServiceNotificationSource::Subscribe subscribe = hooks.subscribe;
    if (!subscribe) {
        subscribe = [path](std::function<void(const TrafficSample &)> onSample, std::function<void()> onDone) {
            return std::unique_ptr<QObject>(new UnixTrafficStream(path, std::move(onSample), std::move(onDone)));
        };
    }
    source = std::make_unique<ServiceNotificationSource>(*notificationClient, std::move(subscribe));
    source->start();
    Vpn *channel = vpn();
    if (channel) {
        // The source has to exist before this is set, since the platform may ask for the text at
        // any time afterwards.
        channel->setParamsProvider([this] { return source->buildParams(); });
    }

    networkClient = std::make_unique<UnixSocketController>(path);
    network = std::make_unique<NetworkChangeCoordinator>(
        [this](bool handover) { return handleServiceNetChange(*networkClient, handover, hooks.ipv6Usable, hooks.log); },
        hooks.log);
    listener = std::make_unique<VpnListenerWithService>([this](const QString &, const QString &best) {
        // An empty name becomes "unknown", so the coordinator does not take it for a change of
        // network.
        network->onNetworkEvent(best.isEmpty() ? std::nullopt : std::optional<QString>(best));
    });
    if (channel) {
        channel->addListener(listener.get());
    }

    // The tunnel's result is not used: if it does not start, the notification and network handling
    // set up above stay in place.
    if (arguments.contains(QStringLiteral("quick"))) {
        co_await startTunnel();
    } else {
        hooks.log(QStringLiteral("[service] UI 在场,隧道由 startVpn 发起,本入口不自动建"));
    }
}

// Starts from the configuration snapshot, or defaults without one, and prefers a freshly loaded
// configuration. A failed reload is logged and the snapshot is used.
Task<bool> ServiceMode::startTunnel()
{
    models::Config config = hooks.config ? hooks.config() : models::Config{};
    if (hooks.reloadConfig) {
        try {
            config = co_await hooks.reloadConfig();
        } catch (...) {
            hooks.log(QStringLiteral("[service] 重读配置失败,沿用当前快照: ") +
                      describeError(std::current_exception()));
        }
    }
    bool ipv6 = false;
    // The network is not checked when the setting is off. With the setting on but no check
    // supplied, IPv6 is assumed to be usable.
    if (config.patchClashConfig.ipv6) {
        ipv6 = hooks.ipv6Usable ? co_await hooks.ipv6Usable() : true;
        if (!ipv6) {
            hooks.log(QStringLiteral("[ipv6] 底层网络无可用 IPv6,本次隧道不宣告 IPv6(降级为纯 IPv4)"));
        }
    }
    Vpn *channel = vpn();
    if (!channel) {
        co_return false;
    }
    co_return co_await channel->start(serviceVpnOptions(config, ipv6));
}

} // namespace vesk
