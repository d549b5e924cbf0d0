#pragma once

#include <QStringList>

#include <exception>

namespace vesk::account {

// The failures a caller counts as transport failures beyond a failed connection (socket, time limit, TLS handshake),
// which always counts. Each caller names only the kinds its own fall-back can get around.
struct TransportFailureCases {
    // Any HttpException: a broken HTTP exchange or a status the download does not take.
    bool httpException = false;
    // An HttpClientException, unless the "HTTP <status>" its message names is below 500.
    bool httpClientServerSide = false;
    // Any HttpClientException, whatever status it names.
    bool httpClientException = false;
    // Texts that mark a failed connection in an error that was wrapped into another one, so only its text is left.
    QStringList textMarkers;
};

// Whether a subscription request failed in transport, so that another route (a mirror, the SOCKS5 fall-back, the
// running core's port) may get through where this one did not.
bool isTransportFailure(std::exception_ptr error, const TransportFailureCases &cases = {});

} // namespace vesk::account
