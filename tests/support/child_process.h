#pragma once

#include <QProcess>

#include <functional>

namespace vesk::test {

// How long a test waits for a program it started to show it is up, or for anything else it waits for of that program
// (a line, a file, its end). Its speed is not what these tests judge: a sanitizer build's program on a busy machine
// may take many seconds before its first line or on its way out, so the limit only bounds a hang (and stays under
// CTest's timeout of a test). Anything a test times starts once the child is ready.
inline constexpr int childStartLimitMs = 90000;

// Serves the event loop until `ready` holds or the child is no longer running, at most `limitMs`; false when the
// limit passed first. The caller tells a ready child from an ended one by `ready` or the child's state.
bool waitForChild(QProcess &child, const std::function<bool()> &ready, int limitMs = childStartLimitMs);

// Reads the child's standard output into `out` until it contains `marker` or the child ends, at most `limitMs`;
// whether the marker came.
bool waitForChildOutput(QProcess &child, QByteArray &out, const QByteArray &marker, int limitMs = childStartLimitMs);

} // namespace vesk::test
