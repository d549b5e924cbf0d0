#pragma once

#include <QString>

namespace vesk {

// TODO(logging): replace with the client's loggers once they are on main. Writes one developer-console
// line under a logger name; callers pass texts that hold no secrets.
void devLog(const char *name, const QString &message);

} // namespace vesk
