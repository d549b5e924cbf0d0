#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <string>

namespace vesk::stub {

// Log levels in the core's order: a subscriber at one level sees it and everything above.
enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3, Silent = 4 };

std::optional<LogLevel> logLevelFromName(const QString &name);
QString logLevelName(LogLevel level);

// The core's logger: logrus text lines on standard output, and a bus that the /logs streams listen to.
class CoreLog : public QObject {
    Q_OBJECT
public:
    static CoreLog &instance();

    void setLevel(LogLevel level) { printLevel = level; }
    LogLevel level() const { return printLevel; }

    void debug(const QString &message) { write(LogLevel::Debug, message); }
    void info(const QString &message) { write(LogLevel::Info, message); }
    void warning(const QString &message) { write(LogLevel::Warning, message); }
    void error(const QString &message) { write(LogLevel::Error, message); }
    void write(LogLevel level, const QString &message);
    // Fatal lines end the process with status 1, as the core's log.Fatalln does.
    [[noreturn]] void fatal(const QString &message);

    // One logrus text line, as the core prints it.
    static QString formatLine(const QString &levelText, const QString &message);

signals:
    void logged(vesk::stub::LogLevel level, const QString &message);

private:
    LogLevel printLevel = LogLevel::Info;
};

// Writes text to standard output or error at once (the supervisor reads lines as they come).
void printOut(const QString &text);
void printErr(const QString &text);

} // namespace vesk::stub
