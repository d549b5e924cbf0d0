#pragma once

#include <QString>

namespace vesk {

// The client's default user agent: "Vesk/v" + the package version.
inline QString defaultUserAgent(const QString &version)
{
    return QStringLiteral("Vesk/v") + version;
}

} // namespace vesk
