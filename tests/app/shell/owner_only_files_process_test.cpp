/*
 * Starts the client in a throwaway home, first with only its profile and preferences planted, then
 * with a log and a running configuration too, all readable by others. It waits until the client
 * and its child core are up, then compares their umasks and the exact mode bits of the files and
 * folders. These checks come before the SIGTERM because they need the process id of a running
 * client.
 */
#include "app/shell/client_process_support.h"
#include "stand-ins/core/stub_core_control.h"
#include "support/child_process.h"
#include "support/test_kit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <utility>

namespace {

// Uses lstat, so a symbolic link is judged itself and not its target. The mask drops the file type
// bits: a regular file with st_mode 0100600 gives 0600. A failed call gives mode_t(-1), which
// equals none of the expected modes, so a missing file fails the comparison.
mode_t permissionsOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return mode_t(-1);
    }
    return info.st_mode & 07777;
}

// The explicit chmod gives 0644 whatever umask the test itself runs with. A failed ASSERT leaves
// only this helper; the calling test goes on.
void writeWide(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
}

// Only the last folder gets 0755. Parents made by mkpath keep the mode the umask gave them, so the
// test sets the data folder separately.
void makeWideDir(const QString &path)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
}

// The umask a process runs with, from its status.
QString umaskOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return {};
    }
    // MultilineOption lets ^ and $ match at the ends of a line inside the status text. Without a
    // match the result is empty, as for a process that is gone.
    const QRegularExpression line(QStringLiteral("^Umask:\\s*(\\d+)$"), QRegularExpression::MultilineOption);
    return line.match(QString::fromLatin1(status.readAll())).captured(1);
}

using vesk::test::childrenOf;

} // namespace

// The running configuration (node passwords, the controller's secret), the log and everything else the client keeps
// are for the user alone: created owner-only, and tightened when an older version left them readable by others. The
// core the client starts creates its files the same way.
TEST(ClientProcess, ItsFilesAndFoldersAreOwnerOnly)
{
    const vesk::test::IsolatedClient program;
    ASSERT_TRUE(program.isValid());
    const QString bin = program.program();
    for (const bool leftWideBefore : {false, true}) {
        SCOPED_TRACE(leftWideBefore ? "files left readable by an older version" : "a first start");
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString data = home.filePath(QStringLiteral(".local/share/Vesk/Vesk"));
        const QString runtime = home.filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        makeWideDir(data + QStringLiteral("/profiles"));
        ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0755), 0);
        writeWide(data + QStringLiteral("/profiles/demo.yaml"),
                  "proxies:\n  - {name: a, type: ss, server: 203.0.113.1, port: 443, cipher: aes-128-gcm, "
                  "password: node-password}\nproxy-groups:\n  - {name: Proxy, type: select, proxies: [a]}\nrules:\n"
                  "  - MATCH,Proxy\n");
        // The preferences nest JSON in JSON: the value stored under "config" is the dumped text of
        // this object. The id demo ties the entry to profiles/demo.yaml.
        const nlohmann::ordered_json config = {
            {"profiles", nlohmann::ordered_json::array({{{"id", "demo"}, {"autoUpdateDuration", 86400000000LL}}})},
            {"currentProfileId", "demo"},
            {"patchClashConfig", {{"mixed-port", vesk::test::StubCore::freePort()}}}};
        writeWide(data + QStringLiteral("/shared_preferences.json"),
                  QByteArray::fromStdString(nlohmann::ordered_json{{"config", config.dump()}}.dump()));
        const QString logs = data + QStringLiteral("/vesk-logs");
        const QString runningConfig = data + QStringLiteral("/running_config.yaml");
        if (leftWideBefore) {
            makeWideDir(logs);
            writeWide(logs + QStringLiteral("/vesk.log"), "an older line\n");
            writeWide(runningConfig, "{}");
        }

        QProcess client;
        QProcessEnvironment env = vesk::test::clientEnvironment(home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        client.setProcessEnvironment(env);
        client.start(bin, {});
        ASSERT_TRUE(client.waitForStarted(vesk::test::childStartLimitMs));
        // The umasks are read while waiting: a core the client replaces (a restart on the first configuration)
        // can be gone between listing the children and reading their status.
        QList<std::pair<qint64, QString>> cores;
        ASSERT_TRUE(vesk::test::waitForChild(client, [&] {
            // Each poll starts afresh, so a core seen earlier and since replaced does not stay in
            // the list.
            cores.clear();
            for (const qint64 core : childrenOf(client.processId())) {
                const QString mask = umaskOf(core);
                if (mask.isEmpty()) {
                    return false;
                }
                cores.append({core, mask});
            }
            // The planted running configuration is the two bytes {}, and a missing file has size
            // 0, so a size above 2 shows that the client wrote its own.
            return !cores.isEmpty() && QFile::exists(logs + QStringLiteral("/vesk.log")) &&
                   QFile(runningConfig).size() > 2;
        })) << client.readAllStandardError().toStdString();

        EXPECT_EQ(umaskOf(client.processId()), QStringLiteral("0077"));
        for (const auto &[core, mask] : cores) {
            EXPECT_EQ(mask, QStringLiteral("0077")) << "core " << core;
        }
        // The file name holds the client's process id, which QProcess reports only while the
        // process runs.
        const QString bootLog = runtime + QStringLiteral("/vesk/vesk-boot-diagnostics-%1.log").arg(client.processId());
        const std::vector<std::pair<QString, mode_t>> expected = {
            {data, 0700},
            {data + QStringLiteral("/profiles"), 0700},
            {logs, 0700},
            {runtime + QStringLiteral("/vesk"), 0700},
            {runningConfig, 0600},
            {logs + QStringLiteral("/vesk.log"), 0600},
            {data + QStringLiteral("/profiles/demo.yaml"), 0600},
            {data + QStringLiteral("/shared_preferences.json"), 0600},
            {bootLog, 0600},
        };
        for (const auto &[path, mode] : expected) {
            EXPECT_EQ(permissionsOf(path), mode) << path.toStdString();
        }

        ::kill(static_cast<pid_t>(client.processId()), SIGTERM);
        // The client has to be gone before the temporary home is removed at the end of this pass.
        ASSERT_TRUE(client.waitForFinished(vesk::test::childStartLimitMs));
    }
}
