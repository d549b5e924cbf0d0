/*
 * Runs the subscription guard against fake hooks, a provider container and a virtual clock, and
 * checks when it ends a connection, what it asks the user and which connects it refuses. A test
 * writes account, panel and profile records into the container, calls the guard or advances the
 * clock, then reads what the fakes recorded in the fixture. Some fakes also steer the guard, since
 * their answers and failures come from fixture fields the test sets first. Records must be in
 * place before the call that judges them, and follow-up work such as opening a location or
 * refreshing the profile is checked after the event queue is drained.
 */
#include "account/features/subscription/services/subscription_guard_service.h"
#include "shell/subscription_guard_wiring.h"
#include "ui/account/subscription/connect_toggle_mixin.h"

#include "account/features/subscription/providers/board_subscription_provider.h"
#include "boardsdk/core/server_clock.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "state/config_providers.h"
#include "state/derived_state.h"
#include "state/global_state.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk::account {
namespace {

using namespace std::chrono_literals;
using T = SubscriptionStatusType;

// Seconds since the epoch, and the wall clock's reading when a test begins. Ends are written as
// offsets from it, so kStart - 60 is an end one minute in the past.
constexpr qint64 kStart = 1'750'000'000;
constexpr qint64 kDay = 24 * 3600;

// The account home hands its reader to the guard; this provider stands in for it.
std::optional<Ref> homeRef;
// The body runs once SetUp listens to the provider, and that is what fills homeRef. The 0 only
// gives the provider a value; nothing reads it.
const Provider<int> homePageProvider{[](Ref &ref) {
    homeRef = ref;
    return 0;
}};

// The parameter is taken by value so that it is kept in the coroutine frame. A reference could
// dangle if the task were resumed after the caller's expression had ended.
template <class V> Task<V> ready(V value)
{
    co_return value;
}

// The bare co_return is what makes this a coroutine; without it there would be no task to hand
// back.
Task<void> done()
{
    co_return;
}

// One recorded showMessage call. The ended-dialog table uses the same type for the dialog it
// expects.
struct Dialog {
    QString title, message, confirm;
    bool cancelable = false;
};

// Members are public because the case tables reach them through a SubscriptionGuard reference,
// which protected access from the derived test class would not allow. The guard is declared after
// the container and the subscriptions, so it is destroyed before them.
class SubscriptionGuard : public ::testing::Test {
public:
    void SetUp() override
    {
        // Tests compare dialog titles and buttons with English text, so the locale is fixed rather
        // than taken from the machine.
        AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
        // The server clock is reached through static calls, so anything an earlier test left in it
        // would carry over into this one.
        boardsdk::ServerClock::reset();
        clock.setWallClock(QDateTime::fromSecsSinceEpoch(kStart));
        globalState().setAppState(StateBootstrap::defaultInitialAppState(10));
        globalState().setConfig(models::Config{});
        // Must come before initialize, which dereferences the reader that this provider stores
        // while it is being built.
        home = container.listen(homePageProvider, [](const int *, const int &) {});
        keepProfile = container.listen(currentProfileProvider, [](const auto *, const auto &) {});
        keepProfileId = container.listen(currentProfileIdProvider, [](const auto *, const auto &) {});
        guard.setHooks(hooks());
        guard.initialize(*homeRef);
        signIn();
    }

    void TearDown() override
    {
        // Reset while the container is still alive, since the guard holds a reader into it.
        guard.resetForTesting();
        // homeRef is a file-level variable and would otherwise outlive the container its reader
        // belongs to.
        homeRef.reset();
        // Several fakes throw on purpose. An error the guard let escape from a task turns up here
        // and fails the test.
        EXPECT_EQ(test::takeUncaughtErrors(), QStringList{});
    }

    SubscriptionGuardHooks hooks()
    {
        SubscriptionGuardHooks h;
        h.refreshSubscriptionInfo = [this](bool silent, bool reimport) -> Task<void> {
            // Checked inside the fake, so the rule holds for every refresh in these tests, whether
            // it came from the timer or from an unreachable node.
            EXPECT_TRUE(silent);
            EXPECT_FALSE(reimport);
            // Counted before onRefresh runs, so a refresh that throws still counts; the
            // unreachable-node test relies on this when it expects 2 after a failed one.
            ++refreshes;
            if (onRefresh) {
                // Runs before the task is returned, so a panel record set here is already in place
                // when the guard continues after the refresh.
                onRefresh();
            }
            return done();
        };
        h.serialDownload = [this](std::optional<QString> socks) -> Task<PoolDownloadResult> {
            ++downloads;
            lastSocks = socks;
            // An unset download stands for a pool with nothing to give. The lambda is not a
            // coroutine, so the error leaves the call itself and not a later await.
            if (!download) {
                throw std::runtime_error("pool exhausted");
            }
            return ready(*download);
        };
        h.reportContentInvalid = [this](const QString &url) { invalidUrls << url; };
        h.apiProxyUrl = [] { return QStringLiteral("socks5://127.0.0.1:7891"); };
        h.saveFile = [this](models::Profile profile, QByteArray bytes) -> Task<models::Profile> {
            if (saveFails) {
                throw std::runtime_error("disk full");
            }
            savedBytes = bytes;
            return ready(profile);
        };
        // Feeds the switch back into isConnected: once the guard has disconnected, it is told that
        // the client is no longer connected.
        h.updateStatus = [this](bool isStart) {
            statusCalls << isStart;
            connected = isStart;
        };
        // The profile is recorded even when the answer is false, which tells the guard that the
        // profile was removed while the download was running.
        h.commitUpdatedProfile = [this](const models::Profile &p) {
            committed << p;
            return !profileRemoved;
        };
        h.applyProfileDebounce = [this](bool silence) { applies << silence; };
        // The fallback path: the guard hands over the profile here when the pool or the save has
        // failed, and only the id is kept.
        h.updateProfile = [this](models::Profile p) -> Task<void> {
            fallbackUpdates << p.id;
            return done();
        };
        h.isConnected = [this] { return connected; };
        h.hasNavigator = [] { return true; };
        h.showMessage = [this](QString title, QString message, QString confirm,
                               bool cancelable) -> Task<std::optional<bool>> {
            dialogs.push_back({title, message, confirm, cancelable});
            return ready<std::optional<bool>>(dialogAnswer);
        };
        h.navigate = [this](const QString &location) { locations << location; };
        h.showError = [this](const QString &text) { errors << text; };
        // Keeps the callback the guard installs, so a test can raise the unreachable signal the
        // way the detection does.
        h.setNodeUnreachableHook = [this](std::function<void()> hook) { unreachableHook = std::move(hook); };
        return h;
    }

    // Replaces the whole auth state, so a suspension or loading flag left by the previous table
    // row is gone.
    void signIn(bool banned = false)
    {
        UserAuthState auth;
        auth.isAuthenticated = true;
        auth.userInfo = DomainUser{};
        auth.userInfo->banned = banned;
        container.read(boardUserAuthProvider.notifier()).setState(auth);
    }

    // A panel record: plan, quota, used bytes, end in seconds after the start (none for 0).
    void setPanel(qint64 planId, qint64 limit = 100, qint64 used = 0, qint64 endIn = 30 * kDay)
    {
        DomainSubscription s;
        s.planId = planId;
        s.transferLimit = limit;
        s.downloadedBytes = used;
        // The end counts from kStart and not from the clock's present reading. After the clock has
        // moved five days, an endIn of 3 * kDay is already in the past; a negative value is past
        // from the start.
        if (endIn != 0) {
            s.expiredAt = QDateTime::fromSecsSinceEpoch(kStart + endIn);
        }
        container.read(subscriptionInfoProvider.notifier()).setState(s);
    }

    // With nullopt the profile p1 still exists and is current; it only lacks a subscription
    // header. The list is written before the id so that the id finds its profile, and the same id
    // each time replaces the profile instead of adding one.
    void setProfile(std::optional<models::SubscriptionInfo> header)
    {
        models::Profile profile;
        profile.id = QStringLiteral("p1");
        profile.label = QStringLiteral("Mine");
        profile.url = QStringLiteral("https://sub.example/old");
        profile.subscriptionInfo = header;
        container.read(profilesProvider.notifier()).setValue({profile});
        container.read(currentProfileIdProvider.notifier()).setValue(profile.id);
    }

    // connected is set first because a start past the end makes the guard disconnect; setting it
    // afterwards could overwrite the false written by the updateStatus fake.
    void connectAndGuard()
    {
        connected = true;
        guard.startGuard();
    }

    // Awaits a guard task to its end with the virtual clock, so the expectations that follow see
    // its outcome.
    void run(Task<void> task) { test::await(std::move(task), &clock); }

    test::VirtualClock clock;
    ProviderContainer container;
    ProviderSubscription home, keepProfile, keepProfileId;
    SubscriptionGuardService guard;

    bool connected = false;
    QList<bool> statusCalls;
    std::vector<Dialog> dialogs;
    // False means the user declines. Tests that expect a location to open set it to true first.
    std::optional<bool> dialogAnswer = false;
    QStringList locations, errors, invalidUrls, fallbackUpdates;
    int refreshes = 0, downloads = 0;
    std::function<void()> onRefresh;
    std::optional<PoolDownloadResult> download;
    // Two levels tell two cases apart: the outer one is empty until a download is requested, the
    // inner one is empty when it was requested without a proxy.
    std::optional<std::optional<QString>> lastSocks;
    bool saveFails = false, profileRemoved = false;
    QByteArray savedBytes;
    QList<models::Profile> committed;
    QList<bool> applies;
    std::function<void()> unreachableHook;
};

// The later of the two ends counts. With the header at 3 days and the panel at 2, the guard still
// runs one second before day 3, and the next 2 seconds carry it one second past that end.
TEST_F(SubscriptionGuard, ExpiryTimerFiresAtTheLatestKnownEnd)
{
    struct Case {
        const char *name;
        qint64 headerEnd, panelEnd, firesAfter;
    };
    for (const Case &c : {Case{"header later", 3 * kDay, 2 * kDay, 3 * kDay},
                          Case{"panel later", 2 * kDay, 5 * kDay, 5 * kDay}, Case{"header only", kDay, 0, kDay}}) {
        SCOPED_TRACE(c.name);
        // The previous row moved the clock by days while ends count from kStart, so the clock goes
        // back before new records are written.
        clock.setWallClock(QDateTime::fromSecsSinceEpoch(kStart));
        statusCalls.clear();
        dialogs.clear();
        // Traffic of 10 out of 100 stays below the quota, so only the end can stop the guard.
        setProfile(models::SubscriptionInfo{0, 10, 100, kStart + c.headerEnd});
        // The header-only row writes plan 0 without an end, which leaves the header as the only
        // source of one.
        setPanel(c.panelEnd ? 3 : 0, 100, 0, c.panelEnd);
        connectAndGuard();
        EXPECT_TRUE(guard.hasExpiryTimer());
        clock.advance(std::chrono::seconds(c.firesAfter - 1));
        EXPECT_TRUE(guard.isGuarding());
        EXPECT_TRUE(statusCalls.isEmpty());
        clock.advance(2s);
        test::drainEvents();
        EXPECT_FALSE(guard.isGuarding());
        EXPECT_EQ(statusCalls, QList<bool>{false});
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, QStringLiteral("Subscription expired"));
    }
    // The panel knows a later end than the header: the connect check sees the panel's end with the header's
    // traffic, so a header that is past its end does not block.
    setProfile(models::SubscriptionInfo{0, 10, 100, kStart - kDay});
    setPanel(3, 100, 0, 10 * kDay);
    EXPECT_EQ(guard.checkBeforeConnect(), std::nullopt);
}

// An end of 0 in the header means none is known, so no expiry timer is armed. The refresh period
// is 300 seconds: nothing at 299, one refresh at 300, a second at 600. The 900 seconds after the
// stop would have held three more.
TEST_F(SubscriptionGuard, WithoutAKnownEndOnlyTheRefreshRuns)
{
    setProfile(models::SubscriptionInfo{0, 10, 100, 0});
    connectAndGuard();
    EXPECT_FALSE(guard.hasExpiryTimer());
    EXPECT_TRUE(guard.hasRefreshTimer());
    clock.advance(299s);
    EXPECT_EQ(refreshes, 0);
    clock.advance(1s);
    EXPECT_EQ(refreshes, 1);
    clock.advance(300s);
    EXPECT_EQ(refreshes, 2);
    guard.stopGuard();
    EXPECT_FALSE(guard.hasRefreshTimer());
    clock.advance(900s);
    EXPECT_EQ(refreshes, 2);
    // Signed out, the tick does not reach the panel.
    connectAndGuard();
    // Signed out after the guard has started, so the tick itself has to notice that there is no
    // account.
    container.read(boardUserAuthProvider.notifier()).setState(UserAuthState{});
    clock.advance(300s);
    EXPECT_EQ(refreshes, 2);
}

// The end lies a minute before the start. Nothing advances the clock here, so the disconnect comes
// from the start itself, and neither timer may survive it.
TEST_F(SubscriptionGuard, StartPastTheEndDisconnectsAtOnce)
{
    setProfile(models::SubscriptionInfo{0, 10, 100, kStart - 60});
    connectAndGuard();
    test::drainEvents();
    EXPECT_FALSE(guard.isGuarding());
    EXPECT_FALSE(guard.hasExpiryTimer());
    EXPECT_FALSE(guard.hasRefreshTimer());
    EXPECT_EQ(statusCalls, QList<bool>{false});
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, QStringLiteral("Subscription expired"));
}

// When the timer fires at day 1 the guard reads the record again, finds the end at day 3 and arms
// a new timer. The two advances add up to 3 days and 1 second, just past the new end. Periodic
// refreshes also run meanwhile, but with onRefresh unset they change no record.
TEST_F(SubscriptionGuard, RenewalBeforeTheEndReArmsWithoutDisconnecting)
{
    setProfile(std::nullopt);
    setPanel(3, 100, 0, kDay);
    connectAndGuard();
    // Renewed on the panel; the record changes without the account home being told.
    setPanel(3, 100, 0, 3 * kDay);
    clock.advance(std::chrono::seconds(kDay + 1));
    EXPECT_TRUE(guard.isGuarding());
    EXPECT_TRUE(guard.hasExpiryTimer());
    EXPECT_TRUE(statusCalls.isEmpty());
    EXPECT_TRUE(dialogs.empty());
    clock.advance(std::chrono::seconds(2 * kDay));
    EXPECT_FALSE(guard.isGuarding());
    EXPECT_EQ(statusCalls, QList<bool>{false});
}

// Each row starts guarding on a valid plan 7, then changes the records and reports the change. All
// four rows disconnect exactly once; they differ in the dialog and in the location opened after
// it.
TEST_F(SubscriptionGuard, EndedDialogTable)
{
    struct Case {
        const char *name;
        bool banned;
        qint64 planId, used, endIn;
        std::optional<Dialog> dialog;
        std::optional<QString> location;
    };
    const std::vector<Case> cases{
        {"exhausted", false, 7, 100, 30 * kDay,
         Dialog{"Traffic exhausted", "Plan traffic has been used up, please purchase more traffic or upgrade plan",
                "Renew plan", true},
         "/plans?planId=7"},
        {"expired", false, 7, 0, -kDay,
         Dialog{"Subscription expired", "Please renew to continue using", "Renew plan", true}, "/plans?planId=7"},
        {"banned", true, 7, 0, 30 * kDay,
         Dialog{"Account suspended", "Your account has been suspended, please contact support", "Confirm", false},
         std::nullopt},
        {"no subscription", false, 0, 0, 30 * kDay, std::nullopt, std::nullopt},
    };
    // Every dialog is accepted, so the missing location in the banned row shows that a suspension
    // leads nowhere, not that the user declined.
    dialogAnswer = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        locations.clear();
        statusCalls.clear();
        signIn();
        setPanel(7, 100, 0, 30 * kDay);
        connectAndGuard();
        signIn(c.banned);
        setPanel(c.planId, 100, c.used, c.endIn);
        guard.onSubscriptionInfoChanged();
        test::drainEvents();
        EXPECT_FALSE(guard.isGuarding());
        EXPECT_EQ(statusCalls, QList<bool>{false});
        // Asserted rather than expected, because the checks below index the first dialog.
        ASSERT_EQ(dialogs.size(), c.dialog ? 1u : 0u);
        if (c.dialog) {
            EXPECT_EQ(dialogs[0].title, c.dialog->title);
            EXPECT_EQ(dialogs[0].message, c.dialog->message);
            EXPECT_EQ(dialogs[0].confirm, c.dialog->confirm);
            EXPECT_EQ(dialogs[0].cancelable, c.dialog->cancelable);
        }
        EXPECT_EQ(locations, c.location ? QStringList{*c.location} : QStringList{});
    }
}

// The plan is used up, 100 of 100, before guarding starts, yet the start goes through because it
// looks only at the end. The dialog is counted before the queue is drained, so it has to be asked
// within the call.
TEST_F(SubscriptionGuard, OneEndedDialogPerGuardingPeriod)
{
    setProfile(std::nullopt);
    setPanel(7, 100, 100);
    connectAndGuard();
    guard.onSubscriptionInfoChanged();
    EXPECT_EQ(dialogs.size(), 1u);
    // A declined dialog opens nothing.
    test::drainEvents();
    EXPECT_EQ(locations, QStringList{});
    // Guarding again while still exhausted: the start's own expiry check passes, the next change disconnects and
    // asks once more, since a new guarding period began.
    connectAndGuard();
    guard.onSubscriptionInfoChanged();
    EXPECT_EQ(dialogs.size(), 2u);
}

// An empty result lets the connect through. Missing knowledge never blocks: signed out, no record
// yet, or no plan while the account is still loading all pass, though evaluateFromUserInfo reports
// the first two as notLoggedIn and noSubscription.
TEST_F(SubscriptionGuard, ConnectCheck)
{
    struct Case {
        const char *name;
        std::function<void(SubscriptionGuard &)> arrange;
        std::optional<T> refused;
    };
    const std::vector<Case> cases{
        {"signed out", [](auto &t) { t.container.read(boardUserAuthProvider.notifier()).setState(UserAuthState{}); },
         std::nullopt},
        {"panel record not arrived", [](auto &) {}, std::nullopt},
        {"panel record without plan", [](auto &t) { t.setPanel(0); }, T::noSubscription},
        {"panel record without plan while loading",
         [](auto &t) {
             t.setPanel(0);
             // Works on a copy of the present state, so the account stays signed in and only the
             // loading flag differs from the row before.
             auto auth = t.container.read(boardUserAuthProvider);
             auth.isLoading = true;
             t.container.read(boardUserAuthProvider.notifier()).setState(auth);
         },
         std::nullopt},
        {"banned",
         [](auto &t) {
             t.signIn(true);
             t.setPanel(3);
         },
         T::banned},
        {"expired header",
         [](auto &t) {
             t.setProfile(models::SubscriptionInfo{0, 0, 100, kStart - 1});
         },
         T::expired},
        {"exhausted panel", [](auto &t) { t.setPanel(3, 100, 100); }, T::exhausted},
        {"valid", [](auto &t) { t.setPanel(3, 100, 10); }, std::nullopt},
        // No quota and no end known: a plan all the same, never blocked.
        {"plan without quota or end", [](auto &t) { t.setPanel(3, 0, 5 * 1024, 0); }, std::nullopt},
        {"plan without quota, used", [](auto &t) { t.setPanel(3, 0, 5 * 1024); }, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts signed in, without a panel record and with a profile that has no
        // header, so no row sees what the one before it arranged.
        signIn();
        container.read(subscriptionInfoProvider.notifier()).setState(std::nullopt);
        setProfile(std::nullopt);
        c.arrange(*this);
        const auto refused = guard.checkBeforeConnect();
        EXPECT_EQ(refused ? std::optional(refused->type) : std::nullopt, c.refused);
    }
}

TEST_F(SubscriptionGuard, ConnectPassesWhenTheHomeIsGone)
{
    setPanel(0);
    // Shows that the check refuses while the home exists; the pass further down can then only come
    // from the home being gone.
    ASSERT_TRUE(guard.checkBeforeConnect());
    home.close();
    // Closing the subscription alone is not enough here; the pending disposal has to run before
    // the guard's reader stops being usable.
    container.flushDisposals();
    EXPECT_EQ(guard.checkBeforeConnect(), std::nullopt);
    EXPECT_FALSE(guard.hasRef());
    EXPECT_TRUE(guard.enforceBeforeConnect(true));

    // A guard that was never given a reader behaves like one that lost it: it lets connects pass
    // and reports the account as valid.
    SubscriptionGuardService fresh;
    EXPECT_EQ(fresh.checkBeforeConnect(), std::nullopt);
    EXPECT_EQ(fresh.evaluateFromUserInfo(), T::valid);
}

// The argument decides only about the dialog; the connect is refused either way. With no plan to
// renew, the location is /plans without a planId.
TEST_F(SubscriptionGuard, RefusedConnectPromptsOnlyWhenTheUserAsked)
{
    setPanel(0);
    EXPECT_FALSE(guard.enforceBeforeConnect(false));
    EXPECT_TRUE(dialogs.empty());
    dialogAnswer = true;
    EXPECT_FALSE(guard.enforceBeforeConnect(true));
    test::drainEvents();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, QStringLiteral("No available subscription"));
    EXPECT_EQ(dialogs[0].confirm, QStringLiteral("Purchase subscription"));
    EXPECT_EQ(locations, QStringList{QStringLiteral("/plans")});
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SubscriptionGuard, StatusChanges)
{
    setProfile(std::nullopt);
    setPanel(3, 100, 0, 5 * kDay);
    // The pool is set to succeed, so an unwanted profile refresh would show up in the count and
    // not end as a caught error.
    download = PoolDownloadResult{.url = QStringLiteral("https://mirror.example/s"), .bytes = "proxies: []"};
    connectAndGuard();
    guard.onSubscriptionInfoChanged();
    EXPECT_EQ(guard.lastStatus(), T::valid);
    // Valid to valid with a later end: no switch, the timer follows the new end.
    setPanel(3, 100, 0, 9 * kDay);
    guard.onSubscriptionInfoChanged();
    // One minute past the old end of 5 days and well before the new one of 9, so a timer still set
    // to the old end would have disconnected.
    clock.advance(std::chrono::seconds(5 * kDay + 60));
    EXPECT_TRUE(guard.isGuarding());
    EXPECT_EQ(downloads, 0);
    // Expired while not guarding, then renewed: the profile is refreshed and nothing else happens.
    guard.stopGuard();
    setPanel(3, 100, 0, -kDay);
    guard.onSubscriptionInfoChanged();
    EXPECT_EQ(guard.lastStatus(), T::expired);
    setPanel(3, 100, 0, 30 * kDay);
    guard.onSubscriptionInfoChanged();
    test::drainEvents();
    EXPECT_EQ(downloads, 1);
    EXPECT_TRUE(statusCalls.isEmpty());
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(guard.isGuarding());
}

// Going from an ended status back to valid starts the profile refresh. The saved profile keeps its
// id and label but takes the url and the header from the download.
TEST_F(SubscriptionGuard, ProfileRefreshThroughThePool)
{
    setProfile(models::SubscriptionInfo{0, 0, 100, kStart + 30 * kDay});
    const models::SubscriptionInfo fresh{1, 2, 300, kStart + 60 * kDay};
    download = PoolDownloadResult{.url = QStringLiteral("https://mirror.example/s"),
                                  .bytes = "proxies: []",
                                  .fileName = QStringLiteral("x.yaml"),
                                  .subscriptionInfo = fresh};
    setPanel(3, 100, 0, -kDay);
    guard.onSubscriptionInfoChanged();
    setPanel(3, 100, 0, 30 * kDay);
    guard.onSubscriptionInfoChanged();
    test::drainEvents();
    EXPECT_EQ(lastSocks, std::optional<QString>(QStringLiteral("socks5://127.0.0.1:7891")));
    EXPECT_EQ(savedBytes, QByteArray("proxies: []"));
    ASSERT_EQ(committed.size(), 1);
    EXPECT_EQ(committed[0].id, QStringLiteral("p1"));
    EXPECT_EQ(committed[0].label, QStringLiteral("Mine"));
    EXPECT_EQ(committed[0].url, QStringLiteral("https://mirror.example/s"));
    EXPECT_EQ(committed[0].subscriptionInfo, fresh);
    EXPECT_EQ(applies, QList<bool>{true});
    EXPECT_EQ(fallbackUpdates, QStringList{});

    struct Case {
        const char *name;
        bool poolFails, saveFails, removed;
        QStringList invalid, fallback;
        int applied;
    };
    // A failed pool has no url to report, while a failed save reports the one it used; both fall
    // back to updateProfile. A profile removed meanwhile gets neither a fallback nor an apply, so
    // it is not brought back.
    for (const Case &c : {Case{"pool fails", true, false, false, {}, {"p1"}, 0},
                          Case{"save fails", false, true, false, {"https://mirror.example/s"}, {"p1"}, 0},
                          Case{"removed meanwhile", false, false, true, {}, {}, 0}}) {
        SCOPED_TRACE(c.name);
        // Back to an ended status first, since only the step from ended to valid starts a refresh.
        // The records are cleared after this step, so each row counts its own renewal alone.
        setPanel(3, 100, 100);
        guard.onSubscriptionInfoChanged();
        test::drainEvents();
        invalidUrls.clear();
        fallbackUpdates.clear();
        applies.clear();
        saveFails = c.saveFails;
        profileRemoved = c.removed;
        if (c.poolFails) {
            download.reset();
        } else {
            download = PoolDownloadResult{.url = QStringLiteral("https://mirror.example/s"), .bytes = "x"};
        }
        setPanel(3, 100, 0);
        guard.onSubscriptionInfoChanged();
        test::drainEvents();
        EXPECT_EQ(invalidUrls, c.invalid);
        EXPECT_EQ(fallbackUpdates, c.fallback);
        EXPECT_EQ(applies.size(), c.applied);
    }
}

// Calls at 30 and 59.999 seconds after the first are dropped, and the one at exactly 60 goes
// through. The test covers 180 seconds in all, less than the 300-second refresh period, so every
// counted refresh comes from an unreachable node.
TEST_F(SubscriptionGuard, NodeUnreachableChecksThePanelAtMostOnceAMinute)
{
    setProfile(std::nullopt);
    setPanel(3, 100, 0);
    connectAndGuard();
    // The exit-IP detection reaches the guard through the hook it installed.
    ASSERT_TRUE(unreachableHook);
    unreachableHook();
    test::drainEvents();
    EXPECT_EQ(refreshes, 1);
    clock.advance(30s);
    run(guard.onNodeUnreachable());
    EXPECT_EQ(refreshes, 1);
    clock.advance(29'999ms);
    run(guard.onNodeUnreachable());
    EXPECT_EQ(refreshes, 1);
    clock.advance(1ms);
    // The panel cannot be reached: logged, nothing disconnects.
    onRefresh = [] { throw std::runtime_error("SocketException: unreachable"); };
    run(guard.onNodeUnreachable());
    EXPECT_EQ(refreshes, 2);
    EXPECT_TRUE(guard.isGuarding());
    EXPECT_TRUE(statusCalls.isEmpty());
    // The panel says the traffic is used up: disconnected.
    clock.advance(60s);
    onRefresh = [this] { setPanel(3, 100, 100); };
    run(guard.onNodeUnreachable());
    EXPECT_EQ(refreshes, 3);
    EXPECT_FALSE(guard.isGuarding());
    EXPECT_EQ(statusCalls, QList<bool>{false});
    // Not guarding: nothing.
    clock.advance(60s);
    run(guard.onNodeUnreachable());
    EXPECT_EQ(refreshes, 3);
}

// The account's status from the stored records alone, first rule first: a suspension outweighs a valid plan, a
// plan below 1 is none, and traffic counts as used up only against a quota above 0.
TEST_F(SubscriptionGuard, StatusFromTheStoredRecords)
{
    struct Case {
        const char *name;
        std::function<void(SubscriptionGuard &)> arrange;
        T status;
    };
    // The quota is reached at equality: 99 of 100 is still valid and 100 of 100 is exhausted.
    const std::vector<Case> cases{
        {"signed out", [](auto &t) { t.container.read(boardUserAuthProvider.notifier()).setState(UserAuthState{}); },
         T::notLoggedIn},
        {"banned with a valid plan",
         [](auto &t) {
             t.signIn(true);
             t.setPanel(3);
         },
         T::banned},
        {"no record", [](auto &) {}, T::noSubscription},
        {"plan 0", [](auto &t) { t.setPanel(0); }, T::noSubscription},
        {"ended a second ago", [](auto &t) { t.setPanel(3, 100, 0, -1); }, T::expired},
        {"used equals the quota", [](auto &t) { t.setPanel(3, 100, 100); }, T::exhausted},
        {"no quota, anything used", [](auto &t) { t.setPanel(3, 0, 5 * 1024); }, T::valid},
        {"no end known", [](auto &t) { t.setPanel(3, 100, 10, 0); }, T::valid},
        {"valid", [](auto &t) { t.setPanel(3, 100, 99); }, T::valid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn();
        // Without this the row with no record would still see the plan written by the row before
        // it.
        container.read(subscriptionInfoProvider.notifier()).setState(std::nullopt);
        c.arrange(*this);
        EXPECT_EQ(guard.evaluateFromUserInfo(), c.status);
    }
}

// The refresh leaves plan 0 behind. The node check keeps guarding on that, but a reported record
// change ends the connection, without a dialog.
TEST_F(SubscriptionGuard, NodeCheckIgnoresAMissingPlanButAChangedRecordDoesNot)
{
    setProfile(std::nullopt);
    setPanel(3, 100, 0);
    connectAndGuard();
    onRefresh = [this] { setPanel(0); };
    run(guard.onNodeUnreachable());
    EXPECT_TRUE(guard.isGuarding());
    guard.onSubscriptionInfoChanged();
    EXPECT_FALSE(guard.isGuarding());
    EXPECT_EQ(statusCalls, QList<bool>{false});
    EXPECT_TRUE(dialogs.empty());
}

} // namespace
} // namespace vesk::account

namespace vesk::account {
namespace {

// The connect controls reach the guard through their services: the refusal they get names the status, and the
// prompt they ask for is the guard's own dialog for that refusal.
TEST_F(SubscriptionGuard, ConnectControlsAskTheGuardAndShowItsRefusal)
{
    // The services are shared by the whole process, so the present set is kept and put back at the
    // end; the installed ones refer to this fixture's guard, which is destroyed with the test.
    const ConnectToggleServices before = connectToggleServices();
    installGuardIntoConnectToggle(guard);
    // Read again after the install, because the copy taken earlier does not hold the guard's
    // functions.
    const ConnectToggleServices services = connectToggleServices();
    setProfile(std::nullopt);

    setPanel(1, 100, 0, -kDay);
    const std::optional<BlockedConnect> blocked = services.checkBeforeConnect();
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->status, QStringLiteral("expired"));
    EXPECT_FALSE(blocked->message.isEmpty());
    services.promptBlockedConnect(*blocked);
    test::drainEvents();
    EXPECT_EQ(dialogs.size(), 1u);

    setPanel(1, 100, 0, 30 * kDay);
    EXPECT_FALSE(services.checkBeforeConnect());
    services.startGuard();
    EXPECT_TRUE(guard.isGuarding());
    services.stopGuard();
    EXPECT_FALSE(guard.isGuarding());
    setConnectToggleServices(before);
}

} // namespace
} // namespace vesk::account
