/*
 * Checks how the text of a core failure is turned into a class, a headline and a user hint, and
 * how the class travels on in a JSON envelope or a setup exception and is read back. Most tests
 * run a table of inputs through a single function, so a new rule usually means a new row. The
 * later tests follow the OS-error marker, which carries a launch error code inside plain text, and
 * the core's own output on its way to the log file. The Smart App Control reader is state shared
 * by the whole process, so the test that swaps it must put it back.
 */
#include "core/core_error.h"

#include "app/log/log_test_support.h"
#include "common/app_localizations.h"
#include "core/launch_block.h"
#include "l10n/locale_name.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk {
namespace {

// One table row. `expected` holds a class name in the classification test and a whole line of text
// in the headline test.
struct ClassCase {
    const char *reason;
    const char *expected;
};

// One reason per rule, in the rule order, plus the cases where the order or the marker decides.
TEST(CoreErrClass, ClassifiesReasonsByTheFirstMatchingRule)
{
    // The listen errors show the order at work. With "bind: permission" the permission rule wins,
    // with "bind: forbidden" the bind rule does, and with "unknown" only the controller rule is
    // left. An abnormal exit likewise stays core_exit_silent even when a later line of the reason
    // mentions yaml.
    const ClassCase cases[] = {
        {"", "no_reason"},
        {"\n  Command: VeskCore -d x", "no_reason"},
        {"CreateProcess 不是有效的 Win32 应用程序", "core_exec_bad_format"},
        {"%1 is not a valid Win32 application", "core_exec_bad_format"},
        {"ProcessException: errno = 193", "core_exec_bad_format"},
        {"open config: Permission denied", "permission_denied"},
        {"access is denied", "permission_denied"},
        {"拒绝访问。", "permission_denied"},
        {"ProcessException errno = 5", "permission_denied"},
        {"ProcessException: something odd", "core_exec_failed"},
        {"%1 failed", "core_exec_failed"},
        {"No such file or directory", "core_exec_failed"},
        {"系统找不到指定的文件。", "core_exec_failed"},
        {"proxy 0: unsupport proxy type: foo", "unsupported_proxy_type"},
        {"dial tcp: lookup example.com: no such host", "dns_lookup_failed"},
        {"lookup failed for x", "dns_lookup_failed"},
        {"configure tun interface: missing interface", "tun_missing_interface"},
        {"listen tcp 127.0.0.1:7890: address already in use", "port_bind_failed"},
        {"External controller listen error: bind: permission", "permission_denied"},
        {"External controller listen error: listen tcp: bind: forbidden", "port_bind_failed"},
        {"External controller listen error: unknown", "controller_listen_failed"},
        {"内核 20s 内控制面未就绪(内核无任何输出)", "controller_not_ready"},
        {"connect: connection refused", "dial_failed"},
        {"read: i/o timeout", "dial_failed"},
        {"handshake timeout", "dial_failed"},
        {"dial tcp 1.2.3.4:443 failed", "dial_failed"},
        {"proxy duplicate name: a", "duplicate_proxy_name"},
        {"内核异常退出(code=1)", "core_exit_silent"},
        {"内核异常退出(code=1)\nlevel=error msg=\"yaml: line 3\"", "core_exit_silent"},
        {"level=error msg=\"Parse config error\"", "config_parse_error"},
        {"yaml: line 2: mapping values", "config_parse_error"},
        {"cannot unmarshal !!str", "config_parse_error"},
        {"invalid rule", "config_parse_error"},
        {"something else entirely", "other"},
        // The OS-error marker wins over every text rule.
        {"内核进程启动失败 [os_error=193]: permission", "core_exec_bad_format"},
        {"[os_error=1260] x", "blocked_by_policy"},
        {"[os_error=225]", "blocked_by_policy"},
        {"[os_error=577]", "blocked_by_policy"},
        {"[os_error=2] no such file", "core_file_missing"},
        {"[os_error=3]", "core_file_missing"},
        {"[os_error=5]", "permission_denied"},
        {"[os_error=216]", "core_exec_bad_format"},
        {"[os_error=740]", "elevation_required"},
        // An unknown code falls through to the text rules.
        {"[os_error=999] yaml broken", "config_parse_error"},
        // The command echo is cut off before classifying.
        {"process failed\n  Command: /opt/permission/VeskCore", "other"},
        {"process failed\n  command: C:\\denied\\VeskCore.exe", "other"},
    };
    // Reasons hold Chinese text and are decoded as UTF-8; class names are plain ASCII, so Latin-1
    // is enough for them.
    for (const ClassCase &c : cases)
        EXPECT_EQ(coreErrClass(QString::fromUtf8(c.reason)), QString::fromLatin1(c.expected)) << c.reason;
    // An absent reason gets the same class as an empty one.
    EXPECT_EQ(coreErrClass(std::nullopt), coreErr::noReason);
}

TEST(CoreErrHeadline, PicksTheLineThatExplains)
{
    // The rows show three steps of preference: the first error, fatal or panic line in any letter
    // case, then the first line that is not info, debug or warning output, then simply the first
    // line with text. So "LEVEL=FATAL b" beats the later "level=error c", and three lines of info,
    // debug and warning give back the info line. The result is trimmed, and blank input gives an
    // empty headline.
    const ClassCase cases[] = {
        {"  \n\n  ", ""},
        {"only one line  ", "only one line"},
        {"time=1 level=info msg=\"start\"\ntime=2 level=error msg=\"parse failed\"",
         "time=2 level=error msg=\"parse failed\""},
        {"level=info a\nLEVEL=FATAL b\nlevel=error c", "LEVEL=FATAL b"},
        {"level=info a\n  panic: runtime error\n", "panic: runtime error"},
        {"level=info a\nFatal: boom", "Fatal: boom"},
        {"level=info a\nlevel=debug b\nplain words\nlevel=warning w", "plain words"},
        {"level=info a\nlevel=debug b\nlevel=warning c", "level=info a"},
    };
    for (const ClassCase &c : cases)
        EXPECT_EQ(coreErrHeadline(QString::fromUtf8(c.reason)), QString::fromUtf8(c.expected)) << c.reason;

    // Classification looks at the whole reason, not just its first line: here the first line is
    // plain info and the match sits in the second.
    const QString reason = QStringLiteral("level=info msg=start\nlevel=error msg=\"parse config\"");
    EXPECT_EQ(coreErrClass(reason), coreErr::configParseError);
}

TEST(CoreErrHint, GivesHintsOnlyForClassesTheUserCanFix)
{
    // The last argument picks the language, true for Chinese and false for English.
    EXPECT_TRUE(coreErrHint(coreErr::permissionDenied, SmartAppControlState::unknown, true)
                    .startsWith(QStringLiteral("Windows 拒绝运行内核程序")));
    // The English hint ends in a space, so that other text can follow it directly.
    EXPECT_TRUE(coreErrHint(coreErr::permissionDenied, SmartAppControlState::unknown, false).endsWith(u' '));
    // Smart App Control is named only when its state is known to be on; the other three states,
    // checked below, get the general policy wording.
    EXPECT_TRUE(coreErrHint(coreErr::blockedByPolicy, SmartAppControlState::on, false)
                    .startsWith(QStringLiteral("Windows Smart App Control blocked the core.")));
    for (const auto state :
         {SmartAppControlState::off, SmartAppControlState::evaluation, SmartAppControlState::unknown})
        EXPECT_TRUE(coreErrHint(coreErr::blockedByPolicy, state, true)
                        .startsWith(QStringLiteral("系统安全策略拦截了内核程序")));
    EXPECT_EQ(coreErrHint(coreErr::coreExecBadFormat, SmartAppControlState::unknown, false),
              QStringLiteral("This Windows version is too old to run the core (Windows 10+ required). "));
    EXPECT_TRUE(coreErrHint(coreErr::coreFileMissing, SmartAppControlState::unknown, true)
                    .startsWith(QStringLiteral("内核程序文件不见了")));
    // These classes give an empty hint even with Smart App Control on, so callers must cope with
    // empty text.
    for (const QString &silent : {coreErr::configParseError, coreErr::other, coreErr::noReason, coreErr::dialFailed})
        EXPECT_TRUE(coreErrHint(silent, SmartAppControlState::on, true).isEmpty()) << silent.toStdString();
}

TEST(CoreErrHint, SystemHintReadsTheStateOnlyForPolicyBlocksAndSurvivesAFailingReader)
{
    // This is a reference to the process-wide reader, so assigning to it changes what later
    // callers get. The copy in `saved` is what makes the restore at the end possible.
    auto &reader = smartAppControlStateReader();
    const auto saved = reader;
    int reads = 0;
    // The replacement counts its calls and then throws, which lets one lambda show both when the
    // state is read and that a failed read does no harm.
    reader = [&reads]() -> SmartAppControlState {
        ++reads;
        throw std::runtime_error("registry unavailable");
    };
    // The exception must not escape: a policy block still yields a hint when the state cannot be
    // read.
    EXPECT_FALSE(coreErrSystemHint(coreErr::blockedByPolicy).isEmpty());
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(coreErrSystemHint(coreErr::other).isEmpty());
    // The count is still 1, so a class without a policy block never reached the reader.
    EXPECT_EQ(reads, 1);
    // The lambda refers to the local `reads`, so leaving it installed would dangle after this
    // test. The checks above are EXPECTs, which carry on after a failure and so still reach this
    // line.
    reader = saved;
}

TEST(CoreErrorEnvelope, IsCompactJsonInKeyOrder)
{
    // The comparison is on the exact string, so a changed key order or an added space fails it
    // just as a wrong value would.
    EXPECT_EQ(coreErrorEnvelope(QStringLiteral("内核文件缺失(可能被杀毒隔离),请恢复或重装后加信任"),
                                coreErr::coreFileMissing),
              QStringLiteral("{\"type\":\"error\",\"message\":\"内核文件缺失(可能被杀毒隔离),请恢复或重装后加信任\","
                             "\"errClass\":\"core_file_missing\"}"));
    // Quotes and line breaks in the message stay inside the JSON string.
    const QString tricky = QStringLiteral("a \"b\"\nc");
    // The class can be read back only if the envelope parses, which a raw quote or line break in
    // the message would prevent.
    EXPECT_EQ(coreErrClassOfSetupError(coreErrorEnvelope(tricky, coreErr::dialFailed)), coreErr::dialFailed);
}

TEST(CoreErrClassOfSetupError, ReadsExceptionsAndEnvelopesAndNothingElse)
{
    EXPECT_EQ(coreErrClassOfSetupError(std::make_exception_ptr(CoreSetupException(coreErr::portBindFailed, "x"))),
              coreErr::portBindFailed);
    // An ordinary exception counts too when its message is an envelope, so the class survives
    // being passed on as plain text.
    const std::exception_ptr envelopeError =
        std::make_exception_ptr(std::runtime_error(coreErrorEnvelope("m", "dial_failed").toStdString()));
    EXPECT_EQ(coreErrClassOfSetupError(envelopeError), coreErr::dialFailed);
    // Each text misses a different condition: valid JSON, an object at the top, the type "error",
    // and an errClass that is present, a string and not empty.
    const char *none[] = {
        "",
        "timeout",
        "{",
        "[]",
        "\"text\"",
        "{\"type\":\"warning\",\"errClass\":\"other\"}",
        "{\"type\":\"error\",\"errClass\":\"\"}",
        "{\"type\":\"error\",\"errClass\":3}",
        "{\"type\":\"error\"}",
    };
    for (const char *text : none)
        EXPECT_EQ(coreErrClassOfSetupError(QString::fromUtf8(text)), std::nullopt) << text;
    // A null pointer holds no exception, and rethrowing one is undefined behaviour, so it needs an
    // answer of its own.
    EXPECT_EQ(coreErrClassOfSetupError(std::exception_ptr()), std::nullopt);

    // A duplicate proxy name, an unsupported proxy type and a parse error blame the profile,
    // whether they arrive as an exception or as an envelope. A dial failure or text without a
    // class does not.
    EXPECT_TRUE(isProfileRejectedByCore(std::make_exception_ptr(CoreSetupException(coreErr::duplicateProxyName, "d"))));
    EXPECT_TRUE(isProfileRejectedByCore(coreErrorEnvelope("m", coreErr::unsupportedProxyType)));
    EXPECT_TRUE(isProfileRejectedByCore(coreErrorEnvelope("m", coreErr::configParseError)));
    EXPECT_FALSE(isProfileRejectedByCore(QStringLiteral("timeout")));
    EXPECT_FALSE(isProfileRejectedByCore(std::make_exception_ptr(CoreSetupException(coreErr::dialFailed, "d"))));
}

TEST(CoreCrashDetail, NamesExitOrLastProbe)
{
    // The detail is built from tags. A numeric exit code gives "exit_3"; the value "alive" means
    // the process had not exited, so the last probe error is appended, or "none" if there is no
    // such tag.
    EXPECT_EQ(coreCrashDetail({}), QStringLiteral("unknown"));
    EXPECT_EQ(coreCrashDetail({{QStringLiteral("core_exit_code"), QStringLiteral("3")}}), QStringLiteral("exit_3"));
    EXPECT_EQ(coreCrashDetail({{QStringLiteral("core_exit_code"), QStringLiteral("alive")},
                               {QStringLiteral("core_last_probe_error"), QStringLiteral("connect_timeout")}}),
              QStringLiteral("alive_connect_timeout"));
    EXPECT_EQ(coreCrashDetail({{QStringLiteral("core_exit_code"), QStringLiteral("alive")}}),
              QStringLiteral("alive_none"));
}

TEST(LaunchOsError, ReadsTheFirstMarker)
{
    EXPECT_EQ(osErrorMarker(193), QStringLiteral("[os_error=193]"));
    EXPECT_EQ(launchOsErrorOf(QStringLiteral("a [os_error=5] b [os_error=2]")), 5);
    // A marker without digits is not a marker, so neither of these yields a code.
    EXPECT_EQ(launchOsErrorOf(QStringLiteral("[os_error=] [os_error=x]")), std::nullopt);
    EXPECT_EQ(launchOsErrorOf(std::nullopt), std::nullopt);
    EXPECT_EQ(launchOsErrorClass(std::nullopt), std::nullopt);
    // A code without a class gives nullopt rather than a default, which leaves room for the text
    // rules.
    EXPECT_EQ(launchOsErrorClass(1), std::nullopt);
}

// What the user reads of a failure carries no OS-error marker, whichever way it comes: a notice after an automatic
// disconnect, or the message of a failed setup (on Windows the headline keeps the marker in the envelope).
TEST(LaunchOsError, NoMarkerReachesTheUser)
{
    struct Case {
        const char *reason;
        const char *shown;
    };
    // A marker goes together with the space next to it, and several in a row all go: "失败
    // [os_error=193] [os_error=2]: x" becomes "失败: x". Only the first line of a reason is shown,
    // and a marker without digits stays as ordinary text.
    const Case cases[] = {
        {"配置校验执行失败 [os_error=5]: execvp: Permission denied", "配置校验执行失败: execvp: Permission denied"},
        {"[os_error=1260] blocked\nsecond line", "blocked"},
        {"内核启动失败:内核进程启动失败 [os_error=193] [os_error=2]: x", "内核启动失败:内核进程启动失败: x"},
        {"no marker [os_error=] here", "no marker [os_error=] here"},
    };
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    for (const Case &item : cases) {
        SCOPED_TRACE(item.reason);
        const QString reason = QString::fromUtf8(item.reason);
        EXPECT_EQ(coreSetupFailureHint(CoreSetupException(QStringLiteral("permission_denied"), reason)),
                  QString::fromUtf8(item.shown));
        // The notice for an empty reason serves as the base, so the test depends on the ": "
        // separator and the cleaned reason but not on the localized wording.
        EXPECT_EQ(autoDisconnectNotice(reason.section(u'\n', 0, 0)),
                  autoDisconnectNotice(QString()) + QStringLiteral(": ") + QString::fromUtf8(item.shown));
    }
    // Once the marker is removed nothing is left, and the notice must then drop the separator as
    // well.
    EXPECT_EQ(autoDisconnectNotice(QStringLiteral("[os_error=5]")), autoDisconnectNotice(QString()));
}

class CoreOutputLog : public test::LogSinkTest {};

TEST_F(CoreOutputLog, WritesTimedLinesTaggedByStream)
{
    initSink();
    writeCoreOutputToLog(QStringLiteral("stderr"), QStringLiteral("level=error msg=x"));
    writeCoreOutputToLog(QStringLiteral("stdout"), QStringLiteral("hello"));
    // The file is read only after the sink has drained; without this the two lines might not be
    // there yet.
    test::await(sink->drainNow(), &clock);
    const QStringList lines = fileLines();
    // An ASSERT, because the index size() - 2 below would be out of range with fewer lines.
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(QStringLiteral(" [CORE-ERR] level=error msg=x")))
        << lines[lines.size() - 2].toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral("2026-12-14T09:05:03.000 [CORE-OUT] hello")))
        << lines.last().toStdString();
}

} // namespace
} // namespace vesk
