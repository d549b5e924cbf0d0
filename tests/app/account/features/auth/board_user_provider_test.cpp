#include "account/features/auth/providers/board_user_provider.h"
#include "tests/app/account/features/auth/sign_in_fixture.h"

#include "account/common/board_data_providers.h"
#include "account/config/board_config.h"
#include "account/config/board_config_accessor.h"
#include "account/config/remote_config_manager.h"
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/http_service.h"
#include "boardsdk/core/token_manager.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "platform/secure_store_fake.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "state/app_state_providers.h"
#include "state/node_line.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "tests/app/account/features/profile/profile_import_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

// The sign-in notifier against the stand-in panel of both kinds, with virtual time: login and its failures, the
// start-up with a stored token, token expiry and the ordered sign-out.
namespace vesk::account {
namespace {

using namespace vesk::account::test;
using vesk::test::StubPanel;

using SignInTest = SignInFixture;

// One login has to fill the state, both record providers, the storage and the import. Nothing is
// pumped after run returns, so the download must already have been recorded by then.
TEST_P(SignInTest, TheDemoAccountSignsInStoresItsRecordsAndImportsItsSubscription)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    EXPECT_TRUE(state().isAuthenticated);
    EXPECT_EQ(state().email, kDemoEmail);
    EXPECT_FALSE(state().isLoading);
    EXPECT_EQ(state().errorMessage, std::nullopt);
    const auto subscription = c.read(subscriptionInfoProvider);
    // An ASSERT and not an EXPECT, because the optional is dereferenced on the lines below.
    ASSERT_TRUE(subscription.has_value());
    EXPECT_FALSE(subscription->subscribeUrl.isEmpty());
    ASSERT_TRUE(c.read(userInfoProvider).has_value());
    EXPECT_EQ(c.read(userInfoProvider)->email, kDemoEmail);
    EXPECT_EQ(downloads, QStringList{subscription->subscribeUrl}) << "the import ran with the panel's URL";
    // Kept for the next start.
    const auto stored = run(c.read(storageServiceProvider)->getDomainSubscription());
    // Compares two optionals, so an absent stored record fails here instead of being dereferenced.
    EXPECT_EQ(stored.dataOrNull(), subscription);
    EXPECT_EQ(run(c.read(storageServiceProvider)->getUserEmail()).dataOrNull(), kDemoEmail);
}

// The panel counts the failures: five wrong passwords are each answered with the same translated
// text, and the sixth attempt meets the lockout. isLoading must drop after each failure, or the
// next login would be refused as a second one running.
TEST_P(SignInTest, WrongPasswordsAreTranslatedAndTheLockoutFollows)
{
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(run(auth().login(kDemoEmail, QStringLiteral("wrong-password"))));
        EXPECT_EQ(state().errorMessage, QStringLiteral("邮箱或密码错误")) << i;
        EXPECT_FALSE(state().isAuthenticated);
        EXPECT_FALSE(state().isLoading);
        EXPECT_EQ(state().errorDetail, std::nullopt) << "no diagnostic for the panel's own refusal";
    }
    // The password is right this time, so the refusal can only come from the five failures before
    // it.
    EXPECT_FALSE(run(auth().login(kDemoEmail, kDemoPassword)));
    // The pattern's text replaces the part it matched; the rest of the panel's message stays as it was.
    EXPECT_EQ(state().errorMessage, QStringLiteral("密码错误次数过多，请稍后再试, please try again later"));
    EXPECT_TRUE(downloads.isEmpty());
}

// A refusal of the panel is shown as the SDK's text, the panel's code included and untranslated (the table only
// knows the bare messages), so that support can tell refusals apart.
TEST_P(SignInTest, RegistrationAndResetRefusalsShowThePanelsMessageWithItsCode)
{
    // The two panel kinds refuse with different codes, so the expected suffix ends in 400 for
    // vuzuzi and 500 for v2board. The parameter goes through QString so that its text is compared
    // and not a pointer.
    const QString code = QStringLiteral("（错误码: %1）").arg(QString::fromLatin1(GetParam()) == u"vuzuzi" ? 400 : 500);
    EXPECT_FALSE(run(auth().resetPassword(QStringLiteral("nobody@example.com"), QStringLiteral("new-password"),
                                          QStringLiteral("123456"))));
    EXPECT_EQ(state().errorMessage, QStringLiteral("This email is not registered in the system") + code);
    EXPECT_FALSE(state().isLoading);

    // The same state object still holds the error of the reset above; the different text expected
    // here shows that the new refusal replaced it.
    EXPECT_FALSE(run(auth().registerAccount(kDemoEmail, QStringLiteral("new-password"), std::nullopt,
                                            QStringLiteral("123456"), std::nullopt)));
    EXPECT_EQ(state().errorMessage, QStringLiteral("Email already exists") + code);
    EXPECT_FALSE(state().isLoading);
    EXPECT_FALSE(state().isAuthenticated);
}

// Holds the first login open with a delayed answer, tries a second one meanwhile, and compares the
// state before and after that attempt.
TEST_P(SignInTest, ASecondLoginWhileTheFirstRunsIsRefusedWithoutTouchingTheState)
{
    // The delay applies to one answer only and keeps the first login waiting for the panel while
    // the second is tried.
    panel.script({{"POST /api/v1/passport/auth/login", {{"delayMs", 300}, {"times", 1}}}});
    Task<bool> first = auth().login(kDemoEmail, kDemoPassword);
    // isLoading is already set although nothing has awaited the task: login runs up to its first
    // wait as soon as it is called. The refusal of the second call rests on this.
    EXPECT_TRUE(state().isLoading);
    const UserAuthState during = state();
    EXPECT_FALSE(run(auth().login(kDemoEmail, kDemoPassword)));
    EXPECT_EQ(state(), during);
    // The first task is moved into run, which takes it over, and must still succeed: the refused
    // call may not disturb it.
    EXPECT_TRUE(run(std::move(first)));
    // A single request shows that the second login was turned away before it reached the panel.
    EXPECT_EQ(panelRequests(QStringLiteral("/passport/auth/login")), 1);
}

// A login without a subscription still counts as signed in. It returns true with isAuthenticated
// set, while errorMessage holds a marker, so a message in the state does not by itself mean that
// the login failed.
TEST_P(SignInTest, ASubscriptionThatNeverArrivesGivesAPartialSignInWithoutImport)
{
    // Three failures match the three requests expected below. With fewer, a later attempt would
    // get the panel's normal answer and the sign-in would be complete.
    panel.script(
        {{"GET /api/v1/user/getSubscribe", {{"status", 502}, {"json", {{"message", "bad gateway"}}}, {"times", 3}}}});
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    EXPECT_TRUE(state().isAuthenticated);
    EXPECT_EQ(state().errorMessage, QStringLiteral("PARTIAL_LOGIN"));
    // Must hold before errorDetail is dereferenced in the checks that follow.
    ASSERT_TRUE(state().errorDetail.has_value());
    EXPECT_TRUE(state().errorDetail->startsWith(QStringLiteral("ID:       ERR-")))
        << state().errorDetail->toStdString();
    EXPECT_TRUE(state().errorDetail->contains(QStringLiteral("kind:     server")))
        << state().errorDetail->toStdString();
    EXPECT_TRUE(downloads.isEmpty());
    EXPECT_EQ(panelRequests(QStringLiteral("/user/getSubscribe")), 3);
    EXPECT_EQ(panelRequests(QStringLiteral("/user/info")), 1) << "the user record is fetched once and kept";
}

// A 403 on the first account request ends the login. The token was issued moments earlier, so the
// test also asks the token manager whether it is gone.
TEST_P(SignInTest, AForbiddenUserCallDropsTheNewTokenAtOnce)
{
    // Only one answer is scripted. A retry would be served normally and the login would succeed,
    // so a retry cannot go unnoticed.
    panel.script({{"GET /api/v1/user/info", {{"status", 403}, {"json", {{"message", "forbidden"}}}, {"times", 1}}}});
    EXPECT_FALSE(run(auth().login(kDemoEmail, kDemoPassword)));
    EXPECT_EQ(state().errorMessage, appLocalizations().loginCredExpired());
    EXPECT_FALSE(state().isAuthenticated);
    EXPECT_EQ(panelRequests(QStringLiteral("/user/info")), 1) << "no retry after an authorisation failure";
    EXPECT_EQ(run(sdk.tokenManager()->getToken()), std::nullopt);
}

// Start-up has two stages: quickAuth returns at once on the strength of the stored token, and the
// cached records then give way to what the panel answers in the background.
TEST_P(SignInTest, StartWithAStoredTokenTrustsItAndAsksThePanelBehind)
{
    // Signs in through the SDK and not the notifier, so a token is stored while the notifier has
    // not signed in. The cached records and the initial token flag must also be in place before
    // quickAuth is called.
    ASSERT_TRUE(run(sdk.loginWithCredentials(kDemoEmail, kDemoPassword)));
    DomainSubscription cached;
    // Differs from any URL the panel hands out, which is how the waits below tell the cached
    // record from the fresh one.
    cached.subscribeUrl = QStringLiteral("https://cached.example/sub");
    cached.email = kDemoEmail;
    run(c.read(storageServiceProvider)->saveDomainSubscription(cached));
    run(c.read(storageServiceProvider)->saveUserEmail(kDemoEmail));
    c.read(initialTokenProvider.notifier()).setState(true);

    EXPECT_TRUE(run(auth().quickAuth()));
    EXPECT_TRUE(state().isAuthenticated);
    // The e-mail arrives after quickAuth has returned, so it is waited for and not checked
    // straight away.
    pumpUntil([&] { return state().email.has_value(); }, 5000);
    EXPECT_EQ(state().email, kDemoEmail);
    // The panel answers: the fresh record replaces the cached one, and its URL is imported.
    pumpUntil([&] { return c.read(subscriptionInfoProvider)->subscribeUrl != cached.subscribeUrl; }, 10000);
    // Repeats the condition just waited for, so that a wait that reached its limit still shows up
    // as a failure.
    EXPECT_NE(c.read(subscriptionInfoProvider)->subscribeUrl, cached.subscribeUrl);
    EXPECT_EQ(state().errorMessage, std::nullopt);
    // Waits for the end of the import as well as for the download, so that the test does not
    // finish with an import still under way.
    pumpUntil([&] { return downloads.size() == 1 && !c.read(profileImportProvider).isImporting; }, 10000);
    EXPECT_EQ(downloads, QStringList{c.read(subscriptionInfoProvider)->subscribeUrl});
}

// Both cases start signed in from the token flag and differ in the panel's answer to the token
// check: a 401 must end in one sign-out, while a bare 403 must change nothing.
TEST_P(SignInTest, AStoredTokenThePanelRejectsSignsOutOnceWithoutAMarker)
{
    struct Case {
        const char *name;
        nlohmann::ordered_json reply;
        // The state expected once the panel has answered, not the one the case starts from.
        bool signedIn;
    };
    const Case cases[] = {
        // The SDK announces the 401 and the expiry sign-out runs; the token check finds it running and sets no
        // marker on top.
        {"401", {{"status", 401}, {"json", {{"message", "expired"}}}}, false},
        // Not an authorisation failure: the user stays signed in, without a marker.
        {"403 without JSON", {{"status", 403}, {"body", "forbidden"}}, true},
    };
    for (const Case &cs : cases) {
        steps.clear();
        // Each case needs a notifier that has not started yet, hence a new container. The SDK, the
        // storage and the ports are taken over from the fixture, so the sign-out still reports
        // into the shared steps. All of them are set before the notifier is first read.
        ProviderContainer fresh;
        fresh.read(boardSdkHandleProvider.notifier()).setState(BoardSdkHandle{&sdk, 1});
        fresh.read(storageProvider.notifier()).setState(c.read(storageProvider));
        fresh.read(signInPortsProvider.notifier()).setState(c.read(signInPortsProvider));
        fresh.read(initialTokenProvider.notifier()).setState(true);
        panel.script({{"GET /api/v1/user/info", cs.reply}});
        // Collects the message of every state change, since a marker that was set and then cleared
        // again would not show in the final state. It is declared before watch and so outlives the
        // listener that refers to it.
        QList<std::optional<QString>> markers;
        auto watch = fresh.listen(boardUserAuthProvider, [&markers](const UserAuthState *, const UserAuthState &next) {
            markers << next.errorMessage;
        });
        // True even for the token the panel rejects, because the rejection only arrives later.
        EXPECT_TRUE(run(fresh.read(boardUserAuthProvider.notifier()).quickAuth())) << cs.name;
        // A marker that must not appear cannot be waited for, so events are pumped for a fixed
        // time instead.
        pumpFor(1500);
        EXPECT_EQ(fresh.read(boardUserAuthProvider).isAuthenticated, cs.signedIn) << cs.name;
        EXPECT_FALSE(markers.contains(std::optional<QString>(QStringLiteral("TOKEN_EXPIRED")))) << cs.name;
        EXPECT_EQ(steps.count(QStringLiteral("token")), cs.signedIn ? 0 : 1) << cs.name;
        // Takes the scripted answer away before the next case sets its own.
        panel.reset();
    }
}

// The SDK may report several refused requests for one expired session. The notifier has to fold
// them into one sign-out and ignore reports that come after it.
TEST_P(SignInTest, UnauthorisedAnswersWhileSignedInSignOutOnce)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    connected = true;
    // Both events are sent before the event loop runs again, so the second one finds the sign-out
    // of the first unfinished.
    boardsdk::BoardAuthEvents::notifyUnauthorized();
    boardsdk::BoardAuthEvents::notifyUnauthorized();
    pumpUntil([&] { return !state().isAuthenticated; }, 5000);
    // The wait above ends as soon as the state changes; this extra time lets a second sign-out
    // show itself in the counts.
    pumpFor(200);
    EXPECT_FALSE(state().isAuthenticated);
    EXPECT_EQ(steps.count(QStringLiteral("disconnect")), 1);
    EXPECT_EQ(steps.count(QStringLiteral("token")), 1) << "one sign-out for two events";
    // Signed out, a further event does nothing.
    boardsdk::BoardAuthEvents::notifyUnauthorized();
    vesk::test::drainEvents();
    EXPECT_EQ(steps.count(QStringLiteral("token")), 1);
}

// Contrasts the two ways a session ends. When the panel ends it, the core is stopped and the user
// is told; when the user signs out, the core is stopped without a message.
TEST_P(SignInTest, APanelThatEndsTheSessionSignsOutStopsTheCoreAndSaysWhy)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    connected = true;
    // Drops what the login recorded, so that the positions compared below belong to the sign-out
    // alone.
    steps.clear();
    // The panel forgets the session; the next account request (here the user centre's reload) finds out.
    panel.script(
        {{"GET /api/v1/user/info",
          {{"status", 403}, {"json", {{"status", "fail"}, {"message", "未登录或登陆已过期"}, {"data", nullptr}}}}}});
    run(auth().refreshUserInfo());
    // Waits for the message to the user and not for the state, because the message is expected
    // last, after the save.
    pumpUntil([&] { return steps.contains(QStringLiteral("told expired")); }, 5000);
    pumpFor(200);
    EXPECT_FALSE(state().isAuthenticated);
    // Comes before the comparison of positions because indexOf gives -1 for a step that is
    // missing.
    ASSERT_TRUE(steps.contains(QStringLiteral("stop core"))) << steps.join(u',').toStdString();
    EXPECT_LT(steps.indexOf(QStringLiteral("disconnect")), steps.indexOf(QStringLiteral("stop core")))
        << "the connection ends first, as a disconnect ends it";
    EXPECT_EQ(steps.count(QStringLiteral("told expired")), 1);
    EXPECT_GT(steps.indexOf(QStringLiteral("told expired")), steps.indexOf(QStringLiteral("save")))
        << "told once the sign-out is over: " << steps.join(u',').toStdString();

    // A sign-out the user chose also leaves no core running, and needs no explanation.
    panel.reset();
    // Needs the scripted 403 gone, since a login asks for the same user record. It also shows that
    // a new session can start after an expired one.
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    steps.clear();
    run(auth().logout());
    EXPECT_EQ(steps.count(QStringLiteral("stop core")), 1) << steps.join(u',').toStdString();
    EXPECT_FALSE(steps.contains(QStringLiteral("told expired")));
}

// Plants something in each place the sign-out has to clean, with values that differ from the
// defaults, so that every check afterwards proves a change. The local profile must survive, though
// without its account traces.
TEST_P(SignInTest, SignOutCleansUpInOrderAndKeepsLocalProfiles)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    connected = true;
    // A local profile with account traces and the imported subscription profile.
    notifier(profilesProvider).updateProfile(QStringLiteral("local"), [](const models::Profile &p) {
        models::Profile next = p;
        next.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("HK"));
        next.subscriptionInfo = models::SubscriptionInfo{1, 2, 3, 4};
        next.lastUpdateDate = QDateTime::currentDateTime();
        return next;
    });
    // The files are left empty, since only their existence is checked after the sign-out.
    const QDir home(vesk::test::testHome());
    for (const char *name : {"running_config.yaml", "cache.db"}) {
        QFile f(home.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(home.mkpath(QStringLiteral("providers-shared/p1")));
    c.read(userUIStateProvider.notifier()).setState(UIState{true, QStringLiteral("x"), std::nullopt});
    // Read before the logout; the check below wants it exactly one higher, so a sign-out that ran
    // twice would be caught.
    const int generation = auth().sessionGeneration();

    run(auth().logout());

    EXPECT_EQ(state(), UserAuthState::signedOut());
    EXPECT_EQ(auth().sessionGeneration(), generation + 1);
    // Guards the calls to first and last, which need a list that is not empty.
    ASSERT_GE(steps.size(), 3);
    EXPECT_EQ(steps.first(), QStringLiteral("disconnect")) << steps.join(u',').toStdString();
    EXPECT_LT(steps.indexOf(QStringLiteral("disconnect")), steps.indexOf(QStringLiteral("token")));
    // The save must come last, so that what is written is the state after the cleaning and not one
    // from halfway through.
    EXPECT_EQ(steps.last(), QStringLiteral("save"));
    EXPECT_EQ(run(sdk.tokenManager()->getToken()), std::nullopt);
    EXPECT_FALSE(run(c.read(storageServiceProvider)->getDomainSubscription()).dataOrNull().has_value());
    EXPECT_FALSE(run(c.read(storageServiceProvider)->getUserEmail()).dataOrNull().has_value());
    EXPECT_EQ(c.read(userInfoProvider), std::nullopt);
    EXPECT_EQ(c.read(subscriptionInfoProvider), std::nullopt);
    EXPECT_EQ(c.read(userUIStateProvider), UIState{});
    EXPECT_TRUE(c.read(groupsProvider).isEmpty());
    for (const models::Profile &p : c.read(profilesProvider)) {
        EXPECT_TRUE(p.url.isEmpty()) << "subscription profiles are deleted: " << p.id.toStdString();
    }
    // Also makes sure there is an element before first is called on the next line.
    ASSERT_EQ(profileIds(), QStringList{QStringLiteral("local")});
    const models::Profile local = c.read(profilesProvider).first();
    // The label stays while the selection, the usage data and the update date go: the profile is
    // stripped and not created anew.
    EXPECT_EQ(local.label, QStringLiteral("Mine"));
    EXPECT_TRUE(local.selectedMap.isEmpty());
    EXPECT_EQ(local.subscriptionInfo, std::nullopt);
    EXPECT_EQ(local.lastUpdateDate, std::nullopt);
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("running_config.yaml"))));
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("cache.db"))));
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("providers-shared"))));
    // An import asked for after the sign-out does not run.
    EXPECT_FALSE(run(notifier(profileImportProvider).importSubscription(QStringLiteral("https://x.example/s"))));
}

// A remote configuration that answers with one fixed document.
class FixedConfigSource final : public ConfigSource {
public:
    // Inside the parentheses the name means the parameter, which is moved into the member of the
    // same name.
    explicit FixedConfigSource(Json document) : document(std::move(document)) {}
    QString name() const override { return QStringLiteral("fixed"); }
    // The member is passed on without being moved from, so a source that is asked again still has
    // its document.
    Task<ConfigResult> fetchConfig() override { co_return ConfigResult::ok(document, name()); }

private:
    Json document;
};

// A chosen line is stored with its name and host. When the configuration is reloaded, the host
// identifies the line and the name is taken from the new document.
TEST_P(SignInTest, ARefreshBringsTheChosenEntryLineInStepWithTheReloadedConfiguration)
{
    ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    Preferences preferences(vesk::test::testHome() + QStringLiteral("/line-prefs.json"), &secure);
    Preferences::setInstance(&preferences);
    // Both installed objects are global and preferences is a local variable. The guard is declared
    // after it and so runs before it is destroyed, also when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([] {
        BoardConfig::install(nullptr);
        Preferences::setInstance(nullptr);
    });
    preferences.store()->setString(QString::fromLatin1(NodeLineNotifier::preferenceKey),
                                   NodeLine{QStringLiteral("Old name"), QStringLiteral("line.example.com")}.encode());
    // Confirms that the stored line was picked up, so the new name seen later can only come from
    // the refresh.
    ASSERT_EQ(c.read(nodeLineProvider)->name, QStringLiteral("Old name"));
    std::vector<std::unique_ptr<ConfigSource>> sources;
    // The entry has the host of the stored line and another name. The document lists a vuzuzi
    // panel, and the accessor is built for that type in both runs of the test.
    sources.push_back(std::make_unique<FixedConfigSource>(
        Json::parse(R"({"panels":{"vuzuzi":[{"url":"https://panel.example","description":"main"}]},)"
                    R"("node_lines":[{"name":"New name","host":"line.example.com"}]})")));
    BoardConfig::install(std::make_shared<BoardConfigAccessor>(
        QStringLiteral("/api/v1"), QStringLiteral("vuzuzi"), ConfigurationParser{},
        std::make_shared<RemoteConfigManager>(std::move(sources), 0, std::chrono::milliseconds(0))));

    // The line keeps its host under the name the configuration now gives it.
    run(auth().refreshSubscriptionInfo(false, true));
    // The name may change only after the refresh has returned, so it is waited for.
    pumpUntil([&] { return c.read(nodeLineProvider)->name == QStringLiteral("New name"); }, 2000);
    EXPECT_EQ(c.read(nodeLineProvider), (NodeLine{QStringLiteral("New name"), QStringLiteral("line.example.com")}));
}

// Runs each SignInTest case twice; the string reaches the test through GetParam.
INSTANTIATE_TEST_SUITE_P(BothPanels, SignInTest, ::testing::Values("vuzuzi", "v2board"));

// Fractions are cut off and not rounded: a balance of 1234.7 becomes 1234, where rounding would
// give 1235. Values the panel did not send turn into zero or an empty string.
TEST(SignInRecords, MapsPanelModelsToAccountRecords)
{
    boardsdk::UserModel user;
    user.email = QStringLiteral("a@b.c");
    user.transferEnable = 1073741824.9;
    user.balance = 1234.7;
    user.commissionBalance = 55.2;
    // 100 seconds after the epoch is still 1 January 1970.
    user.expiredAt = QDateTime::fromSecsSinceEpoch(100, QTimeZone::utc());
    user.planId = 3;
    const DomainUser mappedUser = BoardUserAuthNotifier::mapUser(user);
    EXPECT_EQ(mappedUser.transferLimit, 1073741824);
    EXPECT_EQ(mappedUser.balanceInCents, 1234);
    EXPECT_EQ(mappedUser.commissionBalanceInCents, 55);
    EXPECT_EQ(mappedUser.expiredAt, std::nullopt) << "a 1970 expiry means none";
    EXPECT_EQ(mappedUser.uploadedBytes, 0);

    boardsdk::SubscriptionModel only;
    // One field is enough for hasUsageData, and the missing download figure then reads as 0. The
    // untouched model below has no usage data.
    only.u = 10;
    const DomainSubscription partial = BoardUserAuthNotifier::mapSubscription(only);
    EXPECT_TRUE(partial.hasUsageData);
    EXPECT_EQ(partial.downloadedBytes, 0);
    EXPECT_EQ(partial.subscribeUrl, QString());
    boardsdk::SubscriptionModel none;
    EXPECT_FALSE(BoardUserAuthNotifier::mapSubscription(none).hasUsageData);
    // The last day of 1970 is dropped too, so the rule covers the year and not just the epoch
    // itself.
    none.expiredAt = QDateTime(QDate(1970, 12, 31), QTime(12, 0), QTimeZone::utc());
    EXPECT_EQ(BoardUserAuthNotifier::mapSubscription(none).expiredAt, std::nullopt);
    boardsdk::SubscriptionPlanModel plan;
    plan.name = QStringLiteral("Pro");
    none.plan = plan;
    EXPECT_EQ(BoardUserAuthNotifier::mapSubscription(none).planName, QStringLiteral("Pro"));
}

// From three characters before the @ the first and last stay and each one between becomes a star,
// so abcdef turns into a****f. Two characters keep only the first. A single character, an empty
// name or a text without @ comes back unchanged.
TEST(SignInRecords, MasksEmailAddressesForLogs)
{
    const std::pair<const char *, const char *> cases[] = {
        {"ab@x.io", "a*@x.io"}, {"abcdef@x.io", "a****f@x.io"},
        {"a@x.io", "a@x.io"},   {"no-at-sign", "no-at-sign"},
        {"@x.io", "@x.io"},     {"abc@", "a*c@"},
    };
    for (const auto &[in, out] : cases) {
        EXPECT_EQ(BoardUserAuthNotifier::maskEmail(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    }
}

// A field left out of the argument keeps its value, while an empty optional passed for it clears
// it. The two error fields are independent: clearing the message leaves the detail.
TEST(SignInRecords, CopyWithClearsOnlyTheErrorFields)
{
    UserAuthState s;
    s.isAuthenticated = true;
    s.email = QStringLiteral("a@b.c");
    s.errorMessage = QStringLiteral("x");
    s.errorDetail = QStringLiteral("d");
    const UserAuthState kept = s.copyWith({});
    EXPECT_EQ(kept, s);
    const UserAuthState cleared = s.copyWith({.errorMessage = std::optional<QString>()});
    EXPECT_EQ(cleared.errorMessage, std::nullopt);
    EXPECT_EQ(cleared.errorDetail, QStringLiteral("d"));
    EXPECT_EQ(cleared.email, QStringLiteral("a@b.c"));
    EXPECT_TRUE(cleared.isInitialized);
}

// The folder is removed recursively, so its path has to be checked first. The table holds paths
// that must be refused and, last, the one that may go.
TEST(SignInRecords, SharedProvidersFolderIsDeletedOnlyInsideTheDataFolder)
{
    const QDir home(vesk::test::testHome());
    const QString root = home.filePath(QStringLiteral("data-root"));
    const QString outside = home.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/shared/x")));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/keep")));
    // The link lies inside the data folder but leads out of it. Like the path with "..", it begins
    // with the root as text, so comparing prefixes would not be enough to refuse it.
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/linked")));
    struct Case {
        const char *name;
        QString folder;
        bool deleted;
    };
    const Case cases[] = {
        {"empty path", QString(), false},
        {"relative path", QStringLiteral("shared"), false},
        {"a link to a folder outside", root + QStringLiteral("/linked"), false},
        {"outside the data folder", outside, false},
        {"the data folder itself", root, false},
        {"escaping with ..", root + QStringLiteral("/../outside"), false},
        {"inside the data folder", root + QStringLiteral("/shared"), true},
    };
    for (const Case &cs : cases) {
        EXPECT_EQ(removeSharedProxyProviders(cs.folder, root), cs.deleted) << cs.name;
    }
    // The result alone does not prove that nothing was touched, so the disk is checked as well:
    // the outside folder keeps its content and only the shared one is gone.
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/shared")));
}

} // namespace
} // namespace vesk::account
