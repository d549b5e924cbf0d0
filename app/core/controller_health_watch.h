#pragma once

#include "core/mihomo_controller.h"
#include "runtime/clock.h"
#include "runtime/task.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// Probes a running core's controller every few seconds; after three probes in a row without an answer the core
// counts as dead, whether its process exited or only stopped answering. Never two probes at a time.
//
// A core that is applying a large profile can leave its controller unanswered for many seconds while it works.
// When the watch can read how much processor time the core's process has used, a probe that goes unanswered while
// that time grew is no miss: the core is busy, not hung. Only a core that has answered nothing for kBusyGrace,
// busy or not, counts as dead then.
class ControllerHealthWatch {
public:
    static constexpr std::chrono::milliseconds kInterval{3'000};
    static constexpr int kMissesUntilDead = 3;
    static constexpr std::chrono::milliseconds kBusyGrace{60'000};

    // Processor time the core's process has used so far, in milliseconds; none when it cannot be told.
    using ProgressReader = std::function<std::optional<qint64>()>;

    // `stillWatched` is asked after every probe: a core that left the running state meanwhile is no longer
    // judged. `onDead` runs once, after the watch has stopped itself, with why the core counts as dead.
    ControllerHealthWatch(std::function<bool()> stillWatched, std::function<void(const QString &why)> onDead,
                          ProgressReader progress = {});
    ~ControllerHealthWatch();
    ControllerHealthWatch(const ControllerHealthWatch &) = delete;
    ControllerHealthWatch &operator=(const ControllerHealthWatch &) = delete;

    void start(std::shared_ptr<MihomoController> controller);
    void stop();

    // The text `onDead` receives after three misses in a row.
    static QString missedText() { return QStringLiteral("连续 3 次探活失败"); }
    // The text `onDead` receives for a core that worked without answering for the whole grace.
    static QString busyTooLongText();

private:
    Task<void> probe();
    std::optional<qint64> readProgress() const;

    std::function<bool()> stillWatched;
    std::function<void(const QString &)> onDead;
    ProgressReader progress;
    std::shared_ptr<MihomoController> controller;
    Timer timer;
    int misses = 0;
    bool probing = false;
    std::optional<qint64> lastProgress;
    // Monotonic milliseconds at the start of the first unanswered probe since the last answer.
    std::optional<qint64> unansweredSinceMs;
    bool busyLogged = false;
    // Outlives nothing: a probe that ends after the watch is gone sees it expired and leaves.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk
