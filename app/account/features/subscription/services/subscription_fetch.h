#pragma once

#include "account/features/subscription/models/subscription_download_result.h"
#include "account/racing/cancel_token.h"
#include "runtime/task.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

namespace vesk::account {

// The SOCKS5 proxy a subscription request goes through instead of connecting directly: the subscription's one
// reading of a SOCKS5 address, with the port checked as a number (Socks5Url keeps it as written).
struct SubscriptionSocksProxy {
    QString host;
    quint16 port = 0;
    std::optional<QString> username;
    std::optional<QString> password;
    bool operator==(const SubscriptionSocksProxy &) const = default;
};

// The largest subscription body taken. A 5,000-node, 50,000-rule profile with region and service groups is 4 MB of
// YAML (5.3 MB base64-wrapped or encrypted); the cap leaves six times that. A bigger body is refused while it
// streams in: the request is aborted as soon as the cap passes, or at once when the head declares more.
inline constexpr qint64 kMaxSubscriptionBodyBytes = qint64(32) << 20;

// One GET of a subscription document. It always connects directly (or through `proxy`), never through a system or
// environment proxy, and verifies certificates against the platform's roots.
struct SubscriptionFetchRequest {
    QString url;
    QString userAgent;
    // Sent as the "accept" header when not empty.
    QString accept;
    std::optional<SubscriptionSocksProxy> proxy;
    // Bounds the connection, the wait for the response head and the reading of the body, each on its own.
    std::chrono::milliseconds timeout{10000};
    // Cancelling it force-closes the request.
    std::shared_ptr<CancelToken> cancel;
    // Past it the request is aborted with ProfileTooLargeException.
    qint64 maxBodyBytes = kMaxSubscriptionBodyBytes;
};

// A fetch fills in the status code, the body's bytes and the headers.
using SubscriptionFetchResponse = SubscriptionDownloadResult;

// Fails with TimeoutException "下载超时" (no head in time) or "读取超时" (body not read in time), SocketException,
// HandshakeException or HttpClientException for other failures, ProfileTooLargeException for a body over the cap.
// Any status is an answer.
using SubscriptionFetch = std::function<Task<SubscriptionFetchResponse>(SubscriptionFetchRequest)>;

// The product's fetch over Qt Network; redirects are followed.
Task<SubscriptionFetchResponse> fetchSubscriptionOverNetwork(SubscriptionFetchRequest request);

// The refusal of a body over `cap` bytes, in the words every subscription download uses.
[[noreturn]] void throwSubscriptionTooLarge(qint64 cap);
// Whether what the reply holds or its head declares is over `cap`.
bool subscriptionBodyOverCap(const QNetworkReply &reply, qint64 cap);

} // namespace vesk::account
