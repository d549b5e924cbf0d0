#pragma once

#include "core/mihomo_controller.h"
#include "runtime/clock.h"
#include "runtime/task.h"

#include <chrono>
#include <functional>
#include <memory>

namespace vesk {

// Probes a running core's controller every few seconds; after three probes in a row without an answer the core
// counts as dead, whether its process exited or only stopped answering. Never two probes at a time.
class ControllerHealthWatch {
public:
    static constexpr std::chrono::milliseconds kInterval{3'000};
    static constexpr int kMissesUntilDead = 3;

    // `stillWatched` is asked after every probe: a core that left the running state meanwhile is no longer
    // judged. `onDead` runs once, after the watch has stopped itself.
    ControllerHealthWatch(std::function<bool()> stillWatched, std::function<void()> onDead);
    ~ControllerHealthWatch();
    ControllerHealthWatch(const ControllerHealthWatch &) = delete;
    ControllerHealthWatch &operator=(const ControllerHealthWatch &) = delete;

    void start(std::shared_ptr<MihomoController> controller);
    void stop();

private:
    Task<void> probe();

    std::function<bool()> stillWatched;
    std::function<void()> onDead;
    std::shared_ptr<MihomoController> controller;
    Timer timer;
    int misses = 0;
    bool probing = false;
    // Outlives nothing: a probe that ends after the watch is gone sees it expired and leaves.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk
