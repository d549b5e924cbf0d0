#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// The package information the log header and crash reports name. The data model owns it (in
// GlobalState); the shell installs a source at start-up, and until then there is none.
struct PackageInfo {
    QString name;
    QString version;
    QString buildNumber;

    bool operator==(const PackageInfo &) const = default;
};

using PackageInfoSource = std::function<std::optional<PackageInfo>()>;

void setPackageInfoSource(PackageInfoSource source);
// None when no source is installed or the source fails.
std::optional<PackageInfo> currentPackageInfo();

} // namespace vesk
