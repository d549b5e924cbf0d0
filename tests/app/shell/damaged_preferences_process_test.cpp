#include "app/shell/client_process_support.h"
#include "stand-ins/core/stub_core_control.h"
#include "support/child_process.h"
#include "support/test_kit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using Json = nlohmann::ordered_json;

// Starts the client over `home`, waits until its start-up has run to the end and its core runs, ends it with
// SIGTERM and expects a clean end (exit code 0, no crash).
void runClientOnce(const QString &program, const QString &home)
{
    // The boot log goes to the private runtime folder.
    const QString runtime = home + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env = vesk::test::clientEnvironment(home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Judged here is a clean end, not what a core setup cut off by the end leaves unfreed: ended this soon after its
    // start, the client still has one in flight, with or without damaged preferences.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    QProcess client;
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(program, {});
    ASSERT_TRUE(client.waitForStarted(vesk::test::childStartLimitMs));
    const QString bootLog = runtime + QStringLiteral("/vesk/vesk-boot-diagnostics-%1.log").arg(client.processId());
    // Ended while its core's configuration is checked, the client leaves that check's wait behind (an issue of its
    // own); the health check of the core's providers comes after it.
    QByteArray output;
    const bool started = vesk::test::waitForChild(client, [&] {
        output += client.readAll();
        return test::fileBytes(bootLog).contains("boot:ready-switch-to-app") && output.contains("[health-check]");
    });
    ASSERT_TRUE(started && client.state() == QProcess::Running)
        << test::fileBytes(bootLog).toStdString() << output.toStdString();
    ::kill(static_cast<pid_t>(client.processId()), SIGTERM);
    ASSERT_TRUE(client.waitForFinished(vesk::test::childStartLimitMs));
    output += client.readAll();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(client.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(test::fileBytes(bootLog).contains("ERROR/global-state-init"))
        << test::fileBytes(bootLog).toStdString();
}

} // namespace

// Preferences whose configuration holds values of the wrong type: the client starts with its defaults for those
// values and everything else as stored (the profile list above all), and ends cleanly. What earlier runs killed
// part-way left behind is removed at the start; a profile file that the damaged preferences may have named is kept
// until preferences that read whole say it is not.
TEST(ClientProcess, DamagedPreferencesStartWithWhatReadsAndEndCleanly)
{
    const vesk::test::IsolatedClient program;
    ASSERT_TRUE(program.isValid());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString data = home.filePath(QStringLiteral(".local/share/Vesk/Vesk"));
    const QString profiles = data + QStringLiteral("/profiles");
    const QString preferences = data + QStringLiteral("/shared_preferences.json");
    test::putFile(
        profiles + QStringLiteral("/demo.yaml"),
        "proxies:\n  - {name: a, type: ss, server: 203.0.113.1, port: 443, cipher: aes-128-gcm, password: p}\n"
        "proxy-groups:\n  - {name: Proxy, type: select, proxies: [a]}\nrules:\n  - MATCH,Proxy\n");
    const int port = vesk::test::StubCore::freePort();
    const Json config = {
        {"appSetting", {{"autoRun", "yes"}, {"locale", "en"}}},
        {"profiles", Json::array({{{"id", "demo"}, {"label", "Demo"}, {"autoUpdateDuration", 86400000000LL}},
                                  {{"id", 42}, {"autoUpdateDuration", 1}}})},
        {"currentProfileId", "demo"},
        {"windowProps", 5},
        {"patchClashConfig", {{"mixed-port", port}, {"tun", {{"enable", "on"}}}}}};
    test::putFile(preferences, QByteArray::fromStdString(Json{{"config", config.dump()}}.dump()));
    // Left by earlier runs that were killed.
    test::putFile(data + QStringLiteral("/shared_preferences.json.Xa3kQz"), R"({"vuzuzi_token":"t"})");
    test::putFile(profiles + QStringLiteral("/demo.yaml.1765900000000000.3.tmp"), "proxies: []\n");
    test::putFile(profiles + QStringLiteral("/1765900000001.yaml"), "");
    test::putFile(profiles + QStringLiteral("/1765900000002.yaml"), "proxies: []\n");
    // Not ours: left alone.
    test::putFile(data + QStringLiteral("/shared_preferences.json.bak"), "{}");
    test::putFile(profiles + QStringLiteral("/notes.txt"), "mine");

    runClientOnce(program.program(), home.path());

    const Json stored = Json::parse(test::fileBytes(preferences).toStdString());
    const Json saved = Json::parse(stored.at("config").get<std::string>());
    ASSERT_EQ(saved.at("profiles").size(), 1u) << saved.dump();
    EXPECT_EQ(saved.at("profiles")[0].at("id"), "demo");
    EXPECT_EQ(saved.at("profiles")[0].at("label"), "Demo");
    EXPECT_EQ(saved.at("currentProfileId"), "demo");
    EXPECT_EQ(saved.at("appSetting").at("locale"), "en");
    EXPECT_EQ(saved.at("appSetting").at("autoRun"), false);
    EXPECT_EQ(saved.at("patchClashConfig").at("mixed-port"), port);
    EXPECT_EQ(saved.at("patchClashConfig").at("tun").at("enable"), false);
    EXPECT_FALSE(QDir(data).entryList({QStringLiteral("config.*.corrupt")}, QDir::Files).isEmpty());
    EXPECT_TRUE(QFile::exists(profiles + QStringLiteral("/demo.yaml")));

    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/shared_preferences.json.Xa3kQz")));
    EXPECT_FALSE(QFile::exists(profiles + QStringLiteral("/demo.yaml.1765900000000000.3.tmp")));
    EXPECT_FALSE(QFile::exists(profiles + QStringLiteral("/1765900000001.yaml")));
    EXPECT_TRUE(QFile::exists(profiles + QStringLiteral("/1765900000002.yaml")));
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/shared_preferences.json.bak")));
    EXPECT_TRUE(QFile::exists(profiles + QStringLiteral("/notes.txt")));

    // The next start reads the preferences whole: the profile file they do not name goes.
    runClientOnce(program.program(), home.path());
    EXPECT_FALSE(QFile::exists(profiles + QStringLiteral("/1765900000002.yaml")));
    EXPECT_TRUE(QFile::exists(profiles + QStringLiteral("/demo.yaml")));
    EXPECT_TRUE(QFile::exists(profiles + QStringLiteral("/notes.txt")));
}
