#pragma once

#include "runtime/task.h"

#include <QString>

#include <functional>

namespace vesk {

// Runs `body` under a new log correlation id with `prefix`, so every line it logs, across its awaits, carries it.
Task<void> runWithNewLogCid(const QString &prefix, std::function<Task<void>()> body);

} // namespace vesk
