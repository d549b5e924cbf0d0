/*
 * Connects the streams of the running core to the stored samples, the self-heal check and the
 * message bus. subscribeStreams builds a fresh MihomoStreams for the current endpoint; the end of
 * its traffic stream arms a timer that leads back there. The callbacks capture this object, so the
 * subscriptions are cancelled before it goes away.
 */
#include "core/core_event_subscriptions.h"

namespace vesk {

CoreEventSubscriptions::CoreEventSubscriptions(EndpointSource endpoint) : endpoint(std::move(endpoint)) {}

CoreEventSubscriptions::~CoreEventSubscriptions()
{
    cancelAll();
}

void CoreEventSubscriptions::cancelAll()
{
    // Cancelled before the new ones are made, so at most one set of streams delivers at a time.
    traffic.reset();
    memory.reset();
    logs.reset();
}

void CoreEventSubscriptions::subscribeStreams()
{
    const std::optional<CoreStreamEndpoint> current = endpoint ? endpoint() : std::nullopt;
    if (!current)
        return;
    // The old subscriptions are dropped while the MihomoStreams that made them still exists; the
    // next assignment destroys it.
    cancelAll();
    streams = std::make_unique<MihomoStreams>(current->host, current->port, current->secret);
    traffic = streams->traffic([this](const TrafficSample &sample) { trafficSample = sample; },
                               [this] { scheduleResubscribe(); });
    // The memory stream's end is not watched: only the traffic stream decides about resubscribing.
    memory = streams->memory([this](const MemorySample &sample) { memorySample = sample; });
    startLogSub();
}

void CoreEventSubscriptions::startLogSub()
{
    if (logs || !streams)
        return;
    logs = streams->logs([this](const LogSample &sample) {
        if (selfHeal)
            selfHeal(sample.payload);
        if (forwarding && messageBus)
            messageBus(Json{{"type", "log"}, {"data", Json{{"LogLevel", sample.level}, {"Payload", sample.payload}}}});
    });
}

void CoreEventSubscriptions::scheduleResubscribe()
{
    if (!endpoint || !endpoint())
        return;
    resubscribeTimer.start(resubscribeDelay, [this] {
        // Asked again because the service may have gone during the delay.
        if (endpoint && endpoint())
            subscribeStreams();
    });
}

void CoreEventSubscriptions::startLog()
{
    // Set even when there are no streams yet, so the log stream that subscribeStreams opens later
    // forwards at once. stop leaves the flag on, and forwarding therefore carries over to the next
    // core.
    forwarding = true;
    startLogSub();
}

void CoreEventSubscriptions::stop()
{
    cancelAll();
    resubscribeTimer.stop();
    streams.reset();
    trafficSample.reset();
    memorySample.reset();
}

Json CoreEventSubscriptions::trafficJson() const
{
    const TrafficSample sample = trafficSample.value_or(TrafficSample{});
    return Json{{"up", sample.up}, {"down", sample.down}};
}

Json CoreEventSubscriptions::memoryJson() const
{
    const MemorySample sample = memorySample.value_or(MemorySample{});
    return Json{{"inuse", sample.inuse}, {"oslimit", sample.oslimit}};
}

} // namespace vesk
