/*
 * Turns the panel's subscription and user records plus the chosen usage figures into one
 * ready-to-draw view value, and works out where the card's button leads. The model listens to four
 * providers, and a change in one of them runs refresh(), which reads the inputs afresh, picks the
 * figures with homeUsageFigures() and hands them to buildUsageCard(). That function decides in a
 * fixed order between the empty, status and usage kinds. The new view replaces the old one, and
 * changed() is emitted, only when the two differ. renew() runs apart from this: it starts a task
 * that looks up the plan and then pushes a route.
 */
#include "ui/account/subscription/subscription_usage_card.h"

#include "account/features/subscription/models/traffic_usage.h"
#include "account/features/subscription/providers/board_subscription_provider.h"
#include "common/app_localizations.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "state/derived_state.h"
#include "ui/account/account_navigation.h"

#include <QVariantMap>

#include <algorithm>

namespace vesk::account {

namespace {

const QColor kUsageRed(0xE5, 0x39, 0x35);

// The day is taken in local time, so 23:30 UTC on 6 March shows as 2026-03-07 in a zone two hours
// ahead. Month and day are padded to two digits.
QString usageExpiryDate(const QDateTime &at)
{
    const QDate date = at.toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// The profile's expiry wins over the panel's. An empty result means that no expiry is known, and
// the card then shows no date and gives no expiry warning.
std::optional<QDateTime> usageEffectiveExpiry(const UsageCardInputs &in)
{
    // A zero expire in the header gives no expiry, not the start of 1970.
    if (in.profileInfo && in.profileInfo->expire != 0) {
        return QDateTime::fromSecsSinceEpoch(in.profileInfo->expire);
    }
    if (in.subscription && in.subscription->expiredAt) {
        return in.subscription->expiredAt;
    }
    return std::nullopt;
}

// Gives at most one warning, and low traffic outranks a near expiry. An expired subscription gets
// none, since the card already marks it as expired.
QString usageProactiveWarning(const TrafficUsage &usage, const std::optional<QDateTime> &expiry, const QDateTime &now)
{
    const AppLocalizations &l10n = appLocalizations();
    if (isSubscriptionExpired(expiry)) {
        return {};
    }
    const bool low = usage.low();
    std::optional<qint64> days;
    if (expiry) {
        // Integer division drops the part of a day: 2 days and 23 hours give 2, and 5 hours give
        // 0. An expiry less than a day in the past also gives 0, so the expired test has to come
        // first.
        days = now.msecsTo(*expiry) / (24LL * 3600 * 1000);
    }
    // Because of the truncation, 3 days and 23 hours still count as 3 and warn, while 4 full days
    // do not.
    const bool soon = days && *days >= 0 && *days <= 3;
    if (low) {
        return l10n.subscriptionTrafficLow();
    }
    if (!soon) {
        return {};
    }
    return *days != 0 ? l10n.subscriptionExpiringInDaysDetail(*days) : l10n.subscriptionExpiresTodayDetail();
}

// Fills only the fields of the status card; plan name, amounts and progress keep their defaults.
void fillUsageStatusCard(UsageCardView &view, const SubscriptionStatusResult &result)
{
    const AppLocalizations &l10n = appLocalizations();
    view.kind = UsageCardKind::status;
    view.status = result.type;
    // The service's own text is used for the expired and exhausted cards only, and an empty one
    // falls back to the general wording.
    const QString given = result.getDetail(l10n).value_or(QString());
    switch (result.type) {
    case SubscriptionStatusType::noSubscription:
        view.accent = QColor(0x1E, 0x88, 0xE5);
        view.icon = QStringLiteral("gift");
        view.title = l10n.vuzuziNoAvailableSubscription();
        view.detail = l10n.vuzuziPurchaseSubscriptionToUse();
        view.buttonText = l10n.vuzuziPurchasePlan();
        break;
    case SubscriptionStatusType::expired:
        view.accent = kUsageRed;
        view.icon = QStringLiteral("clock");
        view.title = l10n.vuzuziSubscriptionExpired();
        view.detail = given.isEmpty() ? l10n.vuzuziRenewToContinue() : given;
        view.buttonText = l10n.vuzuziRenewPlan();
        break;
    case SubscriptionStatusType::exhausted:
        view.accent = QColor(0xFB, 0x8C, 0x00);
        view.icon = QStringLiteral("data");
        view.title = l10n.vuzuziTrafficExhausted();
        view.detail = given.isEmpty() ? l10n.vuzuziBuyMoreTrafficOrUpgrade() : given;
        view.buttonText = l10n.vuzuziPurchaseTraffic();
        // renew() reads this flag later to ask for the reset period; no other case sets it.
        view.resetTraffic = true;
        break;
    // buildUsageCard() passes four types, so only a banned account arrives here. Another type let
    // through there would be shown as banned too, unless it gets its own case.
    default:
        view.accent = QColor(0xC6, 0x28, 0x28);
        view.icon = QStringLiteral("block");
        view.title = l10n.vuzuziAccountBanned();
        view.detail = l10n.vuzuziAccountBannedDetail();
        break;
    }
    if (result.expiredAt) {
        // Converted once so that the date and the hour on the line come from the same zone.
        const QDateTime at = result.expiredAt->toLocalTime();
        view.expiryLine = l10n.vuzuziExpiryTime() + QStringLiteral(": ") + usageExpiryDate(at) + u' ' +
                          at.time().toString(QStringLiteral("HH:mm"));
    }
}

} // namespace

std::optional<models::SubscriptionInfo> homeUsageFigures(const std::optional<models::SubscriptionInfo> &profile,
                                                         const std::optional<DomainSubscription> &subscription)
{
    // Traffic already used does not matter here: a profile with 5 GB downloaded but no total and
    // no expiry still counts as empty. A profile with just one of the two is kept whole, so
    // figures from both sources are not mixed.
    const bool profileEmpty = !profile || (profile->total <= 0 && profile->expire == 0);
    if (profileEmpty && subscription && subscription->planId > 0) {
        models::SubscriptionInfo panel;
        panel.upload = subscription->uploadedBytes;
        panel.download = subscription->downloadedBytes;
        panel.total = subscription->transferLimit;
        // Zero stands for no expiry, which usageEffectiveExpiry() tests for.
        panel.expire = subscription->expiredAt ? subscription->expiredAt->toSecsSinceEpoch() : 0;
        return panel;
    }
    return profile;
}

UsageCardView buildUsageCard(const UsageCardInputs &in, const UserAuthState &auth, const QDateTime &now)
{
    const AppLocalizations &l10n = appLocalizations();
    UsageCardView view;
    std::optional<SubscriptionStatusResult> status;
    // Without a sign-in or a panel record no status is asked for, so the card can only become the
    // empty or the usage kind.
    if (auth.isAuthenticated && in.subscription) {
        status = SubscriptionStatusService().checkSubscriptionStatus(in.profileInfo, auth);
    }
    // All three sources must be missing. A user record alone is enough to get a usage card.
    if (!in.profileInfo && !in.user && !in.subscription) {
        view.kind = UsageCardKind::empty;
        view.title = l10n.vuzuziNoSubscriptionInfo();
        view.detail = l10n.vuzuziLoginToViewSubscription();
        view.icon = QStringLiteral("cloud-off");
        return view;
    }
    // A result type outside this list falls through to the usage card, which keeps the type in its
    // status field.
    if (status &&
        (status->type == SubscriptionStatusType::expired || status->type == SubscriptionStatusType::exhausted ||
         status->type == SubscriptionStatusType::noSubscription || status->type == SubscriptionStatusType::banned)) {
        fillUsageStatusCard(view, *status);
        return view;
    }

    view.kind = UsageCardKind::usage;
    view.status = status ? status->type : SubscriptionStatusType::valid;
    const TrafficUsage usage = TrafficUsage::resolve(in.subscription, in.profileInfo, in.user);
    const QString plan = in.subscription ? in.subscription->planName.value_or(QString()) : QString();
    view.planName = plan.isEmpty() ? l10n.myPlan() : plan;
    const std::optional<QDateTime> expiry = usageEffectiveExpiry(in);
    view.expired = isSubscriptionExpired(expiry);
    if (expiry) {
        view.expiryText = view.expired ? l10n.mineExpired() + QStringLiteral(" · ") + usageExpiryDate(*expiry)
                                       : usageExpiryDate(*expiry);
    }
    // Only a panel record without a positive total means unlimited. With no panel record, a zero
    // total is shown as a plain amount.
    if (usage.total > 0 || !in.subscription) {
        const double total = static_cast<double>(usage.total);
        // Overuse shows as nothing left: total 100 and used 130 give -30, clamped to 0. The inner
        // max keeps the upper bound from falling below the lower one for a negative total, which
        // std::clamp does not allow.
        const double remaining = std::clamp(total - static_cast<double>(usage.used), 0.0, std::max(total, 0.0));
        view.remainingText = TrafficUsage::format(remaining);
        view.totalText = TrafficUsage::format(total);
    } else {
        view.unlimited = true;
        view.remainingText = l10n.trafficUnlimited();
    }
    view.progress = usage.progress();
    // Exactly 0.9 is already red.
    view.progressRed = view.progress >= 0.9;
    view.warning = usageProactiveWarning(usage, expiry, now);
    view.buttonText = l10n.vuzuziRenewPlan();
    // An invalid QColor means that the card has no accent of its own.
    view.accent = view.expired ? kUsageRed : QColor();
    return view;
}

SubscriptionUsageCardModel::SubscriptionUsageCardModel(QObject *parent) : SubscriptionUsageCardModel(nullptr, parent) {}

SubscriptionUsageCardModel::SubscriptionUsageCardModel(ProviderContainer *given, QObject *parent)
    : QObject(parent), container(given)
{
    // One callback serves all four sources, because refresh() reads each input again and need not
    // know which one changed.
    const auto again = [this] { refresh(); };
    authWatch = state().listen(boardUserAuthProvider, again);
    subscriptionWatch = state().listen(subscriptionInfoProvider, again);
    userWatch = state().listen(userInfoProvider, again);
    profileWatch = state().listen(currentProfileProvider, again);
    // Builds the first view at once; otherwise the default empty card would stay until a provider
    // changed.
    refresh();
}

SubscriptionUsageCardModel::~SubscriptionUsageCardModel() = default;

// Looked up on each call; a model built without a container works on the root one.
ProviderContainer &SubscriptionUsageCardModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

QString SubscriptionUsageCardModel::kind() const
{
    switch (current.kind) {
    case UsageCardKind::empty:
        return QStringLiteral("empty");
    case UsageCardKind::status:
        return QStringLiteral("status");
    case UsageCardKind::usage:
        break;
    }
    return QStringLiteral("usage");
}

void SubscriptionUsageCardModel::refresh()
{
    ProviderContainer &c = state();
    UsageCardInputs in;
    in.subscription = c.read(subscriptionInfoProvider);
    in.user = c.read(userInfoProvider);
    const std::optional<models::Profile> profile = c.read(currentProfileProvider);
    in.profileInfo = homeUsageFigures(profile ? profile->subscriptionInfo : std::nullopt, in.subscription);
    UsageCardView next = buildUsageCard(in, c.read(boardUserAuthProvider), Clock::instance().now());
    // The properties share one signal, so emitting it for an equal view would make each binding
    // evaluate again for nothing.
    if (!(next == current)) {
        // Stored before the signal, so that handlers reading the properties get the new values.
        current = std::move(next);
        emit changed();
    }
}

void SubscriptionUsageCardModel::renew()
{
    ProviderContainer *c = &state();
    // Copied at the press, so a refresh while the plan is being looked up cannot change what the
    // user asked for. The task captures no pointer to the model.
    const bool reset = current.resetTraffic;
    // The action completes even when the card is rebuilt or gone meanwhile.
    launch(QStringLiteral("renew plan"), [c, reset]() -> Task<void> {
        const RenewTarget target = co_await renewTarget(*c, reset);
        pushAccountRoute(target.location, target.extra);
    });
}

// Finds the plan id, then the plan itself, and falls back to the plan list when either is missing.
Task<RenewTarget> renewTarget(ProviderContainer &c, bool resetTraffic)
{
    std::optional<qint64> planId;
    // The separately held subscription record comes first; the copy inside the sign-in state is
    // used only when that record is absent.
    if (const std::optional<DomainSubscription> sub = c.read(subscriptionInfoProvider)) {
        planId = sub->planId;
    } else if (const std::optional<DomainSubscription> &inAuth = c.read(boardUserAuthProvider).subscriptionInfo) {
        planId = inAuth->planId;
    }
    if (planId) {
        QList<DomainPlan> plans = c.read(boardSubscriptionProvider);
        if (plans.isEmpty()) {
            co_await c.read(boardSubscriptionProvider.notifier()).loadPlans();
            // The local list is a copy and does not see what loadPlans() stored, so it is read
            // again.
            plans = c.read(boardSubscriptionProvider);
        }
        std::optional<DomainPlan> plan;
        for (const DomainPlan &candidate : plans) {
            if (candidate.id == *planId) {
                plan = candidate;
                break;
            }
        }
        // The id can be missing from the loaded list, in which case this one plan is fetched by
        // its id.
        if (!plan) {
            plan = co_await c.read(boardSubscriptionProvider.notifier()).fetchPlanByIdRemote(*planId);
        }
        if (plan) {
            QVariantMap extra{{QStringLiteral("planId"), plan->id}};
            // A plan without a reset price still opens the purchase page, just with no period
            // chosen beforehand.
            if (resetTraffic && plan->resetPrice) {
                extra.insert(QStringLiteral("initialPeriod"), QStringLiteral("reset_price"));
            }
            co_return RenewTarget{QStringLiteral("/plans/purchase"), extra};
        }
    }
    co_return RenewTarget{QStringLiteral("/plans"), QVariant()};
}

} // namespace vesk::account
