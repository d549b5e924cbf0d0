#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

namespace vesk::test {

// Registers the per-test listeners: a temporary home folder, the uncaught-error check and the
// capture of Qt log lines.
void installTestKit();

// The temporary home folder of the running test (HOME and the XDG folders point into it).
QString testHome();

// Errors that reached the process-wide uncaught-error handler during this test, as
// "<where>: <text>". A test that expects some takes them; any left at the end fail the test.
QStringList takeUncaughtErrors();

// Qt log lines (qDebug, qWarning, QML warnings...) emitted during the running test.
QStringList capturedQtMessages();
void clearCapturedQtMessages();

} // namespace vesk::test
