#include "core/controller_health_watch.h"

#include "runtime/launch.h"

#include <QString>

#include <utility>

namespace vesk {

ControllerHealthWatch::ControllerHealthWatch(std::function<bool()> stillWatched, std::function<void()> onDead)
    : stillWatched(std::move(stillWatched)), onDead(std::move(onDead))
{
}

ControllerHealthWatch::~ControllerHealthWatch()
{
    *alive = false;
}

void ControllerHealthWatch::start(std::shared_ptr<MihomoController> watched)
{
    timer.stop();
    controller = std::move(watched);
    misses = 0;
    timer.startPeriodic(kInterval, [this] {
        if (probing || !stillWatched()) {
            return;
        }
        launch(QStringLiteral("core health probe"), probe());
    });
}

void ControllerHealthWatch::stop()
{
    timer.stop();
}

Task<void> ControllerHealthWatch::probe()
{
    const std::weak_ptr<bool> watching = alive;
    const auto asked = controller;
    probing = true;
    Task<std::optional<QString>> asking = asked->getVersion();
    const std::optional<QString> version = co_await asking;
    if (watching.expired()) {
        co_return;
    }
    probing = false;
    if (!stillWatched()) {
        co_return;
    }
    if (version) {
        misses = 0;
        co_return;
    }
    if (++misses >= kMissesUntilDead) {
        timer.stop();
        onDead();
    }
}

} // namespace vesk
