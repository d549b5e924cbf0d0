/*
 * Sends a log line to up to three places: the console, the log file and the in-app list. Each
 * level method first lets the wrapped ConsoleLogger print, then calls route() for the other two.
 * The minimum level lives only in that wrapped logger, so changing it moves the console and the
 * in-app list together. The free functions at the end apply changed settings to whichever logger
 * is installed.
 */
#include "log/capture_logger.h"

#include "log/file_log_sink.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"

namespace vesk {
namespace {

const char *levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::warning:
        return "warning";
    case LogLevel::error:
        // Error leaves the switch for the final return, which thereby also covers a value outside
        // the enumeration.
        break;
    }
    return "error";
}

// The in-app log's level of the same name.
InAppLogLine::Level inAppLevel(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return InAppLogLine::Level::debug;
    case LogLevel::info:
        return InAppLogLine::Level::info;
    case LogLevel::warning:
        return InAppLogLine::Level::warning;
    case LogLevel::error:
        break;
    }
    return InAppLogLine::Level::error;
}

} // namespace

void CaptureLogger::debug(const QString &message, const std::optional<QString> &error,
                          const std::optional<QString> &stackTrace)
{
    console.debug(message, error, stackTrace);
    route(LogLevel::debug, message);
}

void CaptureLogger::info(const QString &message, const std::optional<QString> &error,
                         const std::optional<QString> &stackTrace)
{
    console.info(message, error, stackTrace);
    route(LogLevel::info, message);
}

void CaptureLogger::warning(const QString &message, const std::optional<QString> &error,
                            const std::optional<QString> &stackTrace)
{
    console.warning(message, error, stackTrace);
    route(LogLevel::warning, message);
}

// Only the message goes on to route(); the error and stack trace end at the console logger.
void CaptureLogger::error(const QString &message, const std::optional<QString> &error,
                          const std::optional<QString> &stackTrace)
{
    console.error(message, error, stackTrace);
    route(LogLevel::error, message);
}

void CaptureLogger::route(LogLevel level, const QString &message)
{
    const QString name = QString::fromLatin1(levelName(level));
    const QString origin = QStringLiteral("[") + QLatin1StringView(kLogDisplayName) + QStringLiteral("] ");
    // The file is not gated by the minimum level: info and above always reach it, debug only while
    // capturing. A failure here must never reach the caller, nor stop the in-app step.
    if (level != LogLevel::debug || capture) {
        try {
            // Padding to seven characters, the length of WARNING, lines up the messages: info is
            // written as "[INFO   ]".
            FileLogSink::instance().write(formatLogTime(Clock::instance().now()) + QStringLiteral(" [") +
                                          name.toUpper().leftJustified(7, QLatin1Char(' ')) + QStringLiteral("] ") +
                                          origin + message);
        } catch (...) {
        }
    }
    // With capture on and the minimum at warning, an info line reaches the file but not this list.
    // Asking for the hook first saves scrubbing a line that nobody would receive.
    if (capture && console.admits(level) && hasInAppLogHook()) {
        try {
            addInAppLog(
                {inAppLevel(level), origin + scrubForLog(message), formatInAppLogTime(Clock::instance().now())});
        } catch (...) {
            // The in-app list is a convenience; losing one entry beats failing the caller.
        }
    }
}

void applyLoggerMinLevel(LogLevel level)
{
    if (auto *capture = dynamic_cast<CaptureLogger *>(&BoardLogger::instance())) {
        capture->setMinLevel(level);
    }
}

// An installed CaptureLogger keeps its own minimum level; minLevel counts only when a new one is
// made. A logger of any other type stays as it is.
void applyLoggerCapture(bool capture, LogLevel minLevel)
{
    if (auto *installed = dynamic_cast<CaptureLogger *>(&BoardLogger::instance())) {
        installed->setCaptureEnabled(capture);
    } else if (dynamic_cast<ConsoleLogger *>(&BoardLogger::instance())) {
        BoardLogger::install(std::make_shared<CaptureLogger>(minLevel, capture));
    }
}

} // namespace vesk
