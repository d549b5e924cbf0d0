#include "account/core/package_info_source.h"

#include <utility>

namespace vesk {
namespace {

PackageInfoSource &sourceSlot()
{
    static PackageInfoSource source;
    return source;
}

} // namespace

void setPackageInfoSource(PackageInfoSource source)
{
    sourceSlot() = std::move(source);
}

std::optional<PackageInfo> currentPackageInfo()
{
    const PackageInfoSource &source = sourceSlot();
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
