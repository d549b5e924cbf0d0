/*
 * Sorts a failed request's exception into transport failure or not: a connection failure counts
 * first, then the exception types the caller enabled, then the caller's text markers.
 */
#include "account/features/subscription/utils/transport_failure.h"

#include "runtime/exceptions.h"
#include "runtime/launch.h"

#include <QRegularExpression>

namespace vesk::account {

bool isTransportFailure(std::exception_ptr error, const TransportFailureCases &cases)
{
    if (isConnectionFailure(error)) {
        return true;
    }
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const HttpException &) {
        if (cases.httpException) {
            return true;
        }
    } catch (const HttpClientException &e) {
        if (cases.httpClientException) {
            return true;
        }
        if (cases.httpClientServerSide) {
            // A status below 500 is the server's considered answer; another route would get the same.
            static const QRegularExpression status(QStringLiteral("HTTP (\\d{3})"));
            // "HTTP 404" returns false here without trying the text markers; "HTTP 502", or a
            // message without a status, returns true.
            const auto match = status.match(e.message());
            return !match.hasMatch() || match.captured(1).toInt() >= 500;
        }
    } catch (...) {
    }
    // Typed HTTP exceptions whose switches are off arrive here too, so a marker can still match
    // them.
    if (cases.textMarkers.isEmpty()) {
        return false;
    }
    const QString text = describeError(error);
    for (const QString &marker : cases.textMarkers) {
        if (text.contains(marker)) {
            return true;
        }
    }
    return false;
}

} // namespace vesk::account
