/*
 * Holds a coroutine frame's timers, its connection context and a stack of exit steps, one of them
 * for each adopted object.
 */
#include "runtime/frame_scope.h"

#include "runtime/launch.h"

#include <QNetworkReply>

#include <utility>

namespace vesk {

FrameScope::FrameScope() : receiver(std::make_unique<QObject>()) {}

FrameScope::~FrameScope()
{
    timers.clear();
    receiver.reset();
    // An exit step must not throw out of a destructor that may run during unwinding.
    while (!exits.empty()) {
        // Taken off the stack before it runs, so a step may register another one, which the loop
        // then runs next.
        const std::function<void()> step = std::move(exits.back());
        exits.pop_back();
        runGuarded(QStringLiteral("frame scope"), step);
    }
}

void abortUnlessEnded(QNetworkReply *reply)
{
    if (reply && !reply->isFinished() && reply->error() == QNetworkReply::NoError) {
        reply->abort();
    }
}

QNetworkReply *FrameScope::adoptReply(QNetworkReply *reply)
{
    return adopt(reply);
}

Timer &FrameScope::timer()
{
    // A list never moves its elements, so references handed out earlier stay valid.
    return timers.emplace_back();
}

void FrameScope::atExit(std::function<void()> fn)
{
    exits.push_back(std::move(fn));
}

} // namespace vesk
