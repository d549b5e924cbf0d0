/*
 * Drives the application controller through profile refreshes, deletions, subscription links,
 * failed applies, exit and start-up, with its outside effects replaced by hooks. Two fixtures
 * extend the shared one: the first keeps profile files in memory and counts downloads, the second
 * records the steps of exit and start and can delay them. The tests change fixture fields or the
 * global configuration, run a controller task, then read the recorded calls. Debounced work shows
 * up only after the fixture's clock is advanced and the pending events are drained.
 */
#include "app/shell/controller_fixture.h"
#include "desktop/link_manager.h"
#include "runtime/exceptions.h"
#include "state/app_state_providers.h"
#include "state/histories.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using namespace vesk;
using vesk::test::ControllerFixture;

namespace {

// Replaces profile storage and downloads with memory. A download always succeeds and stores
// downloadedText under the profile's id, so a test decides by the contents of files whether a
// refresh brings anything new.
class ProfileOps : public ControllerFixture {
protected:
    // Starts from the base fixture's hooks and replaces only some. The lambdas capture this rather
    // than values, so a test can change trusted or downloadedText after the controller has been
    // made.
    ControllerHooks hooks() override
    {
        ControllerHooks h = ControllerFixture::hooks();
        // A missing file gives nullopt, which differs from a file with empty text. The id is taken
        // by value so that the coroutine keeps its own copy.
        h.readProfileText = [this](QString id) -> Task<std::optional<QString>> {
            const auto it = files.constFind(id);
            if (it == files.constEnd()) {
                co_return std::nullopt;
            }
            co_return *it;
        };
        // The changed label lets a test see that the profile returned from the download was
        // committed, even when the text stayed the same.
        h.profileUpdate = [this](models::Profile profile) -> Task<std::optional<models::Profile>> {
            ++downloads;
            files.insert(profile.id, downloadedText);
            profile.label = QStringLiteral("downloaded");
            co_return profile;
        };
        h.deleteProfileFile = [this](const QString &id) { files.remove(id); };
        h.trustedUrls = [this] { return trusted; };
        // Without a link manager the handler is dropped, so links has to be set before the
        // controller starts listening.
        h.listenLinks = [this](std::function<void(const QString &url)> handler) {
            if (links) {
                links->initAppLinksListen(std::move(handler));
            }
        };
        return h;
    }

    // Stands for the profile files on disk: profile id to text.
    QHash<QString, QString> files;
    std::unique_ptr<LinkManager> links;
    QString downloadedText = QStringLiteral("proxies: []");
    int downloads = 0;
    QStringList trusted;
};

// Records exit and window steps by name in exitSteps, so that tests can compare their order. The
// other fields choose the answers the hooks give.
class ExitAndStartup : public ControllerFixture {
protected:
    ControllerHooks hooks() override
    {
        ControllerHooks h = ControllerFixture::hooks();
        h.saveConfig = [this](models::Config) -> Task<bool> {
            // The name is recorded before the delay, so a save that is cut off by a time limit
            // still appears among the steps.
            exitSteps << QStringLiteral("save");
            if (saveDelay.count() > 0) {
                co_await sleepFor(saveDelay);
            }
            co_return true;
        };
        // Like the save, this is recorded when it begins, not when it succeeds; clearMarker is the
        // later step that depends on its success.
        h.stopSystemProxy = [this]() -> Task<bool> {
            exitSteps << QStringLiteral("stopProxy");
            if (proxyDelay.count() > 0) {
                co_await sleepFor(proxyDelay);
            }
            co_return true;
        };
        h.clearSystemProxyMarker = [this]() -> Task<void> {
            exitSteps << QStringLiteral("clearMarker");
            co_return;
        };
        h.showWindow = [this]() -> Task<void> {
            exitSteps << QStringLiteral("show");
            co_return;
        };
        h.hideWindow = [this]() -> Task<void> {
            exitSteps << QStringLiteral("hide");
            co_return;
        };
        h.preferencesReady = [this]() -> Task<bool> { co_return prefsReady; };
        h.deletePreferencesFile = [this] { exitSteps << QStringLiteral("deletePrefs"); };
        h.showDisclaimer = [this]() -> Task<std::optional<bool>> { co_return disclaimerAnswer; };
        // Keeps the argument of each call, so a test can tell both whether the guard was asked and
        // whether the connection counted as the user's own.
        h.enforceBeforeConnect = [this](bool userInitiated) -> Task<bool> {
            guardCalls << userInitiated;
            co_return guardAllows;
        };
        return h;
    }

    // At zero the hooks skip the sleep altogether and finish without the clock having to move.
    std::chrono::milliseconds saveDelay{0};
    std::chrono::milliseconds proxyDelay{0};
    bool prefsReady = true;
    std::optional<bool> disclaimerAnswer = true;
    bool guardAllows = true;
    QList<bool> guardCalls;
};

} // namespace

// The stored text is made equal to the text the download brings. The profile is still committed,
// as the new label shows, but the core gets no new configuration. The 700 ms go past the debounce,
// so an apply that was merely waiting would be seen.
TEST_F(ProfileOps, RefreshWithIdenticalContentDoesNotReapply)
{
    files.insert(QStringLiteral("p1"), downloadedText);
    run(controller->updateProfile(*current()));
    core->calls.clear();
    clock.advance(700ms);
    test::drainEvents();
    EXPECT_FALSE(core->calls.contains(QStringLiteral("setupConfig")));
    EXPECT_EQ(current()->label, QStringLiteral("downloaded"));
}

// The counterpart of the test above: nothing is stored for p1, so there is no earlier text to
// equal the downloaded one, and the refresh counts as a change.
TEST_F(ProfileOps, RefreshOfAProfileWithoutAFileReapplies)
{
    run(controller->updateProfile(*current()));
    clock.advance(700ms);
    test::drainEvents();
    EXPECT_TRUE(core->calls.contains(QStringLiteral("setupConfig")));
}

// The id is not in the configuration, so the commit is refused. The download hook still stores a
// file for it, which the controller has to delete again; the profile must not return to the list
// either.
TEST_F(ProfileOps, ProfileDeletedDuringItsRefreshLeavesNoFile)
{
    models::Profile gone;
    gone.id = QStringLiteral("gone");
    EXPECT_FALSE(controller->commitUpdatedProfile(gone));
    run(controller->updateProfile(gone));
    EXPECT_FALSE(files.contains(QStringLiteral("gone")));
    EXPECT_EQ(globalState().config().profiles.size(), 1);
}

// A refresh works on a copy taken before the download, and the user may choose another group or
// proxy meanwhile. The commit therefore takes the address from the copy but the group and
// selection from the stored profile: Proxy wins over Other.
TEST_F(ProfileOps, CommitKeepsTheUsersFields)
{
    updateConfig([](models::Config &config) {
        config.profiles[0].currentGroupName = QStringLiteral("Proxy");
        config.profiles[0].selectedMap = {{"Proxy", "a"}};
    });
    models::Profile updated = *current();
    updated.url = QStringLiteral("https://sub.example/new");
    updated.currentGroupName = QStringLiteral("Other");
    updated.selectedMap = {};
    EXPECT_TRUE(controller->commitUpdatedProfile(updated));
    EXPECT_EQ(current()->url, QStringLiteral("https://sub.example/new"));
    EXPECT_EQ(current()->currentGroupName, QStringLiteral("Proxy"));
    EXPECT_EQ(current()->selectedMap.value(QStringLiteral("Proxy")), QStringLiteral("a"));
}

// Of four profiles only p1 is due. The one called fresh was updated at the clock's present time
// with a 24-hour interval, nourl has no address, and off has updates switched off, so one download
// is expected.
TEST_F(ProfileOps, AutoUpdatePicksDueProfilesWithAUrl)
{
    updateConfig([&](models::Config &config) {
        config.profiles[0].url = QStringLiteral("https://sub.example/a");
        models::Profile fresh;
        fresh.id = QStringLiteral("fresh");
        fresh.url = QStringLiteral("https://sub.example/b");
        fresh.lastUpdateDate = clock.now();
        fresh.autoUpdateDuration = std::chrono::hours(24);
        models::Profile noUrl;
        noUrl.id = QStringLiteral("nourl");
        models::Profile off;
        off.id = QStringLiteral("off");
        off.url = QStringLiteral("https://sub.example/c");
        off.autoUpdate = false;
        config.profiles << fresh << noUrl << off;
    });
    run(controller->autoUpdateProfiles());
    EXPECT_EQ(downloads, 1);
}

// With no profile left there is nothing to connect with, so the current id becomes empty and the
// lifecycle is told to stop.
TEST_F(ProfileOps, DeletingTheLastProfileClearsTheCurrentOneAndDisconnects)
{
    run(controller->deleteProfile(QStringLiteral("p1")));
    test::drainEvents();
    EXPECT_FALSE(globalState().config().currentProfileId.has_value());
    EXPECT_TRUE(lifecycle->calls.contains(QStringLiteral("handleStop")));
}

// Another profile takes over, so the lifecycle must not be called at all: the deletion does not
// disconnect.
TEST_F(ProfileOps, DeletingTheCurrentProfileMakesTheFirstRemainingCurrent)
{
    updateConfig([](models::Config &config) {
        models::Profile other;
        other.id = QStringLiteral("p2");
        config.profiles << other;
    });
    run(controller->deleteProfile(QStringLiteral("p1")));
    EXPECT_EQ(globalState().config().currentProfileId, QStringLiteral("p2"));
    EXPECT_TRUE(lifecycle->calls.isEmpty());
}

// The same call is made twice and only the flag differs. While an import is applying, the delays
// and cached heights survive; afterwards both are cleared.
TEST_F(ProfileOps, ChangeOfProfileClearsDelaysLogsAndCachesUnlessAnImportIsApplying)
{
    models::Delay delay;
    delay.name = QStringLiteral("a");
    delay.url = QStringLiteral("u");
    delay.value = 10;
    controller->setDelay(delay);
    globalState().cacheHeightMap.emplace(models::CacheTag{}, FixedMap<QString, double>(10));

    controller->isApplyingImport = true;
    controller->handleChangeProfile();
    EXPECT_FALSE(c.read(delayDataSourceProvider).isEmpty());
    EXPECT_FALSE(globalState().cacheHeightMap.empty());

    controller->isApplyingImport = false;
    controller->handleChangeProfile();
    EXPECT_TRUE(c.read(delayDataSourceProvider).isEmpty());
    EXPECT_TRUE(globalState().cacheHeightMap.empty());
    test::drainEvents();
}

TEST_F(ProfileOps, OnlyExactOriginsOfTheRemoteConfigurationAreTrusted)
{
    EXPECT_FALSE(controller->isTrustedPushUrl(QStringLiteral("https://panel.example/sub?token=1")))
        << "no remote configuration: every link refused";
    // The http entry admits nothing, not even https on port 80, and the entry that is no address
    // does not disturb the others.
    trusted = {QStringLiteral("https://panel.example/api"), QStringLiteral("https://SUB.example.:8443/x"),
               QStringLiteral("http://plain.example"), QStringLiteral("not a url")};
    struct Case {
        const char *url;
        bool trusted;
    };
    const Case cases[] = {
        {"https://panel.example/sub?token=1", true},
        {"http://panel.example/sub?token=1", false},
        {"HTTPS://panel.example/sub", true},
        {"ftp://panel.example/sub", false},
        {"https://PANEL.example./s", true},
        {"https://user:pw@sub.example:8443/s", true},
        // Another port on a trusted host is another server; the scheme's own port is the one an address without
        // a port means.
        {"https://user:pw@sub.example:9999/s", false},
        {"https://sub.example/s", false},
        {"https://panel.example:8443/s", false},
        {"https://panel.example:443/s", true},
        {"https://plain.example/s", false},
        {"https://plain.example:80/s", false},
        {"https://evil.panel.example/s", false},
        {"https://panel.example.evil/s", false},
        {"https://203.0.113.5/s", false},
        {"not a url", false},
    };
    for (const Case &tc : cases) {
        EXPECT_EQ(controller->isTrustedPushUrl(QString::fromLatin1(tc.url)), tc.trusted) << tc.url;
    }
}

// The same link is sent with a no and then a yes, and only the yes downloads. The question must
// not show the token from the query. A link from another host gets no question, although the
// dialog would still answer yes.
TEST_F(ProfileOps, TrustedLinkIsAddedOnlyAfterTheUserConfirms)
{
    trusted = {QStringLiteral("https://panel.example")};
    dialogs->answer = false;
    run(controller->handleInstallConfigLink(QStringLiteral("https://panel.example/sub?token=secret")));
    EXPECT_EQ(downloads, 0);
    EXPECT_EQ(dialogs->messages.size(), 1);
    EXPECT_FALSE(dialogs->messages[0].contains(QStringLiteral("secret")));

    dialogs->answer = true;
    run(controller->handleInstallConfigLink(QStringLiteral("https://panel.example/sub?token=secret")));
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(c.read(currentPageLabelProvider), models::PageLabel::profiles);
    EXPECT_EQ(globalState().config().profiles.size(), 2);

    dialogs->messages.clear();
    run(controller->handleInstallConfigLink(QStringLiteral("https://other.example/sub?token=secret")));
    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_EQ(downloads, 1);
}

// The whole way of a link: a second start hands it over the socket, the running client asks the user, showing
// whose host it is, and downloads only after a yes.
TEST_F(ProfileOps, LinkFromASecondStartIsConfirmedBeforeItsImport)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString socket = folder.filePath(QStringLiteral("links"));
    LinkHandover handover(socket);
    ASSERT_TRUE(handover.listen()) << handover.errorString().toStdString();
    links = std::make_unique<LinkManager>(handover, [](const QString &) {});
    // The controller is made again after links is set, and only then starts listening, because the
    // hook ignores the request while links is null.
    controller.reset();
    makeController();
    controller->initLink();
    trusted = {QStringLiteral("https://panel.example/api")};

    // Plays a second start that passes on one subscription address, then lets the running client
    // work through it.
    const auto secondStart = [&](const QString &subscription) {
        QUrl link(QStringLiteral("vesk://install-config"));
        // Percent-encoding keeps the subscription's own ? and = inside the url parameter of the
        // outer link.
        link.setQuery(QStringLiteral("url=") + QString::fromLatin1(QUrl::toPercentEncoding(subscription)));
        // The event loop polls done while the other thread runs, so it is atomic. The plain bool
        // sent is read only after join, which orders the two threads.
        std::atomic<bool> done = false;
        bool sent = false;
        // The second start blocks on its socket; this thread's event loop plays the running client meanwhile.
        std::thread second([&] {
            sent = LinkHandover::sendToRunning(socket, link);
            done = true;
        });
        (void)QTest::qWaitFor([&] { return done.load(); }, 10000);
        second.join();
        EXPECT_TRUE(sent);
        // One drain may only queue the next step of the import, so several follow before the
        // results are read.
        for (int i = 0; i < 5; ++i) {
            test::drainEvents();
        }
    };

    // A null answer means the dialog was dismissed. The rows that are not asked carry the answer
    // yes, which shows that the refusal comes before the dialog.
    struct Case {
        const char *what;
        QString url;
        std::optional<bool> answer;
        bool asked;
        bool imported;
    };
    const Case cases[] = {
        {"declined", QStringLiteral("https://panel.example/s/abcdef123456?token=secret"), false, true, false},
        {"dismissed", QStringLiteral("https://panel.example/s/abcdef123456?token=secret"), std::nullopt, true, false},
        {"plain http", QStringLiteral("http://panel.example/s/abcdef123456?token=secret"), true, false, false},
        {"unknown host", QStringLiteral("https://panel.example.evil/s?token=secret"), true, false, false},
        {"confirmed", QStringLiteral("https://panel.example/s/abcdef123456?token=secret"), true, true, true},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        dialogs->messages.clear();
        dialogs->answer = tc.answer;
        // Downloads add up over the rows, so each row is measured against the count before it.
        const int before = downloads;
        secondStart(tc.url);
        ASSERT_EQ(dialogs->messages.size(), tc.asked ? 1 : 0);
        if (tc.asked) {
            EXPECT_TRUE(dialogs->messages[0].contains(QStringLiteral("https://panel.example/")))
                << dialogs->messages[0].toStdString();
            EXPECT_FALSE(dialogs->messages[0].contains(QStringLiteral("secret")));
        }
        EXPECT_EQ(downloads - before, tc.imported ? 1 : 0);
    }
    const auto &profiles = globalState().config().profiles;
    ASSERT_EQ(profiles.size(), 2);
    EXPECT_EQ(profiles.last().url, QStringLiteral("https://panel.example/s/abcdef123456?token=secret"));
    // The link manager is a fixture member but works with the local handover, so it is dropped
    // here, after the controller and before handover goes out of scope.
    controller.reset();
    links.reset();
}

// The first check throws as if the file could not be decoded. The controller then imports the
// subscription and tries again; the second check passes and the core is configured, with no notice
// shown.
TEST_F(ProfileOps, UndecodableProfileIsReimportedSilently)
{
    // The old controller is destroyed first; the new one is built directly so that it gets the
    // changed hooks.
    controller.reset();
    auto base = hooks();
    int checks = 0;
    base.profileCheckAndUpdate = [&](models::Profile) -> Task<void> {
        if (++checks == 1) {
            throw FormatException(QStringLiteral("cannot decrypt"));
        }
        co_return;
    };
    QStringList imported;
    base.subscribeUrl = [] { return std::optional<QString>(QStringLiteral("https://sub.example/me")); };
    base.importSubscription = [&](QString url) -> Task<void> {
        imported << url;
        co_return;
    };
    controller = std::make_unique<AppController>(c, core, base, globalState());
    run(controller->applyProfile(true));
    EXPECT_EQ(imported, QStringList{QStringLiteral("https://sub.example/me")});
    EXPECT_TRUE(core->calls.contains(QStringLiteral("setupConfig")));
    EXPECT_TRUE(dialogs->notices.isEmpty());
}

// A core that stops answering during an apply is reported in the account area's error bar, and only there;
// other failures reach the caller untouched.
TEST_F(ProfileOps, CoreTimeOutDuringAnApplyAsksForARestartInTheAccountArea)
{
    controller.reset();
    auto base = hooks();
    QStringList boardErrors;
    base.showBoardError = [&](const QString &text) { boardErrors << text; };
    controller = std::make_unique<AppController>(c, core, base, globalState());
    // The stub core raises this exception when it is configured. The time-out ends in the error
    // bar and the apply returns normally, whereas the runtime_error below comes out of run.
    core->setupError = std::make_exception_ptr(TimeoutException(QStringLiteral("PATCH /configs")));
    run(controller->applyProfile(true));
    EXPECT_EQ(boardErrors, QStringList{appLocalizations().ipcTimeoutRestart()});
    EXPECT_TRUE(dialogs->notices.isEmpty());

    boardErrors.clear();
    core->setupError = std::make_exception_ptr(std::runtime_error("broken pipe"));
    EXPECT_THROW(run(controller->applyProfile(true)), std::runtime_error);
    EXPECT_TRUE(boardErrors.isEmpty());
}

TEST_F(ProfileOps, ReimportWithoutASubscriptionUrlWaitsTwentySecondsAndGivesUp)
{
    controller.reset();
    auto base = hooks();
    base.profileCheckAndUpdate = [](models::Profile) -> Task<void> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine.
        // Without it the exception would leave the call itself instead of the awaited task.
        throw FormatException(QStringLiteral("cannot decrypt"));
        co_return;
    };
    controller = std::make_unique<AppController>(c, core, base, globalState());
    const qint64 before = clock.monotonicMs();
    run(controller->applyProfile(true));
    // The time is read from the fixture's clock, which tests can move, so it is not twenty seconds
    // of real waiting.
    EXPECT_GE(clock.monotonicMs() - before, 20'000);
    EXPECT_FALSE(core->calls.contains(QStringLiteral("setupConfig")));
}

// The shutdown of the core is recorded in another list, so its place among the four steps is not
// checked here.
TEST_F(ExitAndStartup, ExitStepsRunInOrder)
{
    run(controller->handleExit());
    EXPECT_EQ(exitSteps, (QStringList{"save", "stopProxy", "clearMarker", "closeWindow"}));
    EXPECT_TRUE(core->calls.contains(QStringLiteral("shutdown")));
}

// Save, proxy and core would each take 60 s, yet the exit ends after 13.0 to 13.2 s because each
// step has its own limit. The clearMarker step is absent: as the proxy was not confirmed as
// stopped, its marker stays for a later start.
TEST_F(ExitAndStartup, ExitStepsAreBoundedAndAHungProxyKeepsItsMarker)
{
    saveDelay = 60s;
    proxyDelay = 60s;
    core->shutdownDelay = 60s;
    const qint64 before = clock.monotonicMs();
    run(controller->handleExit());
    const qint64 spent = clock.monotonicMs() - before;
    EXPECT_GE(spent, 13'000);
    EXPECT_LE(spent, 13'200);
    EXPECT_EQ(exitSteps, (QStringList{"save", "stopProxy", "closeWindow"}));
    // The abandoned sleeps began before this point, so another 60 s lets them all finish while the
    // fixture still exists.
    clock.advance(60s);
    test::drainEvents();
}

// Without autoRun the start makes one pass that stops rather than connects. The core is configured
// all the same, and the guard is not asked because no connection is attempted.
TEST_F(ExitAndStartup, InitWithoutAutoRunRunsOneDisconnectPassAndShowsTheWindow)
{
    run(controller->init());
    EXPECT_TRUE(c.read(initProvider));
    EXPECT_TRUE(lifecycle->calls.contains(QStringLiteral("handleStop")));
    EXPECT_FALSE(lifecycle->calls.contains(QStringLiteral("handleStart")));
    EXPECT_TRUE(exitSteps.contains(QStringLiteral("show")));
    EXPECT_TRUE(core->calls.contains(QStringLiteral("setupConfig")));
    EXPECT_TRUE(guardCalls.isEmpty());
}

// The guard is asked once, with false because the user did not start this connection. Its refusal
// skips the connection but still lets initialisation complete.
TEST_F(ExitAndStartup, AutoRunRefusedByTheGuardDoesNotStopTheStart)
{
    updateConfig([](models::Config &config) { config.appSetting.autoRun = true; });
    guardAllows = false;
    run(controller->init());
    EXPECT_EQ(guardCalls, QList<bool>{false});
    EXPECT_TRUE(c.read(initProvider));
}

// The first start has silentLaunch alone and shows the window. The setting stays in the global
// configuration, so the second start, with a new controller, has both settings and hides it.
TEST_F(ExitAndStartup, SilentLaunchHidesOnlyWithAutoLaunch)
{
    updateConfig([](models::Config &config) { config.appSetting.silentLaunch = true; });
    run(controller->init());
    EXPECT_TRUE(exitSteps.contains(QStringLiteral("show")));
    exitSteps.clear();
    controller.reset();
    updateConfig([](models::Config &config) { config.appSetting.autoLaunch = true; });
    makeController();
    run(controller->init());
    EXPECT_TRUE(exitSteps.contains(QStringLiteral("hide")));
}

// The setting must stay false after a refusal; it would otherwise count as accepted at the next
// start.
TEST_F(ExitAndStartup, DeclinedDisclaimerExits)
{
    updateConfig([](models::Config &config) { config.appSetting.disclaimerAccepted = false; });
    disclaimerAnswer = false;
    run(controller->init());
    EXPECT_TRUE(exitSteps.contains(QStringLiteral("closeWindow")));
    EXPECT_FALSE(globalState().config().appSetting.disclaimerAccepted);
}

// The store cannot be read, so init asks the user instead of going on. A yes deletes the
// preferences file, and the window is then closed.
TEST_F(ExitAndStartup, CorruptStoreAsksAndExitsEitherWay)
{
    prefsReady = false;
    dialogs->answer = true;
    run(controller->init());
    EXPECT_TRUE(exitSteps.contains(QStringLiteral("deletePrefs")));
    EXPECT_TRUE(exitSteps.contains(QStringLiteral("closeWindow")));
    EXPECT_EQ(dialogs->messages, QStringList{appLocalizations().cacheCorrupt()});
}

// Closing hides the window at first. While blocked, neither closing nor a direct hide may do
// anything; once unblocked and with minimizeOnExit off, the same request runs the exit.
TEST_F(ExitAndStartup, CloseButtonHidesWithMinimiseOnExitAndDoesNothingWhileBlocked)
{
    run(controller->handleBackOrExit());
    EXPECT_EQ(exitSteps, QStringList{QStringLiteral("hide")});
    exitSteps.clear();
    controller->backBlock();
    run(controller->handleBackOrExit());
    run(controller->hideWindow());
    EXPECT_TRUE(exitSteps.isEmpty());
    controller->unBackBlock();
    updateConfig([](models::Config &config) { config.appSetting.minimizeOnExit = false; });
    run(controller->handleBackOrExit());
    EXPECT_TRUE(exitSteps.contains(QStringLiteral("closeWindow")));
}

// Each call flips the setting at once, so two calls bring it back to off. Saving is debounced, and
// the clock's step of 700 ms releases a single save for both.
TEST_F(ExitAndStartup, TunToggledTwiceWithinTheDebounceSavesOnce)
{
    controller->updateTun();
    controller->updateTun();
    EXPECT_FALSE(c.read(patchClashConfigProvider).tun.enable);
    clock.advance(700ms);
    test::drainEvents();
    EXPECT_EQ(exitSteps.count(QStringLiteral("save")), 1);
}

// The reset returns false although the state was denied before it, so the result is not the
// earlier state.
TEST_F(ExitAndStartup, ResetTunAdminDeniedAnswersFalse)
{
    EXPECT_TRUE(controller->isTunAdminDenied());
    EXPECT_FALSE(controller->resetTunAdminDenied());
    EXPECT_FALSE(controller->isTunAdminDenied());
}
