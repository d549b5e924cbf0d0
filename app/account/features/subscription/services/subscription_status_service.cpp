/*
 * Judges one subscription from the sign-in state and the usage record, and gives the verdict as
 * message keys instead of finished text. checkSubscriptionStatus goes through its rules in order
 * and returns at the first that applies, measuring time by the server clock. Keys and arguments
 * travel in LocalizedText; a view later calls render, which looks the key up in the renderer table
 * and gets the wording for its locale. A new key therefore has to be added to that table too, or
 * users see the raw key.
 */
#include "account/features/subscription/services/subscription_status_service.h"

#include "boardsdk/core/server_clock.h"
#include "common/app_localizations.h"

#include <QObject>

#include <functional>
#include <map>

namespace vesk::account {
namespace {

constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;
// Beyond this many seconds from the epoch a time cannot be represented; such an end is taken as none.
constexpr qint64 kLargestExpirySeconds = 8'640'000'000'000LL;

using Render = std::function<QString(const AppLocalizations &, const QVariant &)>;

// Built on the first call and shared afterwards, so it is ready even for a static initialiser in
// another file. Each entry decides what to do with the argument: day counts are converted with
// toLongLong, the expiry detail takes the variant as it is, and the rest ignore it.
const std::map<QString, Render> &renderers()
{
    static const std::map<QString, Render> table{
        {QStringLiteral("subscriptionNotLoggedIn"), [](auto &l, auto &) { return l.subscriptionNotLoggedIn(); }},
        {QStringLiteral("subscriptionNotLoggedInDetail"),
         [](auto &l, auto &) { return l.subscriptionNotLoggedInDetail(); }},
        {QStringLiteral("vuzuziAccountBanned"), [](auto &l, auto &) { return l.vuzuziAccountBanned(); }},
        {QStringLiteral("vuzuziAccountBannedDetail"), [](auto &l, auto &) { return l.vuzuziAccountBannedDetail(); }},
        {QStringLiteral("subscriptionNoSubscription"), [](auto &l, auto &) { return l.subscriptionNoSubscription(); }},
        {QStringLiteral("subscriptionNoSubscriptionDetail"),
         [](auto &l, auto &) { return l.subscriptionNoSubscriptionDetail(); }},
        {QStringLiteral("subscriptionExpired"), [](auto &l, auto &) { return l.subscriptionExpired(); }},
        {QStringLiteral("subscriptionExpiredDetail"),
         [](auto &l, auto &arg) { return l.subscriptionExpiredDetail(arg); }},
        {QStringLiteral("subscriptionExpiresToday"), [](auto &l, auto &) { return l.subscriptionExpiresToday(); }},
        {QStringLiteral("subscriptionExpiresTodayDetail"),
         [](auto &l, auto &) { return l.subscriptionExpiresTodayDetail(); }},
        {QStringLiteral("subscriptionExpiringInDays"), [](auto &l, auto &) { return l.subscriptionExpiringInDays(); }},
        {QStringLiteral("subscriptionExpiringInDaysDetail"),
         [](auto &l, auto &arg) { return l.subscriptionExpiringInDaysDetail(arg.toLongLong()); }},
        {QStringLiteral("subscriptionTrafficExhausted"),
         [](auto &l, auto &) { return l.subscriptionTrafficExhausted(); }},
        {QStringLiteral("subscriptionTrafficExhaustedDetail"),
         [](auto &l, auto &) { return l.subscriptionTrafficExhaustedDetail(); }},
        {QStringLiteral("subscriptionValid"), [](auto &l, auto &) { return l.subscriptionValid(); }},
        {QStringLiteral("subscriptionValidDetail"),
         [](auto &l, auto &arg) { return l.subscriptionValidDetail(arg.toLongLong()); }},
        {QStringLiteral("vuzuziNoAvailableSubscription"),
         [](auto &l, auto &) { return l.vuzuziNoAvailableSubscription(); }},
        {QStringLiteral("vuzuziPurchaseSubscription"), [](auto &l, auto &) { return l.vuzuziPurchaseSubscription(); }},
        {QStringLiteral("vuzuziRenewToContinue"), [](auto &l, auto &) { return l.vuzuziRenewToContinue(); }},
        {QStringLiteral("vuzuziRenewPlan"), [](auto &l, auto &) { return l.vuzuziRenewPlan(); }},
        {QStringLiteral("confirm"), [](auto &l, auto &) { return l.confirm(); }},
    };
    return table;
}

LocalizedText localizedText(const char *key, QVariant argument = {})
{
    return LocalizedText{QString::fromLatin1(key), std::move(argument)};
}

SubscriptionStatusResult result(SubscriptionStatusType type, const char *title, std::optional<LocalizedText> detail,
                                std::optional<QDateTime> expiredAt = std::nullopt)
{
    return SubscriptionStatusResult{type, localizedText(title), std::move(detail), std::move(expiredAt)};
}

std::optional<QDateTime> expiredAtOf(const models::SubscriptionInfo &info)
{
    if (info.expire == 0 || info.expire > kLargestExpirySeconds || info.expire < -kLargestExpirySeconds) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(info.expire * 1000);
}

// An end 47 hours away gives 1 and one 23 hours away gives 0. An end a few hours past also gives
// 0, so the caller has to rule out expiry first.
qint64 wholeDaysUntil(const QDateTime &end)
{
    // Truncated towards zero, as a span of days is counted.
    return boardsdk::ServerClock::now().msecsTo(end) / kMsPerDay;
}

} // namespace

QString statusLogName(SubscriptionStatusType type)
{
    return models::toString(type);
}

QString LocalizedText::render(const AppLocalizations &l10n) const
{
    const auto found = renderers().find(key);
    // A key missing from the table is shown as it stands and its argument is dropped.
    return found == renderers().end() ? key : found->second(l10n, argument);
}

std::optional<QString> SubscriptionStatusResult::getDetail(const AppLocalizations &l10n) const
{
    if (!detail) {
        return std::nullopt;
    }
    return detail->render(l10n);
}

std::optional<QString> SubscriptionStatusResult::getDetailMessage(const QObject *viewContext) const
{
    AppLocalizations *l10n = AppLocalizations::maybeOf(viewContext);
    if (!l10n) {
        return std::nullopt;
    }
    return getDetail(*l10n);
}

QString formatDate(const QDateTime &time)
{
    // The local zone decides the date: 20:00 UTC on 7 March reads as 8 March on a device at UTC+8.
    return time.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

bool isSubscriptionExpired(const std::optional<QDateTime> &expiry)
{
    // The exact moment of expiry still counts as running, by the same strict comparison as in
    // checkSubscriptionStatus.
    return expiry && boardsdk::ServerClock::now() > *expiry;
}

SubscriptionStatusResult
SubscriptionStatusService::checkSubscriptionStatus(const std::optional<models::SubscriptionInfo> &info,
                                                   const UserAuthState &auth) const
{
    using T = SubscriptionStatusType;
    if (!auth.isAuthenticated) {
        return result(T::notLoggedIn, "subscriptionNotLoggedIn", localizedText("subscriptionNotLoggedInDetail"));
    }
    // Missing user details count as not banned, and the check moves on to the usage record.
    if (auth.userInfo && auth.userInfo->banned) {
        return result(T::banned, "vuzuziAccountBanned", localizedText("vuzuziAccountBannedDetail"));
    }
    // Both figures have to be absent: a quota without an end passes, and so does an end without a
    // quota.
    if (!info || (info->total < 1 && info->expire == 0)) {
        return result(T::noSubscription, "subscriptionNoSubscription",
                      localizedText("subscriptionNoSubscriptionDetail"));
    }
    // An end outside the representable range becomes none here, so the date rules are skipped and
    // the account can still come out as valid.
    const std::optional<QDateTime> end = expiredAtOf(*info);
    if (end) {
        if (boardsdk::ServerClock::now() > *end) {
            return result(T::expired, "subscriptionExpired",
                          localizedText("subscriptionExpiredDetail", formatDate(*end)), end);
        }
        // Full 24-hour periods, not calendar days: 23 hours left is 0, and 3 days 23 hours is 3
        // and still gets the warning, while 4 full days does not.
        const qint64 days = wholeDaysUntil(*end);
        if (days == 0) {
            return result(T::valid, "subscriptionExpiresToday", localizedText("subscriptionExpiresTodayDetail"), end);
        }
        if (days <= 3) {
            return result(T::valid, "subscriptionExpiringInDays",
                          localizedText("subscriptionExpiringInDaysDetail", days), end);
        }
    }
    const TrafficUsage usage = TrafficUsage::resolve(auth.subscriptionInfo, info);
    // Without a positive total there is no quota to use up, so such an account is not reported as
    // exhausted.
    if (usage.total > 0 && usage.exhausted()) {
        return result(T::exhausted, "subscriptionTrafficExhausted",
                      localizedText("subscriptionTrafficExhaustedDetail"));
    }
    std::optional<LocalizedText> detail;
    // With no known end there are no days to count, and the valid status carries its title alone.
    if (end) {
        detail = localizedText("subscriptionValidDetail", wholeDaysUntil(*end));
    }
    return result(T::valid, "subscriptionValid", std::move(detail), end);
}

} // namespace vesk::account
