/*
 * Settles which record supplies an account's used and total bytes, then derives the remaining
 * amount, the progress and the display texts from that one pair. resolve picks the source; the
 * other methods work on the stored figures and never look at the records again. The derived
 * figures test total before they subtract or divide, so an unknown quota gives zero or a dash.
 */
#include "account/features/subscription/models/traffic_usage.h"

#include "common/num_extension.h"

#include <algorithm>
#include <array>

namespace vesk::account {

TrafficUsage TrafficUsage::resolve(const std::optional<DomainSubscription> &subscription,
                                   const std::optional<models::SubscriptionInfo> &profile,
                                   const std::optional<DomainUser> &user)
{
    const auto fromPanel = [](const DomainSubscription &s) {
        return TrafficUsage{saturatingAdd(s.uploadedBytes, s.downloadedBytes), s.transferLimit, TrafficSource::api};
    };
    if (subscription && subscription->hasUsageData) {
        return fromPanel(*subscription);
    }
    // One positive figure is enough; a header of zeros falls through to the next source.
    if (profile && (profile->total > 0 || profile->upload > 0 || profile->download > 0)) {
        return {saturatingAdd(profile->upload, profile->download), profile->total, TrafficSource::profileHeader};
    }
    if (subscription) {
        return fromPanel(*subscription);
    }
    if (user && user->transferLimit > 0) {
        return {0, user->transferLimit, TrafficSource::quotaOnly};
    }
    return empty();
}

QString TrafficUsage::format(double bytes)
{
    static const std::array<const char *, 5> units{"B", "KB", "MB", "GB", "TB"};
    if (bytes < 0) {
        return QStringLiteral("0 B");
    }
    double x = bytes;
    std::size_t unit = 0;
    // 1536 is divided once to 1.5 with unit 1, KB. The index bound stops at TB, so larger counts
    // just grow in TB.
    while (x >= 1024 && unit < units.size() - 1) {
        x /= 1024;
        ++unit;
    }
    const int decimals = x >= 100 ? 0 : x >= 10 ? 1 : 2;
    return fixed(x, decimals) + u' ' + QLatin1String(units[unit]);
}

qint64 TrafficUsage::remaining() const
{
    if (total <= 0) {
        return 0;
    }
    // Compared before subtracting: a negative count as low as the type allows would overflow the difference.
    if (used <= 0) {
        return total;
    }
    return used >= total ? 0 : total - used;
}

double TrafficUsage::progress() const
{
    if (total <= 0) {
        return 0.0;
    }
    // Use beyond the quota, such as 120 of 100, is held at 1.0, which low() then excludes.
    return std::clamp(static_cast<double>(used) / static_cast<double>(total), 0.0, 1.0);
}

bool TrafficUsage::low() const
{
    const double p = progress();
    return total > 0 && p >= 0.9 && p < 1.0;
}

QString TrafficUsage::formattedTotal() const
{
    return total <= 0 ? QStringLiteral("—") : format(static_cast<double>(total));
}

QString TrafficUsage::toString() const
{
    return QStringLiteral("TrafficUsage(used: %1, total: %2, source: %3)")
        .arg(used)
        .arg(total)
        .arg(models::toJsonName(source));
}

} // namespace vesk::account
