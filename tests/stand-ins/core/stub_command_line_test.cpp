#include "stub_fixture.h"

#include <QRegularExpression>
#include <QTcpServer>

namespace vesk::test {
namespace {

// One row of the rejection table; the label names the row in a failure message.
struct RejectedProfile {
    const char *label;
    OJson profile;
    const char *error; // part of the error line's message
};

// The success line is matched with endsWith including its line break, so any output after it fails
// the test.
TEST(StubCoreCommandLine, CheckRunAcceptsAUsableProfile)
{
    StubCore core;
    core.writeConfig(sampleProfile(core));
    const StubCheckResult result = core.check();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.standardOutput.contains(u"level=info msg=\"Start initial configuration in progress\""));
    EXPECT_TRUE(result.standardOutput.endsWith(
        QStringLiteral("configuration file %1 test is successful\n").arg(core.configPath())));
}

// Each row breaks one thing and must give exit code 1, a log line with the reason and a closing
// line that names the file.
TEST(StubCoreCommandLine, CheckRunRejectsProfilesTheCoreCannotUse)
{
    // Indexes in the expected messages count from zero. The first entry is the faulty one in the
    // rows that expect an index, hence "proxy 0" and "proxy group[0]". In the loop row A lists B
    // and B lists A, so neither group can be built before the other.
    const std::vector<RejectedProfile> cases{
        {"not a mapping", OJson::array({1, 2}), "cannot unmarshal !!seq into config.RawConfig"},
        {"proxy without name", OJson{{"proxies", OJson::array({OJson{{"type", "ss"}}})}},
         "proxy 0: key 'name' missing"},
        {"proxy without type", OJson{{"proxies", OJson::array({OJson{{"name", "a"}}})}}, "proxy 0: missing type"},
        {"unknown proxy type", OJson{{"proxies", OJson::array({OJson{{"name", "a"}, {"type", "warp"}}})}},
         "proxy 0: unsupport proxy type: warp"},
        {"duplicate proxy name",
         OJson{{"proxies", OJson::array({OJson{{"name", "a"}, {"type", "ss"}}, OJson{{"name", "a"}, {"type", "ss"}}})}},
         "proxy a is the duplicate name"},
        {"group with unknown member",
         OJson{{"proxy-groups", OJson::array({OJson{{"name", "G"}, {"type", "select"}, {"proxies", {"nope"}}}})}},
         "proxy group[0]: 'nope' not found"},
        {"group without members", OJson{{"proxy-groups", OJson::array({OJson{{"name", "G"}, {"type", "select"}}})}},
         "proxy group[0]: `use` or `proxies` missing"},
        {"group loop",
         OJson{{"proxy-groups", OJson::array({OJson{{"name", "A"}, {"type", "select"}, {"proxies", {"B"}}},
                                              OJson{{"name", "B"}, {"type", "select"}, {"proxies", {"A"}}}})}},
         "loop is detected in ProxyGroup"},
        {"rule to unknown target", OJson{{"rules", OJson::array({"MATCH,Nowhere"})}}, "proxy [Nowhere] not found"},
    };
    for (const RejectedProfile &c : cases) {
        SCOPED_TRACE(c.label);
        // A new core for each row, so a profile or output left from the row before cannot satisfy
        // the checks.
        StubCore core;
        core.writeConfig(c.profile);
        const StubCheckResult result = core.check();
        EXPECT_EQ(result.exitCode, 1);
        const QStringList lines = result.standardOutput.split(u'\n', Qt::SkipEmptyParts);
        // Guards the index below: with fewer than two lines, size minus 2 would be negative. A
        // failed ASSERT leaves the whole test, so the remaining rows are then not run.
        ASSERT_GE(lines.size(), 2);
        // The reason comes right before the closing line: of three lines, index 1 is the reason
        // and index 2 the verdict.
        const QString errorLine = lines[lines.size() - 2];
        EXPECT_TRUE(errorLine.contains(QRegularExpression(QStringLiteral("^time=\"[^\"]+\" level=error msg=\""))))
            << errorLine.toStdString();
        EXPECT_TRUE(errorLine.contains(QString::fromUtf8(c.error))) << errorLine.toStdString();
        EXPECT_EQ(lines.last(), QStringLiteral("configuration file %1 test failed").arg(core.configPath()));
    }
}

// Writes raw text instead of a JSON value, so block and flow YAML both reach the parser. The
// second text leaves its bracket open; only the start of the message is compared, which leaves the
// line number and the parser's wording free.
TEST(StubCoreCommandLine, CheckRunReadsYamlAndReportsSyntaxErrors)
{
    StubCore core;
    core.writeConfigText("mixed-port: 7890\nproxies:\n  - {name: a, type: ss}\nproxy-groups:\n  - name: G\n"
                         "    type: select\n    proxies: [a]\n");
    EXPECT_EQ(core.check().exitCode, 0);
    core.writeConfigText("proxies: [\n  - broken");
    const StubCheckResult broken = core.check();
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(broken.standardOutput.contains(u"level=error msg=\"yaml: line")) << broken.standardOutput.toStdString();
}

// Exit code 2 for a bad flag differs from the 1 that a rejected profile gives, so a caller can
// tell the two apart.
TEST(StubCoreCommandLine, VersionAndUnknownFlags)
{
    QProcess version;
    version.start(StubCore::executablePath(), {QStringLiteral("-v")});
    // waitForFinished is also false when the process could not be started; the exit code would
    // mean nothing then, so the test stops here.
    ASSERT_TRUE(version.waitForFinished(5000));
    EXPECT_EQ(version.exitCode(), 0);
    EXPECT_TRUE(version.readAllStandardOutput().startsWith("Mihomo Meta v1.19.2 linux "));

    QProcess unknown;
    unknown.start(StubCore::executablePath(), {QStringLiteral("-bogus")});
    ASSERT_TRUE(unknown.waitForFinished(5000));
    EXPECT_EQ(unknown.exitCode(), 2);
    EXPECT_TRUE(unknown.readAllStandardError().startsWith("flag provided but not defined: -bogus"));
}

// The file and the flags disagree on controller address and secret; the address in the log shows
// that the flag won.
TEST(StubCoreCommandLine, StartPrintsTheCoreLinesAndOverridesWin)
{
    StubCore core;
    OJson config = sampleProfile(core);
    config["external-controller"] = "127.0.0.1:1"; // replaced by -ext-ctl
    config["secret"] = "from-file";
    core.writeConfig(config);
    ASSERT_TRUE(core.start({QStringLiteral("-ext-ctl"), QStringLiteral("127.0.0.1:%1").arg(core.controllerPort()),
                            QStringLiteral("-secret"), core.secret()}));
    // Waits for this line before the output is copied, as the copy does not grow with later lines.
    ASSERT_TRUE(
        core.waitForOutput(QStringLiteral("Mixed(http+socks) proxy listening at: 127.0.0.1:%1").arg(core.mixedPort())));
    const QString out = core.output();
    const qsizetype start = out.indexOf(u"Start initial configuration in progress");
    const qsizetype complete = out.indexOf(u"Initial configuration complete, total time: ");
    const qsizetype api =
        out.indexOf(QStringLiteral("RESTful API listening at: 127.0.0.1:%1").arg(core.controllerPort()));
    // indexOf gives -1 for a missing line, which breaks this chain at some point, so the one check
    // covers both presence and order.
    EXPECT_TRUE(start >= 0 && start < complete && complete < api) << out.toStdString();
    EXPECT_EQ(core.get(QStringLiteral("/version")).status, 200);
}

TEST(StubCoreCommandLine, HelperAttachesToACoreStartedElsewhere)
{
    StubCore launcher;
    // Set before the profile is built from the launcher and before the core starts.
    launcher.setSecret(QStringLiteral("chosen-by-the-client"));
    launcher.writeConfig(sampleProfile(launcher));
    ASSERT_TRUE(launcher.start());
    // As the client does: the running configuration names the port the core listens on.
    launcher.writeConfig(sampleProfile(launcher));
    // The observer is given nothing but the launcher's home folder and never starts a core; the
    // ports and secret compared below have to come from the configuration written there.
    StubCore observer(launcher.homeDir());
    ASSERT_TRUE(observer.attachToWrittenConfig());
    EXPECT_EQ(observer.controllerPort(), launcher.controllerPort());
    EXPECT_EQ(observer.mixedPort(), launcher.mixedPort());
    EXPECT_EQ(observer.secret(), QStringLiteral("chosen-by-the-client"));
    EXPECT_EQ(observer.get(QStringLiteral("/version")).status, 200);
}

// The occupant listens on a port the system picked (port 0 asks for any free one) and holds it
// until the test ends, so the core cannot bind it.
TEST(StubCoreCommandLine, TakenControllerPortPrintsTheListenError)
{
    StubCore core;
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    core.setControllerPort(occupant.serverPort());
    core.writeConfig(core.baseConfig());
    EXPECT_FALSE(core.start({}, 300));
    ASSERT_TRUE(core.waitForOutput(QStringLiteral("listen error")));
    // Allows one optional word before "listen error", so both "External controller listen error"
    // and a form with one more word in between match.
    const QRegularExpression pattern(QStringLiteral("External controller(?: \\w+)? listen error"),
                                     QRegularExpression::CaseInsensitiveOption);
    // value(0) gives an empty string when no line matches, so the checks below fail with a message
    // instead of reading past the end of the list.
    const QString line = core.output().split(u'\n').filter(pattern).value(0);
    EXPECT_TRUE(line.contains(u"level=error")) << line.toStdString();
    EXPECT_TRUE(line.contains(
        QStringLiteral("listen tcp 127.0.0.1:%1: bind: address already in use").arg(core.controllerPort())));
    EXPECT_TRUE(core.running()); // the core keeps running without its controller
}

// The script sets a timeline that the steps must keep to: the two requests after the start belong
// before 300 ms, the one after the wait between 300 and 600 ms, and then the process ends with
// code 3. Changing a delay shifts these windows.
TEST(StubCoreCommandLine, ScriptedStartOutputCrashAndLateProxies)
{
    StubCore core;
    core.writeConfig(sampleProfile(core));
    core.writeStartScript(OJson{{"startupOutput", {{"stdout", {"hello out"}}, {"stderr", {"hello err"}}}},
                                {"proxiesReadyAfterMs", 300},
                                {"crash", {{"afterMs", 600}, {"code", 3}, {"stderr", "panic: scripted"}}}});
    ASSERT_TRUE(core.start());
    // /version answers while /proxies is still empty and the mixed port is not yet up.
    EXPECT_EQ(core.get(QStringLiteral("/proxies")).json(), OJson::parse(R"({"proxies":{}})"));
    EXPECT_EQ(core.get(QStringLiteral("/proxies/Proxy")).status, 404);
    ASSERT_TRUE(core.waitForOutput(QStringLiteral("Mixed(http+socks) proxy listening at")));
    EXPECT_TRUE(core.get(QStringLiteral("/proxies")).json()["proxies"].contains("Proxy"));
    EXPECT_EQ(core.waitExit(3000), 3);
    // startsWith requires the scripted text ahead of the core's own log lines on standard output;
    // for standard error the position is left open.
    EXPECT_TRUE(core.output().startsWith(u"hello out\n"));
    EXPECT_TRUE(core.errorOutput().contains(u"hello err\n"));
    EXPECT_TRUE(core.errorOutput().contains(u"panic: scripted"));
}

// The folder starts empty, so the check run has to create config.yaml itself and then accept it
// with exit code 0.
TEST(StubCoreCommandLine, WithoutConfigFileCreatesTheDefault)
{
    QTemporaryDir dir;
    QProcess p;
    p.start(StubCore::executablePath(), {QStringLiteral("-t"), QStringLiteral("-d"), dir.path()});
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitCode(), 0);
    QFile created(dir.filePath(QStringLiteral("config.yaml")));
    ASSERT_TRUE(created.open(QIODevice::ReadOnly));
    // Compares the whole file, so even a line break at the end would fail.
    EXPECT_EQ(created.readAll(), "mixed-port: 7890");
}

} // namespace
} // namespace vesk::test
