#include "support/child_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace vesk::test {

bool waitForChild(QProcess &child, const std::function<bool()> &ready, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    while (!ready() && child.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            return false;
        }
        // A short wait on the child, then the events of this process (a server the child talks to, for one).
        if (!child.waitForReadyRead(10)) {
            QThread::msleep(5); // stdout may be closed while the child runs: no busy loop
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

bool waitForChildOutput(QProcess &child, QByteArray &out, const QByteArray &marker, int limitMs)
{
    waitForChild(
        child,
        [&] {
            out += child.readAllStandardOutput();
            return out.contains(marker);
        },
        limitMs);
    out += child.readAllStandardOutput();
    return out.contains(marker);
}

} // namespace vesk::test
