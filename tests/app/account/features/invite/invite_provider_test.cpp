#include "account/features/invite/invite_provider.h"

#include "log/board_logger.h"
#include "state/provider_settled.h"
#include "support/log_lines.h"
#include "tests/app/account/features/auth/sign_in_fixture.h"

#include <gtest/gtest.h>

namespace vesk::account::test {
namespace {

TEST(InviteAmounts, ShownInYuanWithTwoDecimalsOrThousands)
{
    // From 1000 up the amount is divided by 1000 and shown with one decimal and a k, and there is
    // no larger unit: 2500000 becomes 2500.0k. A minus sign goes after the currency sign. 0.125 is
    // exact in binary, so ¥0.13 shows that a half is rounded up and not to the even digit.
    const std::pair<double, const char *> cases[] = {
        {0, "¥0.00"},         {12.3, "¥12.30"}, {999.99, "¥999.99"}, {1000, "¥1.0k"},
        {12345.67, "¥12.3k"}, {-5, "¥-5.00"},   {0.125, "¥0.13"},    {2500000, "¥2500.0k"},
    };
    for (const auto &[yuan, text] : cases) {
        EXPECT_EQ(formatCommissionAmount(yuan), QString::fromUtf8(text)) << yuan;
    }
}

TEST(InviteState, FiguresBeforeAndAfterLoading)
{
    InviteState s;
    // Three middle dots stand for a figure that is not known yet. Available commission and wallet
    // balance use them, while pending and total commission start at zero.
    const QString dots = QStringLiteral("\u00B7\u00B7\u00B7");
    EXPECT_EQ(s.formattedAvailableCommission(), dots);
    EXPECT_EQ(s.formattedWalletBalance(), dots);
    EXPECT_EQ(s.formattedPendingCommission(), QStringLiteral("¥0.00"));
    EXPECT_EQ(s.formattedCommission(), QStringLiteral("¥0.00"));

    // A user but no invite data: the commission comes from the user's own record, in cents.
    DomainUser user;
    user.balanceInCents = 1250;
    user.commissionBalanceInCents = 30001;
    s.userInfo = user;
    EXPECT_EQ(s.formattedAvailableCommission(), QStringLiteral("¥300.01"));
    EXPECT_EQ(s.formattedWalletBalance(), QStringLiteral("¥12.50"));

    DomainInvite invite;
    // The invite figures are in yuan, unlike the cents of the user record: 1000 shows as ¥1.0k,
    // not ¥10.00. Once present they also replace the user's ¥300.01 as the available commission.
    invite.stats.availableCommission = 1000;
    invite.stats.pendingCommission = 12;
    invite.stats.totalCommission = 45.5;
    s.inviteData = invite;
    EXPECT_EQ(s.formattedAvailableCommission(), QStringLiteral("¥1.0k"));
    EXPECT_EQ(s.formattedPendingCommission(), QStringLiteral("¥12.00"));
    EXPECT_EQ(s.formattedCommission(), QStringLiteral("¥45.50"));
}

TEST(InviteState, EveryChangeWithoutAnErrorClearsTheLastOne)
{
    InviteState s;
    s = s.copyWith({.isLoading = true, .errorMessage = QStringLiteral("boom")});
    EXPECT_EQ(s.errorMessage, QStringLiteral("boom"));
    // A field left out of the change keeps its value, as isLoading and pageSize do here.
    // errorMessage is the exception and falls back to nullopt.
    s = s.copyWith({.isLoadingHistory = true});
    EXPECT_TRUE(s.isLoading);
    EXPECT_TRUE(s.isLoadingHistory);
    EXPECT_EQ(s.errorMessage, std::nullopt);
    EXPECT_EQ(s.pageSize, 10);
}

TEST(InvitePanelReplies, WithdrawMethodsAndSiteAddress)
{
    const auto methods = [](const char *reply) { return withdrawMethodsFrom(Json::parse(reply)); };
    EXPECT_EQ(methods(R"({"data":{"withdraw_methods":["PayPal","USDT"]}})"),
              (QStringList{QStringLiteral("PayPal"), QStringLiteral("USDT")}));
    // Empty and null entries are dropped, whereas the number in the next case is kept as text.
    EXPECT_EQ(methods(R"({"data":{"withdraw_methods":["", null]}})"), QStringList());
    EXPECT_EQ(methods(R"({"data":{"withdraw_methods":[7, "Bank"]}})"),
              (QStringList{QStringLiteral("7"), QStringLiteral("Bank")}));
    // A value of the wrong shape gives an empty list instead of an exception, whether it is the
    // method list, the data or the whole reply.
    EXPECT_EQ(methods(R"({"data":{"withdraw_methods":"USDT"}})"), QStringList());
    EXPECT_EQ(methods(R"({"data":null})"), QStringList());
    EXPECT_EQ(methods(R"([1,2])"), QStringList());

    // Only a string counts as the address. The number 42 gives an empty result, although a number
    // is accepted as a withdrawal method above, and the trailing slash is kept as sent.
    const auto site = [](const char *reply) { return siteUrlFrom(Json::parse(reply)); };
    EXPECT_EQ(site(R"({"data":{"app_url":"https://a.example/"}})"), QStringLiteral("https://a.example/"));
    EXPECT_EQ(site(R"({"data":{"app_url":null}})"), QString());
    EXPECT_EQ(site(R"({"data":{"app_url":42}})"), QString());
    EXPECT_EQ(site(R"({"data":{}})"), QString());
    EXPECT_EQ(site(R"("nothing")"), QString());
}

// The invite operations against the stand-in panel of each kind, signed in as the demo user (commission
// ¥300.00, wallet ¥12.50; the panel refuses a withdrawal below ¥100 of commission).
class InviteNotifierTest : public SignInFixture {
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        // Set before the login, so that the sign-in already runs with the present date.
        clock.setWallClock(QDateTime::currentDateTime());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs without a
        // session.
        ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    }
    InviteNotifier &invite() { return c.read(inviteProvider.notifier()); }
    // The tests call this again after each operation instead of holding on to the reference, and
    // copy whatever they compare across an operation.
    const InviteState &s() { return c.read(inviteProvider); }
    // Returns the bodies of the recorded requests whose target contains the given part, in the
    // order they were recorded. Requests the panel refused are included, so the size of the list
    // tells how often an endpoint was asked.
    QStringList bodiesOf(const QString &part)
    {
        QStringList out;
        for (const auto &r : panel.requests()) {
            if (QString::fromStdString(r["target"].get<std::string>()).contains(part)) {
                out << QString::fromStdString(r["body"].get<std::string>());
            }
        }
        return out;
    }
    // Builds records T1 to Tn in ascending order. get_amount grows with the index while
    // order_amount stays the same, and the status runs through 1, 2, 3, 0 and repeats.
    static nlohmann::ordered_json commissions(int count)
    {
        auto list = nlohmann::ordered_json::array();
        for (int i = 1; i <= count; ++i) {
            // A braced list made up only of pairs that begin with a string becomes a JSON object,
            // so each push adds one record and not an array of arrays.
            list.push_back({{"id", i},
                            {"trade_no", "T" + std::to_string(i)},
                            {"order_amount", 10000},
                            {"get_amount", 100 * i},
                            {"commission_status", i % 4},
                            {"created_at", 1700000000 + i}});
        }
        return list;
    }
};

TEST_P(InviteNotifierTest, RefreshLoadsFiguresHistoryAndBalances)
{
    // The user record the sign-in published is there before any load.
    ASSERT_TRUE(s().userInfo);
    EXPECT_EQ(s().formattedAvailableCommission(), QStringLiteral("¥300.00"));
    run(invite().refresh());
    ASSERT_TRUE(s().inviteData);
    const InviteStats &stats = s().inviteData->stats;
    EXPECT_EQ(stats.invitedCount, 2);
    EXPECT_DOUBLE_EQ(stats.totalCommission, 45);
    EXPECT_DOUBLE_EQ(stats.pendingCommission, 12);
    EXPECT_DOUBLE_EQ(stats.commissionRate, 10);
    EXPECT_DOUBLE_EQ(stats.availableCommission, 300);
    ASSERT_EQ(s().commissionHistory.size(), 1);
    EXPECT_EQ(s().commissionHistory[0].tradeNo, QStringLiteral("2026100001"));
    EXPECT_DOUBLE_EQ(s().commissionHistory[0].amount, 15) << "the commission credited, not the order amount";
    // One record is fewer than the page size of 10, so the first page is already the last.
    EXPECT_FALSE(s().hasMoreHistory);
    EXPECT_FALSE(s().isLoading);
    EXPECT_FALSE(s().isLoadingHistory);
    EXPECT_EQ(s().errorMessage, std::nullopt);
    EXPECT_EQ(s().formattedWalletBalance(), QStringLiteral("¥12.50"));
}

TEST_P(InviteNotifierTest, AFailedRefreshKeepsWhatWasLoadedAndRecordsTheError)
{
    run(invite().refresh());
    // A copy, because the refresh below works on the very state that s() refers to.
    const std::optional<DomainInvite> before = s().inviteData;
    panel.script({{"GET /api/v1/user/invite/fetch", {{"status", 500}, {"json", {{"message", "维护中"}}}}}});
    run(invite().refresh());
    EXPECT_EQ(s().inviteData, before);
    ASSERT_TRUE(s().errorMessage);
    // The flags must be cleared on failure as well. A leftover isLoading would make the notifier
    // turn down later transfers and withdrawals, as OneMoneyOperationAtATime shows.
    EXPECT_FALSE(s().isLoading);
    EXPECT_FALSE(s().isLoadingHistory);
}

TEST_P(InviteNotifierTest, HistoryPagesUntilAShortPage)
{
    // With 10 records the first page is full, so a second is asked for and comes back empty: page
    // 2, still 10 entries. With 15 the second page brings 5, which is fewer than 10 and ends the
    // paging at 15.
    struct Case {
        int records;
        int pagesAfterNext;
        int listAfterNext;
    };
    // Exactly one full page: the empty second page ends the paging without changing the list.
    for (const Case &k : {Case{10, 2, 10}, Case{15, 2, 15}}) {
        panel.setCommissions(commissions(k.records));
        // In the second round this also has to take the paging back from page 2 to page 1, or the
        // list would not hold exactly 10 entries.
        run(invite().refresh());
        ASSERT_EQ(s().commissionHistory.size(), 10) << k.records;
        EXPECT_TRUE(s().hasMoreHistory);
        run(invite().loadNextHistoryPage());
        EXPECT_EQ(s().commissionHistory.size(), k.listAfterNext) << k.records;
        EXPECT_EQ(s().currentHistoryPage, k.pagesAfterNext);
        EXPECT_FALSE(s().hasMoreHistory);
        // Nothing more is asked for once the last page is in.
        const qsizetype asked = bodiesOf(QStringLiteral("/user/invite/details")).size();
        run(invite().loadNextHistoryPage());
        EXPECT_EQ(bodiesOf(QStringLiteral("/user/invite/details")).size(), asked);
    }
    // Looks at the state left by the 15-record round: the second page was appended behind the
    // first, so index 14 holds the last record.
    EXPECT_EQ(s().commissionHistory[14].tradeNo, QStringLiteral("T15"));
}

TEST_P(InviteNotifierTest, AFailedHistoryPageKeepsTheListAndPosition)
{
    // Twelve records leave two for a second page, so there is still something to ask for when the
    // request fails.
    panel.setCommissions(commissions(12));
    run(invite().refresh());
    panel.script({{"GET /api/v1/user/invite/details", {{"status", 500}, {"json", {{"message", "x"}}}}}});
    run(invite().loadNextHistoryPage());
    EXPECT_EQ(s().commissionHistory.size(), 10);
    // The position only moves on success, so another try asks for page 2 again and skips nothing.
    EXPECT_EQ(s().currentHistoryPage, 1);
    EXPECT_TRUE(s().hasMoreHistory) << "the next page can be tried again";
    EXPECT_FALSE(s().isLoadingHistory);
    // Unlike a failed refresh, a failed history page records no error.
    EXPECT_EQ(s().errorMessage, std::nullopt);
}

TEST_P(InviteNotifierTest, TransferMovesCommissionIntoTheWallet)
{
    run(invite().refresh());
    EXPECT_TRUE(run(invite().transferCommission(12.5)));
    const QStringList sent = bodiesOf(QStringLiteral("/user/transfer"));
    ASSERT_EQ(sent.size(), 1);
    // The amount is given in yuan and sent in cents: 12.5 goes out as 1250.
    EXPECT_NE(sent[0].indexOf(QStringLiteral("1250")), -1) << sent[0].toStdString();
    // The notifier brings both figures up to date without a refresh() from the test: 300 - 12.5 =
    // 287.5 of commission, and 12.50 + 12.50 = 25.00 in the wallet.
    EXPECT_DOUBLE_EQ(s().inviteData->stats.availableCommission, 287.5);
    EXPECT_EQ(s().formattedWalletBalance(), QStringLiteral("¥25.00"));
    EXPECT_FALSE(s().isLoading);

    // More than is there: the panel refuses, the state keeps its text.
    EXPECT_FALSE(run(invite().transferCommission(1000)));
    ASSERT_TRUE(s().errorMessage);
    EXPECT_FALSE(s().isLoading);
    EXPECT_DOUBLE_EQ(s().inviteData->stats.availableCommission, 287.5);
}

TEST_P(InviteNotifierTest, OneMoneyOperationAtATime)
{
    run(invite().refresh());
    // The delayed reply keeps the load open while the two money operations are tried.
    panel.script({{"GET /api/v1/user/invite/fetch", {{"delayMs", 300}}}});
    // The flag is checked right after this call, so the load has to set it before it first
    // suspends. Otherwise a second operation could slip in between.
    Task<void> loading = invite().loadInviteData();
    ASSERT_TRUE(s().isLoading);
    EXPECT_FALSE(run(invite().transferCommission(1)));
    EXPECT_FALSE(run(invite().withdrawCommission(QStringLiteral("acc"), QStringLiteral("USDT"))));
    EXPECT_EQ(s().errorMessage, std::nullopt) << "a refused second request records nothing";
    // The held load is finished before the recorded requests are examined, so nothing is still
    // under way at the end of the test.
    run(std::move(loading));
    EXPECT_TRUE(bodiesOf(QStringLiteral("/user/transfer")).isEmpty());
    EXPECT_TRUE(bodiesOf(QStringLiteral("/user/ticket/withdraw")).isEmpty());
}

TEST_P(InviteNotifierTest, WithdrawalNeedsCommissionAndMeetsThePanelsThreshold)
{
    // Nothing loaded yet: refused before any request.
    EXPECT_FALSE(run(invite().withdrawCommission(QStringLiteral("me@pay.example"), QStringLiteral("USDT"))));
    // The user record from the sign-in already shows ¥300.00, so the refusal comes from the invite
    // data not being loaded. The "Exception: " prefix is part of the recorded text.
    EXPECT_EQ(s().errorMessage, QStringLiteral("Exception: 可提现金额不足"));
    EXPECT_TRUE(bodiesOf(QStringLiteral("/user/ticket/withdraw")).isEmpty());

    // Below the panel's threshold of ¥100: the panel's own refusal.
    panel.patchUser({{"commission_balance", 5000}});
    // The notifier learns of the patched balance only by loading it. 5000 cents are ¥50, enough to
    // pass the notifier's own check, so the request goes out and the panel refuses it.
    run(invite().refresh());
    EXPECT_FALSE(run(invite().withdrawCommission(QStringLiteral("me@pay.example"), QStringLiteral("USDT"))));
    ASSERT_TRUE(s().errorMessage);
    EXPECT_NE(s().errorMessage->indexOf(QStringLiteral("100")), -1) << s().errorMessage->toStdString();

    const auto lines = std::make_shared<vesk::test::LogLines>();
    panel.patchUser({{"commission_balance", 30000}});
    run(invite().refresh());
    // Installed after the refresh, so the captured lines belong to the withdrawal alone. The
    // result is stored first and the sink removed before any expectation is checked.
    BoardLogger::install(lines);
    const bool sent = run(invite().withdrawCommission(QStringLiteral("me@pay.example"), QStringLiteral("USDT")));
    BoardLogger::install(nullptr);
    EXPECT_TRUE(sent);
    const QStringList bodies = bodiesOf(QStringLiteral("/user/ticket/withdraw"));
    // The refused ¥50 attempt and this one. The very first attempt sent nothing, so index 1 is the
    // successful request.
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_NE(bodies[1].indexOf(QStringLiteral("me@pay.example")), -1);
    // Finding the method in the log also proves that lines were captured. Without that, the search
    // for the account below would pass on an empty log.
    EXPECT_NE(lines->all.join(u'\n').indexOf(QStringLiteral("USDT")), -1);
    EXPECT_EQ(lines->all.join(u'\n').indexOf(QStringLiteral("pay.example")), -1) << "the payout account stays private";
    EXPECT_FALSE(s().isLoading);
}

TEST_P(InviteNotifierTest, CodeCreationAddsACodeAndReportsTheLimit)
{
    run(invite().refresh());
    const qsizetype before = s().inviteData->codes.size();
    const std::optional<DomainInviteCode> made = run(invite().generateInviteCode());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->status, 0);
    ASSERT_EQ(s().inviteData->codes.size(), before + 1);
    // A new code goes to the end of the list.
    EXPECT_EQ(s().inviteData->codes.last().code, made->code);
    EXPECT_FALSE(s().isGenerating);
    // The stand-in allows five codes; the refusal is recorded and the list stays.
    while (s().inviteData->codes.size() < 5) {
        // The assertion also ends the loop: if creation failed, the list would stop growing and
        // the condition would stay true.
        ASSERT_TRUE(run(invite().generateInviteCode()));
    }
    EXPECT_EQ(run(invite().generateInviteCode()), std::nullopt);
    EXPECT_TRUE(s().errorMessage);
    EXPECT_FALSE(s().isGenerating);
    EXPECT_EQ(s().inviteData->codes.size(), 5);
}

TEST_P(InviteNotifierTest, SigningOutForgetsEverything)
{
    run(invite().refresh());
    ASSERT_TRUE(s().inviteData);
    // The sign-in's background discovery ends first, as the user centre's sign-out test does.
    if (const auto pool = c.read(subscribeUrlPoolProvider)) {
        pumpUntil([&] { return !pool->isDiscovering(); }, 20000);
    }
    run(auth().logout());
    // Comparing with a fresh state also covers the user record that the sign-in published, not
    // just what refresh() loaded.
    EXPECT_EQ(s(), InviteState{});
}

TEST_P(InviteNotifierTest, SiteAddressComesFromTheGuestConfiguration)
{
    EXPECT_EQ(run(awaitSettled(c, panelSiteUrlProvider)), QStringLiteral("https://panel.example.com"));
}

// Each TEST_P above runs once per panel kind with the same expectations, so a difference between
// the two has to be evened out before it reaches the state.
INSTANTIATE_TEST_SUITE_P(Panels, InviteNotifierTest, ::testing::Values("v2board", "vuzuzi"));

} // namespace
} // namespace vesk::account::test
