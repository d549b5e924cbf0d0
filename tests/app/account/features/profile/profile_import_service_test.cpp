/*
 * Tests the import itself, from the choice of source to the applied profile. A run may take the
 * pool's winner, an encrypted answer, the direct download or a mirror copy; then it validates,
 * carries over the old profile's choices, switches, applies and removes the other URL profiles.
 * The tests script one port to fail, stall or cancel, then check the profile list, the current id
 * and the recorded calls. Time limits are met by moving the virtual clock, so the order of setting
 * a delay, starting the task and advancing matters.
 */
#include "profile_import_fixture.h"

#include "common/app_localizations.h"
#include "common/yaml_to_json.h"
#include "core/core_error.h"

#include <gtest/gtest.h>

namespace vesk::account::test {
namespace {

class ImportService : public ImportFixture {
protected:
    // Runs one import of kSubUrl to its end. stages and texts are not cleared between runs, so a
    // test with several runs looks at the last entry only.
    ImportResult run(std::function<bool()> cancelled = {})
    {
        return await(service.importSubscription(kSubUrl, std::move(cancelled),
                                                [this](ImportStatus s, const QString &t) {
                                                    stages << int(s);
                                                    texts << t;
                                                }),
                     &clock);
    }

    // Built before SetUp runs, which works because the ports read the fixture's fields only when
    // called.
    BoardProfileImportService service{c, ports()};
    QList<int> stages;
    QStringList texts;
};

TEST(ImportInheritance, TheUsersChoicesCarryOver)
{
    models::Profile old;
    old.id = "old";
    old.autoUpdate = false;
    old.autoUpdateDuration = std::chrono::hours(2);
    old.currentGroupName = "Proxy";
    old.selectedMap.insert("Proxy", "HK");
    old.unfoldSet.insert("Proxy");
    old.overrideData.enable = true;
    // Carries a label, a URL and an update flag of its own, to show which fields stay with the new
    // profile and which are taken or reset.
    models::Profile fresh = models::Profile::normal("https://x/sub", 5);
    fresh.label = "New";
    fresh.isUpdating = true;

    EXPECT_EQ(BoardProfileImportService::inheritUserState(fresh, std::nullopt), fresh) << "no old profile";

    const models::Profile merged = BoardProfileImportService::inheritUserState(fresh, old);
    EXPECT_EQ(merged.id, fresh.id);
    EXPECT_EQ(merged.label, "New");
    EXPECT_EQ(merged.url, "https://x/sub");
    EXPECT_FALSE(merged.autoUpdate) << "the old switch and period always win";
    EXPECT_EQ(merged.autoUpdateDuration, std::chrono::hours(2));
    EXPECT_EQ(merged.currentGroupName, "Proxy");
    EXPECT_EQ(merged.selectedMap.value("Proxy"), "HK");
    EXPECT_TRUE(merged.unfoldSet.contains("Proxy"));
    EXPECT_TRUE(merged.overrideData.enable);
    EXPECT_FALSE(merged.isUpdating);

    // The selection is taken over as a whole or not at all: with "Media" already present, the old
    // "Proxy" entry is not merged in.
    fresh.selectedMap.insert("Media", "JP");
    fresh.currentGroupName = "Media";
    const models::Profile own = BoardProfileImportService::inheritUserState(fresh, old);
    EXPECT_FALSE(own.selectedMap.contains("Proxy")) << "a new profile with any selection keeps its own";
    EXPECT_EQ(own.currentGroupName, "Media");
}

TEST_F(ImportService, ADirectImportAddsAppliesAndRemovesTheOtherUrlProfiles)
{
    const ImportResult result = run();
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(downloads, QStringList({kSubUrl}));
    EXPECT_EQ(pool->adopted, QStringList({kSubUrl}));
    // The id is made during the download, so it is read back from the state and then used to check
    // the other records.
    const QString newId = *currentId();
    EXPECT_EQ(profileIds(), QStringList({"local", newId})) << "the local profile survives, the old URL one goes";
    EXPECT_EQ(cleared, QStringList({"old"}));
    // The port notes the current id at the moment of the call, so this also proves that the switch
    // came before the apply.
    EXPECT_EQ(applied, QStringList({newId}));
    EXPECT_EQ(flags, QList<bool>({true, false}));
    EXPECT_EQ(favourites, QStringList({"old->" + newId}));
    const models::Profile added = *c.read(currentProfileProvider);
    EXPECT_FALSE(added.autoUpdate) << "carried over from the old profile";
    EXPECT_EQ(added.selectedMap.value("Proxy"), "HK");
    EXPECT_EQ(stages, QList<int>({int(ImportStatus::downloading), int(ImportStatus::validating),
                                  int(ImportStatus::adding), int(ImportStatus::cleaning), int(ImportStatus::success)}));
}

TEST_F(ImportService, WithoutACurrentProfileTheDownloadIsAddedAsItCame)
{
    updateConfig([](models::Config &config) { config.currentProfileId = std::nullopt; });
    EXPECT_TRUE(run().succeeded);
    const models::Profile added = *c.read(currentProfileProvider);
    EXPECT_EQ(favourites, QStringList({"<none>->" + added.id})) << "the favourites copy has no source";
    EXPECT_TRUE(added.autoUpdate) << "nothing to carry over";
    EXPECT_TRUE(added.selectedMap.isEmpty());
    EXPECT_EQ(added.label, "Sub");
    // The profile with a URL is removed even though it was not the current one; only "local" and
    // the new profile remain.
    EXPECT_EQ(profileIds(), QStringList({"local", added.id}));
}

TEST_F(ImportService, TheSameUrlTwiceAtOnceIsRefusedWithoutDisturbingTheFirst)
{
    Task<ImportResult> first = service.importSubscription(kSubUrl, {}, {});
    // Read with no time passed: the URL must be marked as running before the first wait, or a
    // second call made at once would slip through.
    EXPECT_TRUE(service.isRunning(kSubUrl));
    const ImportResult second = await(service.importSubscription(kSubUrl, {}, {}), &clock);
    EXPECT_FALSE(second.succeeded);
    EXPECT_EQ(second.message, AppLocalizations().impInProgressWait());
    EXPECT_TRUE(await(std::move(first), &clock).succeeded);
    EXPECT_EQ(downloads.size(), 1);
    EXPECT_FALSE(service.isRunning(kSubUrl));
}

TEST_F(ImportService, TheDownloadWaitsForANetworkTransitionToSettle)
{
    gate.begin();
    Task<ImportResult> running = service.importSubscription(kSubUrl, {}, {});
    // Far longer than the fake download's 100 ms, so an empty list means that the import is held,
    // not merely slow.
    clock.advance(2s);
    EXPECT_TRUE(downloads.isEmpty()) << "no download while the core is being rebuilt";
    gate.end();
    EXPECT_TRUE(await(std::move(running), &clock).succeeded);
    EXPECT_EQ(downloads.size(), 1);
}

TEST_F(ImportService, APoolWinnerBecomesTheProfileAndABadOneFallsBackToTheDirectDownload)
{
    // The profile is built from the winner, not from the requested URL: its address, file name and
    // usage numbers all come from here. In {1, 2, 3, 4} the third number is the total, which the
    // check below reads as 3.
    pool->winner = PoolWinner{.url = "https://mirror.example/sub",
                              .content = kRealConfig,
                              .fileName = "Plan A",
                              .subscriptionInfo = models::SubscriptionInfo{1, 2, 3, 4}};
    EXPECT_TRUE(run().succeeded);
    EXPECT_TRUE(downloads.isEmpty());
    const models::Profile won = *c.read(currentProfileProvider);
    EXPECT_EQ(won.url, "https://mirror.example/sub");
    EXPECT_EQ(won.label, "Plan A");
    EXPECT_EQ(won.subscriptionInfo->total, 3);
    EXPECT_EQ(files.value(fileOf(won)), kRealConfig);

    // Makes storing the winner's text fail; the pool still holds the same winner, so the second
    // import races and gets it again. The direct download can succeed all the same because the
    // fake puts its file in the map without going through writeProfileText.
    writesFail = true;
    const ImportResult fallback = await(service.importSubscription("https://other.example/sub", {}, {}), &clock);
    EXPECT_EQ(pool->invalid, QStringList({"https://mirror.example/sub"}));
    EXPECT_EQ(downloads, QStringList({"https://other.example/sub"})) << "the direct download still runs";
    EXPECT_TRUE(fallback.succeeded);
}

TEST_F(ImportService, ATimedOutDownloadTriesTheMirrorsInOrder)
{
    downloadTakes = 100s;
    mirrors = {"https://m1.example/sub", "https://m2.example/sub"};
    Task<ImportResult> running = service.importSubscription(kSubUrl, {}, {});
    clock.advance(89s);
    EXPECT_EQ(downloads.size(), 1);
    clock.advance(1s);
    EXPECT_EQ(downloads.size(), 2) << "90 s for the direct attempt, then the first copy";
    // Too late for the first copy, which took its 100 s when it started at 90 s; only the second
    // copy gets the short delay.
    downloadTakes = 10ms;
    // Brings the clock to 180 s, where the first copy reaches its own 90 s limit and the second
    // begins. The first copy's fake would end at 190 s, which is why the clock is moved on once
    // more at the end.
    clock.advance(90s);
    EXPECT_TRUE(await(std::move(running), &clock).succeeded);
    EXPECT_EQ(downloads, QStringList({kSubUrl, "https://m1.example/sub", "https://m2.example/sub"}));
    EXPECT_EQ(c.read(currentProfileProvider)->url, "https://m2.example/sub");
    clock.advance(20s); // lets the abandoned attempts end
}

TEST_F(ImportService, FailedDownloadsGiveTheirClassesMessages)
{
    struct Case {
        const char *name;
        std::exception_ptr error;
        QStringList mirrorList;
        int attempts;
        const char *message;
        const char *issue;
    };
    // The class of the error decides whether the mirrors are asked: a refused connection goes on
    // to the copy, giving two attempts, while an HTTP 404 stops after one although a copy is
    // listed. However many attempts failed, one issue is reported.
    const Case cases[] = {
        {"socket failure, every copy failing",
         std::make_exception_ptr(SocketException("refused")),
         {"https://m1.example/sub"},
         2,
         "网络连接失败，请检查网络设置后重试",
         "subscription_import_failed:networkError"},
        {"HTTP failure, no copies asked",
         std::make_exception_ptr(HttpClientException(HttpClientException::Kind::badResponse, "HTTP 404", 404)),
         {"https://m1.example/sub"},
         1,
         "配置文件下载失败，请检查订阅链接是否正确",
         "subscription_import_failed:downloadError"},
        {"disk failure",
         std::make_exception_ptr(std::runtime_error("保存失败")),
         {},
         1,
         "配置文件下载失败，请检查订阅链接是否正确",
         "subscription_import_failed:downloadError"},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        downloads.clear();
        issues.clear();
        mirrors = item.mirrorList;
        downloadErrors = {{kSubUrl, item.error}};
        // The copies fail with the same error, so the outcome keeps its class whichever attempt's
        // error is reported.
        for (const QString &copy : item.mirrorList)
            downloadErrors.insert(copy, item.error);
        const ImportResult result = run();
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.message, QString::fromUtf8(item.message));
        EXPECT_EQ(downloads.size(), item.attempts);
        EXPECT_EQ(issues, QStringList({QString::fromUtf8(item.issue)}));
        EXPECT_EQ(currentId(), "old") << "the old profile stays";
        EXPECT_EQ(stages.last(), int(ImportStatus::failed));
    }
}

// The direct attempt's own 90 s limit names the time-out in its text, so it is a network failure, not a download one.
TEST_F(ImportService, TheImportsOwnTimeLimitIsANetworkFailure)
{
    // Longer than the 90 s limit, and no mirrors are set, so the time-out of the direct attempt is
    // the final error.
    downloadTakes = 100s;
    Task<ImportResult> running = service.importSubscription(kSubUrl, {}, {});
    clock.advance(90s);
    const ImportResult result = await(std::move(running), &clock);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.message, "网络连接失败，请检查网络设置后重试");
    EXPECT_EQ(issues, QStringList({"subscription_import_failed:networkError"}));
    EXPECT_EQ(currentId(), "old");
    clock.advance(20s); // lets the abandoned attempt end
}

TEST_F(ImportService, AConfigurationWithoutRealNodesIsRefusedAndTheOldProfileStays)
{
    // The download succeeds and the text holds one proxy, but that is only the fallback entry,
    // which does not count as a real node. The import must look past a non-empty proxy list to
    // refuse it.
    content = QStringLiteral("proxies:\n  - {name: __vesk_api_fallback__, type: socks5, server: 127.0.0.1, port: 1}\n");
    const ImportResult result = run();
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.message, "导入失败，请稍后重试或联系技术支持");
    EXPECT_EQ(profileIds(), QStringList({"local", "old"}));
    EXPECT_EQ(currentId(), "old");
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_TRUE(issues.isEmpty()) << "an unknown class is not reported";
}

// A megabyte of text behind a thousand aliases beside a real node: a gigabyte once expanded.
QString aliasBomb()
{
    // l1 names big ten times, l2 names l1 ten times and l3 names l2 ten times, so 10 x 10 x 10 =
    // 1000 copies of 1 << 20 characters come from a text of little more than one of them. The real
    // node comes first so that the refusal cannot be put down to a lack of nodes.
    return kRealConfig + QStringLiteral("big: &big \"") + QString(1 << 20, u'z') + QStringLiteral("\"\n") +
           QStringLiteral("l1: &l1 [") + QStringList(10, QStringLiteral("*big")).join(QStringLiteral(", ")) +
           QStringLiteral("]\nl2: &l2 [") + QStringList(10, QStringLiteral("*l1")).join(QStringLiteral(", ")) +
           QStringLiteral("]\nl3: [") + QStringList(10, QStringLiteral("*l2")).join(QStringLiteral(", ")) +
           QStringLiteral("]\n");
}

// A profile over the size caps, whether the download or the conversion found it, is refused with a message that
// says so in the user's language; the old profile stays and the class is reported like any other.
TEST_F(ImportService, AProfileOverTheSizeCapsIsRefusedAndSaysSo)
{
    const QString tooLarge = AppLocalizations().subProfileTooLarge();
    // Guards against a missing translation that would yield the key itself; the message check
    // below would then compare the key with itself and pass.
    ASSERT_NE(tooLarge, QStringLiteral("subProfileTooLarge"));
    struct Case {
        const char *name;
        QString content;
        std::exception_ptr downloadError;
        const char *issue;
    };
    // Both rows end in the same message but in different classes: the aliases are found after the
    // download, during validation, while the other error comes from the download itself.
    const Case cases[] = {
        {"aliases that expand beyond the caps", aliasBomb(), nullptr, "subscription_import_failed:validationError"},
        {"a body over the download's cap", kRealConfig,
         std::make_exception_ptr(ProfileTooLargeException(QStringLiteral("订阅内容超过 32 MiB 上限，已中止下载"))),
         "subscription_import_failed:downloadError"},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        issues.clear();
        downloads.clear();
        content = item.content;
        downloadErrors.clear();
        // The fake rethrows whatever entry it finds for the URL, and rethrowing a null pointer is
        // undefined, so a row without an error must leave the map empty.
        if (item.downloadError) {
            downloadErrors.insert(kSubUrl, item.downloadError);
        }
        const ImportResult result = run();
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.message, tooLarge);
        EXPECT_EQ(downloads.size(), 1) << "no mirror is asked for the same body";
        EXPECT_EQ(profileIds(), QStringList({"local", "old"}));
        EXPECT_EQ(currentId(), "old");
        EXPECT_TRUE(applied.isEmpty());
        EXPECT_EQ(issues, QStringList({QString::fromUtf8(item.issue)}));
    }
}

TEST_F(ImportService, AFailureDuringACoreTransitionIsRetriedOnce)
{
    downloadErrors = {{kSubUrl, std::make_exception_ptr(SocketException("reset"))}};
    // Every download attempt sees a rebuild start under it.
    ProfileImportPorts p = ports();
    // A copy of the fixture's port, taken before the replacement; calling p.downloadSubscription
    // from inside the new lambda would call itself.
    const auto download = p.downloadSubscription;
    p.downloadSubscription = [this, download](QString url, bool b, std::optional<qint64> e,
                                              std::optional<QString> s) -> Task<models::Profile> {
        // Begins and ends at once, so nothing is left to wait for, but the import can tell that a
        // transition took place during the attempt. This happens in the retry as well, which shows
        // that the limit of one retry holds even when the reason for it comes back.
        gate.begin();
        gate.end();
        Task<models::Profile> inner = download(url, b, e, s);
        co_return co_await inner;
    };
    BoardProfileImportService transitioning{c, p};
    const ImportResult result = await(transitioning.importSubscription(kSubUrl, {}, {}), &clock);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(downloads.size(), 2) << "one retry only";
    EXPECT_EQ(issues, QStringList({"subscription_import_failed:networkError|core_transition|retried"}));
}

TEST_F(ImportService, ACoreThatRejectsTheProfileRollsBackAnOtherFailureKeepsIt)
{
    // A parse error from the core is blamed on the profile: the import restores "old", drops the
    // new profile and has its files cleared. The plain runtime error further down says nothing
    // about the content, so there the new profile stays current.
    applyError = std::make_exception_ptr(CoreSetupException(coreErr::configParseError, "yaml: line 3"));
    const ImportResult rejected = run();
    EXPECT_FALSE(rejected.succeeded);
    EXPECT_EQ(currentId(), "old");
    EXPECT_EQ(profileIds(), QStringList({"local", "old"}));
    EXPECT_EQ(flags, QList<bool>({true, false})) << "the import flag is cleared on the way out";
    ASSERT_EQ(cleared.size(), 1) << "the bad profile's files are removed";

    applyError = std::make_exception_ptr(std::runtime_error("helper not answering"));
    EXPECT_FALSE(run().succeeded);
    EXPECT_NE(currentId(), "old") << "a failure unrelated to the content keeps the new profile";
}

// An apply that runs past its 30 s has not been seen to succeed: the import fails and says the apply timed out; the
// new profile stays, as for any failure that is not the profile's.
TEST_F(ImportService, AnApplyThatRunsOutOfTimeFailsTheImport)
{
    // One second over the limit here and one second under it in the second half, which pins the
    // limit between 29 s and 31 s.
    applyTakes = 31s;
    const ImportResult late = await(service.importSubscription(kSubUrl, {}, {}), &clock);
    EXPECT_FALSE(late.succeeded);
    ASSERT_TRUE(late.message);
    // The failure is a time-out as well, so classifying it like a download's would wrongly send
    // the user to the network settings.
    EXPECT_NE(*late.message, QStringLiteral("网络连接失败，请检查网络设置后重试"))
        << "the apply's failure, not the network's";
    EXPECT_EQ(applied.size(), 1) << "no second apply after one that timed out";

    applyTakes = 29s;
    EXPECT_TRUE(await(service.importSubscription(kSubUrl, {}, {}), &clock).succeeded);
}

TEST_F(ImportService, EmptyGroupsAfterApplyingGetOneMoreApplyFiveSecondsLater)
{
    ProfileImportPorts p = ports();
    // Leaves the groups empty, unlike the fixture's port, and notes the virtual time of each call.
    // The apply takes no time of its own, so the difference between the two entries is exactly the
    // pause.
    p.applyProfile = [this]() -> Task<void> {
        applied << QString::number(clock.monotonicMs());
        co_return;
    };
    BoardProfileImportService quiet{c, p};
    EXPECT_TRUE(await(quiet.importSubscription(kSubUrl, {}, {}), &clock).succeeded);
    ASSERT_EQ(applied.size(), 2);
    EXPECT_EQ(applied[1].toLongLong() - applied[0].toLongLong(), 5000);
}

TEST_F(ImportService, AnEncryptedSubscriptionWithoutUsageGetsZerosAndNoLabel)
{
    preferEncrypt = true;
    encrypted = {true, kRealConfig, true, QStringLiteral("k"), std::nullopt, std::nullopt};
    const QString url = QStringLiteral("https://panel.example/api/v1/client/encrypt?token=abcdef");
    EXPECT_TRUE(await(service.importSubscription(url, {}, {}), &clock).succeeded);
    // The login attempt succeeded, so the token in the URL was not used.
    EXPECT_EQ(tokens, QStringList({"<login>"}));
    const models::Profile added = *c.read(currentProfileProvider);
    EXPECT_EQ(added.url, url);
    EXPECT_EQ(added.label, std::nullopt);
    EXPECT_EQ(added.subscriptionInfo, models::SubscriptionInfo{});
    EXPECT_TRUE(downloads.isEmpty());

    // The fake gives this failing answer to both attempts, so the import goes through the login
    // and then the token before it gives up.
    encrypted.success = false;
    encrypted.error = QStringLiteral("esDecryptFailed");
    const ImportResult failed = await(service.importSubscription(url, {}, {}), &clock);
    EXPECT_FALSE(failed.succeeded);
    // The first entry belongs to the successful import above, so it is skipped.
    EXPECT_EQ(tokens.mid(1), QStringList({"<login>", "abcdef"})) << "after the login data, the URL's token";
}

// After the login data fail, only a real subscription token of the URL is sent: a "token" parameter, or a last
// path segment of at least 16 lower-case hexadecimal characters.
TEST_F(ImportService, AnEncryptedSubscriptionFallsBackOnlyToARealTokenOfItsUrl)
{
    preferEncrypt = true;
    // Every attempt gets this failure, so the list of tokens shows all that the import was willing
    // to send.
    encrypted = {false, QString(), false, std::nullopt, std::nullopt, QStringLiteral("esNoLogin")};
    struct Case {
        const char *url;
        QStringList asked;
    };
    // The rows sit on the edges of the rule: 16 characters are sent and 15 are not, capitals are
    // refused at the same length, and a long segment with other letters and hyphens is refused
    // too. The length limit does not apply to the parameter, whose "abcdef" has six characters.
    const Case cases[] = {
        {"https://panel.example/api/encrypt/sub?token=abcdef", {"<login>", "abcdef"}},
        {"https://panel.example/api/encrypt/0123456789abcdef", {"<login>", "0123456789abcdef"}},
        {"https://panel.example/api/encrypt/0123456789abcde", {"<login>"}},
        {"https://panel.example/api/encrypt/0123456789ABCDEF", {"<login>"}},
        {"https://panel.example/api/encrypt/subscription-feed-x", {"<login>"}},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.url);
        tokens.clear();
        const ImportResult result = await(service.importSubscription(QString::fromUtf8(item.url), {}, {}), &clock);
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(tokens, item.asked);
        // A failed encrypted import does not fall back to the plain download of the same URL.
        EXPECT_TRUE(downloads.isEmpty());
    }
}

TEST_F(ImportService, ACancelledImportWritesNothing)
{
    struct Case {
        const char *name;
        bool cancelAtValidation;
    };
    for (const Case &item :
         {Case{"cancelled before validation ends", true}, Case{"cancelled while favourites copy", false}}) {
        SCOPED_TRACE(item.name);
        // The import gets a predicate that reads this variable by reference and asks it again as
        // it goes on. In the first row it is true from the start; in the second it turns true in
        // the favourites hook, after validation but before the profile is added.
        bool cancelled = item.cancelAtValidation;
        duringFavourites = [&] { cancelled = true; };
        const ImportResult result = run([&] { return cancelled; });
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.message, AppLocalizations().impCanceled());
        EXPECT_EQ(profileIds(), QStringList({"local", "old"}));
        EXPECT_EQ(currentId(), "old");
        EXPECT_TRUE(applied.isEmpty());
        EXPECT_NE(stages.last(), int(ImportStatus::failed)) << "a cancel is no failure";
    }
}

} // namespace
} // namespace vesk::account::test
