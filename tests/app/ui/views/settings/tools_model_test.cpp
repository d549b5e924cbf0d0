/*
 * Tests the settings tools model with its outside effects replaced by hooks. The hooks read their
 * answers from plain fixture fields at the moment they are called, so a test changes a field and
 * calls the model again without rebuilding it. What the model tells the user is read back from the
 * recording dialogs, and what it stores is read back from the config provider. Calls that return a
 * task are driven to their end by test::await on the fixture's virtual clock, while work started
 * without awaiting it needs settle() before the expectations.
 */
#include "ui/views/settings/tools_model.h"

#include "app/ui/views/settings/view_fixture.h"
#include "platform/file_opener.h"
#include "state/config_providers.h"
#include "state/dev_mode.h"
#include "state/preferences.h"
#include "ui/widgets/scaffold.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk {
namespace {

class Tools : public test::ViewFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first: it loads the English texts and installs the recording
        // dialogs that the tests compare against.
        ViewFixture::SetUp();
        // A coroutine lambda reaches its captures through the closure object, so the stored hook
        // has to outlive the task it returned. The name is recorded before the answer is given,
        // which lets a test check the order of calls even when a flush fails.
        hooks.flushDnsCache = [this]() -> Task<bool> {
            calls << QStringLiteral("dns");
            co_return dnsAnswer;
        };
        hooks.flushFakeIp = [this]() -> Task<bool> {
            calls << QStringLiteral("fakeip");
            co_return fakeIpAnswer;
        };
        hooks.updateGeoDatabases = [this]() -> Task<std::optional<QString>> { co_return geoAnswer; };
        hooks.exportLogs = [this]() -> Task<bool> {
            // The throw happens inside a coroutine body, so it goes to the task's promise and the
            // model meets it when awaiting the export.
            if (exportThrows)
                throw std::runtime_error("disk full");
            co_return exportAnswer;
        };
        hooks.loopbackToolPath = [this] { return toolPath; };
        // Just one path counts as present, so an empty `existing` makes a normal tool path look
        // missing.
        hooks.fileExists = [this](const QString &path) { return path == existing; };
        // The launch is recorded before the answer is returned, so a refused launch leaves an
        // entry too.
        hooks.launchTool = [this](const QString &path) {
            calls << QStringLiteral("launch ") + path;
            return launchAnswer;
        };
        // The model is built once the hooks are all filled in. A test that replaces a hook itself,
        // and not just an answer field, builds a new model.
        model = std::make_unique<ToolsModel>(&c, hooks);
    }
    // Reads the provider anew on each call, so an expectation after a model call sees the state
    // which that call left.
    models::Config config() { return c.read(appConfigProvider); }
    void setDevMode(bool on)
    {
        // Goes through the notifier, as both directions are asynchronous and must have finished
        // before the entry lists are read.
        auto &dev = c.read(devModeProvider.notifier());
        test::await(on ? dev.enable() : dev.disable(), &clock);
    }

    ToolsModel::Hooks hooks;
    QStringList calls;
    bool dnsAnswer = true, fakeIpAnswer = true, exportAnswer = true, exportThrows = false, launchAnswer = true;
    // Empty means the update succeeded; a text is the error it ended with.
    std::optional<QString> geoAnswer;
    // Equal to `existing` from the start, so the tool is found unless a test changes one of the
    // two.
    std::optional<QString> toolPath = QStringLiteral("/opt/talmir/EnableLoopback.exe");
    QString existing = QStringLiteral("/opt/talmir/EnableLoopback.exe");
    // Declared last and so destroyed first, before the fields its hooks read.
    std::unique_ptr<ToolsModel> model;
};

// "silentLaunch" is listed only while auto launch is on, the four developer entries only in
// developer mode, and "logs" only when developer mode and log capture are both on. The second case
// shows the last rule: capture is on but developer mode is off, so the about section stays at one
// entry.
TEST_F(Tools, SectionsFollowDeveloperModeLogCaptureAndAutoLaunch)
{
    const QStringList base{"dashboard", "connections", "dnsQuery", "unlockCheck", "flushFakeIp", "geoUpdate"};
    // List comparison respects order, so the developer entries must follow the six base entries in
    // just this sequence.
    const QStringList dev = base + QStringList{"logCapture", "logLevel", "exportLogs", "devModeOff"};
    const struct {
        bool devMode, logCapture, autoLaunch;
        QStringList general, diagnostics, about;
    } cases[] = {
        {false, false, false, {"themeMode", "locale", "autoLaunch", "autoRun"}, base, {"about"}},
        {false, true, false, {"themeMode", "locale", "autoLaunch", "autoRun"}, base, {"about"}},
        {true, false, true, {"themeMode", "locale", "autoLaunch", "silentLaunch", "autoRun"}, dev, {"about"}},
        {true, true, false, {"themeMode", "locale", "autoLaunch", "autoRun"}, dev, {"logs", "about"}},
    };
    // One model serves all the cases, so each sets all three switches and nothing carries over
    // from the case before.
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.devMode << k.logCapture << k.autoLaunch);
        setDevMode(k.devMode);
        model->setLogCapture(k.logCapture);
        model->setAutoLaunch(k.autoLaunch);
        EXPECT_EQ(model->generalEntries(), k.general);
        EXPECT_EQ(model->networkEntries(),
                  (QStringList{"config", "proxyChain", "appRouting", "customRules", "loopback"}));
        EXPECT_EQ(model->diagnosticsEntries(), k.diagnostics);
        EXPECT_EQ(model->aboutEntries(), k.about);
    }
}

// The version is stored without a prefix and the subtitle adds the "v": 2.4.1 is shown as v2.4.1.
TEST_F(Tools, TheAboutSubtitleIsTheProductNameAndVersion)
{
    AppPackageInfo info;
    info.version = QStringLiteral("2.4.1");
    globalState().setPackageInfo(info);
    EXPECT_EQ(model->aboutSubtitle(), QStringLiteral("Talmir v2.4.1"));
}

TEST_F(Tools, CustomRulesNeedACurrentProfile)
{
    // A null and an empty QString compare equal, so this holds for either form of "no profile".
    EXPECT_EQ(model->currentProfileId(), QString());
    model->customRulesUnavailable();
    EXPECT_EQ(dialogs->notices, QStringList{"Please import a subscription before setting rules"});
    int changes = 0;
    // Connected only now, so the count covers the profile change alone.
    QObject::connect(model.get(), &ToolsModel::changed, [&] { ++changes; });
    // The profile and its id are set in one update, so no state is published in which the id names
    // a missing profile.
    updateConfig([](models::Config &c) {
        c.profiles = {test::profile(QStringLiteral("p9"))};
        c.currentProfileId = QStringLiteral("p9");
    });
    // At least one signal is required, not exactly one, because the number of notifications for a
    // single config write is not part of the rule.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(model->currentProfileId(), QStringLiteral("p9"));
}

// A failed DNS flush doesn't stop the FakeIP flush: for {false, true} both names are still
// recorded, DNS first, and the single notice reports failure.
TEST_F(Tools, FlushReportsSuccessOnlyWhenBothFlushesSucceed)
{
    const struct {
        bool dns, fakeIp;
        const char *notice;
    } cases[] = {
        {true, true, "DNS / FakeIP cache cleared"},
        {false, true, "Flush failed (core not running?)"},
        {true, false, "Flush failed (core not running?)"},
        {false, false, "Flush failed (core not running?)"},
    };
    for (const auto &k : cases) {
        dnsAnswer = k.dns;
        fakeIpAnswer = k.fakeIp;
        // The recorders live as long as the fixture, so they are emptied before each case to
        // compare whole lists.
        calls.clear();
        dialogs->notices.clear();
        test::await(model->runFlush(), &clock);
        EXPECT_EQ(calls, (QStringList{"dns", "fakeip"}));
        EXPECT_EQ(dialogs->notices, QStringList{QString::fromLatin1(k.notice)});
    }
}

// No answer means success, the core-not-running marker gets a text of its own, and other errors
// are appended as they are: "timeout" becomes "Update failed: timeout".
TEST_F(Tools, GeoUpdateNamesTheOutcome)
{
    const struct {
        std::optional<QString> answer;
        const char *notice;
    } cases[] = {
        {std::nullopt, "Geo database updated"},
        {QStringLiteral("__core_not_running__"), "Update failed (core not running?)"},
        {QStringLiteral("timeout"), "Update failed: timeout"},
    };
    for (const auto &k : cases) {
        geoAnswer = k.answer;
        dialogs->notices.clear();
        test::await(model->runUpdateGeo(), &clock);
        // Two notices in this order: progress before the update starts, then the outcome.
        EXPECT_EQ(dialogs->notices, (QStringList{"Updating Geo database…", QString::fromUtf8(k.notice)}));
    }
}

TEST_F(Tools, LogExportReportsSavedCancelledAndFailed)
{
    test::await(model->runExportLogs(), &clock);
    // Lets the success dialog and anything still queued behind the export run before the lists are
    // read.
    settle();
    EXPECT_EQ(dialogs->notices, QStringList{"Exporting..."});
    EXPECT_EQ(dialogs->messageTexts(), QStringList{"Export Success"});

    exportAnswer = false;
    test::await(model->runExportLogs(), &clock);
    settle();
    // The messages were not cleared, so a size still at one means that the cancelled export added
    // no dialog.
    EXPECT_EQ(dialogs->messages.size(), 1);

    exportThrows = true;
    // Emptied so that index 0 is the progress notice and index 1 the failure.
    dialogs->notices.clear();
    test::await(model->runExportLogs(), &clock);
    // Asserted rather than expected, since the next lines index into the list.
    ASSERT_EQ(dialogs->notices.size(), 2);
    EXPECT_TRUE(dialogs->notices[1].startsWith(QStringLiteral("Export failed: ")));
    EXPECT_TRUE(dialogs->notices[1].contains(QStringLiteral("disk full")));
}

// Hosted in a page scaffold, the export runs under the scaffold's loading bar, and a failure is the scaffold's error
// dialog titled with the entry's name instead of the notifiers.
TEST_F(Tools, LogExportInAPageRunsUnderItsLoadingBar)
{
    CommonScaffoldState scaffold;
    QQuickItem page;
    // The property holds a plain pointer without ownership. The scaffold is declared before the
    // page and so outlives it.
    page.setProperty("scaffoldState", QVariant::fromValue<QObject *>(&scaffold));
    QQuickItem entry;
    // Only the visual parent links the entry to the page, and the entry has no scaffold property
    // itself, so the model has to find the scaffold through the parent item.
    entry.setParentItem(&page);
    // Starts empty, so the later comparison with true also fails if the export hook never ran.
    std::optional<bool> loadingWhileExporting;
    // Captures locals of this test by reference, so the hook must not be called after the test
    // body ends.
    hooks.exportLogs = [&]() -> Task<bool> {
        loadingWhileExporting = scaffold.loading();
        if (exportThrows)
            throw std::runtime_error("disk full");
        co_return exportAnswer;
    };
    // The hook itself was replaced, so the model is built again with the new set.
    model = std::make_unique<ToolsModel>(&c, hooks);

    test::await(model->runExportLogs(&entry), &clock);
    settle();
    EXPECT_EQ(loadingWhileExporting, true);
    EXPECT_FALSE(scaffold.loading());
    EXPECT_TRUE(dialogs->notices.isEmpty());
    EXPECT_EQ(dialogs->messageTexts(), QStringList{"Export Success"});

    exportThrows = true;
    // Removes the success message, leaving the failure dialog as the only one.
    dialogs->messages.clear();
    test::await(model->runExportLogs(&entry), &clock);
    settle();
    // The loading bar must also end when the export throws, not just on the normal way out.
    EXPECT_FALSE(scaffold.loading());
    EXPECT_TRUE(dialogs->notices.isEmpty());
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_TRUE(dialogs->messages[0].text.contains(QStringLiteral("disk full")));
    EXPECT_EQ(dialogs->messages[0].title, QStringLiteral("Export logs"));
}

// A launch needs both a path and a file at that path. In the second case the path is set but
// `existing` is empty, so nothing is launched and the "not found" message appears.
TEST_F(Tools, TheLoopbackToolStartsOnlyWhenItIsThere)
{
    const struct {
        std::optional<QString> path;
        QString existing;
        bool launches;
        QStringList messages;
    } cases[] = {
        {QStringLiteral("/opt/t/EnableLoopback.exe"), QStringLiteral("/opt/t/EnableLoopback.exe"), true, {}},
        {QStringLiteral("/opt/t/EnableLoopback.exe"), QString(), false, {"EnableLoopback.exe not found"}},
        // A platform without the tool behaves as if the file were missing.
        {std::nullopt, QStringLiteral("/opt/t/EnableLoopback.exe"), false, {"EnableLoopback.exe not found"}},
    };
    for (const auto &k : cases) {
        toolPath = k.path;
        existing = k.existing;
        calls.clear();
        dialogs->messages.clear();
        model->startLoopbackTool();
        // The start is not awaited here, so its dialog arrives only once queued work has run.
        settle();
        EXPECT_EQ(calls.size(), k.launches ? 1 : 0);
        EXPECT_EQ(dialogs->messageTexts(), k.messages);
    }
    // Now the file is there but the launch is refused, which gives a different message from a
    // missing file, titled with the entry's name.
    launchAnswer = false;
    toolPath = existing = QStringLiteral("/opt/t/EnableLoopback.exe");
    dialogs->messages.clear();
    model->startLoopbackTool();
    settle();
    EXPECT_EQ(dialogs->messageTexts(), QStringList{"Launch failed, please check system permission settings"});
    EXPECT_EQ(dialogs->messages.back().title, QStringLiteral("Loopback unlock tool"));
}

// The check applies off Windows only; on Windows the body is empty and the test passes without
// looking at the path.
TEST_F(Tools, ThePlatformHasNoLoopbackToolOffWindows)
{
#ifndef Q_OS_WIN
    EXPECT_FALSE(ToolsModel::defaultHooks().loopbackToolPath());
#endif
}

// The tool is handed to the platform's opener (the shell's "open" verb), and its refusal reads as a failed start.
TEST_F(Tools, TheLoopbackToolStartsThroughThePlatformOpener)
{
    struct Recording : platform::FileOpener {
        std::optional<QString> openDetached(const QString &path) override
        {
            opened << path;
            return answer;
        }
        QStringList opened;
        // Empty means the file was opened; a text is the reason it was refused. The hook turns
        // this into true or false.
        std::optional<QString> answer;
    } opener;
    platform::FileOpener::setInstance(&opener);
    const auto launch = ToolsModel::defaultHooks().launchTool;
    const QString tool = QStringLiteral("/opt/t/EnableLoopback.exe");
    EXPECT_TRUE(launch(tool));
    opener.answer = QStringLiteral("access denied");
    EXPECT_FALSE(launch(tool));
    // The opener is a local, so the static instance is reset before it goes out of scope. The
    // checks above are EXPECT, not ASSERT, so a failure there still reaches this line.
    platform::FileOpener::setInstance(nullptr);
    // The refused attempt is recorded as well, and the path arrives unchanged both times.
    EXPECT_EQ(opener.opened, QStringList({tool, tool}));
}

// The capture switch is listed only in developer mode, so capture left on would have no switch in
// the list to turn it off. The "logs" entry goes away with it.
TEST_F(Tools, DisablingDeveloperModeAlsoStopsLogCapture)
{
    setDevMode(true);
    model->setLogCapture(true);
    test::await(model->runDisableDevMode(), &clock);
    EXPECT_FALSE(c.read(devModeProvider));
    EXPECT_FALSE(config().appSetting.logCapture);
    EXPECT_EQ(dialogs->notices, QStringList{"Developer mode disabled"});
    EXPECT_EQ(model->aboutEntries(), QStringList{"about"});
}

// The stored system mode is shown as dark, but showing it doesn't rewrite it.
TEST_F(Tools, ThemeModeShowsLightOrDarkAndIgnoresADismissal)
{
    const struct {
        models::ThemeMode stored;
        const char *shown, *text;
    } cases[] = {
        {models::ThemeMode::system, "dark", "Dark"},
        {models::ThemeMode::light, "light", "Light"},
        {models::ThemeMode::dark, "dark", "Dark"},
    };
    for (const auto &k : cases) {
        updateConfig([&](models::Config &c) { c.themeProps.themeMode = k.stored; });
        EXPECT_EQ(model->themeMode(), QString::fromLatin1(k.shown));
        EXPECT_EQ(model->themeModeText(), QString::fromLatin1(k.text));
        // An invalid variant is what a dismissed picker yields. The stored mode must survive it,
        // including system, which would otherwise turn into the shown dark.
        model->changeThemeMode(QVariant());
        EXPECT_EQ(config().themeProps.themeMode, k.stored);
    }
    // Set beforehand to prove that changing the mode keeps the other theme fields.
    updateConfig([](models::Config &c) { c.themeProps.pureBlack = true; });
    model->changeThemeMode(QStringLiteral("light"));
    EXPECT_EQ(config().themeProps.themeMode, models::ThemeMode::light);
    EXPECT_TRUE(config().themeProps.pureBlack);
}

// The pick is an index into the options. Nothing is written for a dismissal, an index past the end
// such as 9, a text in place of a number, or the entry already selected. Picking 0 over "ja"
// clears the stored locale, while an unreadable stored text counts as entry 0, so picking 0 leaves
// it alone.
TEST_F(Tools, TheLanguageChangesOnlyWhenADifferentEntryIsPicked)
{
    // Options: 0 Default, 1 en, 2 ja, 3 ru, 4 zh_CN.
    const struct {
        std::optional<QString> stored;
        QVariant picked;
        std::optional<QString> after;
    } cases[] = {
        {std::nullopt, QVariant(), std::nullopt},
        {QStringLiteral("en"), QVariant(), QStringLiteral("en")},
        {QStringLiteral("en"), 1, QStringLiteral("en")},
        {std::nullopt, 0, std::nullopt},
        {QStringLiteral("ja"), 0, std::nullopt},
        {std::nullopt, 2, QStringLiteral("ja")},
        {QStringLiteral("en"), 4, QStringLiteral("zh_CN")},
        // A hyphenated zh-CN selects Simplified Chinese; picking it again keeps the stored text.
        {QStringLiteral("zh-CN"), 4, QStringLiteral("zh-CN")},
        {QStringLiteral("zh-CN"), 1, QStringLiteral("en")},
        {QStringLiteral("xx_YY_ZZ_WW"), 0, QStringLiteral("xx_YY_ZZ_WW")},
        {QStringLiteral("en"), 9, QStringLiteral("en")},
        {QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("en")},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.stored.value_or("<none>").toStdString() + " <- " + k.picked.toString().toStdString());
        // Written straight to the config, so each case starts from its own stored text whatever
        // the last pick did.
        updateConfig([&](models::Config &c) { c.appSetting.locale = k.stored; });
        model->changeLocale(k.picked);
        EXPECT_EQ(config().appSetting.locale, k.after);
    }
}

// The index accepts both spellings, but the subtitle has a name only for the underscored one:
// "zh_CN" shows "Simplified Chinese", while "zh-CN" also gives index 4 and is shown as stored.
TEST_F(Tools, TheLanguageRowShowsTheStoredEntry)
{
    const struct {
        std::optional<QString> stored;
        int index;
        const char *subtitle;
    } cases[] = {
        {std::nullopt, 0, "Default"},
        {QStringLiteral("ja"), 2, "Japanese"},
        {QStringLiteral("zh_CN"), 4, "Simplified Chinese"},
        {QStringLiteral("zh-CN"), 4, "zh-CN"},
    };
    for (const auto &k : cases) {
        updateConfig([&](models::Config &c) { c.appSetting.locale = k.stored; });
        EXPECT_EQ(model->localeIndex(), k.index);
        EXPECT_EQ(model->localeSubtitle(), QString::fromUtf8(k.subtitle)) << k.subtitle;
    }
    // value() gives an empty string past the end, so a list that is too short fails the comparison
    // instead of the index access.
    EXPECT_EQ(model->localeTexts().value(0), QStringLiteral("Default"));
    EXPECT_EQ(model->localeTexts().value(1), QStringLiteral("English"));
}

TEST_F(Tools, SwitchesAndTheLogLevelWriteOneFieldEach)
{
    // A non-default value in a field none of the setters touch shows whether a setter rebuilds the
    // settings from defaults.
    updateConfig([](models::Config &c) { c.appSetting.testUrl = QStringLiteral("http://kept.example/"); });
    model->setAutoLaunch(true);
    model->setSilentLaunch(true);
    model->setAutoRun(true);
    model->setLogCapture(true);
    // Comparing the whole struct also catches a setter that writes a field it shouldn't.
    models::AppSettingProps expected;
    expected.testUrl = QStringLiteral("http://kept.example/");
    expected.autoLaunch = expected.silentLaunch = expected.autoRun = expected.logCapture = true;
    EXPECT_EQ(config().appSetting, expected);

    EXPECT_EQ(model->logLevel(), QStringLiteral("error"));
    EXPECT_EQ(model->logLevelOptions(), (QStringList{"debug", "info", "warning", "error", "silent", "app"}));
    // Neither a dismissal nor an unknown level name may change the level, so one check after both
    // calls is enough.
    model->changeLogLevel(QVariant());
    model->changeLogLevel(QStringLiteral("verbose"));
    EXPECT_EQ(config().patchClashConfig.logLevel, models::LogLevel::error);
    model->changeLogLevel(QStringLiteral("app"));
    EXPECT_EQ(config().patchClashConfig.logLevel, models::LogLevel::app);
}

} // namespace
} // namespace vesk
