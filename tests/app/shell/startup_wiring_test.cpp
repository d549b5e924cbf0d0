#include "client_process_support.h"
#include "support/child_process.h"
#include "support/test_kit.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Hooks the assembled client leaves empty on purpose, each with the behaviour its owner documents for an empty
// hook. Anything else left empty is a feature the running client lacks.
const QSet<QString> &emptyByDesign()
{
    // Empty: the core starts through the desktop launchers (the helper's, or as the client's own child).
    static const QSet<QString> names{QStringLiteral("CoreHandlerHooks.launcherFactory")};
    return names;
}

// The client started exactly as a user starts it (main, nothing injected) reports every hook, sink and port its
// start-up handed out; each one must be set.
TEST(ClientStartUp, EveryHookItHandsOutIsSet)
{
    const QString bin = qEnvironmentVariable("VESK_TEST_BIN_DIR") + QStringLiteral("/Vesk");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString report = home.filePath(QStringLiteral("wiring.json"));
    QProcessEnvironment env = vesk::test::clientEnvironment(home.path());
    env.insert(QStringLiteral("VESK_WIRING_FILE"), report);
    QProcess client;
    client.setProcessEnvironment(env);
    client.start(bin, {});
    ASSERT_TRUE(client.waitForStarted(vesk::test::childStartLimitMs));
    const bool written = vesk::test::waitForChild(client, [&] { return QFile::exists(report); });
    ::kill(static_cast<pid_t>(client.processId()), SIGTERM);
    client.waitForFinished(vesk::test::childStartLimitMs);
    ASSERT_TRUE(written) << client.readAllStandardError().toStdString();

    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject hooks = QJsonDocument::fromJson(file.readAll()).object();
    // The structs and ports the start-up is known to hand out; a struct that stops being recorded fails here.
    for (const QString &owner : {QStringLiteral("ControllerHooks."),
                                 QStringLiteral("RootApplication::Hooks."),
                                 QStringLiteral("AppStateManager::Hooks."),
                                 QStringLiteral("SubscriptionGuardHooks."),
                                 QStringLiteral("SetupPipelineHooks."),
                                 QStringLiteral("BackBlockGate.sink"),
                                 QStringLiteral("SaveFailureSink"),
                                 QStringLiteral("CaptchaPorts."),
                                 QStringLiteral("AccountNavigation"),
                                 QStringLiteral("AccountHomeServices."),
                                 QStringLiteral("TicketPorts."),
                                 QStringLiteral("CustomerServicePorts."),
                                 QStringLiteral("DocsPorts."),
                                 QStringLiteral("StartupNotices::Hooks."),
                                 QStringLiteral("MineServices."),
                                 QStringLiteral("ui errors to the crash reporter"),
                                 QStringLiteral("CrashReporterOptions."),
                                 QStringLiteral("CoreHandlerHooks."),
                                 QStringLiteral("ClashManagerHooks."),
                                 QStringLiteral("TlsAudit::Hooks."),
                                 QStringLiteral("ApiFallback::LegacyPreferences."),
                                 QStringLiteral("NavigationItemsSource")}) {
        const QStringList keys = hooks.keys();
        EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [&](const QString &key) { return key.startsWith(owner); }))
            << owner.toStdString() << " is not reported";
    }
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        if (emptyByDesign().contains(it.key())) {
            continue;
        }
        EXPECT_TRUE(it.value().toBool()) << it.key().toStdString() << " is left empty by the start-up";
    }
    // The crash reporter reached the preferences: the machine's installation id was made and kept.
    QFile preferences(home.filePath(QStringLiteral(".local/share/Vesk/Vesk/shared_preferences.json")));
    ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(preferences.readAll()).object();
    EXPECT_EQ(stored.value(QStringLiteral("sentry_installation_id")).toString().size(), 36);
}

} // namespace
