#include "ui/account/subscription/account_home_page_model.h"
#include "ui/account/subscription/subscription_usage_card.h"

#include "account/features/notice/notice_notifier.h"
#include "state/config_providers.h"
#include "state/preferences.h"
#include "tests/app/account/features/auth/sign_in_fixture.h"
#include "ui/account/account_navigation.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// The home over the client's own services and the stand-in panel of both kinds: the notices it fetches on entry,
// the notice chip, the banner's close, the outbound mode, and the expired sign-in that ends on the login page.
namespace vesk::account {
namespace {

using namespace vesk::account::test;

class AccountHomeFlowTest : public SignInFixture {
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        // The banner choices are kept in the preferences: each test starts from none.
        ASSERT_TRUE(folder.isValid());
        preferences = std::make_unique<Preferences>(folder.filePath(QStringLiteral("prefs.json")), &secure);
        Preferences::setInstance(preferences.get());
        setAccountNavigation({[this](const QString &l, const QVariant &) { routes << QStringLiteral("go ") + l; },
                              [this](const QString &l, const QVariant &) { routes << QStringLiteral("push ") + l; }});
    }
    void TearDown() override
    {
        setAccountNavigation({});
        Preferences::setInstance(nullptr);
        SignInFixture::TearDown();
    }
    // The client's services over this state; the process-wide guard and latency test are only recorded here.
    AccountHomeServices services()
    {
        AccountHomeServices s = AccountHomeServices::standard(c);
        s.initializeGuard = [this](Ref) { calls << QStringLiteral("guard"); };
        s.startGuard = [this] { calls << QStringLiteral("start guard"); };
        s.subscriptionChanged = [] {};
        s.initializeLatency = [this](QObject *, ProviderContainer &) { calls << QStringLiteral("latency"); };
        s.changeMode = [this](models::Mode mode) { calls << QStringLiteral("mode ") + models::toJsonName(mode); };
        return s;
    }
    QStringList routes;
    QStringList calls;
    QTemporaryDir folder;
    platform::FakeSecureStore secure;
    std::unique_ptr<Preferences> preferences;
};

TEST_P(AccountHomeFlowTest, NoticesArriveOnEntryAndTheChipShowsThemWithoutAnotherFetch)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    AccountHomePageModel home(&c, services());
    home.start();
    home.afterFirstFrame();
    pumpUntil([&] { return home.noticeFilled(); }, 10000);
    EXPECT_TRUE(home.noticeFilled());
    EXPECT_EQ(home.bannerTitle(), QStringLiteral("Welcome"));
    EXPECT_EQ(panelRequests(QStringLiteral("/user/notice/fetch")), 1);

    QList<QVariantList> dialogs;
    QStringList snacks;
    QObject::connect(&home, &AccountHomePageModel::noticeDialogRequested,
                     [&](const QVariantList &notices) { dialogs << notices; });
    QObject::connect(&home, &AccountHomePageModel::snack, [&](const QString &text) { snacks << text; });
    run(home.openNoticesNow());
    ASSERT_EQ(dialogs.size(), 1);
    ASSERT_EQ(dialogs.first().size(), 1);
    EXPECT_EQ(dialogs.first().first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Welcome"));
    EXPECT_TRUE(snacks.isEmpty());
    EXPECT_EQ(panelRequests(QStringLiteral("/user/notice/fetch")), 1) << "a list is there: the chip fetches nothing";

    // Closed in the banner, the notice leaves the banner and the chip's fill, but the dialog still lists it.
    home.closeBanner();
    EXPECT_FALSE(home.noticeFilled());
    EXPECT_EQ(home.bannerTitle(), QString());
    run(home.openNoticesNow());
    EXPECT_EQ(dialogs.size(), 2);
}

TEST_P(AccountHomeFlowTest, AnEmptyListIsFetchedAgainByTheChipAndHiddenNoticesAreShownNowhere)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    // The panel publishes one notice that is not to be shown.
    nlohmann::ordered_json hidden = {{"id", 7},       {"title", "Hidden"}, {"content", "x"},  {"show", 0},
                                     {"img_url", ""}, {"tags", nullptr},   {"created_at", 1}, {"updated_at", 1}};
    panel.script({{"GET /api/v1/user/notice/fetch", {{"status", 200}, {"json", {{"data", {hidden}}}}}}});
    AccountHomePageModel home(&c, services());
    QStringList snacks;
    int dialogs = 0;
    QObject::connect(&home, &AccountHomePageModel::noticeDialogRequested, [&] { ++dialogs; });
    QObject::connect(&home, &AccountHomePageModel::snack, [&](const QString &text) { snacks << text; });
    run(home.openNoticesNow());
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(snacks, QStringList{appLocalizations().noAnnouncements()});
    EXPECT_FALSE(home.noticeFilled()) << "a hidden notice is not in the banner";
    ASSERT_EQ(c.read(noticeProvider).notices.size(), 1);
    EXPECT_TRUE(c.read(noticeProvider).notices.first().imageUrls.isEmpty()) << "an empty image URL gives none";
    EXPECT_EQ(panelRequests(QStringLiteral("/user/notice/fetch")), 1);
    panel.reset();
}

TEST_P(AccountHomeFlowTest, TheModeSwitchAsksTheControllerOnlyForAnotherKnownMode)
{
    AccountHomePageModel home(&c, services());
    EXPECT_EQ(home.mode(), QStringLiteral("rule"));
    home.setMode(QStringLiteral("rule"));
    home.setMode(QStringLiteral("sideways"));
    home.setMode(QStringLiteral("global"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("mode global")});
    home.openNodes();
    EXPECT_EQ(routes, QStringList{QStringLiteral("push /proxies")});
}

TEST_P(AccountHomeFlowTest, TheExpiredSignInDialogSignsOutThroughThePanelThenShowsTheLoginPage)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    // The sign-in's URL-pool warm-up ends before the sign-out drops the pool it runs on.
    if (const auto pool = c.read(subscribeUrlPoolProvider)) {
        pumpUntil([&] { return !pool->isDiscovering(); }, 20000);
    }
    connected = true;
    AccountHomePageModel home(&c, services());
    home.start();
    UserAuthState expired = state();
    expired.errorMessage = QStringLiteral("TOKEN_EXPIRED");
    auth().setState(expired);
    pumpUntil([&] { return home.tokenDialogShowing(); }, 2000);
    ASSERT_TRUE(home.tokenDialogShowing());
    run(home.reloginNow());
    EXPECT_FALSE(state().isAuthenticated);
    EXPECT_EQ(state().errorMessage, std::nullopt);
    EXPECT_EQ(steps.count(QStringLiteral("disconnect")), 1);
    EXPECT_EQ(steps.count(QStringLiteral("token")), 1);
    EXPECT_EQ(routes, QStringList{QStringLiteral("go /login")}) << "only after the sign-out";
}

// The usage card's renew action opens the purchase of the plan the account holds; only a traffic reset of a plan
// with a reset price (every stand-in plan has one) opens it on that period.
TEST_P(AccountHomeFlowTest, RenewOpensThePurchaseOfTheHeldPlanOnTheResetPeriodOnlyForATrafficReset)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    const std::optional<DomainSubscription> held = c.read(subscriptionInfoProvider);
    ASSERT_TRUE(held && held->planId > 0);
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "traffic reset" : "renewal");
        const RenewTarget target = run(renewTarget(c, reset));
        EXPECT_EQ(target.location, u"/plans/purchase");
        const QVariantMap extra = target.extra.toMap();
        EXPECT_EQ(extra.value(QStringLiteral("planId")).toLongLong(), held->planId);
        EXPECT_EQ(extra.value(QStringLiteral("initialPeriod")).toString(),
                  reset ? QStringLiteral("reset_price") : QString());
    }
}

INSTANTIATE_TEST_SUITE_P(BothPanels, AccountHomeFlowTest, ::testing::Values("vuzuzi", "v2board"));

} // namespace
} // namespace vesk::account
