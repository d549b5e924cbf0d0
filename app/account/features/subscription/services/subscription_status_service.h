#pragma once

#include "account/features/subscription/models/traffic_usage.h"
#include "account/features/subscription/providers/account_session_inputs.h"
#include "models/profile.h"
#include "runtime/enum_table.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

class QObject;

namespace vesk {
class AppLocalizations;
}

namespace vesk::account {

enum class SubscriptionStatusType { valid, notLoggedIn, noSubscription, expired, exhausted, banned };
VESK_ENUM_TABLE(SubscriptionStatusType, {"valid", "notLoggedIn", "noSubscription", "expired", "exhausted", "banned"});

// "SubscriptionStatusType.expired", the form the logs use.
QString statusLogName(SubscriptionStatusType type);

// A message key with its argument, rendered only when a view shows it, so that it follows the view's locale.
struct LocalizedText {
    QString key;
    QVariant argument;

    QString render(const AppLocalizations &l10n) const;
    bool operator==(const LocalizedText &) const = default;
};

struct SubscriptionStatusResult {
    SubscriptionStatusType type = SubscriptionStatusType::valid;
    LocalizedText message;
    std::optional<LocalizedText> detail;
    // The end of the subscription, where the status rests on it.
    std::optional<QDateTime> expiredAt;

    QString getMessage(const AppLocalizations &l10n) const { return message.render(l10n); }
    std::optional<QString> getDetail(const AppLocalizations &l10n) const;
    // The detail in the locale of the view that shows it; none without a detail or outside any view.
    std::optional<QString> getDetailMessage(const QObject *viewContext) const;

    bool operator==(const SubscriptionStatusResult &) const = default;
};

// The date of a time as "2025-03-07".
QString formatDate(const QDateTime &time);

// Whether the panel's clock is past the expiry; no expiry never expires.
bool isSubscriptionExpired(const std::optional<QDateTime> &expiry);

// Turns the sign-in state and a subscription usage record into one status. Holds no state.
class SubscriptionStatusService {
public:
    // The first rule that applies: not signed in, banned, no subscription, expired, ends today, ends within three
    // days, traffic used up, valid. An end close at hand is reported even when the traffic is used up, so that the
    // user is told to renew rather than to buy traffic.
    SubscriptionStatusResult checkSubscriptionStatus(const std::optional<models::SubscriptionInfo> &info,
                                                     const UserAuthState &auth) const;
};

inline const SubscriptionStatusService subscriptionStatusService;

} // namespace vesk::account
