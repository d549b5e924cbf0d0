/*
 * Tests the early steps of a start: the boot log and crash marker, recovery of damaged
 * preferences, the sweep of leftover files, the token check and the set-up of web views.
 * BootDiagnostics keeps its state in statics and finds its folder through environment variables,
 * so the fixture redirects the variables and resets the state around each test. Replaced probes
 * and factories are process-wide too, and a test that installs one takes it out again. Tests of
 * timeouts and reports run on a virtual clock.
 */
#include "common/owner_only_files.h"
#include "desktop/log_export.h"
#include "log/crash_reporter.h"
#include "shell/boot.h"
#include "shell/boot_diagnostics.h"
#include "shell/webview_check.h"
#include "support/loopback_http_server.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace vesk;

namespace {

// A file that cannot be opened reads as an empty string, so a check for a line in a log that was
// never written fails in the ordinary way.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    // lstat looks at the name itself, so a link would show its own mode and not that of its
    // target. If the call fails, the zeroed struct yields mode 0 after the failure is recorded.
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    // Drops the file type and keeps the permission bits with set-user-ID, set-group-ID and sticky,
    // so a stray special bit fails the comparison as well.
    return info.st_mode & 07777;
}

// Boot diagnostics in a private runtime folder of their own (XDG_RUNTIME_DIR), with TEMP and TMPDIR pointing at a
// folder that stands for the shared temporary one; all forgotten before and after each test.
class BootDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(shared.isValid());
        ASSERT_TRUE(QFile::setPermissions(temp.path(),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // All four are saved before the first one changes. TMP is only unset below, so that it
        // cannot name a temporary folder other than the shared one.
        for (const char *name : {"XDG_RUNTIME_DIR", "TEMP", "TMP", "TMPDIR"}) {
            saved.emplace_back(name, qgetenv(name));
        }
        qputenv("XDG_RUNTIME_DIR", temp.path().toUtf8());
        qputenv("TEMP", shared.path().toUtf8());
        qputenv("TMPDIR", shared.path().toUtf8());
        qunsetenv("TMP");
        // Comes after the variables are in place, so that the next use of the diagnostics starts
        // from the redirected folders.
        BootDiagnostics::resetForTests();
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so both temporary folders still exist
        // during this reset.
        BootDiagnostics::resetForTests();
        for (const auto &[name, value] : saved) {
            restore(name, value);
        }
    }
    static void restore(const char *name, const QByteArray &value)
    {
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. Testing for null puts each back as it was.
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    QString log() const { return readAll(BootDiagnostics::logFilePath()); }

    QTemporaryDir temp;
    QTemporaryDir shared;
    // The names are string literals, so the stored pointers stay valid until TearDown.
    std::vector<std::pair<const char *, QByteArray>> saved;
};

} // namespace

TEST_F(BootDiagnosticsTest, StepsGoToTheProcessFileWithAHeader)
{
    // No call opens the log: the first step creates the file and puts the header before its own
    // line.
    BootDiagnostics::step(QStringLiteral("main:entry"), QStringLiteral("args=0"));
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("===== boot "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("(pid=") + QString::number(QCoreApplication::applicationPid())));
    EXPECT_TRUE(text.contains(QStringLiteral("ms] main:entry :: args=0\n")));
    EXPECT_TRUE(BootDiagnostics::logFilePath().endsWith(QStringLiteral("/vesk-boot-diagnostics-") +
                                                        QString::number(QCoreApplication::applicationPid()) +
                                                        QStringLiteral(".log")));
}

TEST_F(BootDiagnosticsTest, BootPhaseErrorWritesTheMarkerOnceAndTheNextStartSeesIt)
{
    BootDiagnostics::error(QStringLiteral("webview2-check"), QStringLiteral("boom"));
    EXPECT_TRUE(log().contains(QStringLiteral("ERROR/webview2-check :: boom")));
    EXPECT_TRUE(QFile::exists(BootDiagnostics::crashMarkerPath()));
    // Asking removes the marker, so true is answered once and the second call already says false.
    // A caller that needs the answer twice has to keep it.
    EXPECT_TRUE(BootDiagnostics::lastSessionDidCrash());
    EXPECT_FALSE(QFile::exists(BootDiagnostics::crashMarkerPath()));
    EXPECT_FALSE(BootDiagnostics::lastSessionDidCrash());
}

TEST_F(BootDiagnosticsTest, ErrorAfterTheBootPhaseIsARuntimeErrorWithoutMarker)
{
    BootDiagnostics::markBootPhaseEnded();
    // The third argument is a stack trace; it goes into the log on lines of its own after the
    // message.
    BootDiagnostics::error(QStringLiteral("late"), QStringLiteral("boom"), QStringLiteral("#0 frame"));
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("main:boot-phase-ended")));
    EXPECT_TRUE(text.contains(QStringLiteral("RUNTIME-ERROR/late :: boom")));
    EXPECT_TRUE(text.contains(QStringLiteral("#0 frame\n")));
    EXPECT_FALSE(QFile::exists(BootDiagnostics::crashMarkerPath()));
}

// The engine-level hook: an event handler's error that nothing caught is recorded with where it was met and counts
// as handled; an event delivered without one keeps its answer.
TEST_F(BootDiagnosticsTest, AnErrorEscapingAnEventHandlerIsRecordedAndHandled)
{
    EXPECT_TRUE(vesk::boot::deliverGuarded([] { return true; }));
    EXPECT_FALSE(vesk::boot::deliverGuarded([]() -> bool { throw std::runtime_error("slot failed"); }));
    const QString text = log();
    // The handler's exception carries no trace, so the "#0 " right after the message has to be
    // supplied by deliverGuarded or the logger.
    EXPECT_TRUE(text.contains(QStringLiteral("ERROR/platform-dispatcher :: slot failed\n#0 "))) << text.toStdString();
    EXPECT_TRUE(BootDiagnostics::lastSessionDidCrash()) << "a boot-phase error marks the start as crashed";
}

TEST_F(BootDiagnosticsTest, KeepsTheThreeNewestBootLogsAndLeavesOtherFilesAlone)
{
    QDir dir(BootDiagnostics::folder());
    for (int i = 1; i <= 5; ++i) {
        QFile old(dir.filePath(QStringLiteral("vesk-boot-diagnostics-%1.log").arg(900000 + i)));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        // The file is closed before its time is set, because a buffered write landing later would
        // make it look new again. Reopening with ReadWrite keeps the content, which WriteOnly
        // would truncate.
        old.close();
        // Times run from 99 seconds ago for 900001 to 95 seconds ago for 900005, so the highest
        // number is the newest.
        const QDateTime when = QDateTime::currentDateTime().addSecs(-100 + i);
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        old.setFileTime(when, QFileDevice::FileModificationTime);
    }
    // Shares the prefix of the boot logs but not their ending, so the clean-up has to leave it.
    QFile other(dir.filePath(QStringLiteral("vesk-boot-diagnostics-notes.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    BootDiagnostics::step(QStringLiteral("main:entry"));
    QStringList left = dir.entryList({QStringLiteral("vesk-boot-diagnostics-*.log")}, QDir::Files);
    left.sort();
    // The running process's own log counts as one of the three, which leaves room for only two of
    // the five old ones: 900005 and 900004.
    EXPECT_EQ(left.size(), 3) << left.join(',').toStdString();
    EXPECT_TRUE(left.contains(QFileInfo(BootDiagnostics::logFilePath()).fileName()));
    EXPECT_TRUE(left.contains(QStringLiteral("vesk-boot-diagnostics-900005.log")));
    EXPECT_TRUE(left.contains(QStringLiteral("vesk-boot-diagnostics-900004.log")));
    EXPECT_TRUE(QFile::exists(other.fileName()));
}

// Written and read in the same owner-only place; a file planted in the shared temporary folder, where the boot log
// used to be looked for, never becomes this user's boot log.
TEST_F(BootDiagnosticsTest, FilesAreOwnerOnlyInThePrivateFolderThatTheExportReads)
{
    // The name fits the pattern of a real boot log, so only the choice of folder keeps it out of
    // the export.
    QFile planted(QDir(shared.path()).filePath(QStringLiteral("vesk-boot-diagnostics-1.log")));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("planted by someone else");
    planted.close();

    BootDiagnostics::step(QStringLiteral("main:entry"), QStringLiteral("args=0"));
    BootDiagnostics::error(QStringLiteral("early"), QStringLiteral("boom"));

    const QString folder = QDir(temp.path()).filePath(QStringLiteral("vesk"));
    EXPECT_EQ(BootDiagnostics::folder(), folder);
    // The writer and the export work out the folder separately; if the two ever disagreed, the
    // export would find no boot log.
    EXPECT_EQ(bootDiagnosticsFolder(), folder);
    EXPECT_EQ(modeOf(BootDiagnostics::logFilePath()), 0600u);
    EXPECT_EQ(modeOf(BootDiagnostics::crashMarkerPath()), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);

    const std::optional<QString> exported = readBootDiagnostics(bootDiagnosticsFolder());
    ASSERT_TRUE(exported.has_value());
    EXPECT_TRUE(exported->contains(QStringLiteral("main:entry :: args=0")));
    EXPECT_FALSE(exported->contains(QStringLiteral("planted")));
}

// No private folder to be had (someone linked every name in the temporary folder and the one in the home elsewhere):
// no file at all, and the start goes on.
TEST_F(BootDiagnosticsTest, WithoutAPrivateFolderNothingIsWrittenAnywhere)
{
    qunsetenv("XDG_RUNTIME_DIR");
    // This folder belongs to the same user and is private, so its owner and mode give no ground
    // for refusal. What has to be refused is the link that leads to it.
    QTemporaryDir theirs;
    for (const QString &name : OwnerOnlyFiles::temporaryRuntimeCandidates()) {
        // Stops before any link is made outside the test's own folder. cleanPath brings the folder
        // into the normal form the candidates use, so that the prefix can match.
        ASSERT_TRUE(name.startsWith(QDir::cleanPath(shared.path()) + QLatin1Char('/'))) << name.toStdString();
        ASSERT_TRUE(QFile::link(theirs.path(), name));
    }
    ASSERT_TRUE(QFile::link(theirs.path(), OwnerOnlyFiles::homeRuntimePath()));

    BootDiagnostics::step(QStringLiteral("main:entry"));
    BootDiagnostics::error(QStringLiteral("early"), QStringLiteral("boom"));
    // Neither call above may throw or fall back to another place: the folder is empty, no log
    // counts as opened, and the error in the boot phase leaves no marker to find.
    EXPECT_EQ(BootDiagnostics::folder(), QString());
    EXPECT_EQ(BootDiagnostics::openedLogPath(), std::nullopt);
    EXPECT_FALSE(BootDiagnostics::lastSessionDidCrash());
    // Had a link been followed, a log or a folder would have turned up here.
    EXPECT_TRUE(QDir(theirs.path()).isEmpty());
}

// Every name in the temporary folder taken by someone else: the diagnostics are kept in the user's home instead of
// being switched off, and the export finds them there.
TEST_F(BootDiagnosticsTest, EveryTemporaryNameTakenKeepsThemInTheHome)
{
    qunsetenv("XDG_RUNTIME_DIR");
    QTemporaryDir theirs;
    for (const QString &name : OwnerOnlyFiles::temporaryRuntimeCandidates()) {
        ASSERT_TRUE(QFile::link(theirs.path(), name));
    }
    BootDiagnostics::step(QStringLiteral("main:entry"));
    // With XDG_RUNTIME_DIR unset and each temporary candidate a link, the home path is the one
    // left to use.
    EXPECT_EQ(BootDiagnostics::folder(), OwnerOnlyFiles::homeRuntimePath());
    ASSERT_TRUE(BootDiagnostics::openedLogPath().has_value());
    EXPECT_TRUE(BootDiagnostics::openedLogPath()->startsWith(OwnerOnlyFiles::homeRuntimePath() + QLatin1Char('/')));
    EXPECT_TRUE(log().contains(QStringLiteral("main:entry")));
    EXPECT_EQ(modeOf(OwnerOnlyFiles::homeRuntimePath()), 0700u);
    EXPECT_TRUE(QDir(theirs.path()).isEmpty());
}

TEST_F(BootDiagnosticsTest, SanitizedPrefix)
{
    // Each character that is not kept becomes one underscore: the space, the slash and the é give
    // three. An empty name is replaced by app, so the prefix is never empty.
    EXPECT_EQ(BootDiagnostics::sanitize(QStringLiteral("ve sk/é")), QStringLiteral("ve_sk__"));
    EXPECT_EQ(BootDiagnostics::sanitize(QString()), QStringLiteral("app"));
}

TEST_F(BootDiagnosticsTest, CorruptPreferencesAreCopiedAsideAndReopenedEmpty)
{
    const QString path = temp.filePath(QStringLiteral("shared_preferences.json"));
    {
        // The inner scope closes the file, so the bytes are on disk before the recovery opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{not json");
    }
    const auto opened = boot::openPreferencesWithRecovery(path);
    ASSERT_TRUE(opened.has_value()) << opened.error().toStdString();
    // The damaged bytes survive unchanged under the new name. The original path stays free,
    // because reopening empty does not write a file yet.
    EXPECT_EQ(readAll(path + QStringLiteral(".corrupt")), QStringLiteral("{not json"));
    EXPECT_FALSE(QFile::exists(path));
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("ERROR/shared-prefs-corrupt")));
    EXPECT_TRUE(text.contains(QStringLiteral("shared-prefs-corrupt-candidates :: count=1")));
    EXPECT_TRUE(text.contains(QStringLiteral("shared-prefs-corrupt-purged :: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("shared-prefs-recovered")));
}

// The web-view runtime is a courtesy of the start: an error while its environment is made is recorded and the start
// goes on.
TEST_F(BootDiagnosticsTest, AWebViewEnvironmentThatFailsIsRecordedAndTheStartGoesOn)
{
    resetWebViewEnvironmentForTests();
    // Throws an int on purpose: a handler for std::exception alone would let it through and end
    // the start.
    setWebViewEnvironmentFactoryForTests([](const QString &) -> std::optional<QString> { throw 42; });
    EXPECT_NO_THROW(test::await(boot::prepareWebViewRuntime()));
    setWebViewEnvironmentFactoryForTests({});
    resetWebViewEnvironmentForTests();
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("main:webview2-check :: installed="))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("ERROR/webview2-env-init"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("main:webview2-env-ready"))) << text.toStdString();
}

// Preferences that cannot be opened end the start: the boot log holds the guarded scope's error line and the crash
// marker, and the crash report has reached the service by the time the caller may end the process.
TEST_F(BootDiagnosticsTest, AStartThatCannotGoOnIsRecordedAndReportedBeforeItEnds)
{
    test::LoopbackHttpServer service;
    // The path follows from the DSN below, whose project number 42 leads to /api/42/envelope/.
    service.on("POST", QStringLiteral("/api/42/envelope/"), [](const auto &) {
        return test::LoopbackHttpServer::Reply{200, "{}"};
    });
    CrashReporter::resetForTests();
    test::VirtualClock clock;
    // The service answers over a real socket: virtual time must not outrun it.
    clock.setPace(1);
    CrashReporterOptions options;
    options.dsn = QStringLiteral("http://0123456789abcdef0123456789abcdef@127.0.0.1:%1/42").arg(service.port());
    test::await(CrashReporter::init(std::move(options)), &clock);

    test::await(boot::reportFailedStart(std::make_exception_ptr(
                    std::runtime_error("preferences: cannot read /x/shared_preferences.json: Permission denied"))),
                &clock);

    // Checked right after the await with no further waiting: the report must be finished, not just
    // queued, when reportFailedStart returns.
    EXPECT_EQ(CrashReporter::sendsInFlight(), 0);
    // ASSERT and not EXPECT, because first() below must not be called on an empty list.
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_TRUE(service.requests().first().body.contains("Permission denied"));
    EXPECT_TRUE(log().contains(QStringLiteral("ERROR/zone-guarded :: preferences: cannot read")))
        << log().toStdString();
    EXPECT_TRUE(QFile::exists(BootDiagnostics::crashMarkerPath()));
    CrashReporter::resetForTests();
}

TEST_F(BootDiagnosticsTest, ValidPreferencesAreLeftAlone)
{
    const QString path = temp.filePath(QStringLiteral("shared_preferences.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"a\":1}");
    }
    EXPECT_TRUE(boot::openPreferencesWithRecovery(path).has_value());
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".corrupt")));
}

// Only the client's own patterns in its own folders, only plain files older than the start, and a profile file
// taken for unreferenced only against preferences that were read whole and no saved damaged copy naming it.
TEST(BootSteps, SweepRemovesOnlyWhatAnInterruptedRunLeft)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString profiles = home.filePath(QStringLiteral("profiles"));
    ASSERT_TRUE(QDir().mkpath(profiles));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("secure-store"))));
    // Everything in the sweep is measured against this moment: files are dated 60 seconds before
    // it or, for this run's own, 60 seconds after it.
    const QDateTime startedAt = QDateTime::currentDateTime();
    // Modified before the start, or (`newer`) after it: by this run.
    const auto make = [&](const QString &relative, const QByteArray &bytes, bool newer = false) {
        QFile file(home.filePath(relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write(bytes);
        // Buffered bytes go out before the time is set; written on close, they would move it to
        // the present.
        file.flush();
        EXPECT_TRUE(file.setFileTime(startedAt.addSecs(newer ? 60 : -60), QFileDevice::FileModificationTime));
    };
    // The old writer's suffix has six characters of mixed kinds: aB3dE9 is removed, aB3dE with
    // five stays, and backup and bak001 stay although they have six. The finished .corrupt copies
    // stay, while the same names with a random suffix are leftovers and go.
    const struct Case {
        const char *file;
        QByteArray bytes;
        // The two columns differ only for profiles/orphan.yaml. Without a full list of references
        // no profile can be called unreferenced, so it stays. An empty profile goes either way,
        // even though the set below names it.
        bool removedWithReferences;
        bool removedWithout;
    } cases[] = {
        {"shared_preferences.json", "{}", false, false},
        {"shared_preferences.json.aB3dE9", "{}", true, true},
        {"config.20261217T120000Z.corrupt.Qw1Er2", "{}", true, true},
        {"shared_preferences.20261217T120000Z.corrupt.Qw1Er2", "{}", true, true},
        {"config.20261217T120000Z.corrupt", "{}", false, false},
        {"shared_preferences.json.corrupt", "{}", false, false},
        {"shared_preferences.json.bak", "{}", false, false},
        // A copy a person made, with a suffix of the old writer's length.
        {"shared_preferences.json.backup", "{}", false, false},
        {"shared_preferences.json.bak001", "{}", false, false},
        // The atomic writer's temporaries of the client's other files, here and in the secure store's folder.
        {"running_config.yaml.k3Jd9Q.tmp", "secret: x", true, true},
        {".vesk_pfk.a1B2c3.tmp", "k", true, true},
        {"secure-store/secure_store.json.Zz9yX8.tmp", "{}", true, true},
        {"secure-store/secure_store.json", "{}", false, false},
        {"profiles/kept.yaml.Ab12Cd.tmp", "proxies: []", true, true},
        // Left unnamed by the preferences that a damaged start salvaged; its saved copy still names it.
        {"profiles/salvageable.yaml", "proxies: []", false, false},
        {"config.20261217T110000Z.corrupt", R"({"profiles":[{"id":"salvageable"}]})", false, false},
        {"shared_preferences.json.aB3dE", "{}", false, false},
        {"other.json.aB3dE9", "{}", false, false},
        {"profiles/kept.yaml", "proxies: []", false, false},
        {"profiles/kept.yaml.1765900000000000.2.tmp", "proxies: []", true, true},
        {"profiles/orphan.yaml", "proxies: []", true, false},
        {"profiles/empty.yaml", "", true, true},
        {"profiles/kept.yaml.corrupt", "x", false, false},
        {"profiles/notes.txt", "", false, false},
        {"profiles/not.an.id.yaml", "x", false, false},
        {"profiles/a.yaml.tmp", "x", false, false},
    };
    for (const bool withReferences : {true, false}) {
        SCOPED_TRACE(withReferences ? "preferences read whole" : "preferences not read whole");
        for (const Case &c : cases) {
            // Written anew in each round, since the first sweep has removed part of them.
            make(QString::fromUtf8(c.file), c.bytes);
        }
        // A link of the pattern is not followed nor removed; a file of this run is newer than its start.
        ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("shared_preferences.json")),
                                home.filePath(QStringLiteral("shared_preferences.json.Ln4kZz"))));
        // Both would be swept if they were older: the first has the writer's suffix and new.yaml
        // is empty. Only their time keeps them.
        make(QStringLiteral("shared_preferences.json.Nw5rTy"), "{}", true);
        make(QStringLiteral("profiles/new.yaml"), "", true);

        // The nullopt stands for preferences that were not read whole, which is different from an
        // empty set: that would make each profile unreferenced. The last member lists further
        // folders to search for temporaries.
        boot::DebrisSweep sweep{home.filePath(QStringLiteral("shared_preferences.json")),
                                profiles,
                                startedAt,
                                std::nullopt,
                                {home.filePath(QStringLiteral("secure-store"))}};
        if (withReferences) {
            // The entries are profile ids, the file names without .yaml. salvageable is left out
            // on purpose, so only the damaged copy that names it can save its file.
            sweep.referencedProfiles = QSet<QString>{QStringLiteral("kept"), QStringLiteral("empty")};
        }
        const boot::SweepResult result = boot::sweepDebris(sweep);
        EXPECT_TRUE(result.failed.isEmpty());
        for (const Case &c : cases) {
            const bool removed = withReferences ? c.removedWithReferences : c.removedWithout;
            // NE on two booleans demands that exactly one holds: the file is still there, or it
            // was to be removed. The result lists paths relative to the home folder, such as
            // profiles/orphan.yaml.
            EXPECT_NE(QFile::exists(home.filePath(QString::fromUtf8(c.file))), removed) << c.file;
            EXPECT_EQ(result.removed.contains(QString::fromUtf8(c.file)), removed) << c.file;
        }
        // exists() would follow the link and report on the target, so the link itself is asked
        // for.
        EXPECT_TRUE(QFileInfo(home.filePath(QStringLiteral("shared_preferences.json.Ln4kZz"))).isSymLink());
        EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("shared_preferences.json.Nw5rTy"))));
        EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("profiles/new.yaml"))));
        // QFile::link fails on a name already taken, so the link must go before the second round
        // makes it again.
        QFile::remove(home.filePath(QStringLiteral("shared_preferences.json.Ln4kZz")));
    }
}

TEST(BootSteps, SdkLogLines)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Level 700 yields no line at all; 850, 950 and 1000 come out as INFO, WARNING and ERROR. The
    // names are padded to seven characters, so the text after them starts in the same column.
    EXPECT_FALSE(boot::sdkLogLine(700, QStringLiteral("m"), now).has_value());
    EXPECT_TRUE(boot::sdkLogLine(850, QStringLiteral("m"), now)->endsWith(QStringLiteral(" [INFO   ] [SDK] m")));
    EXPECT_TRUE(boot::sdkLogLine(950, QStringLiteral("m"), now)->endsWith(QStringLiteral(" [WARNING] [SDK] m")));
    EXPECT_TRUE(boot::sdkLogLine(1000, QStringLiteral("m"), now)->endsWith(QStringLiteral(" [ERROR  ] [SDK] m")));
}

TEST(BootSteps, WebViewTitleBarArgument)
{
    EXPECT_TRUE(boot::isWebViewTitleBarProcess({QStringLiteral("Vesk"), QStringLiteral("--vesk-webview-titlebar")}));
    EXPECT_FALSE(boot::isWebViewTitleBarProcess({QStringLiteral("Vesk")}));
}

TEST(BootSteps, TokenFallsBackToThePreferencesAfterTwoSecureStoreTimeouts)
{
    test::VirtualClock clock;
    int secureReads = 0;
    // Sleeps for 60 seconds so that each attempt is given up before it answers. The late value
    // must not count.
    auto hanging = [&]() -> Task<std::optional<QString>> {
        ++secureReads;
        co_await sleepFor(60s);
        co_return QStringLiteral("late");
    };
    const qint64 before = clock.monotonicMs();
    EXPECT_TRUE(
        test::await(boot::readHasToken(hanging, [] { return std::optional<QString>(QStringLiteral("t")); }), &clock));
    // The preferences are the second choice: a single timeout leads to another read of the secure
    // store, not straight to them.
    EXPECT_EQ(secureReads, 2);
    EXPECT_GE(clock.monotonicMs() - before, 10'300);
    // An empty string in the preferences is no token, although the optional holds a value.
    EXPECT_FALSE(test::await(boot::readHasToken(hanging, [] { return std::optional<QString>(QString()); }), &clock));
    auto found = []() -> Task<std::optional<QString>> { co_return QStringLiteral("secret"); };
    EXPECT_TRUE(test::await(boot::readHasToken(found, [] { return std::optional<QString>(); }), &clock));
    // The abandoned reads are still asleep. Moving past their 60 seconds and draining the events
    // lets them finish while the clock and the locals they refer to still exist.
    clock.advance(120s);
    test::drainEvents();
}

TEST(WebViewCheckTest, AnswerIsComputedOnce)
{
    int probes = 0;
    bool installed = false;
    WebView2Check::setProbeForTests([&] {
        ++probes;
        return installed;
    });
    EXPECT_FALSE(WebView2Check::isInstalled());
    // The probe would now answer true. The second false and the count of one show that the first
    // answer is kept, so a runtime installed later goes unnoticed.
    installed = true;
    EXPECT_FALSE(WebView2Check::isInstalled());
    EXPECT_EQ(probes, 1);
    WebView2Check::setProbeForTests({});
}

TEST(WebViewCheckTest, RootStartsWebViewsUnsandboxedAndAChoiceMadeAlreadyStands)
{
    const QByteArray before = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // Kept beside the value so that the end of the test can tell a variable to restore from one to
    // unset.
    const bool wasSet = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    allowWebViewsForRoot();
    // The expected outcome depends on who runs the tests, so a single run covers only one of the
    // two branches.
    if (::geteuid() == 0) {
        EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), "1")
            << "the engine ends a root process that asks for its sandbox";
    } else {
        EXPECT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) << "everyone else keeps the sandbox";
    }
    // Even for root a value already present is left alone, here 0, the opposite of what the
    // function would set.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "0");
    allowWebViewsForRoot();
    EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), "0");
    if (wasSet) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", before);
    } else {
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    }
}

TEST(WebViewCheckTest, FirstUnusableFolderFallsBackToTheNext)
{
    QTemporaryDir temp;
    const QByteArray savedTemp = qgetenv("TEMP");
    qputenv("TEMP", temp.path().toUtf8());
    resetWebViewEnvironmentForTests();
    QStringList tried;
    // The optional carries the error: a text means that the folder failed, nullopt that it worked.
    // So the first folder is refused and the second accepted.
    setWebViewEnvironmentFactoryForTests([&](const QString &folder) -> std::optional<QString> {
        tried << folder;
        return tried.size() == 1 ? std::optional<QString>(QStringLiteral("not writable")) : std::nullopt;
    });
    test::await(initVeskWebViewEnvironment());
    ASSERT_EQ(tried.size(), 2);
    ASSERT_TRUE(veskWebViewEnvironment().has_value());
    EXPECT_EQ(veskWebViewEnvironment()->userDataFolder, temp.path() + QStringLiteral("/Vesk/WebView2"));
    EXPECT_TRUE(tried[0].endsWith(QStringLiteral("/Vesk/WebView2")));

    // Every candidate failing leaves no environment, and a later call tries again.
    resetWebViewEnvironmentForTests();
    setWebViewEnvironmentFactoryForTests(
        [](const QString &) -> std::optional<QString> { return QStringLiteral("broken"); });
    test::await(initVeskWebViewEnvironment());
    EXPECT_FALSE(veskWebViewEnvironment().has_value());
    // No reset comes before the next call: a failed attempt is not remembered as final, so init
    // tries the folders again by itself.
    setWebViewEnvironmentFactoryForTests({});
    test::await(initVeskWebViewEnvironment());
    EXPECT_TRUE(veskWebViewEnvironment().has_value());
    EXPECT_TRUE(QDir(veskWebViewEnvironment()->userDataFolder).exists());
    // Forgets the environment whose folder is about to be deleted with temp, so that no later test
    // is handed a path that is gone.
    resetWebViewEnvironmentForTests();
    qputenv("TEMP", savedTemp);
}
