/*
 * Starts and stops the connection by switching the core's listener, with a timer running the
 * update jobs in between.
 */
#include "core_connection_lifecycle.h"

#include "runtime/launch.h"

namespace vesk {

CoreConnectionLifecycle::CoreConnectionLifecycle(std::shared_ptr<ControllerCore> core) : core(std::move(core)) {}

Task<void> CoreConnectionLifecycle::handleStart(std::optional<QList<UpdateTask>> updateTasks)
{
    if (updateTasks) {
        // A start without a list keeps the jobs of the previous one.
        tasks = *updateTasks;
    }
    if (!co_await core->startListener()) {
        co_return;
    }
    // Reached only once the listener is up, so a refused start records no time and runs no ticks.
    start = Clock::instance().now();
    ticker.startPeriodic(std::chrono::seconds(1), [this] {
        for (const UpdateTask &task : tasks) {
            launch(QStringLiteral("connection tick"), task());
        }
    });
}

Task<void> CoreConnectionLifecycle::handleStop()
{
    ticker.stop();
    start.reset();
    co_await core->stopListener();
}

} // namespace vesk
