#include "shell/boot.h"
#include "shell/boot_diagnostics.h"
#include "shell/webview_check.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using namespace vesk;

namespace {

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Boot diagnostics in a temporary folder of their own (TEMP), forgotten before and after each test.
class BootDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        savedTemp = qgetenv("TEMP");
        savedTmp = qgetenv("TMP");
        qputenv("TEMP", temp.path().toUtf8());
        qunsetenv("TMP");
        BootDiagnostics::resetForTests();
    }
    void TearDown() override
    {
        BootDiagnostics::resetForTests();
        restore("TEMP", savedTemp);
        restore("TMP", savedTmp);
    }
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    QString log() const { return readAll(BootDiagnostics::logFilePath()); }

    QTemporaryDir temp;
    QByteArray savedTemp;
    QByteArray savedTmp;
};

} // namespace

TEST_F(BootDiagnosticsTest, StepsGoToTheProcessFileWithAHeader)
{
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
    EXPECT_TRUE(BootDiagnostics::lastSessionDidCrash());
    EXPECT_FALSE(QFile::exists(BootDiagnostics::crashMarkerPath()));
    EXPECT_FALSE(BootDiagnostics::lastSessionDidCrash());
}

TEST_F(BootDiagnosticsTest, ErrorAfterTheBootPhaseIsARuntimeErrorWithoutMarker)
{
    BootDiagnostics::markBootPhaseEnded();
    BootDiagnostics::error(QStringLiteral("late"), QStringLiteral("boom"), QStringLiteral("#0 frame"));
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("main:boot-phase-ended")));
    EXPECT_TRUE(text.contains(QStringLiteral("RUNTIME-ERROR/late :: boom")));
    EXPECT_TRUE(text.contains(QStringLiteral("#0 frame\n")));
    EXPECT_FALSE(QFile::exists(BootDiagnostics::crashMarkerPath()));
}

TEST_F(BootDiagnosticsTest, KeepsTheThreeNewestBootLogsAndLeavesOtherFilesAlone)
{
    QDir dir(temp.path());
    for (int i = 1; i <= 5; ++i) {
        QFile old(dir.filePath(QStringLiteral("vesk-boot-diagnostics-%1.log").arg(900000 + i)));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        const QDateTime when = QDateTime::currentDateTime().addSecs(-100 + i);
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        old.setFileTime(when, QFileDevice::FileModificationTime);
    }
    QFile other(dir.filePath(QStringLiteral("vesk-boot-diagnostics-notes.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    BootDiagnostics::step(QStringLiteral("main:entry"));
    QStringList left = dir.entryList({QStringLiteral("vesk-boot-diagnostics-*.log")}, QDir::Files);
    left.sort();
    EXPECT_EQ(left.size(), 3) << left.join(',').toStdString();
    EXPECT_TRUE(left.contains(QFileInfo(BootDiagnostics::logFilePath()).fileName()));
    EXPECT_TRUE(left.contains(QStringLiteral("vesk-boot-diagnostics-900005.log")));
    EXPECT_TRUE(left.contains(QStringLiteral("vesk-boot-diagnostics-900004.log")));
    EXPECT_TRUE(QFile::exists(other.fileName()));
}

TEST_F(BootDiagnosticsTest, WithoutTempOrTmpTheFilesGoBesideTheExecutable)
{
    qunsetenv("TEMP");
    qunsetenv("TMP");
    EXPECT_EQ(BootDiagnostics::folder(), QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
    EXPECT_TRUE(BootDiagnostics::crashMarkerPath().startsWith(BootDiagnostics::folder()));
}

TEST_F(BootDiagnosticsTest, SanitizedPrefix)
{
    EXPECT_EQ(BootDiagnostics::sanitize(QStringLiteral("ve sk/é")), QStringLiteral("ve_sk__"));
    EXPECT_EQ(BootDiagnostics::sanitize(QString()), QStringLiteral("app"));
}

TEST_F(BootDiagnosticsTest, CorruptPreferencesAreCopiedAsideAndReopenedEmpty)
{
    const QString path = temp.filePath(QStringLiteral("shared_preferences.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{not json");
    }
    const auto opened = boot::openPreferencesWithRecovery(path);
    ASSERT_TRUE(opened.has_value()) << opened.error().toStdString();
    EXPECT_EQ(readAll(path + QStringLiteral(".corrupt")), QStringLiteral("{not json"));
    EXPECT_FALSE(QFile::exists(path));
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("ERROR/shared-prefs-corrupt")));
    EXPECT_TRUE(text.contains(QStringLiteral("shared-prefs-corrupt-candidates :: count=1")));
    EXPECT_TRUE(text.contains(QStringLiteral("shared-prefs-corrupt-purged :: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("shared-prefs-recovered")));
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

TEST(BootSteps, SdkLogLines)
{
    const QDateTime now = QDateTime::currentDateTime();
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
    auto hanging = [&]() -> Task<std::optional<QString>> {
        ++secureReads;
        co_await sleepFor(60s);
        co_return QStringLiteral("late");
    };
    const qint64 before = clock.monotonicMs();
    EXPECT_TRUE(
        test::await(boot::readHasToken(hanging, [] { return std::optional<QString>(QStringLiteral("t")); }), &clock));
    EXPECT_EQ(secureReads, 2);
    EXPECT_GE(clock.monotonicMs() - before, 10'300);
    EXPECT_FALSE(test::await(boot::readHasToken(hanging, [] { return std::optional<QString>(QString()); }), &clock));
    auto found = []() -> Task<std::optional<QString>> { co_return QStringLiteral("secret"); };
    EXPECT_TRUE(test::await(boot::readHasToken(found, [] { return std::optional<QString>(); }), &clock));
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
    installed = true;
    EXPECT_FALSE(WebView2Check::isInstalled());
    EXPECT_EQ(probes, 1);
    WebView2Check::setProbeForTests({});
}

TEST(WebViewCheckTest, FirstUnusableFolderFallsBackToTheNext)
{
    QTemporaryDir temp;
    const QByteArray savedTemp = qgetenv("TEMP");
    qputenv("TEMP", temp.path().toUtf8());
    resetWebViewEnvironmentForTests();
    QStringList tried;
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
    setWebViewEnvironmentFactoryForTests({});
    test::await(initVeskWebViewEnvironment());
    EXPECT_TRUE(veskWebViewEnvironment().has_value());
    EXPECT_TRUE(QDir(veskWebViewEnvironment()->userDataFolder).exists());
    resetWebViewEnvironmentForTests();
    qputenv("TEMP", savedTemp);
}
