/*
 * Checks how panel plans become plan cards, first through the pure parsing and mapping functions,
 * then through the plan list notifier talking to a scripted local panel. The fixture logs an SDK
 * into that panel and hands it to the provider container. Tests then switch the sign-in and
 * initialisation states, run the event loop until the load lands, and judge it by the list, the
 * shared UI state and the number of plan requests the panel recorded. That UI state also carries
 * the time of the last load, which decides whether a later load asks the panel again.
 */
#include "account/features/subscription/providers/board_subscription_provider.h"

#include "account/common/board_data_providers.h"
#include "boardsdk/board_sdk.h"
#include "platform/secure_store_fake.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cmath>

namespace vesk::account {
namespace {

using test::await;

// The expected markup is compared character for character, so a change to the inline styles in the
// parser has to be repeated here. The excluded form opens an extra strike-through element, which
// is why its entries end with two closing tags before the next one and included entries with one.
const QString kIncluded = QStringLiteral("<div style=\"margin:5px 0\"><span style=\"color:#22c55e\">✓</span>&nbsp;");
const QString kExcluded = QStringLiteral("<div style=\"margin:5px 0;color:#8a93a8\"><span>✕</span>&nbsp;<s>");
const QString kOpen = QStringLiteral("<div style=\"text-align:left;line-height:1.4\">");

TEST(PlanContent, FeatureListAndPlainText)
{
    // An absent description means that the card has no text to show, which is different from
    // content passed through unchanged.
    struct Case {
        const char *name;
        std::optional<QString> content;
        std::optional<QString> description;
    };
    // In the three-entry case "Slow" is trimmed and its support value "0" counts as not supported,
    // while the entry with an empty feature is dropped. An array without usable features gives no
    // description, but one feature that is not a text makes the whole content count as free text,
    // even though its first entry was fine.
    const std::vector<Case> cases{
        {"none", std::nullopt, std::nullopt},
        {"blank", QStringLiteral("  \n"), std::nullopt},
        {"three entries",
         QStringLiteral(R"([{"feature":"Fast","support":true},{"feature":"  Slow  ","support":"0"},)"
                        R"({"feature":"","support":1}])"),
         kOpen + kIncluded + QStringLiteral("Fast</div>") + kExcluded + QStringLiteral("Slow</s></div></div>")},
        {"support as 1 and \"1\"", QStringLiteral(R"([{"feature":"A","support":1},{"feature":"B","support":"1"}])"),
         kOpen + kIncluded + QStringLiteral("A</div>") + kIncluded + QStringLiteral("B</div></div>")},
        {"empty array", QStringLiteral("[]"), std::nullopt},
        {"no feature members", QStringLiteral(R"([{"label":{"text":"Hot"}},3])"), std::nullopt},
        // A feature is text inside our own markup, so it comes out escaped.
        {"feature with markup", QStringLiteral(R"([{"feature":"<img src=x onerror=alert(1)>","support":true}])"),
         kOpen + kIncluded + QStringLiteral("&lt;img src=x onerror=alert(1)&gt;</div></div>")},
        // Free content is the panel's HTML or Markdown, passed on as it came for the plan card to clean.
        {"HTML", QStringLiteral("<p>Basic</p>"), QStringLiteral("<p>Basic</p>")},
        {"free text", QStringLiteral("Fast & stable\n**24/7**"), QStringLiteral("Fast & stable\n**24/7**")},
        {"JSON object", QStringLiteral(R"({"feature":"x"})"), QStringLiteral(R"({"feature":"x"})")},
        {"feature not a text", QStringLiteral(R"([{"feature":"ok"},{"feature":5}])"),
         QStringLiteral(R"([{"feature":"ok"},{"feature":5}])")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsePlanContent(c.content), c.description);
    }
}

TEST(PlanContent, Label)
{
    struct Case {
        const char *name;
        std::optional<QString> content;
        Json label;
    };
    // Without a usable label the result is an empty object, not null and not an object with an
    // empty label inside.
    const Json empty = Json::object();
    // The first label whose trimmed text is not empty wins: the blank one is passed over, " Hot "
    // becomes "Hot" with its own background, and "Later" is ignored. Missing colours get defaults,
    // but a colour of the wrong type discards the label.
    const std::vector<Case> cases{
        {"none", std::nullopt, empty},
        {"not JSON", QStringLiteral("<b>x</b>"), empty},
        {"first with a text wins",
         QStringLiteral(R"([{"label":{"text":"  "}},{"label":{"text":" Hot ","background":"#000"}},)"
                        R"({"label":{"text":"Later"}}])"),
         Json{{"label", {{"text", "Hot"}, {"textColor", "#ffffff"}, {"background", "#000"}}}}},
        {"defaults", QStringLiteral(R"([{"label":{"text":"New"}}])"),
         Json{{"label", {{"text", "New"}, {"textColor", "#ffffff"}, {"background", "#e8542f"}}}}},
        {"label not an object", QStringLiteral(R"([{"label":"Hot"}])"), empty},
        {"colour not a text", QStringLiteral(R"([{"label":{"text":"Hot","textColor":1}}])"), empty},
        {"text not a text", QStringLiteral(R"([{"label":{"text":5}}])"), empty},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsePlanLabel(c.content), c.label);
    }
}

TEST(PlanContent, MapPlan)
{
    // The model leaves its update time unset, so the mapping has to keep that absent and not turn
    // it into a date. The quota of 99.9 loses its fraction and becomes 99, whereas the price of
    // 15.5 keeps it.
    boardsdk::PlanModel model;
    model.id = 4;
    model.groupId = 2;
    model.name = QStringLiteral("Pro");
    model.transferEnable = 99.9;
    model.show = true;
    model.renew = true;
    model.monthPrice = 15.5;
    model.createdAt = 1'700'000'000;
    model.content = QStringLiteral(R"([{"feature":"A","support":true,"label":{"text":"Hot"}}])");
    const DomainPlan plan = mapPlan(model);
    EXPECT_EQ(plan.id, 4);
    EXPECT_EQ(plan.groupId, 2);
    EXPECT_EQ(plan.transferQuota, 99);
    EXPECT_EQ(plan.monthlyPrice, 15.5);
    EXPECT_TRUE(plan.tags.isEmpty());
    EXPECT_EQ(plan.createdAt, QDateTime::fromSecsSinceEpoch(1'700'000'000));
    EXPECT_EQ(plan.updatedAt, std::nullopt);
    EXPECT_TRUE(plan.description->contains(u"A</div>"));
    EXPECT_EQ(plan.metadata["label"]["text"], "Hot");

    // Whatever number the panel sends, the quota is whole gigabytes or "no quota known" (0), never undefined.
    const std::pair<double, qint64> quotas[] = {
        {0.5, 0}, {-1, -1}, {1e15, 1'000'000'000'000'000}, {1e30, 0}, {-1e30, 0}, {9.3e18, 0}, {std::nan(""), 0},
    };
    // Converting a double that does not fit into qint64 is undefined in C++, so the range has to
    // be checked before the cast. 9.3e18 lies just above the maximum of about 9.22e18 and gives 0,
    // as NaN does; 1e15 fits and stays exact; -1 passes through as it is.
    for (const auto &[sent, quota] : quotas) {
        model.transferEnable = sent;
        EXPECT_EQ(mapPlan(model).transferQuota, quota) << sent;
    }
}

// Builds one plan row as the panel sends it, with flags as 1 or 0.
Json planJson(int id, std::optional<int> sort, bool show = true)
{
    Json plan{{"id", id},
              {"group_id", 1},
              {"transfer_enable", 100},
              {"name", "Plan " + std::to_string(id)},
              {"show", show ? 1 : 0},
              {"month_price", 1000},
              {"renew", 1}};
    // A missing sort value is sent as an explicit null, so the key is present in every row.
    plan["sort"] = sort ? Json(*sort) : Json(nullptr);
    return plan;
}

// Gives each test a fresh panel, a logged-in SDK and its own provider container. No plan is loaded
// by the set-up itself: the tests decide when the account is signed in and when initialisation is
// ready.
class PlanList : public ::testing::Test {
protected:
    void SetUp() override
    {
        boardsdk::HttpConfig config;
        config.userAgent = QStringLiteral("Vesk-Test/1.0");
        await(sdk.initialize(panel.baseUrl() + u'/', QStringLiteral("/api/v1"), config, {}, {}, {},
                             QStringLiteral("vuzuzi")));
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // SDK that has no session.
        ASSERT_TRUE(
            await(sdk.loginWithCredentials(QStringLiteral("demo@example.com"), QStringLiteral("demo-password"))));
        c.read(boardSdkHandleProvider.notifier()).setState(BoardSdkHandle{&sdk, 1});
        // The rows carry sort 3, none, 1 and 0, and the last is hidden. The visible list is
        // therefore 3, 1, 2, which differs from the order sent and so proves the sorting.
        panel.script(
            {{"GET /api/v1/user/plan/fetch",
              {{"json",
                {{"status", "success"},
                 {"message", "ok"},
                 {"data", {planJson(1, 3), planJson(2, std::nullopt), planJson(3, 1), planJson(4, 0, false)}}}}}}});
    }
    void TearDown() override { sdk.dispose(); }

    // Changes only the provider state. The SDK session opened in SetUp stays, so after signing out
    // it is the notifier, not the panel, that must hold back a load.
    void signIn(bool in = true)
    {
        UserAuthState auth;
        auth.isAuthenticated = in;
        c.read(boardUserAuthProvider.notifier()).setState(auth);
    }
    void ready() { c.read(initializationProvider.notifier()).setState({InitializationStatus::ready, std::nullopt}); }

    // Counts over the panel's recorded requests, so tests compare with an earlier count or know
    // the exact total so far.
    int planRequests()
    {
        int n = 0;
        for (const auto &r : panel.requests()) {
            n += QString::fromStdString(r["target"].get<std::string>()).contains(u"/user/plan/fetch");
        }
        return n;
    }

    // Lets the event loop run until the condition holds (bounded).
    template <class F> bool waitFor(F &&condition)
    {
        QDeadlineTimer deadline(vesk::test::eventWaitLimitMs);
        while (!condition() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // Checked once more after the loop, because the last pass of events may have fulfilled the
        // condition just as the deadline ran out.
        return condition();
    }

    QList<qint64> ids()
    {
        QList<qint64> out;
        for (const DomainPlan &p : c.read(boardSubscriptionProvider)) {
            out << p.id;
        }
        return out;
    }

    BoardSubscriptionNotifier &plans() { return c.read(boardSubscriptionProvider.notifier()); }
    const UIState &ui() { return c.read(userUIStateProvider); }
    // Replaces the whole UI state, so it also clears the loading flag and any error. The age is
    // taken from the application's clock.
    void setLastUpdated(std::chrono::seconds ago)
    {
        c.read(userUIStateProvider.notifier())
            .setState(UIState{false, std::nullopt, Clock::instance().now().addSecs(-ago.count())});
    }

    // The order matters: members are destroyed in reverse, so the container goes before the SDK it
    // points to, and the SDK before the stores it was given.
    test::StubPanel panel{QStringLiteral("vuzuzi")};
    platform::FakeSecureStore secure;
    std::unique_ptr<PreferencesStore> prefs = PreferencesStore::empty(test::testHome() + QStringLiteral("/p.json"));
    boardsdk::BoardSDK sdk{boardsdk::TokenStores{&secure, prefs.get()}};
    ProviderContainer c;
};

TEST_F(PlanList, LoadsOnceSignedInAndReadyInSortOrder)
{
    EXPECT_TRUE(c.read(boardSubscriptionProvider).isEmpty());
    signIn();
    // Gives a premature load the chance to start; without this pass the zero below would prove
    // little.
    QCoreApplication::processEvents();
    EXPECT_EQ(planRequests(), 0) << "not before the initialisation is ready";
    ready();
    ASSERT_TRUE(waitFor([&] { return !ids().isEmpty(); }));
    // Sort values 0, 1 and 3 first in order, no sort last; the hidden plan never shows.
    EXPECT_EQ(ids(), (QList<qint64>{3, 1, 2}));
    EXPECT_FALSE(ui().isLoading);
    EXPECT_EQ(ui().errorMessage, std::nullopt);
    EXPECT_TRUE(ui().lastUpdated.has_value());

    // Signing out empties the list and resets the shared state.
    signIn(false);
    EXPECT_TRUE(ids().isEmpty());
    EXPECT_EQ(ui(), UIState{});
    // A load while signed out ends in a message asking the user to log in, and the list stays
    // empty.
    await(plans().loadPlans());
    EXPECT_EQ(ui().errorMessage, QStringLiteral("请先登录"));
}

TEST_F(PlanList, InitialisationReadyBeforeSignInLoadsOnSignIn)
{
    ready();
    // Nothing has read the list yet in this test, so this subscription puts the provider in use
    // before the sign-in it has to notice.
    ProviderSubscription keep = c.listen(boardSubscriptionProvider, [](const auto *, const auto &) {});
    QCoreApplication::processEvents();
    EXPECT_EQ(planRequests(), 0);
    signIn();
    ASSERT_TRUE(waitFor([&] { return !ids().isEmpty(); }));
    EXPECT_EQ(planRequests(), 1);
}

TEST_F(PlanList, TenMinuteCache)
{
    signIn();
    ready();
    ASSERT_TRUE(waitFor([&] { return !ids().isEmpty(); }));
    EXPECT_EQ(planRequests(), 1);
    // The list was loaded a moment ago, so an ordinary load is answered without a request.
    await(plans().loadPlans());
    EXPECT_EQ(planRequests(), 1);

    setLastUpdated(std::chrono::seconds(5 * 60));
    await(plans().autoRefreshIfNeeded());
    // The age counts in whole minutes and must exceed ten: 10 min 59 s is still 10 and keeps the
    // cache, 11 min 0 s refreshes.
    setLastUpdated(std::chrono::seconds(10 * 60 + 59));
    await(plans().autoRefreshIfNeeded());
    EXPECT_EQ(planRequests(), 1);
    setLastUpdated(std::chrono::seconds(11 * 60));
    // The time is already stale here, so the loading flag is the only thing that can stop the
    // refresh.
    c.read(userUIStateProvider.notifier()).update([](UIState s) {
        s.isLoading = true;
        return s;
    });
    await(plans().autoRefreshIfNeeded());
    EXPECT_EQ(planRequests(), 1) << "another account action is loading";
    // Setting the time again also drops the loading flag, which lets the same stale age trigger
    // the request.
    setLastUpdated(std::chrono::seconds(11 * 60));
    await(plans().autoRefreshIfNeeded());
    EXPECT_EQ(planRequests(), 2);
    // An explicit refresh ignores the age of the list, which was loaded just before.
    await(plans().refreshPlans());
    EXPECT_EQ(planRequests(), 3);
}

TEST_F(PlanList, FailedLoadKeepsTheListAndReportsTheError)
{
    signIn();
    ready();
    ASSERT_TRUE(waitFor([&] { return !ids().isEmpty(); }));
    panel.script({{"GET /api/v1/user/plan/fetch", {{"status", 500}, {"body", "down"}}}});
    await(plans().refreshPlans());
    EXPECT_EQ(ids(), (QList<qint64>{3, 1, 2}));
    EXPECT_FALSE(ui().isLoading);
    ASSERT_TRUE(ui().errorMessage.has_value());
    EXPECT_FALSE(ui().errorMessage->isEmpty());
    // The old list stays visible, but with its load time cleared it no longer counts as fresh.
    EXPECT_EQ(ui().lastUpdated, std::nullopt);
}

// A hostile panel's list: the first rows in their order, each name and description cut with a mark; a reply over the
// SDK's size cap (a hundred thousand plans) is refused with an error and the list shown before stays.
TEST_F(PlanList, AHugeListShowsItsFirstRowsWithLongTextsCutAndAnOversizedReplyIsRefused)
{
    signIn();
    ready();
    ASSERT_TRUE(waitFor([&] { return !ids().isEmpty(); }));

    // Sort 0 keeps this row in front of the generated ones, which have no sort value.
    Json first = planJson(1, 0);
    first["name"] = std::string(10'000, 'N');
    first["content"] = std::string(1 << 20, 'x');
    const auto script = [&](int count) {
        panel.script({{"GET /api/v1/user/plan/fetch",
                       {{"json", {{"status", "success"}, {"message", "ok"}, {"data", Json::array({first})}}},
                        {"fill", {{"at", "/data"}, {"count", count}, {"item", planJson(0, std::nullopt)}}}}}});
    };
    script(5'000);
    await(plans().refreshPlans());
    // This reference is used only until the next refresh; afterwards the list is read anew.
    const QList<DomainPlan> &shown = c.read(boardSubscriptionProvider);
    ASSERT_EQ(shown.size(), 500);
    EXPECT_EQ(shown.at(0).id, 1);
    EXPECT_EQ(shown.at(499).id, 500) << "the first rows, in the panel's order";
    EXPECT_EQ(shown.at(0).name, QString(500, u'N') + u'…');
    ASSERT_TRUE(shown.at(0).description.has_value());
    // The mark adds four characters to the 20,000 kept: a line break, two brackets and the
    // ellipsis between them.
    EXPECT_EQ(shown.at(0).description->size(), 20'000 + 4);
    EXPECT_TRUE(shown.at(0).description->endsWith(QStringLiteral("\n[…]")));

    script(100'000);
    await(plans().refreshPlans());
    EXPECT_EQ(c.read(boardSubscriptionProvider).size(), 500) << "the list shown before stays";
    ASSERT_TRUE(ui().errorMessage.has_value());
    EXPECT_TRUE(ui().errorMessage->contains(QStringLiteral("ResponseTooLargeException")))
        << ui().errorMessage->toStdString();
}

// The answer of a load that a sign-out overtook belongs to the account that left: it neither comes back into the
// list nor fills the cache that the next sign-in would trust.
TEST_F(PlanList, ASignOutDuringALoadDropsItsAnswer)
{
    ProviderSubscription keep = c.listen(boardSubscriptionProvider, [](const auto *, const auto &) {});
    for (const bool panelFails : {false, true}) {
        SCOPED_TRACE(panelFails ? "failing panel" : "answering panel");
        if (panelFails) {
            panel.script({{"GET /api/v1/user/plan/fetch", {{"status", 500}, {"body", "down"}}}});
        }
        // Initialisation is never made ready in this test, so signing in loads nothing and the one
        // request counted below comes from refreshPlans.
        signIn();
        const int before = planRequests();
        Task<void> loading = plans().refreshPlans();
        // The task has already run up to its first wait, so the sign-out that follows really falls
        // into a load in progress.
        EXPECT_TRUE(ui().isLoading);
        signIn(false);
        await(std::move(loading));
        EXPECT_EQ(planRequests(), before + 1) << "the panel was asked";
        EXPECT_TRUE(ids().isEmpty());
        // Comparing the whole state covers both rounds: no load time from the late answer, and no
        // error from the late failure.
        EXPECT_EQ(ui(), UIState{});
    }
}

TEST_F(PlanList, SinglePlanFromThePanel)
{
    // Drops the plan script from SetUp, so the lookup works on the stub's own plans.
    panel.reset();
    const auto known = await(plans().fetchPlanByIdRemote(2));
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(known->id, 2);
    EXPECT_EQ(await(plans().fetchPlanByIdRemote(999)), std::nullopt);
    // An unknown id is an ordinary empty result and must not surface as an uncaught error either.
    EXPECT_EQ(test::takeUncaughtErrors(), QStringList{});
}

} // namespace
} // namespace vesk::account
