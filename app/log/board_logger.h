#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// The loggers' own level (not the in-app log's level of the data model).
enum class LogLevel { debug, info, warning, error };

// The loggers' level for the core's log-level setting ("debug", "info", "warning", "error",
// "silent", "app"): silent maps to error and app to info; none for an unknown name.
std::optional<LogLevel> logLevelForCoreSetting(const QString &coreLogLevel);

// The display name every log line carries.
inline constexpr auto kLogDisplayName = "Talmir";

class LoggerInterface {
public:
    virtual ~LoggerInterface() = default;
    virtual void debug(const QString &message, const std::optional<QString> &error = std::nullopt,
                       const std::optional<QString> &stackTrace = std::nullopt) = 0;
    virtual void info(const QString &message, const std::optional<QString> &error = std::nullopt,
                      const std::optional<QString> &stackTrace = std::nullopt) = 0;
    virtual void warning(const QString &message, const std::optional<QString> &error = std::nullopt,
                         const std::optional<QString> &stackTrace = std::nullopt) = 0;
    virtual void error(const QString &message, const std::optional<QString> &error = std::nullopt,
                       const std::optional<QString> &stackTrace = std::nullopt) = 0;
};

// Prints admitted messages to the debug console as plain "[Talmir][hh:mm:ss][LEVEL] message" lines.
class ConsoleLogger : public LoggerInterface {
public:
    explicit ConsoleLogger(LogLevel minLevel = LogLevel::info) : minLevel(minLevel) {}

    void debug(const QString &message, const std::optional<QString> &error = std::nullopt,
               const std::optional<QString> &stackTrace = std::nullopt) override;
    void info(const QString &message, const std::optional<QString> &error = std::nullopt,
              const std::optional<QString> &stackTrace = std::nullopt) override;
    void warning(const QString &message, const std::optional<QString> &error = std::nullopt,
                 const std::optional<QString> &stackTrace = std::nullopt) override;
    void error(const QString &message, const std::optional<QString> &error = std::nullopt,
               const std::optional<QString> &stackTrace = std::nullopt) override;

    bool admits(LogLevel level) const { return level >= minLevel; }

    LogLevel minLevel;
};

// Forwards to the one installed logger; starts as a ConsoleLogger at level info.
class BoardLogger {
public:
    BoardLogger() = delete;

    static void debug(const QString &message);
    static void info(const QString &message);
    static void warning(const QString &message, const std::optional<QString> &error = std::nullopt);
    static void error(const QString &message, const std::optional<QString> &error = std::nullopt,
                      const std::optional<QString> &stackTrace = std::nullopt);

    static LoggerInterface &instance();
    // Replaces the installed logger; nullptr restores the initial console logger.
    static void install(std::shared_ptr<LoggerInterface> logger);
};

// The in-app log list belongs to the controller. The shell installs this hook once GlobalState has
// its AppController (the hook hands entries to AppController.addLog); until then nothing is added.
// A line as the loggers hand it over; the hook turns it into the log page's record.
struct InAppLogLine {
    // The in-app log's levels that the loggers write.
    enum class Level { app, debug, info, warning, error };
    Level level = Level::app;
    QString payload;
    // Local time of the line, "yyyy-MM-dd HH:mm:ss.zzz" (formatInAppLogTime).
    QString dateTime;
};
using InAppLogHook = std::function<void(const InAppLogLine &)>;
void setInAppLogHook(InAppLogHook hook);
// Hands the entry to the hook when one is installed.
void addInAppLog(const InAppLogLine &entry);
// The in-app log's time stamp: local time, "yyyy-MM-dd HH:mm:ss.zzz".
QString formatInAppLogTime(const QDateTime &local);
bool hasInAppLogHook();

// Writes one line to the debug console as it is; callers pass what they were given through scrubForLog.
void printConsoleLine(const QString &line);

// Local time in ISO 8601 without a zone, "2026-12-14T09:05:03.123" (microseconds are appended only
// when present, and the clock has none).
QString formatLogTime(const QDateTime &time);

} // namespace vesk
