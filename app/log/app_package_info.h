#pragma once

#include "log/package_extension.h"

#include <QString>

namespace vesk {

// The running package as the platform reports it.
struct AppPackageInfo {
    QString appName;
    QString packageName;
    QString version;
    QString buildNumber;
    QString buildSignature;

    // The client's own user agent: "Vesk/v" + version.
    QString ua() const { return defaultUserAgent(version); }
    bool operator==(const AppPackageInfo &) const = default;
};

} // namespace vesk
