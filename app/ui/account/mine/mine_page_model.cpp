/*
 * Feeds the user-centre page with values and carries out the actions started from it. Account data
 * is read at each call from providers in a container, and the constructor's listeners emit changed
 * so that the page reads it again. A plain method hands a coroutine to launch, and the coroutine
 * does the waiting. Where a coroutine touches the model after an await, it has first copied the
 * alive flag and the services, because the page can be destroyed meanwhile. Entry ids tie the two
 * list builders to openEntry, which turns a tapped id into a route, a signal or an action.
 */
#include "ui/account/mine/mine_page_model.h"

#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/auth/utils/board_error_text.h"
#include "account/features/invite/invite_provider.h"
#include "account/features/subscription/models/traffic_usage.h"
#include "boardsdk/api/interfaces/user_api.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/http_service.h"
#include "boardsdk/core/server_clock.h"
#include "common/app_localizations.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "state/derived_state.h"
#include "ui/account/account_navigation.h"
#include "ui/account/support/customer_service.h"

#include <QHash>
#include <QVariantMap>

namespace vesk::account {

namespace {

const FileLogger mineLogger(QStringLiteral("mine_page"));

// The "trailing" key is present even when its text is empty, so a row can be read the same way
// whichever entry it shows. The id goes through fromLatin1 and has to match a string that
// openEntry compares against.
QVariantMap mineEntry(const char *id, const QString &glyph, const QString &title, const QString &trailing = QString())
{
    return {{QStringLiteral("id"), QString::fromLatin1(id)},
            {QStringLiteral("glyph"), glyph},
            {QStringLiteral("title"), title},
            {QStringLiteral("trailing"), trailing}};
}

// The code is one UTF-16 unit, so a glyph above U+FFFF cannot be named this way.
QString mineGlyph(char16_t code)
{
    return QString(QChar(code));
}

// The "data" of a panel envelope; none when the reply has none.
Json mineEnvelopeData(const Json &reply)
{
    return reply.is_object() && reply.contains("data") ? reply["data"] : Json();
}

// An absent key, a null and a value of another type all give an empty string. Trimming makes a
// blank value empty too, so callers need only one isEmpty test to decide that nothing is
// configured.
QString mineTextAt(const Json &data, const char *key)
{
    if (!data.is_object() || !data.contains(key) || !data[key].is_string()) {
        return {};
    }
    return QString::fromStdString(data[key].get<std::string>()).trimmed();
}

} // namespace

QString maskEmailForDisplay(const QString &email)
{
    const qsizetype at = email.indexOf(u'@');
    // indexOf gives -1 without an at sign, so this one test also covers an at sign in first or
    // second place. Past it the local part has at least two characters: "ab" becomes "a***" and
    // "abcdef" becomes "abc***", each followed by the rest from the at sign on.
    if (at <= 1) {
        return email;
    }
    const QString local = email.left(at);
    return local.left(local.size() < 3 ? 1 : 3) + QStringLiteral("***") + email.mid(at);
}

// The date is taken in the time zone the value itself carries, with no conversion here. 7 March
// 2026 gives "2026-03-07".
QString mineDateText(const QDateTime &time)
{
    const QDate d = time.date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

QString trafficResetText(const QDateTime &nextResetAt, const QDateTime &now)
{
    // Truncated toward zero: up to a day either side of the reset reads "today".
    const qint64 days = now.msecsTo(nextResetAt) / 86'400'000;
    // A reset 36 hours ahead is 129,600,000 ms, which divides to 1 and shows a count. One 23 hours
    // ahead gives 0, and one 25 hours past gives -1, which takes the wording without a number.
    if (days > 0) {
        return appLocalizations().mineTrafficResetIn(days);
    }
    return days == 0 ? appLocalizations().mineTrafficResetToday() : appLocalizations().mineTrafficReset();
}

// The null container makes state() fall back to the root container.
MinePageModel::MinePageModel(QObject *parent) : MinePageModel(nullptr, installedMineServices(), parent) {}

MinePageModel::MinePageModel(ProviderContainer *given, MineServices s, QObject *parent)
    : QObject(parent), container(given), svc(std::move(s))
{
    // changed is the notify signal of every property, so one callback serves all the listeners. A
    // getter that starts to read another provider needs a listen call here as well, or the page
    // keeps its old value when that provider changes.
    const auto again = [this] { emit changed(); };
    ProviderContainer &c = state();
    watches.push_back(c.listen(subscriptionInfoProvider, again));
    watches.push_back(c.listen(boardUserAuthProvider, again));
    watches.push_back(c.listen(userInfoProvider, again));
    watches.push_back(c.listen(currentProfileProvider, again));
    watches.push_back(c.listen(inviteProvider, again));
}

// Running coroutines hold their own reference to this flag, so it outlives the model and tells
// them after an await that the members are gone.
MinePageModel::~MinePageModel()
{
    *alive = false;
}

ProviderContainer &MinePageModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

std::optional<DomainSubscription> MinePageModel::subscription() const
{
    return state().read(subscriptionInfoProvider);
}

std::optional<QDateTime> MinePageModel::expiredAt() const
{
    const std::optional<DomainSubscription> sub = subscription();
    return sub ? sub->expiredAt : std::nullopt;
}

// The sign-in state's address comes first and the subscription's second; an empty string counts as
// missing in both. The dash is returned before masking is considered, so it looks the same whether
// the address is hidden or not.
QString MinePageModel::email() const
{
    QString shown = state().read(boardUserAuthProvider).email.value_or(QString());
    if (shown.isEmpty()) {
        const std::optional<DomainSubscription> sub = subscription();
        shown = sub ? sub->email : QString();
    }
    if (shown.isEmpty()) {
        return QStringLiteral("—");
    }
    return hideEmail ? maskEmailForDisplay(shown) : shown;
}

bool MinePageModel::hasExpiry() const
{
    return expiredAt().has_value();
}

QString MinePageModel::expiryDate() const
{
    const std::optional<QDateTime> at = expiredAt();
    return at ? mineDateText(*at) : QString();
}

// Measured against the server clock rather than the device's. The comparison is strict, so the
// exact moment of expiry still counts as valid, and a subscription without an expiry date never
// expires.
bool MinePageModel::expired() const
{
    const std::optional<QDateTime> at = expiredAt();
    return at && boardsdk::ServerClock::now() > *at;
}

QString MinePageModel::planName() const
{
    const std::optional<DomainSubscription> sub = subscription();
    return sub ? sub->planName.value_or(QString()) : QString();
}

QString MinePageModel::usedText() const
{
    const std::optional<models::Profile> profile = state().read(currentProfileProvider);
    const TrafficUsage usage = TrafficUsage::resolve(subscription(), profile ? profile->subscriptionInfo : std::nullopt,
                                                     state().read(userInfoProvider));
    return usage.formattedUsed() + QStringLiteral(" / ") + usage.formattedTotal();
}

// Resolves usage from the same three sources as usedText, in the same order. Change both together,
// or the bar and the figures beside it can disagree.
double MinePageModel::progress() const
{
    const std::optional<models::Profile> profile = state().read(currentProfileProvider);
    return TrafficUsage::resolve(subscription(), profile ? profile->subscriptionInfo : std::nullopt,
                                 state().read(userInfoProvider))
        .progress();
}

// Expiry wins over the reset countdown, so an expired subscription shows its end date even when a
// next reset is known.
QString MinePageModel::statusLine() const
{
    if (expired()) {
        return appLocalizations().subscriptionExpiredDetail(expiryDate());
    }
    const std::optional<DomainSubscription> sub = subscription();
    if (sub && sub->nextResetAt) {
        return trafficResetText(*sub->nextResetAt, Clock::instance().now());
    }
    return {};
}

// Builds the rows anew at each read, in display order, with the feature switches taken once at the
// top so that one list reflects one configuration. Although const, it can queue a load of the
// invite data, which is why inviteLoadQueued is mutable.
QVariantList MinePageModel::services() const
{
    const auto l = AppLocalizations::current();
    const MineFeatures f = svc.features();
    QVariantList out;
    out << mineEntry("orders", mineGlyph(0xF449), l->mineOrderHistory());
    if (f.supportsTopUp()) {
        out << mineEntry("recharge", mineGlyph(0xF584), l->mineBalanceRecharge());
    }
    if (f.trafficDetails) {
        out << mineEntry("traffic", mineGlyph(0xF128), l->mineTrafficDetails());
    }
    out << mineEntry("tickets", mineGlyph(0xF516), l->mineMyTickets());
    if (f.invite) {
        // The row is added below without waiting for the load. When the data arrives, the listener
        // on inviteProvider emits changed and the list is built again with the new figure.
        const InviteState &invite = state().read(inviteProvider);
        // The figure is fetched once when nothing is known yet; a recorded failure is not retried from here.
        if (!invite.inviteData && !invite.isLoading && !invite.errorMessage && !inviteLoadQueued) {
            // Not while the list is being read: the load's first state change redraws the page.
            inviteLoadQueued = true;
            singleShot(std::chrono::milliseconds(0), this, [this] {
                // Cleared before the check, so a later read of the list can queue again if there
                // is still nothing to show.
                inviteLoadQueued = false;
                const InviteState &now = state().read(inviteProvider);
                // Tested a second time because another part of the client may have started or
                // finished the load between the queueing and this turn of the event loop.
                if (!now.inviteData && !now.isLoading && !now.errorMessage) {
                    launch(QStringLiteral("invite data for the user centre"),
                           state().read(inviteProvider.notifier()).loadInviteData());
                }
            });
        }
        out << mineEntry("invite", mineGlyph(0xF00E), l->mineInviteManagement(),
                         l->mineCommissionBalance() + QStringLiteral(":") + invite.formattedAvailableCommission());
    }
    if (f.knowledgeBase) {
        out << mineEntry("docs", mineGlyph(0xF0BE), l->mineDocsCenter());
    }
    if (f.giftCard) {
        out << mineEntry("giftCard", mineGlyph(0xF2A1), l->mineGiftCardRedeem());
    }
    out << mineEntry("netcheck", mineGlyph(0xF4D9), l->networkDiagnostics());
    out << mineEntry("website", mineGlyph(0xF59F), l->mineOfficialWebsite());
    if (f.joinGroup) {
        out << mineEntry("group", mineGlyph(0xF501), l->mineJoinGroup());
    }
    // Offered only when a chat channel can be picked now: a row that opens nothing would mislead.
    if (CustomerService::instance().available()) {
        out << mineEntry("support", mineGlyph(0xF2CE), l->onlineSupport());
    }
    return out;
}

QVariantList MinePageModel::accountEntries() const
{
    const auto l = AppLocalizations::current();
    QVariantList out;
    out << mineEntry("changePassword", mineGlyph(0xF341), l->mineChangePassword());
    if (svc.features().supportsAccountSecurity()) {
        out << mineEntry("resetSubscription", mineGlyph(0xF339), l->mineResetSubscription());
        out << mineEntry("quickLogin", mineGlyph(0xF00B), l->mineWebQuickLogin());
        out << mineEntry("devices", mineGlyph(0xF11C), l->mineLoginDevices());
    }
    return out;
}

bool MinePageModel::showReminders() const
{
    return svc.features().supportsEmailReminder();
}

// The override is set as soon as the switch is flipped and comes before the held user record, so
// the switch shows its new position while the save is still running. With neither present the
// reminder reads as on.
bool MinePageModel::remindExpire() const
{
    if (expireOverride) {
        return *expireOverride;
    }
    const std::optional<DomainUser> user = state().read(userInfoProvider);
    return user ? user->remindExpire : true;
}

bool MinePageModel::remindTraffic() const
{
    if (trafficOverride) {
        return *trafficOverride;
    }
    const std::optional<DomainUser> user = state().read(userInfoProvider);
    return user ? user->remindTraffic : true;
}

void MinePageModel::afterFirstFrame()
{
    if (firstFrameDone) {
        return;
    }
    // Set before the card is examined, so a later call does nothing even if the first one found
    // the card complete.
    firstFrameDone = true;
    const std::optional<DomainSubscription> sub = subscription();
    // This looks at the subscription's own e-mail, not at email(), so an address known only from
    // the sign-in state does not prevent the refresh.
    if (!sub || sub->email.isEmpty() || sub->planName.value_or(QString()).isEmpty()) {
        refresh();
    }
}

void MinePageModel::toggleEmail()
{
    hideEmail = !hideEmail;
    emit changed();
}

void MinePageModel::refresh()
{
    launch(QStringLiteral("user centre refresh"), refreshNow());
}

Task<void> MinePageModel::refreshNow()
{
    // The flag and the services are copied into the coroutine before the first await. The copy of
    // the services also keeps the hooks themselves alive while their tasks run, even if the model
    // that held them is destroyed.
    const std::shared_ptr<bool> shown = alive;
    const MineServices s = svc;
    // A count rather than a flag, because refreshes may overlap: with two running it is 2, and the
    // first to finish leaves 1, so refreshing() stays true until the second ends.
    ++refreshes;
    emit changed();
    std::exception_ptr failure;
    try {
        co_await s.refreshSubscription();
    } catch (...) {
        // Held back instead of leaving at once, so that the count is lowered and the page told on
        // failure as well as on success.
        failure = std::current_exception();
    }
    if (*shown) {
        --refreshes;
        emit changed();
    }
    if (failure) {
        // Nothing is shown on the page; the failure goes on to whoever runs the refresh.
        std::rethrow_exception(failure);
    }
}

void MinePageModel::renew()
{
    launch(QStringLiteral("renew"), renewNow());
}

// Looks for the subscription's plan in the plan list and opens its purchase page. Without a
// subscription, or when no plan has that id, it opens the plan list instead.
Task<void> MinePageModel::renewNow()
{
    const std::shared_ptr<bool> shown = alive;
    const MineServices s = svc;
    // The held subscription record, as the usage card reads it; the sign-in state's copy when none is held.
    std::optional<DomainSubscription> sub = subscription();
    if (!sub) {
        sub = state().read(boardUserAuthProvider).subscriptionInfo;
    }
    if (sub) {
        // The cached list is used when it has entries; loading happens only when it is empty, and
        // the list is then read again because loadPlans returns no value.
        QList<DomainPlan> plans = s.plans();
        if (plans.isEmpty()) {
            co_await s.loadPlans();
            plans = s.plans();
        }
        for (const DomainPlan &plan : plans) {
            if (plan.id == sub->planId) {
                if (*shown) {
                    // The purchase route's extra in the form the rest of the account area hands it over.
                    s.push(QStringLiteral("/plans/purchase"), QVariantMap{{QStringLiteral("planId"), plan.id}});
                }
                co_return;
            }
        }
    }
    if (*shown) {
        s.push(QStringLiteral("/plans"), QVariant());
    }
}

// Ids found in the table are pushed as routes without an extra; the others are handled one by one.
// An unknown id is ignored without a message, so an entry added to services() or accountEntries()
// also needs a row or a branch here.
void MinePageModel::openEntry(const QString &id)
{
    static const QHash<QString, QString> pushes = {
        {QStringLiteral("orders"), QStringLiteral("/mine/orders")},
        {QStringLiteral("recharge"), QStringLiteral("/mine/recharge")},
        {QStringLiteral("traffic"), QStringLiteral("/subscription")},
        {QStringLiteral("tickets"), QStringLiteral("/mine/tickets")},
        {QStringLiteral("invite"), QStringLiteral("/mine/invite")},
        {QStringLiteral("docs"), QStringLiteral("/docs")},
        {QStringLiteral("netcheck"), QStringLiteral("/mine/netcheck")},
        {QStringLiteral("tools"), QStringLiteral("/mine/tools")},
        {QStringLiteral("devices"), QStringLiteral("/mine/devices")},
    };
    if (const auto it = pushes.constFind(id); it != pushes.constEnd()) {
        svc.push(*it, QVariant());
    } else if (id == u"giftCard") {
        emit giftCardRequested();
    } else if (id == u"changePassword") {
        emit changePasswordRequested();
    } else if (id == u"resetSubscription") {
        // No confirmation is asked for while a reset is running. resetSubscriptionNow has the same
        // guard for calls that do not come through here.
        if (!resetting) {
            emit resetConfirmRequested();
        }
    } else if (id == u"quickLogin") {
        launch(QStringLiteral("web quick login"), openWebQuickLoginNow());
    } else if (id == u"website") {
        launch(QStringLiteral("official website"), openWebsiteNow());
    } else if (id == u"group") {
        launch(QStringLiteral("join group"), openGroupNow());
    } else if (id == u"support") {
        CustomerService::instance().open();
    } else if (id == u"logout") {
        emit logoutRequested();
    }
}

void MinePageModel::resetSubscription()
{
    launch(QStringLiteral("reset subscription"), resetSubscriptionNow());
}

Task<void> MinePageModel::resetSubscriptionNow()
{
    if (resetting) {
        co_return;
    }
    const std::shared_ptr<bool> shown = alive;
    const MineServices s = svc;
    // Set before the first await, so a second call made while this one waits returns at once.
    // refreshing() reads this flag too, hence the signal that follows.
    resetting = true;
    emit changed();
    try {
        co_await s.ensureSdk();
        const std::shared_ptr<boardsdk::UserApi> api = s.sdk().user();
        const bool done = co_await api->resetSecurity();
        if (!done) {
            s.notify(MineNotice::error, appLocalizations().mineResetSubscriptionFailed());
        } else {
            s.notify(MineNotice::success, appLocalizations().mineResetSubscriptionSuccess());
            // The link changed: the refresh imports the profile again.
            co_await s.refreshSubscription();
        }
    } catch (...) {
        // The user sees the panel's message only if the failure came from the panel, otherwise the
        // general sentence alone. The fuller description goes to the log after scrubbing.
        const std::optional<QString> message = minePanelMessage(std::current_exception());
        mineLogger.warning(QStringLiteral("[重置订阅] 失败: ") + scrubForLog(describeError(std::current_exception())));
        s.notify(MineNotice::error,
                 message ? appLocalizations().mineResetSubscriptionFailed() + QStringLiteral(": ") + *message
                         : appLocalizations().mineResetSubscriptionFailed());
    }
    // The notices above need no such check because they go through the copied services; the flag
    // and the signal belong to the model.
    if (*shown) {
        resetting = false;
        emit changed();
    }
}

Task<void> MinePageModel::openWebQuickLoginNow()
{
    if (openingQuickLogin) {
        co_return;
    }
    const std::shared_ptr<bool> shown = alive;
    const MineServices s = svc;
    // No signal goes with this flag: it only blocks a second request and is not exposed as a
    // property.
    openingQuickLogin = true;
    try {
        co_await s.ensureSdk();
        const std::shared_ptr<boardsdk::UserApi> api = s.sdk().user();
        const QString url = co_await api->getQuickLoginUrl();
        // The empty test comes first, so openExternal is never called with an empty link. An empty
        // link and a refused one give the same notice.
        if (url.isEmpty() || !s.openExternal(url)) {
            s.notify(MineNotice::error, appLocalizations().mineWebQuickLoginFailed());
        }
    } catch (...) {
        const std::optional<QString> message = minePanelMessage(std::current_exception());
        s.notify(MineNotice::error, message
                                        ? appLocalizations().mineWebQuickLoginFailed() + QStringLiteral(": ") + *message
                                        : appLocalizations().mineWebQuickLoginFailed());
    }
    if (*shown) {
        openingQuickLogin = false;
    }
}

void MinePageModel::setReminder(const QString &which, bool on)
{
    launch(QStringLiteral("email reminder"), setReminderNow(which, on));
}

// The id is taken by value because the coroutine can outlive the string that setReminder was given
// by reference.
Task<void> MinePageModel::setReminderNow(QString which, bool on)
{
    const bool expire = which == u"expire";
    if (!expire && which != u"traffic") {
        co_return;
    }
    // Each switch has its own flag, so one can be saved while the other is still waiting. The
    // reference points into the model, which is why the flag is picked again by name after the
    // await.
    bool &saving = expire ? savingExpireFlag : savingTrafficFlag;
    if (saving) {
        co_return;
    }
    const std::shared_ptr<bool> shown = alive;
    const MineServices s = svc;
    (expire ? expireOverride : trafficOverride) = on;
    saving = true;
    emit changed();
    bool saved = false;
    try {
        // No readiness wait: a switch flipped before the SDK is there fails and flips back.
        const Json fields = {{expire ? "remind_expire" : "remind_traffic", on ? 1 : 0}};
        const std::shared_ptr<boardsdk::UserApi> api = s.sdk().user();
        saved = co_await api->updateUserInfo(fields);
    } catch (...) {
        saved = false;
    }
    // Everything after this point uses members or state(), so a destroyed model ends the work
    // here, without a notice.
    if (!*shown) {
        co_return;
    }
    if (saved) {
        // The user is read after the await, not before it, so a change that the other switch
        // stored in the meantime is kept when the whole record is replaced.
        if (std::optional<DomainUser> user = state().read(userInfoProvider)) {
            (expire ? user->remindExpire : user->remindTraffic) = on;
            s.replaceUser(*user);
        }
    } else {
        (expire ? expireOverride : trafficOverride) = !on;
        // The override has just been set back to the opposite of the requested value, so the
        // switch returns to where it stood before the tap.
        s.notify(MineNotice::error, appLocalizations().setFailedRetry());
    }
    (expire ? savingExpireFlag : savingTrafficFlag) = false;
    emit changed();
}

// A configured group link wins and saves the request. Otherwise the link is read from the
// signed-in configuration reply, shaped like {"data": {"telegram_discuss_link": "..."}}.
Task<void> MinePageModel::openGroupNow()
{
    const std::shared_ptr<bool> shown = alive;
    const MineServices s = svc;
    const QString configured = s.features().telegramGroupUrl;
    if (!configured.isEmpty()) {
        s.openExternal(configured);
        co_return;
    }
    try {
        // mineHttp throws while the SDK has no HTTP service, so it has to be called inside the
        // try; that failure then reaches the user like a failed request.
        const std::shared_ptr<boardsdk::HttpService> http = mineHttp(s.sdk());
        const Json reply = co_await http->getRequest(QStringLiteral("/user/comm/config"));
        const QString link = mineTextAt(mineEnvelopeData(reply), "telegram_discuss_link");
        if (!link.isEmpty()) {
            s.openExternal(link);
        } else if (*shown) {
            s.notify(MineNotice::error, appLocalizations().mineGroupNotConfigured());
        }
    } catch (...) {
        if (*shown) {
            s.notify(MineNotice::error, appLocalizations().mineGroupFetchFailed() + QStringLiteral(": ") +
                                            boardErrorTextForUser(std::current_exception()));
        }
    }
}

// Works like openGroupNow but asks the guest configuration for app_url, and gives one message for
// both a failed request and a missing address.
Task<void> MinePageModel::openWebsiteNow()
{
    const std::shared_ptr<bool> shown = alive;
    const MineServices s = svc;
    QString url = s.features().websiteUrl;
    if (url.isEmpty()) {
        try {
            const std::shared_ptr<boardsdk::HttpService> http = mineHttp(s.sdk());
            const Json reply = co_await http->getRequest(QStringLiteral("/guest/comm/config"));
            url = mineTextAt(mineEnvelopeData(reply), "app_url");
        } catch (...) {
            // As if no website were configured: the message below says so.
            url.clear();
        }
    }
    if (!url.isEmpty()) {
        s.openExternal(url);
    } else if (*shown) {
        s.notify(MineNotice::error, appLocalizations().mineWebsiteNotConfigured());
    }
}

void MineBack::back()
{
    goAccountRoute(QStringLiteral("/mine"));
}

} // namespace vesk::account
