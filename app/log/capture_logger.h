#pragma once

#include "log/board_logger.h"

namespace vesk {

// The logger the shell installs once the log file sink is up: console output through a wrapped
// ConsoleLogger, every line of info and above (and debug while capture is on) to the log file,
// and admitted lines to the in-app log list while capture is on.
class CaptureLogger : public LoggerInterface {
public:
    CaptureLogger(LogLevel minLevel, bool captureEnabled) : console(minLevel), capture(captureEnabled) {}

    void debug(const QString &message, const std::optional<QString> &error = std::nullopt,
               const std::optional<QString> &stackTrace = std::nullopt) override;
    void info(const QString &message, const std::optional<QString> &error = std::nullopt,
              const std::optional<QString> &stackTrace = std::nullopt) override;
    void warning(const QString &message, const std::optional<QString> &error = std::nullopt,
                 const std::optional<QString> &stackTrace = std::nullopt) override;
    void error(const QString &message, const std::optional<QString> &error = std::nullopt,
               const std::optional<QString> &stackTrace = std::nullopt) override;

    LogLevel minLevel() const { return console.minLevel; }
    void setMinLevel(LogLevel level) { console.minLevel = level; }
    bool captureEnabled() const { return capture; }
    void setCaptureEnabled(bool on) { capture = on; }

private:
    void route(LogLevel level, const QString &message);

    ConsoleLogger console;
    bool capture;
};

// The core's log-level setting changed: the installed CaptureLogger takes the new minimum level. Before one is
// installed (the initial console logger) nothing changes.
void applyLoggerMinLevel(LogLevel level);

// The capture setting changed: the installed CaptureLogger takes the switch. While the initial console logger is
// still installed, a CaptureLogger with the switch and minLevel takes its place.
void applyLoggerCapture(bool capture, LogLevel minLevel);

} // namespace vesk
