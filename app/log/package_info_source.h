#pragma once

#include "log/app_package_info.h"

#include <functional>
#include <optional>

namespace vesk {

// Where the log header and crash reports find the running package. The state holder installs the default source
// once it knows the package; an installed source (the shell's, a test's) takes precedence over it.
using PackageInfoSource = std::function<std::optional<AppPackageInfo>()>;

// An empty source falls back to the default one.
void setPackageInfoSource(PackageInfoSource source);
void setDefaultPackageInfoSource(PackageInfoSource source);
// None when neither source is there, or the one asked fails.
std::optional<AppPackageInfo> currentPackageInfo();

} // namespace vesk
