#pragma once

#include "controller_core.h"
#include "runtime/clock.h"
#include "state.h"

#include <QDateTime>
#include <QList>

#include <memory>
#include <optional>

namespace vesk {

// The connection lifecycle until the core integration's lifecycle service is wired in: connecting switches the
// running core's connected state on, records the start and runs the tick jobs once a second; disconnecting stops
// them and switches the connected state off.
class CoreConnectionLifecycle final : public VpnLifecycleInterface {
public:
    explicit CoreConnectionLifecycle(std::shared_ptr<ControllerCore> core);

    void setStartTime(std::optional<QDateTime> time) override { start = std::move(time); }
    bool isStart() const override { return start.has_value(); }
    std::optional<QDateTime> startTime() const { return start; }
    Task<void> handleStart(std::optional<QList<UpdateTask>> updateTasks) override;
    Task<void> handleStop() override;

private:
    std::shared_ptr<ControllerCore> core;
    std::optional<QDateTime> start;
    QList<UpdateTask> tasks;
    Timer ticker;
};

} // namespace vesk
