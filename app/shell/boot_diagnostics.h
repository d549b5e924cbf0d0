#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace vesk {

// The boot step log: one small owner-only file per process ("vesk-boot-diagnostics-<pid>.log", the three newest
// kept) and the marker of a crash during the boot phase, both in the client's private runtime folder, where the log
// export reads them. Every write is guarded: a failure disables the file, never the start. Process-wide, used from
// the UI thread.
class BootDiagnostics {
public:
    BootDiagnostics() = delete;

    static constexpr int kKeptLogs = 3;

    static void step(const QString &name, const std::optional<QString> &detail = std::nullopt);
    static void error(const QString &tag, const QString &errorText,
                      const std::optional<QString> &stackTrace = std::nullopt);
    static void error(const QString &tag, std::exception_ptr error,
                      const std::optional<QString> &stackTrace = std::nullopt);
    static void markBootPhaseEnded();
    // True when the crash marker exists; the marker is deleted before answering.
    static bool lastSessionDidCrash();

    static bool bootPhaseEnded();
    // The folder of both files (bootDiagnosticsFolder()); empty when the client has no private one, and then
    // there are no files, only the lines on the standard error.
    static QString folder();
    static QString logFilePath();
    static QString crashMarkerPath();
    // The file of this process, none when it could not be opened (or before the first step).
    static std::optional<QString> openedLogPath();
    // Replaces "everything outside A-Z, a-z, 0-9, _ and -" by "_"; "app" for an empty result.
    static QString sanitize(const QString &text);

    // Forgets the process's state (tests): the next step opens the file again.
    static void resetForTests();
};

} // namespace vesk
