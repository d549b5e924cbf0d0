#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <mutex>

namespace vesk::test {

// Bounds a wait for something the test needs (a reply parsed, a page shown, an animation ended) only against a hang:
// a sanitizer build on a machine kept busy by other work may take many times longer than on a quiet one, and the
// wait ends as soon as the event comes.
inline constexpr int eventWaitLimitMs = 90000;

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

// A file's bytes; empty when it cannot be read.
QByteArray fileBytes(const QString &path);
// Writes a file whole (its folder made when missing); a failure fails the test.
void putFile(const QString &path, const QByteArray &bytes);
// A file's permission bits, not following a link; (mode_t)-1 when it is not there.
mode_t fileMode(const QString &path);

} // namespace vesk::test
