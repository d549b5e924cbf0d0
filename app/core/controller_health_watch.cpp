/*
 * Judges whether a running core is still alive. Each timer tick may launch one coroutine probe
 * that asks the controller for its version and weighs the result against the miss count, the busy
 * grace and the growth in processor time. An answer clears the misses and the busy state; both
 * death verdicts stop the timer before calling onDead.
 */
#include "core/controller_health_watch.h"

#include "log/common_print.h"
#include "runtime/launch.h"

#include <utility>

namespace vesk {

ControllerHealthWatch::ControllerHealthWatch(std::function<bool()> stillWatched,
                                             std::function<void(const QString &)> onDead, ProgressReader progress)
    : stillWatched(std::move(stillWatched)), onDead(std::move(onDead)), progress(std::move(progress))
{
}

ControllerHealthWatch::~ControllerHealthWatch()
{
    *alive = false;
}

QString ControllerHealthWatch::busyTooLongText()
{
    return QStringLiteral("%1s 内控制面始终无响应(进程仍在运算)").arg(kBusyGrace.count() / 1000);
}

std::optional<qint64> ControllerHealthWatch::readProgress() const
{
    return progress ? progress() : std::nullopt;
}

void ControllerHealthWatch::start(std::shared_ptr<MihomoController> watched)
{
    timer.stop();
    controller = std::move(watched);
    misses = 0;
    unansweredSinceMs.reset();
    busyLogged = false;
    lastProgress = readProgress();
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
    // The coroutine may resume after the watch is destroyed, so this local is checked before any
    // member is touched again.
    const std::weak_ptr<bool> watching = alive;
    const auto asked = controller;
    probing = true;
    // Read before asking, so the grace includes the first probe's own waiting time.
    const qint64 askedAtMs = Clock::instance().monotonicMs();
    Task<std::optional<QString>> asking = asked->getVersion();
    const std::optional<QString> version = co_await asking;
    if (watching.expired()) {
        co_return;
    }
    probing = false;
    if (!stillWatched()) {
        co_return;
    }
    const std::optional<qint64> used = readProgress();
    // Only a controller that took the connection and has not answered yet can be a busy one; a refused
    // connection means nothing listens any more, whatever the process does.
    const std::optional<QString> probeError = asked->lastProbeError();
    const bool unanswered = probeError && (*probeError == QStringLiteral("receive_timeout") ||
                                           *probeError == QStringLiteral("connect_timeout"));
    // A reading that rose from 500 to 800 ms counts as work; if either reading is absent, the
    // probe is an ordinary miss.
    const bool worked = unanswered && used && lastProgress && *used > *lastProgress;
    lastProgress = used;
    if (version) {
        misses = 0;
        unansweredSinceMs.reset();
        busyLogged = false;
        co_return;
    }
    if (!unansweredSinceMs) {
        unansweredSinceMs = askedAtMs;
    }
    if (worked) {
        // A busy probe neither raises nor clears the misses. With the first unanswered probe asked
        // at 10,000 ms, the core is spared until 69,999 ms and given up from 70,000 ms.
        if (Clock::instance().monotonicMs() - *unansweredSinceMs < kBusyGrace.count()) {
            if (!busyLogged) {
                busyLogged = true;
                commonPrint().log(QStringLiteral("[core] 内核探活未答但进程仍在运算(多为加载大配置),不计失败"));
            }
            co_return;
        }
        timer.stop();
        onDead(busyTooLongText());
        co_return;
    }
    if (++misses >= kMissesUntilDead) {
        timer.stop();
        onDead(missedText());
    }
}

} // namespace vesk
