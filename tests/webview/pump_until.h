#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <functional>

namespace vesk::account {

// Turns the event loop until `done` holds or `limitMs` of real time have passed: the web engine works in real time
// in processes of its own. Views let go of are deleted on the way, as the event loop would.
inline bool pumpUntil(const std::function<bool()> &done, int limitMs = 60000)
{
    QElapsedTimer real;
    real.start();
    while (!done() && real.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

} // namespace vesk::account
