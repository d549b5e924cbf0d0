#pragma once

#include "core/mihomo_controller.h"
#include "core/mihomo_streams.h"
#include "models/config.h"
#include "models/core.h"
#include "runtime/clock.h"
#include "runtime/json.h"
#include "runtime/task.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// The native half of the "vpn" channel, which a host outside this client provides in service mode.
class VpnChannel {
public:
    // Answers one incoming call; null for "no result".
    using Handler = std::function<Json(const QString &method, const Json &arguments)>;
    virtual ~VpnChannel() = default;
    virtual void setHandler(Handler handler) = 0;
    virtual Task<Json> invoke(QString method, Json arguments) = 0;
};

class VpnListener {
public:
    virtual ~VpnListener() = default;
    virtual void onNetworkChanged(const QString &dns, const QString &best) = 0;
};

// The tunnel's channel in service mode. It exists only there: outside service mode `vpn()` answers none and
// no handler is installed on the channel.
class Vpn {
public:
    static constexpr auto channelName = "vpn";

    explicit Vpn(VpnChannel &channel, std::function<void(const QString &)> log = {});
    ~Vpn();
    Vpn(const Vpn &) = delete;
    Vpn &operator=(const Vpn &) = delete;

    void addListener(VpnListener *listener);
    void removeListener(VpnListener *listener);
    // The foreground notification's parameters as JSON text.
    void setParamsProvider(std::function<QString()> provider) { paramsProvider = std::move(provider); }

    // Asks the native side to start the tunnel with these options.
    Task<bool> start(models::AndroidVpnOptions options);

    Json handle(const QString &method, const Json &arguments);

private:
    VpnChannel &channel;
    std::function<void(const QString &)> log;
    QList<VpnListener *> listeners;
    std::function<QString()> paramsProvider;
};

// The process-wide tunnel channel: created on first use, and only when the service flag is set.
Vpn *vpn();
// The host registers its channel before the service entry runs; tests reset it.
void setVpnChannel(VpnChannel *channel);
void resetVpnForTesting();

// The machine's power events, as far as the client reacts to them: what a wake from sleep should do. Nothing on
// this desktop delivers a wake yet; a source of them only has to call `wake`.
class PowerEvents {
public:
    void setOnWake(std::function<void()> callback) { onWake = std::move(callback); }
    void wake() const
    {
        if (onWake) {
            onWake();
        }
    }

private:
    std::function<void()> onWake;
};

// The process-wide power events.
PowerEvents &powerEvents();

// A listener around one network-changed handler.
class VpnListenerWithService final : public VpnListener {
public:
    explicit VpnListenerWithService(std::function<void(const QString &dns, const QString &best)> handler)
        : handler(std::move(handler))
    {
    }
    void onNetworkChanged(const QString &dns, const QString &best) override { handler(dns, best); }

private:
    std::function<void(const QString &, const QString &)> handler;
};

// Merges the tunnel's network events: one handler run 1 s after the last event of a burst, never two at once,
// and exactly one more run for events that arrive while one is going on. A run is a handover when the best
// interface is known before and after and differs.
class NetworkChangeCoordinator {
public:
    using Handler = std::function<Task<void>(bool handover)>;

    NetworkChangeCoordinator(Handler handler, std::function<void(const QString &)> log,
                             std::chrono::milliseconds debounce = std::chrono::seconds(1),
                             std::chrono::milliseconds timeout = std::chrono::seconds(15));
    ~NetworkChangeCoordinator();

    void onNetworkEvent(const std::optional<QString> &best);
    bool isRunning() const { return running; }

private:
    Task<void> fire();

    Handler handler;
    std::function<void(const QString &)> log;
    std::chrono::milliseconds debounce;
    std::chrono::milliseconds timeout;
    std::optional<QString> lastBest;
    std::optional<QString> newestBest;
    bool pending = false;
    bool running = false;
    Timer timer;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// After a network change in service mode: flush the core's DNS cache, close its connections on a handover,
// and switch the core's IPv6 off when the network has none.
Task<void> handleServiceNetChange(MihomoController &client, bool handover, std::function<Task<bool>()> ipv6Usable,
                                  std::function<void(const QString &)> log);

// The texts of the tunnel's foreground notification: the current rates and the node in use.
class ServiceNotificationSource {
public:
    using Subscribe = std::function<std::unique_ptr<QObject>(std::function<void(const TrafficSample &)> onSample,
                                                             std::function<void()> onDone)>;
    static constexpr std::chrono::seconds kResubscribeDelay{3};
    static constexpr int kMaxGroupHops = 16;

    ServiceNotificationSource(MihomoController &client, Subscribe subscribe);
    ~ServiceNotificationSource();

    // Subscribes to the traffic stream (once).
    void start();
    // {"title": …, "content": …}; refreshes the node on the first call and every fifth after it.
    QString buildParams();
    Task<void> refreshNode();

    std::optional<QString> nodeName() const { return node; }
    TrafficSample lastSample() const { return sample; }
    bool isSubscribed() const { return subscription != nullptr; }

private:
    void subscribe();

    MihomoController &client;
    Subscribe subscribeFn;
    std::unique_ptr<QObject> subscription;
    Timer retry;
    TrafficSample sample;
    std::optional<QString> node;
    std::optional<QString> entryGroup;
    std::optional<QString> lastMode;
    bool direct = false;
    int calls = 0;
    bool started = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// The tunnel options of a service-mode start from the settings and whether IPv6 is usable.
models::AndroidVpnOptions serviceVpnOptions(const models::Config &config, bool ipv6Usable);

// The window-less way to run the client, started by a native host (never by the desktop client): it serves the
// notification texts, reacts to network changes and, with "quick", starts the tunnel itself.
class ServiceMode {
public:
    static constexpr auto controlSocketName = "mihomo-ctl.sock";

    struct Hooks {
        VpnChannel *channel = nullptr;
        // The folder holding the core's control socket (the client's home folder).
        QString homeDir;
        // The current configuration, and a fresh read of it (which may fail).
        std::function<models::Config()> config;
        std::function<Task<models::Config>()> reloadConfig;
        std::function<Task<bool>()> ipv6Usable;
        // The traffic stream over the control socket; the Unix-socket stream by default.
        ServiceNotificationSource::Subscribe subscribe;
        std::function<void(const QString &)> log;
    };

    explicit ServiceMode(Hooks hooks);
    ~ServiceMode();

    // Everything after the state is initialised: the notification source, the network coordinator and, when
    // asked, the tunnel.
    Task<void> start(QStringList arguments);
    // Rereads the configuration (keeping the current one on failure) and asks the native side for the tunnel.
    Task<bool> startTunnel();

    QString socketPath() const;
    ServiceNotificationSource *notifications() const { return source.get(); }
    NetworkChangeCoordinator *coordinator() const { return network.get(); }

private:
    Hooks hooks;
    std::unique_ptr<MihomoController> notificationClient;
    std::unique_ptr<MihomoController> networkClient;
    std::unique_ptr<ServiceNotificationSource> source;
    std::unique_ptr<NetworkChangeCoordinator> network;
    std::unique_ptr<VpnListenerWithService> listener;
};

} // namespace vesk
