#pragma once

#include "account/common/domain_records.h"
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/subscription/services/subscription_status_service.h"
#include "models/profile.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesk::account {

// What the home hands the usage card: the panel's records and the usage figures it chose.
struct UsageCardInputs {
    std::optional<DomainSubscription> subscription;
    std::optional<DomainUser> user;
    std::optional<models::SubscriptionInfo> profileInfo;
};

// The usage figures the home gives the card: the current profile's header, or the panel's record when the profile
// has neither a total nor an expiry and the panel reports a plan.
std::optional<models::SubscriptionInfo> homeUsageFigures(const std::optional<models::SubscriptionInfo> &profile,
                                                         const std::optional<DomainSubscription> &subscription);

enum class UsageCardKind { empty, status, usage };

// Everything the card draws, decided once per change.
struct UsageCardView {
    UsageCardKind kind = UsageCardKind::empty;

    // The usage card.
    QString planName;
    // "2026-03-07", or "Expired · 2026-03-07" when passed; empty without an expiry.
    QString expiryText;
    bool expired = false;
    bool unlimited = false;
    QString remainingText;
    QString totalText;
    double progress = 0;
    bool progressRed = false;
    // The early warning; empty when none.
    QString warning;

    // The status card.
    SubscriptionStatusType status = SubscriptionStatusType::valid;
    QColor accent;
    QString icon;
    QString title;
    QString detail;
    // "Expiry time: 2026-03-07 08:05", only for results carrying an expiry.
    QString expiryLine;
    // Empty for a suspended account, which has no action.
    QString buttonText;
    // The action opens the purchase on the traffic-reset period.
    bool resetTraffic = false;

    bool operator==(const UsageCardView &) const = default;
};

// The card for the inputs and the sign-in state at `now` (the local clock; expiry tests use the panel's clock).
UsageCardView buildUsageCard(const UsageCardInputs &inputs, const UserAuthState &auth, const QDateTime &now);

// Where the renew action leads: "/plans/purchase" with the plan ("planId", and "initialPeriod" "reset_price" for a
// traffic reset of a plan that has a reset price), else "/plans".
struct RenewTarget {
    QString location;
    QVariant extra;
};
Task<RenewTarget> renewTarget(ProviderContainer &state, bool resetTraffic);

// The usage card of the account home over the client's state: it follows the sign-in, the panel's records and the
// current profile, and its action leads to renewing or buying.
class SubscriptionUsageCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "empty", "status" or "usage".
    Q_PROPERTY(QString kind READ kind NOTIFY changed FINAL)
    Q_PROPERTY(QString planName READ planName NOTIFY changed FINAL)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY changed FINAL)
    Q_PROPERTY(bool expired READ expired NOTIFY changed FINAL)
    Q_PROPERTY(bool unlimited READ unlimited NOTIFY changed FINAL)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed FINAL)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed FINAL)
    Q_PROPERTY(double progress READ progress NOTIFY changed FINAL)
    Q_PROPERTY(bool progressRed READ progressRed NOTIFY changed FINAL)
    Q_PROPERTY(QString warning READ warning NOTIFY changed FINAL)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed FINAL)
    Q_PROPERTY(QString icon READ icon NOTIFY changed FINAL)
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(QString detail READ detail NOTIFY changed FINAL)
    Q_PROPERTY(QString expiryLine READ expiryLine NOTIFY changed FINAL)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed FINAL)

public:
    explicit SubscriptionUsageCardModel(QObject *parent = nullptr);
    explicit SubscriptionUsageCardModel(ProviderContainer *state, QObject *parent = nullptr);
    ~SubscriptionUsageCardModel() override;

    const UsageCardView &view() const { return current; }
    QString kind() const;
    QString planName() const { return current.planName; }
    QString expiryText() const { return current.expiryText; }
    bool expired() const { return current.expired; }
    bool unlimited() const { return current.unlimited; }
    QString remainingText() const { return current.remainingText; }
    QString totalText() const { return current.totalText; }
    double progress() const { return current.progress; }
    bool progressRed() const { return current.progressRed; }
    QString warning() const { return current.warning; }
    QColor accent() const { return current.accent; }
    QString icon() const { return current.icon; }
    QString title() const { return current.title; }
    QString detail() const { return current.detail; }
    QString expiryLine() const { return current.expiryLine; }
    QString buttonText() const { return current.buttonText; }

    // Recomputes (the clocks moved, or an input changed).
    Q_INVOKABLE void refresh();
    // The renew or purchase button: the purchase page of the current plan, else the plan list.
    Q_INVOKABLE void renew();

signals:
    void changed();

private:
    ProviderContainer &state() const;

    ProviderContainer *container;
    UsageCardView current;
    ProviderSubscription authWatch;
    ProviderSubscription subscriptionWatch;
    ProviderSubscription userWatch;
    ProviderSubscription profileWatch;
};

} // namespace vesk::account
