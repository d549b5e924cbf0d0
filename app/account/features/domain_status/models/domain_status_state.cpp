/*
 * Turns a DomainStatus into its text name and gives DomainStatusState its copying and debugging
 * helpers. The functions share no state and leave the object they are called on unchanged;
 * copyWith builds a new value from the old one and a set of changes.
 */
#include "account/features/domain_status/models/domain_status_state.h"

namespace vesk::account {

QString toJsonName(DomainStatus status)
{
    switch (status) {
    case DomainStatus::checking:
        return QStringLiteral("checking");
    case DomainStatus::success:
        return QStringLiteral("success");
    case DomainStatus::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("checking");
}

// An empty optional in `changes` means "keep", so a field cannot be cleared this way; setDomain
// assigns to a copy instead when it has to reset errorMessage. With only `status` given, domain,
// error, time and list come from this object.
DomainStatusState DomainStatusState::copyWith(const Changes &changes) const
{
    DomainStatusState next;
    next.status = changes.status.value_or(status);
    next.currentDomain = changes.currentDomain ? changes.currentDomain : currentDomain;
    next.errorMessage = changes.errorMessage ? changes.errorMessage : errorMessage;
    next.lastChecked = changes.lastChecked ? changes.lastChecked : lastChecked;
    next.availableDomains = changes.availableDomains.value_or(availableDomains);
    return next;
}

QString DomainStatusState::toString() const
{
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("DomainStatusState(status: DomainStatus.") + toJsonName(status) +
           QStringLiteral(", currentDomain: ") + currentDomain.value_or(QStringLiteral("null")) +
           QStringLiteral(", isReady: ") + flag(isReady()) + QStringLiteral(", latency: ") +
           (latency ? QString::number(*latency) : QStringLiteral("null")) + QStringLiteral(", availableDomains: ") +
           QString::number(availableDomains.size()) + QStringLiteral(", hasError: ") + flag(hasError()) +
           QStringLiteral(")");
}

} // namespace vesk::account
