#pragma once

#include "core/launch_block.h"
#include "runtime/exceptions.h"

#include <QMap>
#include <QString>

#include <exception>
#include <optional>

namespace vesk {

// The short, stable names of why a core did not start; crash reports and callers that react to particular
// failures use them.
namespace coreErr {
inline const QString noReason = QStringLiteral("no_reason");
inline const QString blockedByPolicy = QStringLiteral("blocked_by_policy");
inline const QString coreFileMissing = QStringLiteral("core_file_missing");
inline const QString permissionDenied = QStringLiteral("permission_denied");
inline const QString coreExecBadFormat = QStringLiteral("core_exec_bad_format");
inline const QString elevationRequired = QStringLiteral("elevation_required");
inline const QString coreExecFailed = QStringLiteral("core_exec_failed");
inline const QString unsupportedProxyType = QStringLiteral("unsupported_proxy_type");
inline const QString dnsLookupFailed = QStringLiteral("dns_lookup_failed");
inline const QString tunMissingInterface = QStringLiteral("tun_missing_interface");
inline const QString portBindFailed = QStringLiteral("port_bind_failed");
inline const QString controllerListenFailed = QStringLiteral("controller_listen_failed");
inline const QString controllerNotReady = QStringLiteral("controller_not_ready");
inline const QString dialFailed = QStringLiteral("dial_failed");
inline const QString duplicateProxyName = QStringLiteral("duplicate_proxy_name");
inline const QString coreExitSilent = QStringLiteral("core_exit_silent");
inline const QString configParseError = QStringLiteral("config_parse_error");
inline const QString other = QStringLiteral("other");
} // namespace coreErr

// A core setup that failed, as the controller raises it from the setup's error envelope.
class CoreSetupException : public NamedException {
public:
    static constexpr const char *typeName = "CoreSetupException";
    CoreSetupException(const QString &errClass, const QString &message)
        : NamedException(typeName, message), errorClass(errClass)
    {
    }
    const QString &errClass() const { return errorClass; }

private:
    QString errorClass;
};

// {"type":"error","message":…,"errClass":…} as compact JSON text; success is the empty text instead.
QString coreErrorEnvelope(const QString &message, const QString &errClass);

// The class of a launcher's reason text (none or empty: `no_reason`).
QString coreErrClass(const std::optional<QString> &reason);

// The one line of the reason that most likely explains the failure.
QString coreErrHeadline(const QString &reason);

// The hint for the classes the user can fix, in Chinese or English (empty for the others). The English
// hints end with a blank, so that the fixed failure text can follow directly.
QString coreErrHint(const QString &errClass, SmartAppControlState sacState, bool chinese);
// The same, in the language of the operating system's locale and with the Smart App Control state read now
// (only for `blocked_by_policy`).
QString coreErrSystemHint(const QString &errClass);

// The class carried by a setup failure: a CoreSetupException's own, or the "errClass" of an error envelope.
std::optional<QString> coreErrClassOfSetupError(const QString &errorText);
std::optional<QString> coreErrClassOfSetupError(std::exception_ptr error);

// True when the core refused the profile itself (parse errors, duplicate names, unsupported types).
bool isProfileRejectedByCore(std::exception_ptr error);
bool isProfileRejectedByCore(const QString &errorText);

// The crash report's detail: "unknown", "exit_<code>" or "alive_<last probe error>".
QString coreCrashDetail(const QMap<QString, QString> &tags);

// The notice after the client fell back to disconnected without the user asking: that it happened, then ": " and
// why when a reason is given.
QString autoDisconnectNotice(const QString &reason);

// What the user is told of a failed core setup: the first line of its message, else that the core was not ready.
// Neither carries an OS-error marker.
QString coreSetupFailureHint(const CoreSetupException &error);

// Copies one line of the core's output ("stdout" or "stderr") into the log file.
void writeCoreOutputToLog(const QString &stream, const QString &line);

} // namespace vesk
