#pragma once

#include "account/features/subscription/models/subscription_download_result.h"
#include "account/features/subscription/services/subscription_fetch.h"
#include "runtime/task.h"

#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace vesk::account {

// What one subscription request brought back: the body as bytes and as text, the file name, the usage header and the
// status (200 or 403).
using DownloadRawResult = SubscriptionDownloadResult;
// The outcome of the whole chain: the same fields.
using DownloadResult = SubscriptionDownloadResult;
// What a profile update needs of a download: the bytes, the file name and the usage header.
using SubscriptionFetchResult = SubscriptionDownloadResult;
// A SOCKS5 fallback address; user name and password may be absent.
using SubscriptionProxyConfig = SubscriptionSocksProxy;

// Downloads a subscription even when the direct route is blocked, reset by the user's network, or interrupted by a
// core or tunnel rebuild: direct first (10 s), then the configured SOCKS5 proxy (3 tries, 30 s), or direct again
// after a reset (2 tries), and as the last resort the running core's mixed port (15 s). Stateless: every request
// has its own HTTP client.
class SubscriptionDownloader {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{30'000};
    static constexpr std::chrono::milliseconds kDirectTimeout{10'000};
    static constexpr std::chrono::milliseconds kCoreProxyTimeout{15'000};
    static constexpr std::chrono::milliseconds kRetryPause{2'000};
    static constexpr int kSocksAttempts = 3;
    static constexpr int kResetRetries = 2;

    // The running core's mixed port, or none while disconnected; replaceable (tests, the unlock check reads it).
    static std::function<std::optional<quint16>()> runningCoreProxyPort;
    static std::optional<quint16> defaultRunningCoreProxyPort();

    // The request URL of a subscription download: the flag parameter added unless the URL has one. Replaceable.
    static std::function<Task<QString>(QString)> prepareRequestUrl;

    // A profile update's download: the whole chain, and only a 200 passes ("HTTP 403" otherwise).
    static Task<SubscriptionFetchResult> fetchForUpdate(QString url, std::optional<QString> socksUrl);
    // The chain; `gateGeneration` is the network transition gate's generation read before the caller started, so a
    // rebuild that began (and maybe ended) meanwhile is noticed.
    static Task<DownloadResult> fetchWithFallbacks(QString url, std::optional<QString> socksUrl,
                                                   quint64 gateGeneration);

    // One GET (the primitive the URL pool shares): through the SOCKS5 proxy when `useSocks`, else through the core's
    // port when given, else direct; `timeout` bounds connection, head and body each (30 s when none). Raises
    // TimeoutException ("下载超时" / "读取订阅内容超时"), HttpException ("HTTP <status>") for a status other than
    // 200 and 403, SocketException, HandshakeException or FormatException; ProfileTooLargeException (a
    // FormatException, so no route retries it) for a body over kMaxSubscriptionBodyBytes, refused as it streams.
    static Task<DownloadRawResult> downloadWithProxy(QString url, std::optional<QString> socksUrl, bool useSocks,
                                                     std::optional<quint16> coreProxyPort = std::nullopt,
                                                     std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // The last resort: `attempt` through `port` when the handed-in error is a transport error; its result only when
    // `accept` takes it. Raises `error` otherwise.
    static Task<DownloadResult> viaRunningCoreOr(std::function<Task<DownloadResult>(quint16)> attempt,
                                                 std::optional<quint16> port, std::exception_ptr error,
                                                 std::function<bool(const DownloadResult &)> accept);
    static Task<DownloadResult> retryDirectAfterReset(QString url, std::exception_ptr error, quint64 gateGeneration);
    static Task<DownloadResult> downloadWithMethod(QString url, QString socksUrl);

    // A connection cut short: any HTTP protocol error, a TLS handshake or socket error whose text says so.
    static bool isTransientReset(std::exception_ptr error);
    // Socket, time-out, TLS handshake or HTTP protocol error.
    static bool isTransportError(std::exception_ptr error);
    // The class name of an error for log lines ("SocketException", …).
    static QString typeName(std::exception_ptr error);

    // Reads a SOCKS5 fallback address ("socks5://" or "socks5h://", the port written out) through the one SOCKS5
    // URL parser. Raises FormatException naming the masked address.
    static SubscriptionProxyConfig parseProxyConfig(const QString &proxyUrl);
    // Direct for no port, else the core's HTTP proxy on 127.0.0.1.
    static void applyRoute(QNetworkAccessManager &client, std::optional<quint16> port);
    // "filename=" of a content-disposition header, or none.
    static std::optional<QString> fileNameFrom(const QByteArray &contentDisposition);
};

} // namespace vesk::account
