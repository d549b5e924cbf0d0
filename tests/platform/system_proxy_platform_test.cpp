/*
 * Tests the platform side of the system proxy: the commands sent to GNOME and KDE, the JSON file
 * that stands in for registry values, the lookup of which user owns a listening port, and the
 * runner that starts real tools. The desktop tests put a recording runner under the platform
 * object, so they compare command lines and change no settings. The port lookup reads a made-up
 * proc folder first and the real one last. Coroutine results are fetched through one blocking
 * helper.
 */
#include "platform/listener_owner.h"
#include "platform/proxy_platform.h"
#include "platform/registry_values.h"
#include "platform/tool_runner.h"

#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

namespace vesk::platform {
namespace {

// The permission bits as the kernel keeps them.
int unixMode(const QString &path)
{
    struct stat info {};
    // A failed stat gives -1, which no mode can equal. The mask keeps the set-id and sticky bits
    // too, so a match with 0600 also shows that none of those is set.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Drives a QCoro task to its end from plain test code. test::await is given a vesk::Task, so the
// QCoro task is wrapped in one. It goes in as a parameter, not a capture, because a coroutine
// keeps its parameters in its own frame until it finishes.
template <typename T> T run(QCoro::Task<T> task)
{
    auto wrapped = [](QCoro::Task<T> inner) -> vesk::Task<T> { co_return co_await std::move(inner); };
    return test::await(wrapped(std::move(task)));
}

// Starts no process: it notes each command and reports it as finished with the chosen exit code.
// The installed list decides which desktop the platform believes it is on.
class RecordingRunner final : public ToolRunner {
public:
    QStringList installed;
    // One entry per call, the program first and its arguments after it. Input and timeout are not
    // recorded.
    QList<QStringList> calls;
    // Applies to every later call until it is changed.
    int exitCode = 0;

    QCoro::Task<ToolResult> run(QString program, QStringList arguments, QByteArray, std::chrono::milliseconds) override
    {
        calls << (QStringList{program} + arguments);
        co_return ToolResult{.started = true, .finished = true, .exitCode = exitCode};
    }
    std::optional<QString> find(const QString &program) override
    {
        if (installed.contains(program))
            return QStringLiteral("/usr/bin/") + program;
        return std::nullopt;
    }
};

// Builds an expected gsettings command. The value must already be in GVariant text form, with
// strings in single quotes and numbers bare. The program is the plain name, not the /usr/bin path
// that find() returns.
QStringList gset(const char *schema, const char *key, const QString &value)
{
    return {QStringLiteral("gsettings"), QStringLiteral("set"), QString::fromLatin1(schema), QString::fromLatin1(key),
            value};
}

// Builds an expected kwriteconfig command. File and group are fixed, so only the tool, key and
// value differ between calls.
QStringList kwrite(const char *tool, const char *key, const QString &value)
{
    return {QString::fromLatin1(tool), "--file", "kioslaverc", "--group", "Proxy Settings", "--key",
            QString::fromLatin1(key),  value};
}

// The apostrophe in the last entry shows the difference in quoting: GNOME's list needs it escaped,
// KDE's comma-separated text takes it as it is.
const QStringList bypass{QStringLiteral("localhost"), QStringLiteral("*.lan"), QStringLiteral("it's")};

TEST(DesktopProxyPlatform, GnomeStartAndStop)
{
    RecordingRunner runner;
    runner.installed = {QStringLiteral("gsettings")};
    DesktopProxyPlatform platform(runner, {});
    EXPECT_EQ(run(platform.startProxy(7890, bypass)), true);
    // The order is part of the check. The mode turns manual last, so the proxy is not switched on
    // before its hosts, ports and exceptions are in place.
    const QList<QStringList> expected{
        gset("org.gnome.system.proxy.http", "host", "'127.0.0.1'"),
        gset("org.gnome.system.proxy.http", "port", "7890"),
        gset("org.gnome.system.proxy.https", "host", "'127.0.0.1'"),
        gset("org.gnome.system.proxy.https", "port", "7890"),
        gset("org.gnome.system.proxy.socks", "host", "'127.0.0.1'"),
        gset("org.gnome.system.proxy.socks", "port", "7890"),
        gset("org.gnome.system.proxy", "ignore-hosts", "['localhost', '*.lan', 'it\\'s']"),
        gset("org.gnome.system.proxy", "mode", "'manual'"),
    };
    EXPECT_EQ(runner.calls, expected);
    runner.calls.clear();
    EXPECT_EQ(run(platform.stopProxy()), true);
    // Stopping changes the mode alone and leaves the hosts and ports as they were.
    EXPECT_EQ(runner.calls, QList<QStringList>{gset("org.gnome.system.proxy", "mode", "'none'")});
    // Index 6 is the ignore-hosts command. An empty list has no element to show its type, so it
    // has to be written as @as [], an array of strings.
    EXPECT_EQ(DesktopProxyPlatform::gnomeStartCommands(1, {}).at(6).last(), QStringLiteral("@as []"));
}

TEST(DesktopProxyPlatform, KdeStartAndStopPreferTheNewerTool)
{
    RecordingRunner runner;
    runner.installed = {QStringLiteral("kwriteconfig5"), QStringLiteral("kwriteconfig6"), QStringLiteral("dbus-send")};
    DesktopProxyPlatform platform(runner, {});
    EXPECT_EQ(run(platform.startProxy(7891, bypass)), true);
    // Version 6 is chosen although version 5 comes first in the installed list. The address and
    // port are joined by a space, not a colon, and the reload comes after all the values have been
    // written.
    const QList<QStringList> expected{
        kwrite("kwriteconfig6", "httpProxy", "http://127.0.0.1 7891"),
        kwrite("kwriteconfig6", "httpsProxy", "http://127.0.0.1 7891"),
        kwrite("kwriteconfig6", "socksProxy", "socks://127.0.0.1 7891"),
        kwrite("kwriteconfig6", "NoProxyFor", "localhost,*.lan,it's"),
        kwrite("kwriteconfig6", "ProxyType", "1"),
        DesktopProxyPlatform::kdeReloadCommand(),
    };
    EXPECT_EQ(runner.calls, expected);
    runner.calls.clear();
    // The same platform object must now fall back to version 5, which shows that the tool is
    // looked up again for each request.
    runner.installed.removeAll(QStringLiteral("kwriteconfig6"));
    run(platform.stopProxy());
    // value(0) gives an empty list when nothing was run, so the check fails cleanly where at(0)
    // would abort.
    EXPECT_EQ(runner.calls.value(0), kwrite("kwriteconfig5", "ProxyType", "0"));
}

TEST(DesktopProxyPlatform, AFailingToolMakesTheStartFalse)
{
    RecordingRunner runner;
    runner.installed = {QStringLiteral("gsettings")};
    runner.exitCode = 1;
    QStringList logs;
    DesktopProxyPlatform platform(runner, [&](const QString &line) { logs << line; });
    EXPECT_EQ(run(platform.startProxy(7890, bypass)), false);
    EXPECT_EQ(runner.calls.size(), 1); // nothing after the first failure, so the mode never turns manual
    EXPECT_EQ(logs.size(), 1);
}

TEST(DesktopProxyPlatform, WithoutADesktopTheRequestIsRecordedAndLoggedOnce)
{
    RecordingRunner runner;
    QStringList logs;
    DesktopProxyPlatform platform(runner, [&](const QString &line) { logs << line; });
    // No tool is installed, so no desktop is found. Starting reports false because no proxy was
    // set, while stopping reports true because there is nothing to undo.
    EXPECT_EQ(run(platform.startProxy(7890, bypass)), false);
    EXPECT_EQ(run(platform.stopProxy()), true);
    EXPECT_TRUE(runner.calls.isEmpty());
    // Two requests were made, but the missing desktop is logged for the first one only.
    EXPECT_EQ(logs.size(), 1);
    // Both requests are kept in order. A stop carries port 0 and no exceptions.
    EXPECT_EQ(platform.recorded(), (QList<DesktopProxyPlatform::Recorded>{{QStringLiteral("StartProxy"), 7890, bypass},
                                                                          {QStringLiteral("StopProxy"), 0, {}}}));
}

TEST(RegistryValues, JsonFileKeepsValuesOwnerOnlyAndRefusesToOverwriteWhatItCannotRead)
{
    QTemporaryDir dir;
    // The folder sub does not exist yet, so the first write has to make it.
    JsonFileRegistryValues values(dir.filePath(QStringLiteral("sub/registry.json")));
    // Deleting a value succeeds even when there is no file to hold it.
    EXPECT_TRUE(values.deleteValue(QStringLiteral("Software\\VeskSysProxy"), QStringLiteral("Vesk")));
    EXPECT_TRUE(values.setString(QStringLiteral("Software\\VeskSysProxy"), QStringLiteral("Vesk"),
                                 QStringLiteral("127.0.0.1:7890")));
    EXPECT_EQ(values.readString(QStringLiteral("Software\\VeskSysProxy"), QStringLiteral("Vesk")),
              QStringLiteral("127.0.0.1:7890"));
    EXPECT_EQ(unixMode(values.filePath()), 0600);
    EXPECT_TRUE(values.deleteValue(QStringLiteral("Software\\VeskSysProxy"), QStringLiteral("Vesk")));
    EXPECT_FALSE(values.readString(QStringLiteral("Software\\VeskSysProxy"), QStringLiteral("Vesk")));

    QFile broken(values.filePath());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{not json");
    broken.close();
    // Saving one value rewrites a file that holds the others too. As those cannot be read here,
    // the write is refused and the bytes stay as they are.
    EXPECT_FALSE(values.setString(QStringLiteral("k"), QStringLiteral("n"), QStringLiteral("v")));
    QFile kept(values.filePath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{not json"));
}

TEST(ListenerOwner, ReadsTheSocketTable)
{
    QTemporaryDir proc;
    QDir().mkpath(proc.filePath(QStringLiteral("net")));
    QFile table(proc.filePath(QStringLiteral("net/tcp")));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                "   0: 0100007F:BAD2 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
                "   1: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
                "   2: 0100007F:1F91 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 3 1\n"
                "   3: 00000000:1F92 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4 1\n"
                "   4: 0100007F:1F92 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 5 1\n");
    table.close();
    QFile table6(proc.filePath(QStringLiteral("net/tcp6")));
    ASSERT_TRUE(table6.open(QIODevice::WriteOnly));
    table6.write(
        "  sl  local_address                         remote_address                        st tx_queue rx_queue "
        "tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000000000000:1F93 00000000000000000000000000000000:0000 0A "
        "00000000:00000000 00:00000000 00000000  1002        0 6 1\n"
        "   1: 0000000000000000FFFF00000100007F:BAD2 00000000000000000000000000000000:0000 0A "
        "00000000:00000000 00:00000000 00000000  1003        0 7 1\n"
        "   2: 00000000000000000000000001000000:1F94 00000000000000000000000000000000:0000 0A "
        "00000000:00000000 00:00000000 00000000  1004        0 8 1\n");
    table6.close();
    ProcListenerOwner owner(proc.path());
    // 47826 is BAD2, which is in both tables: uid 0 in the IPv4 one and 1003 in the IPv6 one.
    EXPECT_EQ(owner.ownerOf(47826), 1003U);       // a mapped-loopback IPv6 listener beside root's
    EXPECT_EQ(owner.ownerOf(8083), 1002U);        // dual-stack listener on every address
    EXPECT_EQ(owner.ownerOf(8084), std::nullopt); // IPv6 loopback only: not reached through 127.0.0.1
    EXPECT_EQ(owner.ownerOf(8080), 1000U);
    EXPECT_EQ(owner.ownerOf(8081), std::nullopt); // connected, not listening
    EXPECT_EQ(owner.ownerOf(8082), 1001U);        // a non-root listener on either address wins
    EXPECT_EQ(owner.ownerOf(1), std::nullopt);
    // Tables that cannot be read give no owner, the same answer as for a port nobody listens on.
    EXPECT_EQ(ProcListenerOwner(proc.filePath(QStringLiteral("missing"))).ownerOf(47826), std::nullopt);

    QTcpServer ours;
    ASSERT_TRUE(ours.listen(QHostAddress::LocalHost));
    // Reads the machine's real tables. The system picked the port, and the socket belongs to the
    // user running the test.
    EXPECT_EQ(ProcListenerOwner().ownerOf(ours.serverPort()), ::geteuid());
}

TEST(ToolRunner, RealExitCodesAndBothStreamsInFull)
{
    ProcessToolRunner runner;
    // More than a pipe holds on each stream, written alternately: reading one after the other would stall.
    const ToolResult big =
        run(runner.run(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"),
                        QStringLiteral("i=0; while [ $i -lt 2000 ]; do echo 0123456789012345678901234567890123456789; "
                                       "echo abcdefghijabcdefghijabcdefghijabcdefghij >&2; i=$((i+1)); done; exit 7")},
                       {}, std::chrono::seconds(20)));
    EXPECT_TRUE(big.started);
    EXPECT_TRUE(big.finished);
    EXPECT_EQ(big.exitCode, 7);
    // Each line is 40 characters and a newline, so each stream carries 82000 bytes, more than the
    // 65536 a Linux pipe holds by default.
    EXPECT_EQ(big.standardOutput.size(), 2000 * 41);
    EXPECT_EQ(big.standardError.size(), 2000 * 41);

    // Silent success is success: the code counts, not whether anything was written.
    const ToolResult silent = run(runner.run(QStringLiteral("/bin/true"), {}, {}, std::chrono::seconds(5)));
    EXPECT_TRUE(silent.succeeded());
    const ToolResult talkativeFailure =
        run(runner.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo done; exit 1")}, {},
                       std::chrono::seconds(5)));
    EXPECT_FALSE(talkativeFailure.succeeded());

    // cat copies its input and ends only when that input is closed, so the runner has to close it
    // after writing.
    const ToolResult input =
        run(runner.run(QStringLiteral("/bin/cat"), {}, QByteArrayLiteral("handed in"), std::chrono::seconds(5)));
    EXPECT_EQ(input.standardOutput, QByteArrayLiteral("handed in"));

    const ToolResult missing = run(runner.run(QStringLiteral("/nonexistent/tool"), {}, {}, std::chrono::seconds(5)));
    // A program that cannot be started is told apart from one that fails: started stays false and
    // error says why.
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.error.isEmpty());

    // The limit of 200 ms runs out long before the 10 seconds do. The tool did start but never
    // finished, so there is no real exit code and -1 takes its place.
    const ToolResult slow =
        run(runner.run(QStringLiteral("/bin/sleep"), {QStringLiteral("10")}, {}, std::chrono::milliseconds(200)));
    EXPECT_TRUE(slow.started);
    EXPECT_FALSE(slow.finished);
    EXPECT_EQ(slow.exitCode, -1);

    EXPECT_TRUE(runner.find(QStringLiteral("sh")));
    EXPECT_FALSE(runner.find(QStringLiteral("no-such-tool-here")));
}

} // namespace
} // namespace vesk::platform
