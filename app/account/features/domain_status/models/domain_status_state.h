#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::account {

enum class DomainStatus { checking, success, failed };
QString toJsonName(DomainStatus status);

// Which panel domain the account area talks to. Replaced as a whole on every change.
struct DomainStatusState {
    DomainStatus status = DomainStatus::checking;
    std::optional<QString> currentDomain;
    std::optional<QString> errorMessage;
    std::optional<QDateTime> lastChecked;
    // Nothing measures it; a copy never carries it.
    std::optional<double> latency;
    QStringList availableDomains;

    bool isReady() const { return status == DomainStatus::success && currentDomain.has_value(); }
    bool hasError() const { return errorMessage.has_value(); }

    // A value that is not given keeps the old one; latency is not carried over.
    struct Changes {
        std::optional<DomainStatus> status;
        std::optional<QString> currentDomain;
        std::optional<QString> errorMessage;
        std::optional<QDateTime> lastChecked;
        std::optional<QStringList> availableDomains;
    };
    DomainStatusState copyWith(const Changes &changes) const;

    // Shows the domain as it stands: the text form is for debugging, never for the log.
    QString toString() const;
    bool operator==(const DomainStatusState &) const = default;
};

} // namespace vesk::account
