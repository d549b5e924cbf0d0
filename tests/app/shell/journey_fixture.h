// The fixture of the tests that run the assembled client with the journey driver: the real executable, started
// as main starts it with nothing injected, against the stand-in panel (reached through the remote configuration on
// the stand-in object storage) and the stand-in core placed beside it.
#pragma once

#include "client_process_support.h"
#include "stand-ins/core/stub_core_control.h"
#include "stand-ins/object_storage/stub_object_storage_control.h"
#include "stand-ins/panel/stub_panel_control.h"
#include "support/child_process.h"
#include "support/test_kit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace vesk::test {

inline constexpr auto kEmail = "demo@example.com";
inline constexpr auto kPassword = "demo-password";

// How long a whole run of the client with the journey driver may take before it counts as hung: many times what a
// run takes on a quiet machine, and under CTest's timeout for the shell's tests (tests/CMakeLists.txt).
inline constexpr int kJourneyLimitMs = 540000;

struct Journey {
    QStringList lines;
    QString output;
    bool finished = false;
    // The client ended on its own (after the journey's "quit"), with this status and exit code; a client that had
    // to be stopped did not.
    bool exitedByItself = false;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = 0;
};

class ClientJourney : public ::testing::Test {
protected:
    // mode: the kind of panel the stand-in plays and the client's configuration names ("vuzuzi" or "v2board").
    explicit ClientJourney(const QString &mode = QStringLiteral("vuzuzi")) : panelMode(mode), panel(mode) {}

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        const std::string type = panelMode.toStdString();
        // The panel family the client speaks comes from its build, unless the remote configuration names one.
        remoteConfig["panelType"] = type;
        remoteConfig["panels"] = {{type, {{{"url", panel.baseUrl().toStdString()}, {"description", "stand-in"}}}}};
        remoteConfig["features"] = {{"checkin_enabled", true}};
        storage.put({{"/config.json", {{"json", remoteConfig}}}});
        // The panel encrypts subscriptions with the key the client was built with (a build without one uses the
        // client's placeholder key).
        const QString key = QString::fromUtf8(qgetenv("VESK_XOR_KEY"));
        panel.setSubscription(
            {{"key", (key.isEmpty() ? QStringLiteral("XOR_KEY_NOT_SUPPLIED_BY_THE_BLD_") : key).toStdString()}});
        // The client's account configuration names the stand-in object storage, as ./scripts/run.sh does.
        // A mixed port of this client's own: clients side by side on the default port would find it held by each
        // other's core, which fails the core's start.
        settings = {{"patchClashConfig", {{"mixed-port", StubCore::freePort()}}}};
        writeSettings();
        QFile config(home.filePath(QStringLiteral("account-config.yaml")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("panel_type: %1\napi_prefix: /api/v1\nremote_config:\n  sources:\n"
                                    "    - {name: stand-in, url: \"%2\"}\n")
                         .arg(panelMode, storage.url(QStringLiteral("/config.json")))
                         .toUtf8());
    }

    // Writes `settings` as the client's stored configuration, read when the client starts.
    void writeSettings()
    {
        const QString data = home.filePath(QStringLiteral(".local/share/Vesk/Vesk"));
        ASSERT_TRUE(QDir().mkpath(data));
        QFile preferences(data + QStringLiteral("/shared_preferences.json"));
        ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
        preferences.write(QByteArray::fromStdString(nlohmann::ordered_json{{"config", settings.dump()}}.dump()));
        preferences.close();
    }

    // Runs the client with the driver in `mode`; `onLine` sees each new line of the driver's log. `extra` adds to
    // the client's environment; the run is cut off after `limitMs`, which only bounds a hang (each of the driver's
    // steps has its own bound and fails with what the screen showed), as CTest's timeout of these tests does.
    Journey run(const QString &mode, const std::function<void(const QString &)> &onLine = {},
                const QProcessEnvironment &extra = {}, int limitMs = kJourneyLimitMs)
    {
        const QString log = home.filePath(QStringLiteral("journey.log"));
        QProcessEnvironment env = clientEnvironment(home.path());
        env.insert(QStringLiteral("VESK_ACCOUNT_CONFIG_FILE"), home.filePath(QStringLiteral("account-config.yaml")));
        env.insert(QStringLiteral("QT_PLUGIN_PATH"),
                   qEnvironmentVariable("VESK_TEST_BIN_DIR") + QStringLiteral("/../journey-plugins"));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("journey"));
        env.insert(QStringLiteral("VESK_JOURNEY"), mode);
        env.insert(QStringLiteral("VESK_JOURNEY_LOG"), log);
        env.insert(QStringLiteral("VESK_JOURNEY_EMAIL"), QString::fromLatin1(kEmail));
        env.insert(QStringLiteral("VESK_JOURNEY_PASSWORD"), QString::fromLatin1(kPassword));
        for (const QString &name : extra.keys()) {
            env.insert(name, extra.value(name));
        }
        const IsolatedClient program;
        QProcess client;
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        Journey journey;
        if (!program.isValid()) {
            ADD_FAILURE() << "the client's folder of its own could not be made";
            return journey;
        }
        client.start(program.program(), {});
        if (!client.waitForStarted(childStartLimitMs)) {
            return journey;
        }
        qsizetype seen = 0;
        journey.finished = waitForChild(
            client,
            [&] {
                QFile file(log);
                if (file.open(QIODevice::ReadOnly)) {
                    journey.lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
                }
                for (; seen < journey.lines.size(); ++seen) {
                    if (onLine) {
                        onLine(journey.lines[seen]);
                    }
                }
                return journey.lines.contains(QStringLiteral("done"));
            },
            limitMs);
        // A journey that ends with "quit" leaves the client to end by itself (its way out is part of what is
        // tested); it is waited for as long as a hang takes to tell.
        if (journey.lines.contains(QStringLiteral("ok quit"))) {
            waitForChild(client, [] { return false; });
        }
        journey.exitedByItself = client.state() == QProcess::NotRunning;
        // A client that ended on its own has no process id left: 0 would signal this test's whole process group.
        if (client.state() != QProcess::NotRunning && client.processId() > 0) {
            ::kill(static_cast<pid_t>(client.processId()), SIGTERM);
        }
        client.waitForFinished(childStartLimitMs);
        journey.exitStatus = client.exitStatus();
        journey.exitCode = client.exitCode();
        journey.output = QString::fromUtf8(client.readAll());
        return journey;
    }

    // The node the core's selector group holds, asked of the core the client started; empty when it cannot be
    // reached.
    QString coreChoice() const
    {
        // The client's data folder lies under the hidden ".local".
        QDirIterator configs(home.path(), {QStringLiteral("running_config.yaml")}, QDir::Files | QDir::Hidden,
                             QDirIterator::Subdirectories);
        if (!configs.hasNext()) {
            return {};
        }
        StubCore core(QFileInfo(configs.next()).path());
        if (!core.attachToWrittenConfig()) {
            return {};
        }
        const nlohmann::ordered_json group = core.get(QStringLiteral("/proxies/Proxy")).json();
        return group.is_object() && group.contains("now") && group["now"].is_string()
                   ? QString::fromStdString(group["now"].get<std::string>())
                   : QString();
    }

    QTemporaryDir home;
    const QString panelMode;
    StubPanel panel;
    StubObjectStorage storage;
    // The client's stored configuration (the mixed port of its own at least); a test that adds to it writes it
    // again before it runs the client.
    nlohmann::ordered_json settings;
    // The remote configuration the stand-in storage serves; a test that changes it puts it again.
    nlohmann::ordered_json remoteConfig;
};

inline std::string describe(const Journey &journey)
{
    return (journey.lines.join(u'\n') + QStringLiteral("\n--- client output (tail) ---\n") + journey.output.right(4000))
        .toStdString();
}

} // namespace vesk::test
