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
    return QStringLiteral("UpdateCheckFailure.unknown");
}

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

UpdateCheckState UpdateCheckState::copyWith(const Changes &changes) const
{
    UpdateCheckState next = *this;
    next.isChecking = changes.isChecking.value_or(isChecking);
    next.hasUpdate = changes.hasUpdate.value_or(hasUpdate);
    if (changes.currentVersion)
        next.currentVersion = changes.currentVersion;
    if (changes.latestVersion)
        next.latestVersion = changes.latestVersion;
    if (changes.updateUrl)
        next.updateUrl = changes.updateUrl;
    if (changes.expectedSha256)
        next.expectedSha256 = changes.expectedSha256;
    if (changes.expectedSig)
        next.expectedSig = changes.expectedSig;
    if (changes.releaseNotes)
        next.releaseNotes = changes.releaseNotes;
    next.forceUpdate = changes.forceUpdate.value_or(forceUpdate);
    next.failureReason = changes.failureReason;
    next.error = changes.error;
    return next;
}

} // namespace vesk::account
