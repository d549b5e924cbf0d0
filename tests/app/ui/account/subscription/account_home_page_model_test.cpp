/*
 * Unit tests of the account home's page model, run against a provider container of their own and
 * services that only record their calls. A test pushes state through a provider's notifier, or
 * calls the model as the page would, and then compares the recorded calls and routes, the signals
 * and the model's texts. Work the model queues runs when the events are drained, and timed work
 * when the virtual clock is moved. Language, application state, navigation, preferences and root
 * container are process-wide, so a test that points one at its own objects resets it before they
 * go. The last two tests load the real QML page over the same container.
 */
#include "ui/account/subscription/account_home_page_model.h"

#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/initialization/board_initialization_provider.h"
#include "account/features/notice/notice_notifier.h"
#include "account/features/profile/providers/profile_import_provider.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "platform/secure_store_fake.h"
#include "state/app_state_providers.h"
#include "state/global_state.h"
#include "state/histories.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"
#include "tests/app/ui/views/qml_page.h"
#include "ui/account/account_navigation.h"
#include "ui/account/proxy_chain/proxy_chain_page_model.h"
#include "ui/widgets/skins/live_status.h"
#include "ui/widgets/skins/vesk_ui.h"

#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk::account {
namespace {

using namespace std::chrono_literals;

// The home over a container of its own, with every service it calls recorded.
class AccountHomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loaded for each test because the import-failure test switches the language and leaves
        // its last one, Russian, in place.
        AppLocalizations::load(*Locale::parse(u"en"));
        // The connection's providers read the application state that start-up leaves.
        globalState().setAppState(StateBootstrap::defaultInitialAppState(10));
        globalState().setConfig(models::Config{});
        // The prefix keeps the two kinds of navigation apart, so a test can tell "go /login" from
        // "push /proxy-chain". The second argument is dropped, so nothing here checks what is
        // handed to the opened page.
        setAccountNavigation({[this](const QString &l, const QVariant &) { routes << QStringLiteral("go ") + l; },
                              [this](const QString &l, const QVariant &) { routes << QStringLiteral("push ") + l; }});
    }
    // The handlers capture this fixture, and the navigation they are set in outlives it, so they
    // are cleared before the fixture is destroyed.
    void TearDown() override { setAccountNavigation({}); }

    // Builds a fresh set on each call, so a test may replace a member in its own copy before
    // giving it to the model. The fetch of notices, the support check and the mode change are left
    // at their defaults. The recorders write into this fixture's lists.
    AccountHomeServices services()
    {
        AccountHomeServices s;
        s.refreshSilently = [this]() -> Task<void> {
            calls << QStringLiteral("refresh");
            co_return;
        };
        s.initializeGuard = [this](Ref) { calls << QStringLiteral("guard"); };
        s.startGuard = [this] { calls << QStringLiteral("start guard"); };
        s.subscriptionChanged = [this] { calls << QStringLiteral("subscription changed"); };
        s.initializeLatency = [this](QObject *, ProviderContainer &) { calls << QStringLiteral("latency"); };
        s.clearTokenExpired = [this] { calls << QStringLiteral("clear marker"); };
        s.handleTokenExpired = [this]() -> Task<void> {
            calls << QStringLiteral("sign out");
            // The pause holds the sign-out open, so a test can look at the routes or destroy the
            // page before it ends. The failure flag is read only after the pause: its value at
            // that moment decides, not the value when the sign-out was started.
            co_await sleepFor(1s);
            if (signOutFails) {
                throw std::runtime_error("SocketException: offline");
            }
        };
        s.resumeRefresh = [this]() -> Task<void> {
            calls << QStringLiteral("resume refresh");
            co_return;
        };
        return s;
    }

    // Replaces the whole sign-in state, so a call without a marker also removes the marker an
    // earlier call left.
    void signIn(std::optional<QString> marker = std::nullopt)
    {
        UserAuthState auth;
        auth.isAuthenticated = true;
        auth.errorMessage = std::move(marker);
        c.read(boardUserAuthProvider.notifier()).setState(auth);
    }

    // Declared before the container, so it exists before the container is built and is destroyed
    // after it.
    test::VirtualClock clock;
    ProviderContainer c;
    QStringList calls;
    QStringList routes;
    bool signOutFails = false;
};

// The subscription has a plan but no e-mail, which counts as incomplete. The expected list also
// fixes the order: guard, then refresh, then latency.
TEST_F(AccountHomeTest, EntryStartsTheGuardLatencyAndOneRefreshForAnIncompleteSubscription)
{
    signIn();
    DomainSubscription sub;
    sub.planId = 3;
    sub.planName = QStringLiteral("Pro");
    c.read(subscriptionInfoProvider.notifier()).setState(sub);
    AccountHomePageModel home(&c, services());
    home.start();
    // A second start must add nothing, or each entry would be recorded twice.
    home.start();
    test::drainEvents();
    home.afterFirstFrame();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("guard"), QStringLiteral("refresh"), QStringLiteral("latency")}))
        << "the subscription's e-mail is empty: one silent refresh, once";

    calls.clear();
    sub.email = QStringLiteral("demo@example.com");
    // Filling in the e-mail reports one change and asks for no further refresh. The list is
    // compared without draining events, so the report has to be made within setState itself.
    c.read(subscriptionInfoProvider.notifier()).setState(sub);
    EXPECT_EQ(calls, QStringList{QStringLiteral("subscription changed")});
}

// The import's reasons are the system's Chinese texts; another language shows the catalog's text for the same
// message where the catalog has one, and the system's text where it has none.
TEST_F(AccountHomeTest, TheImportFailureIsToldInTheScreensLanguageWhereTheCatalogHasIt)
{
    const QString network = QStringLiteral("网络连接失败，请检查网络设置后重试");
    const QString storage = QStringLiteral("保存配置失败，请检查存储空间");
    struct Case {
        const char *locale;
        QString reason;
        QString shown;
    };
    const Case cases[] = {
        {"zh_CN", network, network},
        {"en", network, QStringLiteral("Network connection failed, please check network settings")},
        {"ru", network, QStringLiteral("Нет подключения к сети, проверьте настройки сети")},
        {"ja", network, QStringLiteral("ネットワークに接続できませんでした。ネットワーク設定を確認してください")},
        {"ru", storage, storage},
    };
    // One model serves all the cases. The same network reason comes four times in a row under
    // different languages, so a text kept from the case before would fail.
    AccountHomePageModel home(&c, services());
    for (const Case &cs : cases) {
        SCOPED_TRACE(std::string(cs.locale) + " " + cs.reason.toStdString());
        AppLocalizations::load(*Locale::parse(QString::fromLatin1(cs.locale)));
        ImportState failed;
        failed.status = ImportStatus::failed;
        failed.message = cs.reason;
        failed.lastResult = ImportResult::failure(cs.reason);
        c.read(profileImportProvider.notifier()).setState(failed);
        EXPECT_EQ(home.importFailure(), cs.shown);
    }
}

// With e-mail and plan name both filled in, no refresh is recorded. The guard is set up before it
// is started, and latency comes last.
TEST_F(AccountHomeTest, ACompleteSubscriptionNeedsNoRefreshAndARunningConnectionStartsTheGuard)
{
    signIn();
    DomainSubscription sub;
    sub.email = QStringLiteral("demo@example.com");
    sub.planName = QStringLiteral("Pro");
    c.read(subscriptionInfoProvider.notifier()).setState(sub);
    // A run time that is set is what makes the connection count as running, and it has to be there
    // before start() looks.
    c.read(runTimeProvider.notifier()).setState(1000);
    AccountHomePageModel home(&c, services());
    home.start();
    test::drainEvents();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("guard"), QStringLiteral("start guard"), QStringLiteral("latency")}));
}

TEST_F(AccountHomeTest, TokenExpiryOpensOneDialogWhoseActionSignsOutThenGoesToLogin)
{
    signIn();
    // Held by pointer so that the test can destroy the page while a sign-out is still pending.
    auto home = std::make_unique<AccountHomePageModel>(&c, services());
    home->start();
    test::drainEvents();
    int opened = 0;
    // The signal also fires when the dialog closes, so only changes that leave it showing are
    // counted.
    QObject::connect(home.get(), &AccountHomePageModel::tokenDialogChanged,
                     [&] { opened += home->tokenDialogShowing() ? 1 : 0; });
    signIn(QStringLiteral("TOKEN_EXPIRED"));
    test::drainEvents();
    EXPECT_TRUE(home->tokenDialogShowing());
    // The marker kept by a new state, or set again while the dialog is up: no second dialog.
    c.read(boardUserAuthProvider.notifier()).update([](UserAuthState s) {
        s.isLoading = true;
        return s;
    });
    // The marker is replaced and then comes back, which looks like a new expiry, yet the open
    // dialog must absorb it: the count stays at 1.
    signIn(QStringLiteral("other"));
    signIn(QStringLiteral("TOKEN_EXPIRED"));
    test::drainEvents();
    EXPECT_EQ(opened, 1);

    calls.clear();
    Task<void> relogin = home->reloginNow();
    // The dialog is already closed when the call returns, while the sign-out is still in its
    // one-second pause.
    EXPECT_FALSE(home->tokenDialogShowing());
    EXPECT_TRUE(routes.isEmpty()) << "the login page only after the sign-out";
    test::await(std::move(relogin), &clock);
    // The marker is cleared before the sign-out begins.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("clear marker"), QStringLiteral("sign out")}));
    EXPECT_EQ(routes, QStringList{QStringLiteral("go /login")});

    // A failed sign-out, or a page gone meanwhile: no navigation.
    routes.clear();
    signOutFails = true;
    test::await(home->reloginNow(), &clock);
    // The flag is lowered only after the failed sign-out has been awaited to its end. The next
    // sign-out therefore succeeds, and only the destroyed page can be the reason that no route is
    // recorded.
    signOutFails = false;
    Task<void> late = home->reloginNow();
    home.reset();
    test::await(std::move(late), &clock);
    EXPECT_TRUE(routes.isEmpty());
}

// Four activations give two refreshes. The first comes while signed out: it refreshes nothing and
// does not start the interval either, or the second would be held back. The third follows at once
// and is dropped.
TEST_F(AccountHomeTest, ForegroundResumeRefreshesAtMostEveryFiveMinutesWhileSignedIn)
{
    AccountHomePageModel home(&c, services());
    home.applicationStateChanged(Qt::ApplicationActive);
    signIn();
    home.applicationStateChanged(Qt::ApplicationActive);
    home.applicationStateChanged(Qt::ApplicationActive);
    // Exactly 300 seconds is enough: the limit itself already allows the next refresh.
    clock.advance(300s);
    home.applicationStateChanged(Qt::ApplicationActive);
    test::drainEvents();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("resume refresh"), QStringLiteral("resume refresh")}));
}

TEST_F(AccountHomeTest, StatusLineAndSpeedStrip)
{
    AccountHomePageModel home(&c, services());
    EXPECT_FALSE(home.connected());
    EXPECT_EQ(home.statusTitle(), appLocalizations().disconnected());
    EXPECT_EQ(home.statusSubtitle(), appLocalizations().tapButtonToConnect());

    // The run time is in milliseconds: 3,725,000 ms is 3,725 s, that is 1 h, 2 min and 5 s, shown
    // as 01:02:05.
    c.read(runTimeProvider.notifier()).setState(3'725'000);
    EXPECT_EQ(home.statusSubtitle(), u"01:02:05");
    EXPECT_EQ(home.downloadRate(), u"0 B/s") << "no samples yet";
    EXPECT_EQ(home.uploadRate(), u"0 B/s");
    EXPECT_EQ(home.statusTitle(), appLocalizations().connected()) << "no groups: no node";
    EXPECT_TRUE(home.statusPlainConnected());

    // While the connection's core is being started again, no core runs: the home does not say connected.
    QSignalSpy status(&home, &AccountHomePageModel::statusChanged);
    // The run time stays set during the recovery, so this flag alone must turn the connected state
    // off.
    c.read(coreRecoveringProvider.notifier()).setState(true);
    EXPECT_GE(status.size(), 1);
    EXPECT_FALSE(home.connected());
    EXPECT_EQ(home.statusTitle(), appLocalizations().disconnected());
    EXPECT_FALSE(home.statusPlainConnected());
    // Empty rather than the hint to tap the button, which is what tells a recovery from a plain
    // disconnected state, since both have the same title.
    EXPECT_EQ(home.statusSubtitle(), QString());
    c.read(coreRecoveringProvider.notifier()).setState(false);
    // The run time was not set again, so the connected state and the same time return as soon as
    // the flag is cleared.
    EXPECT_TRUE(home.connected());
    EXPECT_EQ(home.statusSubtitle(), u"01:02:05");
}

// Checks which group names the node in the status line, and whether the user's choice or the
// group's own current node is used.
TEST(AccountHomeStatus, NodeOfTheStatusLine)
{
    const auto group = [](QString name, models::GroupType type, std::optional<QString> now, bool hidden = false) {
        models::Group g;
        g.name = std::move(name);
        g.type = type;
        g.now = std::move(now);
        g.hidden = hidden;
        g.all = {models::Proxy{QStringLiteral("a")}, models::Proxy{QStringLiteral("b")}};
        return g;
    };
    using models::GroupType;
    using models::Mode;
    const models::Group global = group(QStringLiteral("GLOBAL"), GroupType::Selector, QStringLiteral("a"));
    const models::Group hidden = group(QStringLiteral("H"), GroupType::Selector, QStringLiteral("a"), true);
    const models::Group pick = group(QStringLiteral("P"), GroupType::Selector, QStringLiteral("a"));
    const models::Group autoPick = group(QStringLiteral("U"), GroupType::URLTest, QStringLiteral("b"));
    models::TextMap selected;
    // Each choice differs from its group's current node (P has a and the choice b, U has b and the
    // choice a), so the name returned shows which of the two was used.
    selected.insert(QStringLiteral("P"), QStringLiteral("b"));
    selected.insert(QStringLiteral("U"), QStringLiteral("a"));

    EXPECT_EQ(homeStatusNodeName({}, Mode::rule, selected), QString());
    // GLOBAL is used in rule mode only because there is no other group, and it has no stored
    // choice, so its current node a is returned.
    EXPECT_EQ(homeStatusNodeName({global}, Mode::rule, selected), u"a") << "first-group fallback";
    // GLOBAL and the hidden group come first, but both would give a. The result b can only be P's
    // stored choice.
    EXPECT_EQ(homeStatusNodeName({global, hidden, pick}, Mode::rule, selected), u"b") << "the user's choice";
    // GLOBAL wins although it is last in the list; P would have given b.
    EXPECT_EQ(homeStatusNodeName({hidden, pick, global}, Mode::global, selected), u"a") << "GLOBAL in global mode";
    EXPECT_EQ(homeStatusNodeName({autoPick}, Mode::rule, selected), u"b") << "a URL test's now wins";
}

// The support chip follows the configuration once the account area is initialised; the notice chip and the
// banner follow the notices visible for the banner.
TEST_F(AccountHomeTest, TheChipsFollowTheConfigurationAndTheNotices)
{
    bool offered = false;
    AccountHomeServices s = services();
    // Flipping the variable notifies nobody. The model asks again when the initialization state
    // changes, and that is what raises the signal below.
    s.supportAvailable = [&] { return offered; };
    AccountHomePageModel home(&c, s);
    int supportChanges = 0;
    QObject::connect(&home, &AccountHomePageModel::supportChanged, [&] { ++supportChanges; });
    EXPECT_FALSE(home.supportAvailable());
    offered = true;
    InitializationState ready;
    ready.status = InitializationStatus::ready;
    c.read(initializationProvider.notifier()).setState(ready);
    EXPECT_GE(supportChanges, 1);
    EXPECT_TRUE(home.supportAvailable());

    EXPECT_FALSE(home.noticeFilled());
    DomainNotice shown;
    shown.id = 1;
    shown.title = QStringLiteral("Welcome");
    DomainNotice hidden;
    hidden.id = 2;
    hidden.title = QStringLiteral("Hidden");
    hidden.isVisible = false;
    // The hidden notice is put first, so a banner that simply took the first entry would show the
    // wrong title.
    c.read(noticeProvider.notifier()).setState(NoticeState{.notices = {hidden, shown}});
    EXPECT_TRUE(home.noticeFilled());
    EXPECT_EQ(home.bannerTitle(), u"Welcome") << "a hidden notice is never in the banner";
    home.closeBanner();
    EXPECT_FALSE(home.noticeFilled());

    // The step lies at a width of 600: 599 still gets the small icon, 600 the large one.
    EXPECT_EQ(AccountHomePageModel::chipIconSize(599), 24);
    EXPECT_EQ(AccountHomePageModel::chipIconSize(600), 28);
}

// A notice closed in the banner stays closed in the next run; a stored entry that is not a number is dropped.
TEST_F(AccountHomeTest, ABannerClosedStaysClosedInTheNextRun)
{
    platform::FakeSecureStore secure;
    Preferences preferences(test::testHome() + QStringLiteral("/home-notice-prefs.json"), &secure);
    Preferences::setInstance(&preferences);
    ASSERT_NE(preferences.store(), nullptr);
    // Stored before any container exists, since the notice state takes its closed ids from the
    // preferences when it is first read.
    preferences.store()->setStringList(QString::fromLatin1(NoticeNotifier::kBannerDismissedKey),
                                       {QStringLiteral("x"), QStringLiteral("9")});
    DomainNotice first;
    first.id = 1;
    first.title = QStringLiteral("One");
    DomainNotice second;
    second.id = 9;
    second.title = QStringLiteral("Nine");
    {
        ProviderContainer run;
        // The new state is copied from the current one, so the closed ids just loaded are kept. A
        // state built from scratch would lose the 9.
        run.read(noticeProvider.notifier())
            .setState(run.read(noticeProvider).copyWith({.notices = QList<DomainNotice>{second, first}}));
        EXPECT_EQ(run.read(noticeProvider).bannerDismissedIds, QSet<qint64>{9});
        AccountHomePageModel home(&run, services());
        // Notice 9 is first in the list but was closed earlier, so the banner moves on to notice
        // 1.
        EXPECT_EQ(home.bannerTitle(), u"One");
        home.closeBanner();
    }
    // The first container and its model are gone by now, so the ids 1 and 9 can only have come
    // from the preferences: the 9 stored at the start and the 1 added by closing the banner.
    ProviderContainer next;
    EXPECT_EQ(next.read(noticeProvider).bannerDismissedIds, (QSet<qint64>{1, 9}));
    // The preferences are a local object, so the process-wide pointer is cleared before they go
    // out of scope.
    Preferences::setInstance(nullptr);
}

// The first frame asks for the notices without forcing; the chip forces a fetch only when none is known.
TEST_F(AccountHomeTest, TheNoticeFetchesOfTheFirstFrameAndTheChip)
{
    QList<bool> fetches;
    AccountHomeServices s = services();
    // Records the force flag and delivers no notices, so the list stays empty and the chip has to
    // end in the message that there are none.
    s.fetchNotices = [&](bool force) -> Task<void> {
        fetches << force;
        co_return;
    };
    AccountHomePageModel home(&c, s);
    home.afterFirstFrame();
    // The second call must not fetch again: one entry, false, is expected.
    home.afterFirstFrame();
    test::drainEvents();
    EXPECT_EQ(fetches, QList<bool>{false});
    QStringList snacks;
    QObject::connect(&home, &AccountHomePageModel::snack, [&](const QString &text) { snacks << text; });
    home.openNotices();
    test::drainEvents();
    EXPECT_EQ(fetches, (QList<bool>{false, true}));
    EXPECT_EQ(snacks, QStringList{appLocalizations().noAnnouncements()});
}

// The proxy-chain banner on the home and the proxies view open the chain page through the start-up's router.
TEST_F(AccountHomeTest, TheChainBannerOpensTheChainPageOnlyWhenTappable)
{
    ProxyChainIssueBannerModel banner(&c);
    // The banner is not tappable until told so, and opening it in that state navigates nowhere.
    banner.open();
    EXPECT_TRUE(routes.isEmpty());
    banner.setTappable(true);
    banner.open();
    EXPECT_EQ(routes, QStringList{QStringLiteral("push /proxy-chain")});
}

// Loads the page as QML does, so a broken binding or a missing property shows up as a warning and
// fails the test.
TEST_F(AccountHomeTest, TheHomeAndItsCardLoadWithoutWarnings)
{
    ProviderContainer::setRoot(&c);
    signIn();
    QQmlEngine engine;
    test::openPageWithoutWarnings(
        engine,
        // The page's own models over the root state; without the start-up's services it starts nothing.
        QByteArrayLiteral("import QtQuick\nimport Vesk\nAccountHomePage {}\n"), QSize(400, 760), clock);
    // The container belongs to the fixture and is destroyed with it, so the root must stop
    // pointing at it first.
    ProviderContainer::setRoot(nullptr);
}

// The home hands the skin the live status of the application state itself, and paints the skin's home background.
TEST_F(AccountHomeTest, TheHomeHandsTheSkinTheLiveStatusAndItsBackground)
{
    ProviderContainer::setRoot(&c);
    signIn();
    QQmlEngine engine;
    test::openPageInWindowWithoutWarnings(
        engine, QByteArrayLiteral("import QtQuick\nimport Vesk\nAccountHomePage {}\n"), QSize(400, 760), clock,
        [](QQuickWindow &, QObject &page) {
            QObject *body = nullptr;
            for (QQuickItem *item : page.findChildren<QQuickItem *>()) {
                // Qt adds a generated suffix to the class name of a type defined in QML, so only
                // the beginning is compared.
                if (QByteArray(item->metaObject()->className()).startsWith("SkinHomeBody"))
                    body = item;
            }
            // A failed ASSERT leaves only this lambda, not the test, so the root container is
            // still reset afterwards.
            ASSERT_NE(body, nullptr);
            auto *handed = body->property("slots").value<QObject *>();
            ASSERT_NE(handed, nullptr);
            auto *status = handed->property("liveStatus").value<QObject *>();
            ASSERT_NE(status, nullptr);
            // The cast checks the real type of the object handed over, so a look-alike with the
            // same properties fails, and its class name is printed.
            EXPECT_NE(qobject_cast<LiveHomeStatus *>(status), nullptr) << status->metaObject()->className();
            auto *background = page.property("background").value<QObject *>();
            ASSERT_NE(background, nullptr);
            EXPECT_EQ(background->property("color").value<QColor>(), VeskUi::byId().homeBackground(false));
        });
    ProviderContainer::setRoot(nullptr);
}

} // namespace
} // namespace vesk::account
