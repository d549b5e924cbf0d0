#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace vesk::account {

// Why the last update check failed.
enum class UpdateCheckFailure { noUpdateConfig, noPlatformInfo, configNotReady, unknown };
// "UpdateCheckFailure." followed by the value's name.
QString toString(UpdateCheckFailure failure);

// An expected failure of the update check; other errors end it too but count as `unknown`.
class UpdateCheckException : public std::runtime_error {
public:
    UpdateCheckException(UpdateCheckFailure failure, QString message);
    UpdateCheckFailure failure() const { return kind; }
    const QString &message() const { return text; }
    // "UpdateCheckException(" + failure + ": " + message + ")".
    QString toString() const;

private:
    UpdateCheckFailure kind;
    QString text;
};

// The outcome of the last update check, as the update dialog and the shell's automatic check read it.
struct UpdateCheckState {
    bool isChecking = false;
    bool hasUpdate = false;
    std::optional<QString> currentVersion;
    std::optional<QString> latestVersion;
    std::optional<QString> updateUrl;
    std::optional<QString> expectedSha256;
    std::optional<QString> expectedSig;
    std::optional<QString> releaseNotes;
    bool forceUpdate = false;
    std::optional<UpdateCheckFailure> failureReason;
    std::optional<QString> error;

    // A value that is not given keeps the old one, except the failure and its message: they are replaced by what
    // is given, so a copy without them clears them.
    struct Changes {
        std::optional<bool> isChecking;
        std::optional<bool> hasUpdate;
        std::optional<QString> currentVersion;
        std::optional<QString> latestVersion;
        std::optional<QString> updateUrl;
        std::optional<QString> expectedSha256;
        std::optional<QString> expectedSig;
        std::optional<QString> releaseNotes;
        std::optional<bool> forceUpdate;
        std::optional<UpdateCheckFailure> failureReason;
        std::optional<QString> error;
    };
    UpdateCheckState copyWith(const Changes &changes) const;

    bool operator==(const UpdateCheckState &) const = default;
};

} // namespace vesk::account
