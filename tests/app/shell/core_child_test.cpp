/*
 * Runs the client as a separate process over a temporary home folder, kills it with SIGKILL and
 * checks that the core processes it started end as well. The profile and the preferences are
 * written first, because the client finds them in its data folder at start. The core pids are
 * collected while the client still lives: once it is dead, its children get another parent and can
 * no longer be looked up under its pid.
 */
#include "app/shell/client_process_support.h"
#include "stand-ins/core/stub_core_control.h"
#include "support/child_process.h"
#include "support/test_kit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using vesk::test::childrenOf;

bool processGone(qint64 pid)
{
    // A killed process whose parent has not yet collected it keeps its /proc entry in state Z, so
    // that state counts as gone just like a missing entry.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may itself hold spaces or a ')', so the state is
    // read after the last one: in "7 (a) b) Z 1" it is the Z two characters further on.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}

} // namespace

// A core the client started ends with the client even when the client is killed outright, so no orphan keeps the
// mixed port.
TEST(ClientProcess, CoreEndsWhenTheClientIsKilled)
{
    const vesk::test::IsolatedClient program;
    ASSERT_TRUE(program.isValid());
    const QString bin = program.program();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString data = home.filePath(QStringLiteral(".local/share/Vesk/Vesk"));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/profiles")));
    {
        QFile profile(data + QStringLiteral("/profiles/demo.yaml"));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        profile.write("proxies:\n  - {name: a, type: ss, server: 203.0.113.1, port: 443, cipher: aes-128-gcm, "
                      "password: x}\nproxy-groups:\n  - {name: Proxy, type: select, proxies: [a]}\nrules:\n  - "
                      "MATCH,Proxy\n");
    }
    {
        nlohmann::ordered_json config = {
            {"profiles", nlohmann::ordered_json::array({{{"id", "demo"}, {"autoUpdateDuration", 86400000000LL}}})},
            {"currentProfileId", "demo"},
            {"patchClashConfig", {{"mixed-port", vesk::test::StubCore::freePort()}}}};
        QFile prefs(data + QStringLiteral("/shared_preferences.json"));
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
        // The configuration is a string inside the outer JSON object, hence the two dumps.
        prefs.write(QByteArray::fromStdString(nlohmann::ordered_json{{"config", config.dump()}}.dump()));
    }
    QProcess client;
    client.setProcessEnvironment(vesk::test::clientEnvironment(home.path()));
    client.start(bin, {});
    ASSERT_TRUE(client.waitForStarted(vesk::test::childStartLimitMs));
    QList<qint64> cores;
    ASSERT_TRUE(vesk::test::waitForChild(client, [&] {
        cores = childrenOf(client.processId());
        return !cores.isEmpty();
    }));
    ASSERT_FALSE(cores.isEmpty()) << client.readAllStandardError().toStdString();

    ::kill(static_cast<pid_t>(client.processId()), SIGKILL);
    ASSERT_TRUE(client.waitForFinished(vesk::test::childStartLimitMs));
    for (const qint64 core : cores) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return processGone(core); }, vesk::test::childStartLimitMs))
            << "core " << core << " outlived the client";
        // A core that outlived the client is ended here, so a failed run leaves none behind.
        if (!processGone(core)) {
            ::kill(static_cast<pid_t>(core), SIGKILL);
        }
    }
}
