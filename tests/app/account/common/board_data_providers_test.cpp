/*
 * Runs the account data providers against a real SDK object that talks to a stub panel, and checks
 * what they hand on, when they fetch again and how they fail. The fixture logs the SDK in and
 * publishes it to a provider container through the SDK handle; a test then settles a provider and
 * looks at its value, or counts the requests the panel recorded around a change of state. Results
 * arrive through the event loop, so they are read after settling. The last two tests need neither
 * panel nor SDK and check plain values.
 */
#include "account/common/board_data_providers.h"

#include "boardsdk/board_sdk.h"
#include "boardsdk/core/board_exception.h"
#include "platform/secure_store_fake.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace vesk::account {
namespace {

using test::await;
using test::StubPanel;

// Keeps the provider watched and lets the event loop run until it has a value or an error.
template <class T> AsyncValue<T> settle(ProviderContainer &container, const ProviderListenable<AsyncValue<T>> &p)
{
    auto watch = container.listen(p, [] {});
    // Bounds the wait, so a reply that does not come ends in a returned value that is still
    // loading rather than a hung run.
    QDeadlineTimer deadline(vesk::test::eventWaitLimitMs);
    while (container.read(p).isLoading() && !deadline.hasExpired()) {
        // Each round handles pending events for at most about 20 ms, so a steady stream of them
        // cannot keep the deadline from being checked.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return container.read(p);
}

// The target includes the query string, so a parameter such as language=zh-CN can be counted as
// well as a path. The match is case-sensitive and the count covers the whole test so far, which is
// why callers compare with an earlier count.
int countRequests(StubPanel &panel, const QString &pathPart)
{
    int n = 0;
    for (const auto &r : panel.requests()) {
        n += QString::fromStdString(r["target"].get<std::string>()).contains(pathPart);
    }
    return n;
}

// Members are destroyed in reverse order of declaration: the container goes first, then the SDK,
// then the stores and the panel it works with. Keep that order when adding members, as the SDK is
// given plain pointers to the stores and the handle a plain pointer to the SDK.
class DataProvidersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        boardsdk::HttpConfig config;
        config.userAgent = QStringLiteral("Vesk-Test/1.0");
        await(sdk.initialize(panel.baseUrl() + u'/', QStringLiteral("/api/v1"), config, {}, {}, {},
                             QStringLiteral("vuzuzi")));
        // A fatal failure here leaves SetUp before the handle is published; GoogleTest then skips
        // the test body but still calls TearDown.
        ASSERT_TRUE(
            await(sdk.loginWithCredentials(QStringLiteral("demo@example.com"), QStringLiteral("demo-password"))));
        // The number beside the pointer tells one build of the SDK from the next, so a test can
        // announce a new build while the pointer stays the same.
        container.read(boardSdkHandleProvider.notifier()).setState(BoardSdkHandle{&sdk, 1});
    }
    void TearDown() override { sdk.dispose(); }

    StubPanel panel{QStringLiteral("vuzuzi")};
    platform::FakeSecureStore secure;
    std::unique_ptr<PreferencesStore> prefs = PreferencesStore::empty(test::testHome() + QStringLiteral("/p.json"));
    boardsdk::BoardSDK sdk{boardsdk::TokenStores{&secure, prefs.get()}};
    ProviderContainer container;
};

TEST_F(DataProvidersTest, EachProviderGivesTheSdkModelUnchanged)
{
    // Each check fetches twice, through the provider and straight from the SDK, and relies on the
    // panel answering both alike.
    EXPECT_EQ(*settle(container, getUserInfoProvider).value(), await(sdk.user()->getUserInfo()));
    EXPECT_EQ(*settle(container, getSubscriptionProvider).value(), await(sdk.subscription()->getSubscription()));
    EXPECT_EQ(*settle(container, getPlansProvider).value(), await(sdk.plan()->getPlans()));
    EXPECT_EQ(*settle(container, getOrdersProvider).value(), await(sdk.order()->getOrders()));
    EXPECT_EQ(*settle(container, getTicketsProvider).value(), await(sdk.ticket()->getTickets()));
    EXPECT_EQ(*settle(container, getNoticesProvider).value(), await(sdk.notice()->getNotices()));
    EXPECT_EQ(*settle(container, getInviteInfoProvider).value(), await(sdk.invite()->getInviteInfo()));
    EXPECT_EQ(*settle(container, getPaymentMethodsProvider).value(), await(sdk.payment()->getPaymentMethods()));
    EXPECT_EQ(*settle(container, getCommissionDetailsProvider(1)).value(),
              await(sdk.invite()->getCommissionDetails(1)));
}

TEST_F(DataProvidersTest, FamiliesHaveOneMemberPerArgument)
{
    const auto one = settle(container, getPlanProvider(1));
    const auto two = settle(container, getPlanProvider(2));
    ASSERT_TRUE(one.hasData() && two.hasData());
    EXPECT_EQ((*one.value())->id, 1);
    EXPECT_EQ((*two.value())->id, 2);
    // settle() drops its own watch on return, so this one holds the member while sizes are
    // compared. The size is taken after listening, so member 1 is already counted.
    auto keep = container.listen(getPlanProvider(1), [] {});
    const std::size_t members = container.size();
    (void)container.read(getPlanProvider(1));
    EXPECT_EQ(container.size(), members) << "the same id is the same provider";
    // The panel's business error becomes the member's error.
    const auto missing = settle(container, getTicketProvider(999));
    EXPECT_TRUE(missing.hasError());
}

TEST_F(DataProvidersTest, ANewSdkBuildFetchesAgain)
{
    // Held across both settles, so the second fetch cannot be put down to the provider having been
    // let go in between.
    auto keep = container.listen(getPlansProvider, [] {});
    settle(container, getPlansProvider);
    const int before = countRequests(panel, QStringLiteral("/user/plan/fetch"));
    container.read(boardSdkHandleProvider.notifier()).setState(BoardSdkHandle{&sdk, 2});
    settle(container, getPlansProvider);
    // An equal count would mean the old result was kept, two more a double fetch.
    EXPECT_EQ(countRequests(panel, QStringLiteral("/user/plan/fetch")), before + 1);
}

TEST_F(DataProvidersTest, AnSdkThatIsNotReadyFailsEveryProvider)
{
    ProviderContainer fresh;
    boardsdk::BoardSDK idle{boardsdk::TokenStores{&secure, prefs.get()}};
    fresh.read(boardSdkHandleProvider.notifier()).setState(BoardSdkHandle{&idle, 1});
    const auto user = settle(fresh, getUserInfoProvider);
    ASSERT_TRUE(user.hasError());
    // The error is an exception pointer, so its type shows only when rethrown; the assertion
    // before makes sure there is one.
    EXPECT_THROW(std::rethrow_exception(user.error()), boardsdk::ConfigException);
    fresh.read(boardSdkHandleProvider.notifier()).setState(BoardSdkHandle{});
    EXPECT_TRUE(settle(fresh, getNoticesProvider).hasError());
}

TEST_F(DataProvidersTest, KnowledgeFallsBackToChineseOnceWhenEmpty)
{
    const Json emptyReply = Json{{"data", Json::array()}};
    // "ja": the first reply is empty, the zh-CN one is not.
    panel.script({{"GET /api/v1/user/knowledge/fetch", {{"json", emptyReply}, {"times", 1}}}});
    // Only one empty reply is scripted: the request for ja uses it up, and the retry gets the
    // panel's ordinary reply.
    const auto ja = settle(container, knowledgeArticlesProvider(QStringLiteral("ja")));
    ASSERT_TRUE(ja.hasData());
    EXPECT_FALSE(isEmptyKnowledgeReply(*ja.value()));
    EXPECT_EQ(countRequests(panel, QStringLiteral("language=zh-CN")), 1);

    // Any spelling of zh-CN is not retried.
    panel.script({{"GET /api/v1/user/knowledge/fetch", {{"json", emptyReply}, {"times", 1}}}});
    const auto zh = settle(container, knowledgeArticlesProvider(QStringLiteral("ZH-cn")));
    ASSERT_TRUE(zh.hasData());
    // A retry would have brought the panel's ordinary, non-empty reply, so an empty result shows
    // that there was none.
    EXPECT_TRUE(isEmptyKnowledgeReply(*zh.value()));
    EXPECT_EQ(countRequests(panel, QStringLiteral("language=zh-CN")), 1);

    // Both empty: the first reply stands.
    panel.script({{"GET /api/v1/user/knowledge/fetch", {{"json", emptyReply}, {"times", 2}}}});
    EXPECT_TRUE(isEmptyKnowledgeReply(*settle(container, knowledgeArticlesProvider(QStringLiteral("ru"))).value()));
}

TEST_F(DataProvidersTest, KnowledgeFetchesAgainForAnotherAccountAndEscapesTheTag)
{
    settle(container, knowledgeArticlesProvider(QStringLiteral("en-US")));
    const int before = countRequests(panel, QStringLiteral("/user/knowledge/fetch"));
    // No watch is left from the first settle, so the result has to outlive its last listener.
    settle(container, knowledgeArticlesProvider(QStringLiteral("en-US")));
    EXPECT_EQ(countRequests(panel, QStringLiteral("/user/knowledge/fetch")), before) << "kept for the process";
    // Another user signs in: fetched again; a sign-in state that changes neither e-mail, plan nor expiry is not
    // another account; a renewal that moves the expiry is.
    UserAuthState auth;
    auth.isAuthenticated = true;
    auth.userInfo = DomainUser{};
    auth.userInfo->email = QStringLiteral("other@example.com");
    container.read(boardUserAuthProvider.notifier()).setState(auth);
    settle(container, knowledgeArticlesProvider(QStringLiteral("en-US")));
    EXPECT_EQ(countRequests(panel, QStringLiteral("/user/knowledge/fetch")), before + 1);
    // Only the loading flag differs from the state set before, so the count must stay at before +
    // 1.
    auth.isLoading = true;
    container.read(boardUserAuthProvider.notifier()).setState(auth);
    settle(container, knowledgeArticlesProvider(QStringLiteral("en-US")));
    EXPECT_EQ(countRequests(panel, QStringLiteral("/user/knowledge/fetch")), before + 1);
    DomainSubscription subscription;
    subscription.planId = 2;
    subscription.expiredAt = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    container.read(subscriptionInfoProvider.notifier()).setState(subscription);
    settle(container, knowledgeArticlesProvider(QStringLiteral("en-US")));
    EXPECT_EQ(countRequests(panel, QStringLiteral("/user/knowledge/fetch")), before + 2);
    // The text before the first bar is the plan id, here 2 from the subscription just set.
    EXPECT_EQ(container.read(knowledgeAccountProvider).planAndExpiry.section(QLatin1Char('|'), 0, 0),
              QStringLiteral("2"));

    // Unescaped, the ampersand would end the language value and add an id parameter to the query.
    // Escaped, & becomes %26 and = becomes %3D.
    settle(container, knowledgeArticlesProvider(QStringLiteral("x&id=1")));
    EXPECT_EQ(countRequests(panel, QStringLiteral("language=x%26id%3D1")), 1);
    const auto detail = settle(container, knowledgeArticleDetailProvider(1));
    EXPECT_TRUE(detail.hasData());
}

TEST(KnowledgeReply, EmptinessTable)
{
    struct Case {
        const char *json;
        bool empty;
    };
    // A list directly under data, or one data level deeper, decides by its length. An object with
    // some other key counts as content even when the list under it is empty, and so does a plain
    // string or number.
    const Case cases[] = {
        {"[]", true},
        {"{}", true},
        {R"({"data": null})", true},
        {R"({"data": []})", true},
        {R"({"data": {"data": []}})", true},
        {R"({"data": [1]})", false},
        {R"({"data": {"使用教程": []}})", false},
        {R"({"data": {"data": "x"}})", false},
        {R"({"data": 3})", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isEmptyKnowledgeReply(Json::parse(c.json)), c.empty) << c.json;
    }
}

DomainNotice notice(qint64 id, bool visible)
{
    DomainNotice n;
    n.id = id;
    n.isVisible = visible;
    return n;
}

TEST(NoticeStateTest, CopyWithAndVisibility)
{
    NoticeState state;
    state = state.copyWith({.notices = QList<DomainNotice>{notice(1, true), notice(2, false), notice(3, true)},
                            .error = QStringLiteral("boom")});
    EXPECT_EQ(state.error, QStringLiteral("boom"));
    // An error not named in the patch is cleared, while the notices are carried over.
    const NoticeState loading = state.copyWith({.isLoading = true});
    EXPECT_FALSE(loading.error.has_value());
    EXPECT_TRUE(loading.isLoading);
    EXPECT_EQ(loading.notices, state.notices);

    state = state.copyWith({.bannerDismissedIds = QSet<qint64>{1}});
    // Of notices 1, 2 and 3, the first is dismissed and the second not visible, which leaves 3.
    EXPECT_EQ(state.visibleForBanner().size(), 1);
    EXPECT_EQ(state.visibleForBanner()[0].id, 3);
    EXPECT_EQ(state.visibleForPopup().size(), 2) << "dismissed in the banner is still a popup";

    const QDate today(2026, 3, 5);
    EXPECT_EQ(NoticeState::dateText(today), QStringLiteral("2026-03-05"));
    state = state.copyWith({.suppressedAutoPopupDate = std::optional<QString>(QStringLiteral("2026-03-05"))});
    EXPECT_FALSE(state.shouldAutoPopup(today));
    // Suppression holds for one date text only: the next day reads 2026-03-06 and no longer
    // matches.
    EXPECT_TRUE(state.shouldAutoPopup(today.addDays(1)));
    state = state.copyWith({.popupDismissedIds = QSet<qint64>{1, 3}});
    // The day is not suppressed, but 1 and 3, the only visible notices, are both dismissed as
    // popups, so nothing is left to show.
    EXPECT_FALSE(state.shouldAutoPopup(today.addDays(1)));
}

} // namespace
} // namespace vesk::account
