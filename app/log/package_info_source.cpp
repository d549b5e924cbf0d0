/*
 * Holds two replaceable callbacks and answers each package query by calling the installed one, or
 * the default if none is installed.
 */
#include "log/package_info_source.h"

#include <utility>

namespace vesk {
namespace {

struct Sources {
    PackageInfoSource installed;
    PackageInfoSource fallback;
};

Sources &sources()
{
    // Built on first use, so setters also work during static initialisation.
    static Sources table;
    return table;
}

} // namespace

void setPackageInfoSource(PackageInfoSource source)
{
    sources().installed = std::move(source);
}

void setDefaultPackageInfoSource(PackageInfoSource source)
{
    sources().fallback = std::move(source);
}

std::optional<AppPackageInfo> currentPackageInfo()
{
    const Sources &table = sources();
    // An installed source that throws or returns nothing does not fall through to the default.
    const PackageInfoSource &source = table.installed ? table.installed : table.fallback;
    if (!source) {
        return std::nullopt;
    }
    try {
        return source();
    } catch (...) {
        // Callers treat missing package information as "unknown"; a failing source is the same.
        return std::nullopt;
    }
}

} // namespace vesk
