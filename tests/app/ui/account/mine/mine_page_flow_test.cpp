/*
 * Runs the user centre's models from the records they read to the requests, notices, pushes and
 * links they cause. Most flows sign in, build a model from services(), run one of its tasks to the
 * end and compare what the fixture recorded. Account data lives in the shared container, so a test
 * can change the subscription there and the page shows it without being rebuilt. Failures are
 * scripted at the panel or thrown from a replaced service, and panel.reset() ends the scripted
 * replies.
 */
#include "ui/account/mine/account_action_models.h"
#include "ui/account/mine/mine_page_model.h"

#include "account/features/subscription/providers/board_subscription_provider.h"
#include "account/storage/board_storage_service.h"
#include "boardsdk/core/server_clock.h"
#include "tests/app/ui/account/mine/mine_fixture.h"

#include <gtest/gtest.h>

// The user centre over the stand-in panel of both kinds: the account card, the entries each configuration shows,
// renew, the subscription reset, the web quick login, the reminder switches, the group and website links, the
// gift-card and password sheets and the sign-out dialog.
namespace vesk::account {
namespace {

using namespace vesk::account::test;

class MinePageFlow : public MineFixture {
protected:
    // Reduces the entries to their ids in order, so a comparison covers both which entries are
    // shown and where.
    QStringList ids(const QVariantList &entries)
    {
        QStringList out;
        for (const QVariant &e : entries) {
            out << e.toMap().value(QStringLiteral("id")).toString();
        }
        return out;
    }
    // Starts from the subscription held now, or from an empty one before any sign-in, and stores
    // the changed copy through the notifier. Fields the callback leaves alone keep their values,
    // so successive calls build on each other.
    void setSubscription(const std::function<void(DomainSubscription &)> &change)
    {
        DomainSubscription sub = c.read(subscriptionInfoProvider).value_or(DomainSubscription{});
        change(sub);
        c.read(subscriptionInfoProvider.notifier()).setState(sub);
    }
};

TEST_P(MinePageFlow, TheAccountCardFollowsTheRecordsAndTheClock)
{
    // Earlier replies may have left a skew between the panel's clock and this test's.
    boardsdk::ServerClock::reset();
    // No sign-in in this flow: the page starts without any record, and the records are then put in
    // by hand.
    MinePageModel page(&c, services());
    EXPECT_EQ(page.email(), QStringLiteral("—")) << "no e-mail, hidden or not";
    // Toggled there and back, so the address is hidden again for the masked check below.
    page.toggleEmail();
    EXPECT_EQ(page.email(), QStringLiteral("—"));
    page.toggleEmail();
    EXPECT_FALSE(page.hasExpiry());
    EXPECT_EQ(page.planName(), QString());
    EXPECT_EQ(page.statusLine(), QString());

    // Every date is worked out from this one reading of the fixture's clock, so they keep their
    // distance from each other.
    const QDateTime now = clock.now();
    setSubscription([&](DomainSubscription &s) {
        s.email = QStringLiteral("alice@example.com");
        s.planName = QStringLiteral("Pro");
        s.expiredAt = now.addDays(10);
        s.nextResetAt = now.addSecs(30 * 3600);
    });
    // Hidden, the address keeps three letters of its name and the whole domain.
    EXPECT_EQ(page.email(), QStringLiteral("ali***@example.com"));
    page.toggleEmail();
    EXPECT_EQ(page.email(), QStringLiteral("alice@example.com"));
    EXPECT_TRUE(page.hasExpiry());
    EXPECT_FALSE(page.expired());
    EXPECT_EQ(page.expiryDate(), mineDateText(now.addDays(10)));
    EXPECT_EQ(page.planName(), QStringLiteral("Pro"));
    // The reset lies 30 hours ahead, and the line counts that as 1.
    EXPECT_EQ(page.statusLine(), appLocalizations().mineTrafficResetIn(1));

    // Expired: the expired line replaces the countdown.
    setSubscription([&](DomainSubscription &s) { s.expiredAt = now.addSecs(-60); });
    // Only the expiry changed. The reset time is still set and in the future, so the expired line
    // must take precedence over it.
    EXPECT_TRUE(page.expired());
    EXPECT_EQ(page.statusLine(), appLocalizations().subscriptionExpiredDetail(mineDateText(now.addSecs(-60))));
}

TEST_P(MinePageFlow, EntriesFollowTheConfigurationAndThePanelKind)
{
    MinePageModel page(&c, services());
    const QStringList all = {"orders",   "traffic",  "tickets", "invite", "docs",
                             "giftCard", "netcheck", "website", "group"};
    QStringList expected = all;
    if (isV2board()) {
        // V2Board alone offers the top-up, in second place right after the orders.
        expected.insert(1, QStringLiteral("recharge"));
    }
    EXPECT_EQ(ids(page.services()), expected);
    EXPECT_EQ(ids(page.accountEntries()),
              (QStringList{"changePassword", "resetSubscription", "quickLogin", "devices"}));
    EXPECT_TRUE(page.showReminders());

    // Every switch off leaves the fixed entries.
    features.trafficDetails = features.invite = features.knowledgeBase = features.giftCard = features.joinGroup = false;
    // The page was built before the switches changed, so its entries are worked out from the
    // configuration at each call.
    expected = QStringList{"orders", "tickets", "netcheck", "website"};
    if (isV2board()) {
        expected.insert(1, QStringLiteral("recharge"));
    }
    EXPECT_EQ(ids(page.services()), expected);

    // No configuration: no top-up and no account-security entries.
    features = MineFeatures{};
    // The default configuration also drops the panel kind and the initialised mark set by the
    // fixture, so both kinds give the same result.
    EXPECT_EQ(ids(page.accountEntries()), QStringList{"changePassword"});
    EXPECT_FALSE(ids(page.services()).contains(QStringLiteral("recharge")));
}

TEST_P(MinePageFlow, EntriesPushTheirLocationsOrAskForTheirSheets)
{
    MinePageModel page(&c, services());
    QStringList asked;
    // The sheets are only asked for by signal. All four handlers write to one list, which also
    // shows the order.
    QObject::connect(&page, &MinePageModel::giftCardRequested, [&] { asked << QStringLiteral("gift"); });
    QObject::connect(&page, &MinePageModel::changePasswordRequested, [&] { asked << QStringLiteral("password"); });
    QObject::connect(&page, &MinePageModel::resetConfirmRequested, [&] { asked << QStringLiteral("reset"); });
    QObject::connect(&page, &MinePageModel::logoutRequested, [&] { asked << QStringLiteral("logout"); });
    // The recharge entry pushes its location on both kinds, although only V2Board lists it:
    // openEntry() does not check whether an entry is shown. "tools" is accepted without being
    // listed either, and an id that matches nothing is ignored. The website, group and quick-login
    // entries have flows of their own below.
    for (const char *id : {"orders", "recharge", "traffic", "tickets", "invite", "docs", "netcheck", "tools", "devices",
                           "giftCard", "changePassword", "resetSubscription", "logout", "unknown"}) {
        page.openEntry(QString::fromLatin1(id));
    }
    EXPECT_EQ(pushes, (QStringList{"/mine/orders", "/mine/recharge", "/subscription", "/mine/tickets", "/mine/invite",
                                   "/docs", "/mine/netcheck", "/mine/tools", "/mine/devices"}));
    EXPECT_EQ(asked, (QStringList{"gift", "password", "reset", "logout"}));
}

TEST_P(MinePageFlow, RenewOpensThePurchaseOfTheSubscribedPlanOrThePlanList)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    // The sign-in has to have loaded the subscription, since renewing starts from its plan.
    ASSERT_TRUE(c.read(subscriptionInfoProvider));
    MinePageModel page(&c, services());
    run(page.renewNow());
    ASSERT_EQ(pushes, QStringList{QStringLiteral("/plans/purchase")});
    // The plan travels in the extra and not in the location.
    EXPECT_EQ(extras.first().toMap().value(QStringLiteral("planId")).toLongLong(),
              c.read(subscriptionInfoProvider)->planId);

    // No plan of the panel has this id, so renewing falls back to the list of plans.
    setSubscription([](DomainSubscription &s) { s.planId = 9999; });
    run(page.renewNow());
    EXPECT_EQ(pushes.last(), QStringLiteral("/plans"));
}

TEST_P(MinePageFlow, TheFirstFrameRefreshesACardWithoutPlan)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    {
        // A complete card starts nothing (the sign-in's own background reads may still be running).
        MinePageModel page(&c, services());
        // The page is left again before the card is changed, so the second page below is the only
        // one to react.
        page.afterFirstFrame();
        EXPECT_FALSE(page.refreshing());
    }
    // Counted before the plan name is removed, so that the refresh has to add a read of its own.
    const int before = panelRequests(QStringLiteral("/user/getSubscribe"));
    setSubscription([](DomainSubscription &s) { s.planName.reset(); });
    MinePageModel page(&c, services());
    page.afterFirstFrame();
    // True before the event loop has run, so the page shows the refresh from the moment it is
    // asked for.
    EXPECT_TRUE(page.refreshing());
    pumpUntil([&] { return !page.refreshing(); }, 20000);
    EXPECT_GT(panelRequests(QStringLiteral("/user/getSubscribe")), before);
    // The same page is asked again; a card that still lacked its plan could otherwise start a
    // refresh each time.
    page.afterFirstFrame();
    EXPECT_FALSE(page.refreshing()) << "once per page";
}

TEST_P(MinePageFlow, ResettingTheSubscriptionReloadsItAndFailuresNameNoHost)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    ASSERT_TRUE(c.read(subscriptionInfoProvider));
    // Held as a copy, because the record in the container is replaced by the reset.
    const QString oldUrl = c.read(subscriptionInfoProvider)->subscribeUrl;
    MinePageModel page(&c, services());
    run(page.resetSubscriptionNow());
    EXPECT_EQ(notices, QStringList{QStringLiteral("success ") + appLocalizations().mineResetSubscriptionSuccess()});
    EXPECT_FALSE(page.refreshing());
    // The old link stops being the account's link once it is reset, so the page has to load the
    // new one before the task ends.
    EXPECT_NE(c.read(subscriptionInfoProvider)->subscribeUrl, oldUrl) << "the new link is loaded";

    notices.clear();
    // The scripted message contains an address with the panel's host. The notice must keep its own
    // opening words but not that host.
    panel.script({{"GET /api/v1/user/resetSecurity",
                   {{"status", 500}, {"json", {{"message", "重置失败，请联系 admin@panel.example.com"}}}}}});
    run(page.resetSubscriptionNow());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(
        notices.first().startsWith(QStringLiteral("error ") + appLocalizations().mineResetSubscriptionFailed()));
    EXPECT_FALSE(notices.first().contains(QStringLiteral("panel.example.com"))) << notices.first().toStdString();
    panel.reset();
}

TEST_P(MinePageFlow, TheWebQuickLoginOpensOnlyASafeLink)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    MinePageModel page(&c, services());
    // The panel's unscripted reply gives an https link, which is opened without a notice.
    run(page.openWebQuickLoginNow());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().startsWith(QStringLiteral("https://panel.example.com/")));
    EXPECT_TRUE(notices.isEmpty());

    panel.script(
        {{"POST /api/v1/user/getQuickLoginUrl", {{"status", 200}, {"json", {{"data", "file:///etc/passwd"}}}}}});
    // A file link ends in the failure notice. The fixture's openExternal likewise reports success
    // for https links only.
    run(page.openWebQuickLoginNow());
    EXPECT_EQ(notices, QStringList{QStringLiteral("error ") + appLocalizations().mineWebQuickLoginFailed()});
    panel.reset();
}

TEST_P(MinePageFlow, AReminderSwitchSavesOrFlipsBack)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    MinePageModel page(&c, services());
    // The switch has to start on, otherwise turning it off would prove nothing.
    ASSERT_TRUE(page.remindExpire());
    run(page.setReminderNow(QStringLiteral("expire"), false));
    EXPECT_FALSE(page.remindExpire());
    // The page and the user record in the container are checked separately, as other readers see
    // only the record.
    EXPECT_FALSE(c.read(userInfoProvider)->remindExpire) << "the held user follows the saved switch";
    // Saving one switch leaves the other as it was.
    EXPECT_TRUE(c.read(userInfoProvider)->remindTraffic);
    EXPECT_TRUE(notices.isEmpty());

    panel.script({{"POST /api/v1/user/update", {{"status", 500}, {"json", {{"message", "boom"}}}}}});
    // The save fails, so the switch must return to on and its saving mark must be cleared.
    run(page.setReminderNow(QStringLiteral("traffic"), false));
    EXPECT_TRUE(page.remindTraffic()) << "flipped back";
    EXPECT_FALSE(page.savingTraffic());
    EXPECT_EQ(notices, QStringList{QStringLiteral("error ") + appLocalizations().setFailedRetry()});
    panel.reset();
}

TEST_P(MinePageFlow, GroupAndWebsiteLinksComeFromTheConfigurationElseThePanel)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    MinePageModel page(&c, services());
    // Other reads of this path may have come from the sign-in, so only a change in the count
    // matters.
    const int configReads = panelRequests(QStringLiteral("/comm/config"));
    features.telegramGroupUrl = QStringLiteral("https://t.me/configured");
    features.websiteUrl = QStringLiteral("https://www.example.com");
    run(page.openGroupNow());
    run(page.openWebsiteNow());
    EXPECT_EQ(opened, (QStringList{"https://t.me/configured", "https://www.example.com"}));
    EXPECT_EQ(panelRequests(QStringLiteral("/comm/config")), configReads) << "configured links ask nothing";

    opened.clear();
    // With both configured links empty, the page has to ask the panel for them.
    features.telegramGroupUrl.clear();
    features.websiteUrl.clear();
    run(page.openGroupNow());
    run(page.openWebsiteNow());
    EXPECT_EQ(opened, (QStringList{"https://t.me/stand_in_group", "https://panel.example.com"}));

    opened.clear();
    // The user configuration answers without a link and the guest one fails outright. Nothing is
    // opened, and both links end with the notice that they are not configured. A failing user
    // configuration is reported differently, as the next flow shows.
    panel.script({{"GET /api/v1/user/comm/config", {{"status", 200}, {"json", {{"data", {{"x", 1}}}}}}},
                  {"GET /api/v1/guest/comm/config", {{"status", 500}, {"json", {{"message", "down"}}}}}});
    run(page.openGroupNow());
    run(page.openWebsiteNow());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(notices, (QStringList{QStringLiteral("error ") + appLocalizations().mineGroupNotConfigured(),
                                    QStringLiteral("error ") + appLocalizations().mineWebsiteNotConfigured()}));
    panel.reset();
}

// Both failures show the exception's own text, so the panel's message and code reach the user unchanged.
TEST_P(MinePageFlow, PasswordAndGroupFailuresShowThePanelsMessageAndCode)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    // One refusal serves both requests, so the two notices can be compared with the same text.
    const nlohmann::ordered_json refusal = {{"status", 500}, {"json", {{"message", "upstream timeout"}}}, {"times", 1}};
    // The message comes first, and the code follows in full-width brackets as the exception writes
    // it.
    const QString text = QStringLiteral("upstream timeout（错误码: 500）");
    panel.script({{"POST /api/v1/user/changePassword", refusal}, {"GET /api/v1/user/comm/config", refusal}});
    ChangePasswordSheetModel sheet(services());
    sheet.current = kDemoPassword;
    sheet.next = sheet.confirm = QStringLiteral("brand-new-pass");
    run(sheet.submitNow());
    MinePageModel page(&c, services());
    // An empty configured link makes the page ask the panel, where the scripted refusal waits.
    features.telegramGroupUrl.clear();
    run(page.openGroupNow());
    EXPECT_EQ(notices, (QStringList{QStringLiteral("error ") + appLocalizations().minePasswordChangeFailed() +
                                        QStringLiteral(": ") + text,
                                    QStringLiteral("error ") + appLocalizations().mineGroupFetchFailed() +
                                        QStringLiteral(": ") + text}));
    panel.reset();
}

TEST_P(MinePageFlow, TheGiftCardIsRedeemedInThePanelsOwnForm)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    GiftCardSheetModel sheet(services());
    int closes = 0;
    QObject::connect(&sheet, &GiftCardSheetModel::closeRequested, [&] { ++closes; });
    // Blanks alone count as no code: the sheet reports it and sends nothing.
    sheet.code = QStringLiteral("   ");
    run(sheet.redeemNow());
    EXPECT_EQ(notices, QStringList{QStringLiteral("error ") + appLocalizations().mineGiftCardEmpty()});
    // The kinds use different paths, so the count has to be taken on the one this panel would
    // receive.
    EXPECT_EQ(panelRequests(isV2board() ? QStringLiteral("/user/redeemgiftcard") : QStringLiteral("/gift-card/redeem")),
              0);

    notices.clear();
    // The blanks around the code do not keep it from being redeemed.
    sheet.code = QStringLiteral(" GIFT-100 ");
    const int subscriptionReads = panelRequests(QStringLiteral("/user/getSubscribe"));
    run(sheet.redeemNow());
    EXPECT_EQ(closes, 1);
    // VUzuzi's envelope carries a message, V2Board's none.
    EXPECT_EQ(notices, QStringList{QStringLiteral("success ") + (isV2board() ? appLocalizations().mineGiftCardSuccess()
                                                                             : QStringLiteral("操作成功"))});
    EXPECT_EQ(panelRequests(isV2board() ? QStringLiteral("/user/redeemgiftcard") : QStringLiteral("/gift-card/redeem")),
              1);
    // The subscription is read again because the card may change it. That read can outlast
    // redeemNow(), so it is waited for.
    pumpUntil([&] { return panelRequests(QStringLiteral("/user/getSubscribe")) > subscriptionReads; }, 10000);
    EXPECT_GT(panelRequests(QStringLiteral("/user/getSubscribe")), subscriptionReads);

    // Used up: the panel refuses, the sheet stays open with the reason.
    notices.clear();
    // The sheet still holds the code just used. A refusal that arrives as an error leaves closes
    // at 1, so the user can correct the code.
    run(sheet.redeemNow());
    EXPECT_EQ(closes, 1);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().startsWith(QStringLiteral("error ") + appLocalizations().mineGiftCardFailed()));
    EXPECT_FALSE(sheet.redeeming());

    // A reply whose data is false closes the sheet with the failure.
    notices.clear();
    panel.script({{isV2board() ? "POST /api/v1/user/redeemgiftcard" : "POST /api/v1/user/gift-card/redeem",
                   {{"status", 200}, {"json", {{"data", false}}}}}});
    // Here the request itself succeeds and only its data says no. Unlike the refusal above, this
    // closes the sheet, and closes goes from 1 to 2.
    run(sheet.redeemNow());
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(notices, QStringList{QStringLiteral("error ") + appLocalizations().mineGiftCardFailed()});
    panel.reset();
}

TEST(ChangePasswordChecks, TheFirstProblemOfTheThreeTextsIsReported)
{
    // This test has no fixture, so the language is loaded by hand; validate() returns translated
    // texts and both sides must use the same one.
    AppLocalizations::load(*Locale::parse(u"en"));
    const auto l = AppLocalizations::current();
    // The rows fix the order of the checks. An empty current password comes first. Then the two
    // new texts are compared: "short" and "shorter" are both under the limit, yet the mismatch is
    // reported. Length comes last, with 7 characters refused and 8 accepted. Seven blanks and a
    // dot pass, so blanks count towards the length. A new password equal to the current one is no
    // problem here.
    const struct {
        const char *current, *next, *confirm;
        std::optional<QString> problem;
    } cases[] = {
        {"", "abcdefgh", "abcdefgh", l->minePasswordEmpty()},
        {"old", "short", "shorter", l->minePasswordMismatch()},
        {"old", "abcdefg", "abcdefg", l->minePasswordTooShort()},
        {"old", "abcdefgh", "abcdefgh", std::nullopt},
        {"old", "       .", "       .", std::nullopt},
        {"same-as-new", "same-as-new", "same-as-new", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ChangePasswordSheetModel::validate(QString::fromLatin1(c.current), QString::fromLatin1(c.next),
                                                     QString::fromLatin1(c.confirm)),
                  c.problem)
            << c.current << "/" << c.next << "/" << c.confirm;
    }
}

TEST_P(MinePageFlow, APasswordChangeReachesThePanelAndTheRememberedPassword)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    const std::shared_ptr<BoardStorageService> storage = c.read(storageServiceProvider);
    // Remembered on purpose, so the test can see whether the stored password follows the change.
    run(storage->saveCredentials(kDemoEmail, kDemoPassword, true));
    ChangePasswordSheetModel sheet(services());
    int closes = 0;
    QObject::connect(&sheet, &ChangePasswordSheetModel::closeRequested, [&] { ++closes; });

    sheet.current = QStringLiteral("wrong-password");
    sheet.next = sheet.confirm = QStringLiteral("brand-new-pass");
    run(sheet.submitNow());
    // A refused change leaves the sheet open and, as checked below, the stored password untouched.
    EXPECT_EQ(closes, 0);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().startsWith(QStringLiteral("error ") + appLocalizations().minePasswordChangeFailed()));
    EXPECT_EQ(run(storage->getSavedPassword()), kDemoPassword);

    notices.clear();
    sheet.current = kDemoPassword;
    // Only the current password was corrected; the sheet kept both new texts after the refusal.
    run(sheet.submitNow());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(notices, QStringList{QStringLiteral("success ") + appLocalizations().minePasswordChangeSuccess()});
    EXPECT_EQ(run(storage->getSavedPassword()), QStringLiteral("brand-new-pass")) << "the next sign-in still works";
    EXPECT_TRUE(state().isAuthenticated);

    // Not remembered: no password is kept after the change.
    run(storage->saveCredentials(kDemoEmail, QString(), false));
    // The change before this one took effect, so its new password is now the current one.
    sheet.current = QStringLiteral("brand-new-pass");
    sheet.next = sheet.confirm = QStringLiteral("another-pass-1");
    run(sheet.submitNow());
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(run(storage->getRememberPassword()));
    // The absence of a stored password is reported as no value, not as an empty text.
    EXPECT_EQ(run(storage->getSavedPassword()), std::nullopt);
    // The panel took it.
    EXPECT_TRUE(run(sdk.loginWithCredentials(kDemoEmail, QStringLiteral("another-pass-1"))));
}

TEST_P(MinePageFlow, TheLogoutDialogSignsOutAndSaysSo)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    // The pool may be absent. If there is one, its discovery is left to finish, so it is not still
    // running while the session ends.
    if (const auto pool = c.read(subscribeUrlPoolProvider)) {
        pumpUntil([&] { return !pool->isDiscovering(); }, 20000);
    }
    LogoutDialogModel dialog(services());
    run(dialog.logoutNow());
    EXPECT_FALSE(state().isAuthenticated);
    EXPECT_EQ(notices, QStringList{QStringLiteral("success ") + appLocalizations().loggedOutSuccess()});

    MineServices failing = services();
    // Replaces only the sign-out; the rest of the copied services stay as the fixture built them.
    failing.logout = []() -> Task<void> {
        throw std::runtime_error("SocketException: Connection refused (OS Error: 111), address = 10.0.0.1, port = 443");
        co_return;
    };
    LogoutDialogModel broken(failing);
    notices.clear();
    run(broken.logoutNow());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().startsWith(QStringLiteral("error ")));
    // The thrown text names a network address, which must not show in the notice.
    EXPECT_FALSE(notices.first().contains(QStringLiteral("10.0.0.1"))) << notices.first().toStdString();
}

TEST_P(MinePageFlow, ASignOutIsReportedAfterTheDialogAndPageAreGone)
{
    // Both endings are tried, since a failure is reported on another path than a success.
    for (const bool fails : {false, true}) {
        MineServices s = services();
        // Declared before the sign-out that captures it by reference: the dialog is made from
        // services that already contain this sign-out.
        std::unique_ptr<LogoutDialogModel> dialog;
        // The sign-out takes the user centre (and the dialog's model with it) away before it ends.
        s.logout = [&dialog, fails]() -> Task<void> {
            // logoutNow() is still waiting for this task when its model is destroyed, so the
            // notice that follows cannot depend on the model's members.
            dialog.reset();
            if (fails) {
                throw std::runtime_error("Exception: 登出失败");
            }
            co_return;
        };
        dialog = std::make_unique<LogoutDialogModel>(s);
        notices.clear();
        // The task is held outside the dialog, so it can run to its end after the dialog is gone.
        Task<void> running = dialog->logoutNow();
        run(std::move(running));
        // Shows that the dialog really was destroyed during the sign-out and not merely closed.
        EXPECT_EQ(dialog, nullptr);
        ASSERT_EQ(notices.size(), 1) << fails;
        EXPECT_TRUE(notices.first().startsWith(fails ? QStringLiteral("error ") : QStringLiteral("success ")));
    }
}

// Runs each flow once per panel kind; the fixture reads the name as the panel type and isV2board()
// compares it.
INSTANTIATE_TEST_SUITE_P(BothPanels, MinePageFlow, ::testing::Values("vuzuzi", "v2board"));

} // namespace
} // namespace vesk::account
