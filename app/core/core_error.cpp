/*
 * Turns the free text of a failed core start into a short class, and classes and messages into
 * text for the user, the log and crash reports. The class is found by an OS error first and by an
 * ordered word search second. It can then travel in a JSON envelope or a CoreSetupException, and
 * coreErrClassOfSetupError gets it back out of either, which is what the profile rejection checks
 * build on.
 */
#include "core/core_error.h"

#include "common/app_localizations.h"
#include "l10n/messages/message_lookup.h"
#include "log/file_log_sink.h"
#include "runtime/clock.h"
#include "runtime/json.h"
#include "runtime/launch.h"

#include <QLocale>
#include <QStringList>

#include <array>
#include <utility>

namespace vesk {

namespace {

// Matched in this order against the lower-cased reason; the first part found decides, so overlapping texts
// (a listen error that mentions "bind", a time-out text with "未就绪") land where the order puts them.
const std::array<std::pair<const char *, const QString *>, 29> &classParts()
{
    // The parts must be lower case, since the reason is lowered before the search. The Windows
    // text "%1 is not a valid Win32 application" holds both "not a valid win32" and "%1"; the
    // earlier row makes it coreExecBadFormat instead of coreExecFailed. Broad words such as
    // "invalid" come last so that they catch only what nothing more specific has claimed.
    static const std::array<std::pair<const char *, const QString *>, 29> parts{{
        {"不是有效的 win32", &coreErr::coreExecBadFormat},
        {"not a valid win32", &coreErr::coreExecBadFormat},
        {"errno = 193", &coreErr::coreExecBadFormat},
        {"permission", &coreErr::permissionDenied},
        {"denied", &coreErr::permissionDenied},
        {"拒绝访问", &coreErr::permissionDenied},
        {"errno = 5", &coreErr::permissionDenied},
        {"processexception", &coreErr::coreExecFailed},
        {"%1", &coreErr::coreExecFailed},
        {"no such file", &coreErr::coreExecFailed},
        {"系统找不到", &coreErr::coreExecFailed},
        {"unsupport", &coreErr::unsupportedProxyType},
        {"no such host", &coreErr::dnsLookupFailed},
        {"lookup", &coreErr::dnsLookupFailed},
        {"missing interface", &coreErr::tunMissingInterface},
        {"address already in use", &coreErr::portBindFailed},
        {"bind", &coreErr::portBindFailed},
        {nullptr, &coreErr::controllerListenFailed}, // "external controller" together with "listen error"
        {"未就绪", &coreErr::controllerNotReady},
        {"connection refused", &coreErr::dialFailed},
        {"i/o timeout", &coreErr::dialFailed},
        {"timeout", &coreErr::dialFailed},
        {"dial ", &coreErr::dialFailed},
        {"duplicate name", &coreErr::duplicateProxyName},
        {"内核异常退出", &coreErr::coreExitSilent},
        {"parse", &coreErr::configParseError},
        {"yaml", &coreErr::configParseError},
        {"unmarshal", &coreErr::configParseError},
        {"invalid", &coreErr::configParseError},
    }};
    return parts;
}

// A process error appends its command line after a line break, two blanks and "Command:"; the command line
// names the core's path, whose words must not decide the class.
QString stripCommandEcho(const QString &text)
{
    const qsizetype at = text.toLower().indexOf(QStringLiteral("\n  command:"));
    return at < 0 ? text : text.left(at);
}

} // namespace

QString coreErrorEnvelope(const QString &message, const QString &errClass)
{
    return json::dumpString(Json{{"type", "error"}, {"message", message}, {"errClass", errClass}});
}

QString coreErrClass(const std::optional<QString> &reason)
{
    const QString raw = reason.value_or(QString());
    const QString text = stripCommandEcho(raw).toLower();
    // A reason made up of nothing but the command echo is empty after stripping and also counts as
    // having no reason.
    if (text.isEmpty())
        return coreErr::noReason;
    // An OS error found in the reason outranks the word search. It is looked up in the raw text,
    // before lowering and stripping.
    if (const auto byOsError = launchOsErrorClass(launchOsErrorOf(raw)))
        return *byOsError;
    // For example, "dial tcp: lookup host: no such host" contains three listed parts; "no such
    // host" stands before "lookup" and "dial ", so the class is dnsLookupFailed.
    for (const auto &[part, errClass] : classParts()) {
        // A null part marks the one row that needs two texts at once, which a single search string
        // cannot express.
        const bool found = part ? text.contains(QString::fromUtf8(part))
                                : text.contains(QStringLiteral("external controller")) &&
                                      text.contains(QStringLiteral("listen error"));
        if (found)
            return *errClass;
    }
    return coreErr::other;
}

QString coreErrHeadline(const QString &reason)
{
    // Blank lines are dropped and the rest trimmed first, so the passes below never return an
    // empty line.
    QStringList lines;
    for (const QString &line : reason.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    if (lines.isEmpty())
        return reason.trimmed();
    // The first pass takes the earliest line that is marked as an error, even when ordinary output
    // precedes it: of "level=info msg=a" and "level=fatal msg=b" the second is returned.
    for (const QString &line : lines) {
        const QString lower = line.toLower();
        if (lower.contains(QStringLiteral("level=fatal")) || lower.contains(QStringLiteral("level=panic")) ||
            lower.contains(QStringLiteral("level=error")) || lower.startsWith(QStringLiteral("panic:")) ||
            lower.startsWith(QStringLiteral("fatal")))
            return line;
    }
    // Without such a line, the first one not marked info, debug or warning wins, which includes
    // lines that carry no level at all.
    for (const QString &line : lines) {
        const QString lower = line.toLower();
        if (!lower.contains(QStringLiteral("level=info")) && !lower.contains(QStringLiteral("level=debug")) &&
            !lower.contains(QStringLiteral("level=warning")))
            return line;
    }
    // Reached only when each line is marked info, debug or warning.
    return lines.first();
}

QString coreErrHint(const QString &errClass, SmartAppControlState sacState, bool chinese)
{
    const auto pick = [chinese](const char *zh, const char *en) {
        return chinese ? QString::fromUtf8(zh) : QString::fromUtf8(en);
    };
    if (errClass == coreErr::permissionDenied)
        return pick(
            "Windows 拒绝运行内核程序。常见是安全软件(360、火绒、电脑管家等)拦截了它:请在安全软件里把本应用的安装"
            "目录加入信任,然后重试;还不行就重新安装本应用。",
            "Windows refused to run the core program. This is usually security software blocking it: add "
            "this app's install folder to its trusted list and retry; if that does not help, reinstall the "
            "app. ");
    if (errClass == coreErr::coreExecBadFormat)
        return pick("当前系统版本过低,内核无法运行(需 Windows 10 或更高)。",
                    "This Windows version is too old to run the core (Windows 10+ required). ");
    // Must stand before the general policy case, which tests the same class. Any state other than
    // on, including unknown, falls through to that general hint.
    if (errClass == coreErr::blockedByPolicy && sacState == SmartAppControlState::on)
        return pick(
            "Windows「智能应用控制」拦截了内核程序。处理:Windows 安全中心 → 应用和浏览器控制 → 智能应用控制设置 → "
            "关闭(注意:关闭后除非重装系统否则无法再开启)。",
            "Windows Smart App Control blocked the core. To fix: Windows Security → App & browser control → "
            "Smart App Control settings → Off (note: it cannot be turned back on without reinstalling "
            "Windows). ");
    if (errClass == coreErr::blockedByPolicy)
        return pick("系统安全策略拦截了内核程序(不是文件损坏)。请在安全软件/系统策略中放行本应用的安装目录。",
                    "A system security policy blocked the core (the file is not corrupt). Allow this app's install "
                    "folder in your security software or system policy. ");
    if (errClass == coreErr::coreFileMissing)
        return pick(
            "内核程序文件不见了,通常是被安全软件隔离或删除。请把本应用的安装目录加入安全软件的排除项,然后重新安装。",
            "The core program file is missing — usually quarantined or removed by security software. Add "
            "this app's install folder to its exclusions, then reinstall. ");
    return {};
}

QString autoDisconnectNotice(const QString &reason)
{
    const QString title = l10n::localizedMessage(QStringLiteral("Disconnected automatically"),
                                                 QStringLiteral("autoDisconnectNotifyTitle"));
    // Markers go before the trimming, so a reason that held only a marker and blanks leaves the
    // title alone, without a dangling colon.
    const QString shown = withoutOsErrorMarkers(reason).trimmed();
    return shown.isEmpty() ? title : title + QStringLiteral(": ") + shown;
}

QString coreSetupFailureHint(const CoreSetupException &error)
{
    // Markers are removed line by line, so a line that consists only of a marker is passed over
    // and the next line with real text is used.
    for (const QString &line : error.message().split(QLatin1Char('\n'))) {
        const QString trimmed = withoutOsErrorMarkers(line).trimmed();
        if (!trimmed.isEmpty()) {
            return trimmed;
        }
    }
    // The localizations can raise a logic_error here; the fixed English sentence then keeps the
    // user from being left without an explanation.
    try {
        return appLocalizations().connectFailedCoreNotReady();
    } catch (const std::logic_error &) {
        return QStringLiteral("Connection failed: core not ready, please check your subscription/nodes");
    }
}

QString coreErrSystemHint(const QString &errClass)
{
    SmartAppControlState state = SmartAppControlState::unknown;
    if (errClass == coreErr::blockedByPolicy) {
        try {
            // With no reader installed the state stays unknown, which leads to the general policy
            // hint.
            if (const auto &reader = smartAppControlStateReader())
                state = reader();
        } catch (...) {
            // An unreadable state gives the general policy hint, which is right whatever the state is.
            state = SmartAppControlState::unknown;
        }
    }
    // The system's locale, not the app's language: the hint must be readable before any setting is loaded.
    const bool chinese = QLocale::system().name().startsWith(QStringLiteral("zh"));
    return coreErrHint(errClass, state, chinese);
}

std::optional<QString> coreErrClassOfSetupError(const QString &errorText)
{
    // The text may be any error description, so anything that is not a JSON object simply yields
    // no class.
    const auto decoded = json::parse(errorText);
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    const Json &envelope = *decoded;
    const auto type = envelope.find("type");
    const auto errClass = envelope.find("errClass");
    // Both the "error" type and a string class are required:
    // {"type":"error","errClass":"dial_failed"} gives dial_failed, while the same object without
    // its type gives none.
    if (type == envelope.end() || *type != "error" || errClass == envelope.end() || !errClass->is_string())
        return std::nullopt;
    const QString text = json::toQString(*errClass);
    // An empty class is reported as none, so callers have a single case for "unknown".
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

std::optional<QString> coreErrClassOfSetupError(std::exception_ptr error)
{
    // Rethrowing a null exception_ptr is not allowed, so it is turned away first.
    if (!error)
        return std::nullopt;
    // Rethrowing is the way to learn the exception's type. A CoreSetupException hands over its
    // class directly; for anything else the description is tried as an error envelope.
    try {
        std::rethrow_exception(error);
    } catch (const CoreSetupException &e) {
        return e.errClass();
    } catch (...) {
        return coreErrClassOfSetupError(describeError(std::current_exception()));
    }
}

namespace {
bool isRejectionClass(const std::optional<QString> &errClass)
{
    // Only classes that blame the profile's content count. A missing class is no rejection, so an
    // error that cannot be classified never puts the blame on the profile.
    return errClass && (*errClass == coreErr::configParseError || *errClass == coreErr::duplicateProxyName ||
                        *errClass == coreErr::unsupportedProxyType);
}
} // namespace

bool isProfileRejectedByCore(std::exception_ptr error)
{
    return isRejectionClass(coreErrClassOfSetupError(error));
}

bool isProfileRejectedByCore(const QString &errorText)
{
    return isRejectionClass(coreErrClassOfSetupError(errorText));
}

QString coreCrashDetail(const QMap<QString, QString> &tags)
{
    // Exit code "2" gives "exit_2". The value "alive" with the probe error "connect_timeout" gives
    // "alive_connect_timeout", and "alive_none" when no probe error was recorded.
    const auto exitCode = tags.constFind(QStringLiteral("core_exit_code"));
    if (exitCode == tags.constEnd())
        return QStringLiteral("unknown");
    if (*exitCode != u"alive")
        return QStringLiteral("exit_") + *exitCode;
    return QStringLiteral("alive_") + tags.value(QStringLiteral("core_last_probe_error"), QStringLiteral("none"));
}

void writeCoreOutputToLog(const QString &stream, const QString &line)
{
    // Any stream name other than exactly "stderr" is logged as standard output.
    const QString tag = stream == u"stderr" ? QStringLiteral("CORE-ERR") : QStringLiteral("CORE-OUT");
    FileLogSink::instance().write(json::formatDateTime(Clock::instance().now()) + QStringLiteral(" [") + tag +
                                  QStringLiteral("] ") + line);
}

} // namespace vesk
