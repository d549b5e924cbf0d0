#pragma once

#include "runtime/task.h"

#include <QList>
#include <QMap>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace vesk {

// Where crash reports go and what the reporter needs from subsystems that start later. The shell
// fills it at start-up; anything left empty counts as absent.
struct CrashReporterOptions {
    // "https://<public key>@<host>[:port]/<project id>". Empty: nothing is ever sent. Defaults to
    // the build setting VESK_CRASH_REPORT_DSN (empty unless the deployment sets it).
    QString dsn = defaultDsn();
    // The preferences store, for "sentry_installation_id".
    std::function<std::optional<QString>(const QString &key)> readPreference;
    // False when the value could not be saved.
    std::function<bool(const QString &key, const QString &value)> writePreference;
    // NetworkTransitionGate.recentlyTransitioned of the core integration.
    std::function<bool()> recentlyTransitioned;

    static QString defaultDsn();
};

// The UI toolkit's error details.
struct UiErrorDetails {
    std::exception_ptr error;
    std::optional<QString> stackTrace;
    bool silent = false;
};

// Sends error events and functional issues to the crash-report service with the Sentry envelope
// protocol. Every event carries the sanitised end of the log file and is scrubbed before it
// leaves the machine; issues are de-duplicated for five minutes; errors raised before init wait
// in a short queue. Process-wide state, used from the event loop only.
class CrashReporter {
public:
    CrashReporter() = delete;

    static constexpr int kMaxPending = 10;
    static constexpr qint64 kIssueQuietMs = 300'000;
    static constexpr int kMaxBreadcrumbs = 20;
    static constexpr qsizetype kMaxTagLength = 64;
    static constexpr qsizetype kLogTailChars = 204'800;

    // Never fails; afterwards the queued errors are reported (or dropped when init failed).
    static Task<void> init(CrashReporterOptions options = {});
    static void report(std::exception_ptr error, const std::optional<QString> &stackTrace = std::nullopt);
    static void reportUiError(const UiErrorDetails &details);
    static void reportIssue(const QString &issue, const std::optional<QString> &detail = std::nullopt,
                            const QMap<QString, QString> &tags = {},
                            const std::optional<QString> &groupBy = std::nullopt);
    // Keeps the last 20 breadcrumbs for the next event.
    static void addBreadcrumb(const QString &message, const QString &category = QStringLiteral("log"));

    static bool isReady();
    // Events still being prepared or sent.
    static int sendsInFlight();
    static bool isConnectionTeardownArtifact(std::exception_ptr error);
    static QString issueFingerprintDetail(const std::optional<QString> &text);
    // The scrubbing every message and exception value gets before sending.
    static QString scrub(const std::optional<QString> &text);

    // Forgets all state, as at process start (tests).
    static void resetForTests();
};

} // namespace vesk
