#pragma once

#include "account/common/domain_records.h"
#include "models/profile.h"
#include "runtime/enum_table.h"

#include <QString>

#include <optional>

namespace vesk::account {

// Where the traffic figures of a subscription come from.
enum class TrafficSource { api, profileHeader, quotaOnly, none };
VESK_ENUM_TABLE(TrafficSource, {"api", "profileHeader", "quotaOnly", "none"});

// Which traffic figures count for the account, and the texts the account screens show for them. A total of 0 or
// less means that no quota is known: such a usage is never exhausted, however much was used.
struct TrafficUsage {
    qint64 used = 0;
    qint64 total = 0;
    TrafficSource source = TrafficSource::none;

    static TrafficUsage empty() { return {}; }

    // The panel's record when it carries usage figures, else the subscription header kept in the profile when it
    // carries any, else the panel's record as it is, else the user's bare quota.
    static TrafficUsage resolve(const std::optional<DomainSubscription> &subscription,
                                const std::optional<models::SubscriptionInfo> &profile = std::nullopt,
                                const std::optional<DomainUser> &user = std::nullopt);

    // A byte count as text with at most three significant places: "1.5 KB", "123 MB", "0 B" for a negative count.
    static QString format(double bytes);

    bool exhausted() const { return total >= 1 && used >= total; }
    qint64 remaining() const;
    double progress() const;
    // Nearly used up: at least 90 % but not all of a known quota.
    bool low() const;
    QString formattedUsed() const { return format(static_cast<double>(used)); }
    // "—" without a known quota.
    QString formattedTotal() const;
    QString formattedRemaining() const { return format(static_cast<double>(remaining())); }

    QString toString() const;
    bool operator==(const TrafficUsage &) const = default;
};

} // namespace vesk::account
