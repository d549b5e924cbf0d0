/*
 * Gives the update check its failure type and the rule for deriving one state from another. A
 * failure's name goes into the exception's what() text, while kind and message stay readable on
 * their own for the state. States are not edited in place: copyWith() builds a new one from the
 * old values and the given changes.
 */
#include "account/features/update_check/models/update_check_state.h"

namespace vesk::account {

QString toString(UpdateCheckFailure failure)
{
    switch (failure) {
    case UpdateCheckFailure::noUpdateConfig:
        return QStringLiteral("UpdateCheckFailure.noUpdateConfig");
    case UpdateCheckFailure::noPlatformInfo:
        return QStringLiteral("UpdateCheckFailure.noPlatformInfo");
    case UpdateCheckFailure::configNotReady:
        return QStringLiteral("UpdateCheckFailure.configNotReady");
    case UpdateCheckFailure::unknown:
        break;
    }
    // Reached by unknown and by a value outside the enum, so the function returns a name in either
    // case.
    return QStringLiteral("UpdateCheckFailure.unknown");
}

// The base class is initialised first, so message is still intact for the text and is moved only
// afterwards. The qualified call is needed because the member toString() hides the free function.
UpdateCheckException::UpdateCheckException(UpdateCheckFailure failure, QString message)
    : std::runtime_error(QStringLiteral("UpdateCheckException(%1: %2)").arg(account::toString(failure), message)
                             .toStdString()),
      kind(failure), text(std::move(message))
{
}

QString UpdateCheckException::toString() const
{
    return QString::fromUtf8(what());
}

namespace {

template <typename T>
std::optional<T> givenOr(const std::optional<T> &given, const std::optional<T> &kept)
{
    // An empty optional means "not given", so a change cannot reset such a field to empty.
    return given ? given : kept;
}

} // namespace

UpdateCheckState UpdateCheckState::copyWith(const Changes &changes) const
{
    // Starts from defaults, so a field added to the state must be copied here too or each copy
    // loses it.
    UpdateCheckState next;
    next.isChecking = changes.isChecking.value_or(isChecking);
    next.hasUpdate = changes.hasUpdate.value_or(hasUpdate);
    next.currentVersion = givenOr(changes.currentVersion, currentVersion);
    next.latestVersion = givenOr(changes.latestVersion, latestVersion);
    next.updateUrl = givenOr(changes.updateUrl, updateUrl);
    next.expectedSha256 = givenOr(changes.expectedSha256, expectedSha256);
    next.expectedSig = givenOr(changes.expectedSig, expectedSig);
    next.releaseNotes = givenOr(changes.releaseNotes, releaseNotes);
    next.forceUpdate = changes.forceUpdate.value_or(forceUpdate);
    next.failureReason = changes.failureReason;
    next.error = changes.error;
    return next;
}

} // namespace vesk::account
