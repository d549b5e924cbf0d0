/*
 * Passes the static log calls to one replaceable, process-wide logger and prints what a console
 * logger admits. A call goes from BoardLogger to the installed logger; ConsoleLogger checks its
 * minimum level, scrubs the text and hands each piece to printConsoleLine, which also leaves it as
 * a breadcrumb for crash reports. The logger and the in-app hook sit in function-local statics, so
 * both can be used before the shell has set up anything. Loggers that feed the in-app list reach
 * it through the hook kept here.
 */
#include "log/board_logger.h"

#include "log/crash_reporter.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"

#include <QDebug>
#include <QHash>

#include <utility>

namespace vesk {
namespace {

// The slot is never null: it starts with a console logger, and install() swaps nullptr for a fresh
// one. BoardLogger::instance() relies on this when it dereferences without a check.
std::shared_ptr<LoggerInterface> &installed()
{
    static std::shared_ptr<LoggerInterface> logger = std::make_shared<ConsoleLogger>(LogLevel::info);
    return logger;
}

InAppLogHook &hookSlot()
{
    static InAppLogHook hook;
    return hook;
}

// The prefix is computed once, so the message, error and stack trace of one call carry the same
// time even if a second passes between them.
void printLines(const char *word, const QString &message, const std::optional<QString> &error,
                const std::optional<QString> &stackTrace)
{
    const QString prefix =
        QStringLiteral("[%1][%2][%3]")
            .arg(QLatin1StringView(kLogDisplayName),
                 Clock::instance().now().time().toString(QStringLiteral("HH:mm:ss")), QLatin1StringView(word));
    // The console is read from terminals and system journals as much as the log file is. Only what the caller
    // gave is sanitised: the prefix is ours and holds nothing to hide.
    printConsoleLine(prefix + QLatin1Char(' ') + scrubForLog(message));
    if (error) {
        printConsoleLine(prefix + QStringLiteral(" Error: ") + scrubForLog(*error));
    }
    if (stackTrace) {
        printConsoleLine(prefix + QStringLiteral(" StackTrace:\n") + scrubForLog(*stackTrace));
    }
}

} // namespace

// The match is exact and case-sensitive: "Debug" or an empty name gives none, not a default level.
std::optional<LogLevel> logLevelForCoreSetting(const QString &coreLogLevel)
{
    static const QHash<QString, LogLevel> levels = {
        {QStringLiteral("debug"), LogLevel::debug},     {QStringLiteral("info"), LogLevel::info},
        {QStringLiteral("warning"), LogLevel::warning}, {QStringLiteral("error"), LogLevel::error},
        {QStringLiteral("silent"), LogLevel::error},    {QStringLiteral("app"), LogLevel::info},
    };
    const auto it = levels.constFind(coreLogLevel);
    if (it == levels.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void ConsoleLogger::debug(const QString &message, const std::optional<QString> &, const std::optional<QString> &)
{
    if (admits(LogLevel::debug)) {
        printLines("DEBUG", message, std::nullopt, std::nullopt);
    }
}

void ConsoleLogger::info(const QString &message, const std::optional<QString> &, const std::optional<QString> &)
{
    if (admits(LogLevel::info)) {
        printLines("INFO", message, std::nullopt, std::nullopt);
    }
}

void ConsoleLogger::warning(const QString &message, const std::optional<QString> &error, const std::optional<QString> &)
{
    if (admits(LogLevel::warning)) {
        printLines("WARN", message, error, std::nullopt);
    }
}

void ConsoleLogger::error(const QString &message, const std::optional<QString> &error,
                          const std::optional<QString> &stackTrace)
{
    // No level check is needed: error is the highest level, so every minimum admits it.
    printLines("ERROR", message, error, stackTrace);
}

void BoardLogger::debug(const QString &message)
{
    instance().debug(message);
}

void BoardLogger::info(const QString &message)
{
    instance().info(message);
}

void BoardLogger::warning(const QString &message, const std::optional<QString> &error)
{
    instance().warning(message, error);
}

void BoardLogger::error(const QString &message, const std::optional<QString> &error,
                        const std::optional<QString> &stackTrace)
{
    instance().error(message, error, stackTrace);
}

LoggerInterface &BoardLogger::instance()
{
    return *installed();
}

// The previous logger is destroyed here unless someone else shares it, so a reference taken from
// instance() must not be kept across this call.
void BoardLogger::install(std::shared_ptr<LoggerInterface> logger)
{
    installed() = logger ? std::move(logger) : std::make_shared<ConsoleLogger>(LogLevel::info);
}

void setInAppLogHook(InAppLogHook hook)
{
    hookSlot() = std::move(hook);
}

bool hasInAppLogHook()
{
    return static_cast<bool>(hookSlot());
}

// Exceptions from the hook pass through to the caller; CaptureLogger and CommonPrint each catch
// them around this call.
void addInAppLog(const InAppLogLine &entry)
{
    if (const InAppLogHook &hook = hookSlot()) {
        hook(entry);
    }
}

QString formatInAppLogTime(const QDateTime &local)
{
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

void printConsoleLine(const QString &line)
{
    // noquote() keeps QDebug from putting the line in quotation marks and escaping the line breaks
    // of a stack trace.
    qDebug().noquote() << line;
    // What the console showed last travels with the next crash report, as the reporter's trail.
    CrashReporter::addBreadcrumb(line, QStringLiteral("console"));
}

QString formatLogTime(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace vesk
