// How the stages read a transport failure: its name, whether the request can have arrived, and whether
// it points at a blocked direct path or a refused certificate.
#include "boardsdk/core/http_service.h"

#include <QLatin1String>

namespace vesk::boardsdk {

QString toString(FailureKind kind)
{
    switch (kind) {
    case FailureKind::connectionTimeout:
        return QStringLiteral("connectionTimeout");
    case FailureKind::sendTimeout:
        return QStringLiteral("sendTimeout");
    case FailureKind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case FailureKind::badCertificate:
        return QStringLiteral("badCertificate");
    case FailureKind::badResponse:
        return QStringLiteral("badResponse");
    case FailureKind::cancelled:
        return QStringLiteral("cancel");
    case FailureKind::connectionError:
        return QStringLiteral("connectionError");
    case FailureKind::other:
        break;
    }
    return QStringLiteral("unknown");
}

bool HttpService::definitelyNotDelivered(const TransportFailure &failure)
{
    if (failure.tlsError) {
        return true;
    }
    const QString text = (failure.error.value_or(QString()) + QLatin1Char(' ') + failure.message).toLower();
    // The platform's words, then Qt's for the same conditions ("Host unreachable" is Qt's "no route to host"):
    // Qt's socket layer reports them in its own words, and a POST that never left may still take the fallback route.
    for (const auto *needle : {"failed host lookup", "connection refused", "network is unreachable", "no route to host",
                               "no address associated with hostname", "host unreachable", "network unreachable"}) {
        if (text.contains(QLatin1String(needle))) {
            return true;
        }
    }
    return false;
}

bool HttpService::isNetworkFailover(const TransportFailure &failure)
{
    switch (failure.kind) {
    case FailureKind::connectionError:
    case FailureKind::connectionTimeout:
    case FailureKind::sendTimeout:
    case FailureKind::receiveTimeout:
    case FailureKind::badCertificate:
        return true;
    default:
        return false;
    }
}

bool HttpService::isCertHandshakeError(const TransportFailure &failure)
{
    if (!failure.tlsHandshake || !failure.error) {
        return false;
    }
    for (const auto *needle : {"CERTIFICATE_VERIFY_FAILED", "unable to get local issuer certificate",
                               "self signed certificate", "certificate has expired", "hostname mismatch"}) {
        if (failure.error->contains(QLatin1String(needle))) {
            return true;
        }
    }
    return false;
}

} // namespace vesk::boardsdk
