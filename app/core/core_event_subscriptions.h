#pragma once

#include "core/mihomo_streams.h"
#include "runtime/clock.h"
#include "runtime/json.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// Where the current core's controller is: host, port and secret of the running core service.
struct CoreStreamEndpoint {
    QString host;
    int port = 0;
    std::optional<QString> secret;
};

// The core handler's subscriptions to the running core's traffic, memory and log streams: it keeps the last
// traffic and memory samples, hands every log line to the TUN self-heal check and, once forwarding is on,
// puts it on the core-message bus. When the traffic stream gives up, all three are subscribed again 3 s later,
// for as long as a core service exists.
class CoreEventSubscriptions {
public:
    static constexpr std::chrono::milliseconds resubscribeDelay{3000};

    // The current core service's endpoint; none while there is no service.
    using EndpointSource = std::function<std::optional<CoreStreamEndpoint>()>;
    // Receives every log line's payload, whether forwarding is on or not.
    using SelfHealCheck = std::function<void(const QString &payload)>;
    // The core-message bus: {"type": "log", "data": {"LogLevel": level, "Payload": payload}}.
    using MessageBus = std::function<void(const Json &message)>;

    explicit CoreEventSubscriptions(EndpointSource endpoint);
    ~CoreEventSubscriptions();

    void setSelfHealCheck(SelfHealCheck check) { selfHeal = std::move(check); }
    // An empty bus stands for a closed one: lines are then dropped.
    void setMessageBus(MessageBus bus) { messageBus = std::move(bus); }

    // (Re)subscribes all three streams for the current core; nothing without a service.
    void subscribeStreams();
    // Subscribes the log stream unless it is subscribed or there are no streams.
    void startLogSub();
    // Arms (or re-arms) the one-shot resubscribe timer; nothing without a service.
    void scheduleResubscribe();
    // Switches log forwarding on (never off again) and subscribes the log stream.
    void startLog();
    // The core stopped: subscriptions, the timer, the streams and the last samples go.
    void stop();

    bool logForwarding() const { return forwarding; }
    bool hasStreams() const { return streams != nullptr; }
    bool isResubscribePending() const { return resubscribeTimer.isActive(); }
    std::optional<TrafficSample> lastTraffic() const { return trafficSample; }
    std::optional<MemorySample> lastMemory() const { return memorySample; }
    // As the facade reads them: {"up": u, "down": d} and {"inuse": n, "oslimit": m}, zeros for a missing sample.
    Json trafficJson() const;
    Json memoryJson() const;

    // For tests: the live subscriptions.
    const CoreStreamSubscription *trafficSubscription() const { return traffic.get(); }
    const CoreStreamSubscription *memorySubscription() const { return memory.get(); }
    const CoreStreamSubscription *logSubscription() const { return logs.get(); }

private:
    void cancelAll();

    EndpointSource endpoint;
    SelfHealCheck selfHeal;
    MessageBus messageBus;
    std::unique_ptr<MihomoStreams> streams;
    std::unique_ptr<CoreStreamSubscription> traffic;
    std::unique_ptr<CoreStreamSubscription> memory;
    std::unique_ptr<CoreStreamSubscription> logs;
    std::optional<TrafficSample> trafficSample;
    std::optional<MemorySample> memorySample;
    Timer resubscribeTimer;
    bool forwarding = false;
};

} // namespace vesk
