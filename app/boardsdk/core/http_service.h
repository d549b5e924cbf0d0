#pragma once

#include "boardsdk/core/http_config.h"
#include "boardsdk/core/middleware_path.h"
#include "runtime/json.h"
#include "runtime/task.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

QT_BEGIN_NAMESPACE
class QHostAddress;
class QSslCertificate;
QT_END_NAMESPACE

namespace vesk::boardsdk {

class TokenManager;

// Per-request values that travel with a request through every stage and every replay.
struct RequestExtras {
    // The plain path (with its query) of a request whose path was encoded.
    std::optional<QString> mwPlain;
    // Base-URL switches already made for this request.
    int failoverCount = 0;
    // A request that is not idempotent but may be sent again after a receive time-out or a connection
    // error (the panel login).
    bool replaySafe = false;
    // The request has gone through the fallback client.
    bool tlsFallback = false;
    // Requests of optional features: a 401 or 403 does not sign the user out.
    bool skipAuthError = false;

    bool operator==(const RequestExtras &) const = default;
};

// Everything that describes one request; replays send the same options again.
struct PanelRequest {
    QByteArray method;
    QString baseUrl;
    // The API prefix and the path; may carry its own query text.
    QString path;
    QueryParameters query;
    std::optional<Json> body;
    // Extra headers, set by the stages (Authorization, Content-Language).
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    RequestExtras extras;

    // The path to show and to check: the plain one when encoded, without its query.
    QString plainPathWithoutQuery() const;
};

// A reply as the client received it. Header names in lower case.
struct PanelReply {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray &lowerName) const;
};

enum class FailureKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse,
    cancelled,
    connectionError,
    other,
};
QString toString(FailureKind kind);

// A request that failed: no reply, or a reply with a status outside 200 to 299.
struct TransportFailure {
    PanelRequest request;
    FailureKind kind = FailureKind::other;
    std::optional<PanelReply> reply;
    // The underlying error's text, when there is one.
    std::optional<QString> error;
    QString message;
    // The failure came from the TLS layer; `tlsHandshake` when the handshake itself failed.
    bool tlsError = false;
    bool tlsHandshake = false;
};

// The one HTTP client of the panel SDK: a main client that talks to the panel directly and a fallback
// client through a SOCKS5 proxy, both behind the same stages (path encoding, logging, authorisation,
// failover). Every reply body becomes an envelope map with "success"; every failure reaches the caller
// as one of the SDK's exceptions. Single-threaded (the event loop).
class HttpService : public std::enable_shared_from_this<HttpService> {
public:
    // Plain path (with query) to encoded path; a failure blocks the request.
    using PathEncoder = std::function<Task<QString>(QString plainPath)>;
    // The next candidate base URL, or none.
    using NextBaseUrl = std::function<Task<std::optional<QString>>()>;
    // Told the base URL of every good reply; what it throws is ignored.
    using OnBaseUrlOk = std::function<void(const QString &baseUrl)>;

    struct Options {
        // Already without one trailing "/".
        QString baseUrl;
        QString apiPrefix;
        HttpConfig config;
        PathEncoder pathEncoder;
        NextBaseUrl nextBaseUrl;
        OnBaseUrlOk onBaseUrlOk;
        std::shared_ptr<TokenManager> tokenManager;
        // "Bearer " in front of the token (VUzuzi panels).
        bool useBearerPrefix = false;
    };

    // Fails with std::invalid_argument when a non-empty base URL has no host.
    static Task<std::shared_ptr<HttpService>> create(Options options);
    virtual ~HttpService();
    HttpService(const HttpService &) = delete;
    HttpService &operator=(const HttpService &) = delete;

    // GET of the API prefix followed by `path` (which may carry a query). Returns the envelope map.
    virtual Task<Json> getRequest(QString path, RequestExtras extra = {});
    // POST of the body as JSON ("application/json; charset=utf-8"); `receiveTimeout` replaces the
    // receive time-out for this request. Returns the envelope map.
    virtual Task<Json> postRequest(QString path, Json body, RequestExtras extra = {},
                                   std::optional<std::chrono::milliseconds> receiveTimeout = std::nullopt);

    // The base URL the clients use now; moves with failover.
    QString currentBaseUrl() const;
    const QString &apiPrefix() const;
    // The token store whose token the requests carry; none in a service built without one.
    std::shared_ptr<TokenManager> tokenManager() const;
    // Closes both clients; requests in flight fail, later ones fail as NetworkException.
    void dispose();

    // Process-wide hooks installed by the application; both may be left empty.
    using ContentLanguageProvider = std::function<std::optional<QString>()>;
    using InvalidCertificateObserver = std::function<void(const QSslCertificate &certificate)>;
    static void setContentLanguageProvider(ContentLanguageProvider provider);
    static void setInvalidCertificateObserver(InvalidCertificateObserver observer);

    // Log-safe form of a host: "[ip]" for addresses and URLs, else its first letter and last label.
    static QString maskHost(const QString &host);
    // Whether a body is the panel's own JSON answer (an object whose "message" is a text).
    static bool isPanelBusinessJson(const Json &body);
    static bool isPanelBusinessJson(const QByteArray &bodyText);
    // The envelope of any reply body (text as received).
    static Json normalizeResponse(const QByteArray &bodyText);

    // The parsed SOCKS5 proxy URL: "host", "port", "username", "password" (none without credentials).
    struct ProxyConfig {
        QString host;
        QString port;
        std::optional<QString> username;
        std::optional<QString> password;
        bool operator==(const ProxyConfig &) const = default;
    };
    // None for any scheme other than socks5:// and socks5h://.
    static std::optional<ProxyConfig> parseProxyConfig(const QString &url);
    // The first IPv4 address, else the first one.
    static QHostAddress preferIpv4(const QList<QHostAddress> &addresses);
    // Whether the request certainly never left (TLS failure, refused, no route, no name).
    static bool definitelyNotDelivered(const TransportFailure &failure);
    // Connection error, a time-out or a refused certificate: the direct path looks blocked.
    static bool isNetworkFailover(const TransportFailure &failure);
    // A TLS handshake that failed on the certificate.
    static bool isCertHandshakeError(const TransportFailure &failure);

protected:
    explicit HttpService(Options options);

private:
    // The state and the stages that work on it (http_service_state.h).
    struct State;
    std::unique_ptr<State> state;
};

// The envelope's "data" map, passed to the converter; ApiException "<label>失败：<reason>" otherwise.
Json requireDataMap(const Json &envelope, const QString &label);
// None when "data" is null; otherwise as requireDataMap.
std::optional<Json> requireDataMapNullable(const Json &envelope, const QString &label);

template <typename F> auto extractMapData(const Json &envelope, F &&converter, const QString &label)
{
    return std::forward<F>(converter)(requireDataMap(envelope, label));
}

template <typename F> auto extractMapDataNullable(const Json &envelope, F &&converter, const QString &label)
{
    using Result = std::decay_t<decltype(converter(std::declval<const Json &>()))>;
    const auto data = requireDataMapNullable(envelope, label);
    return data ? std::optional<Result>(std::forward<F>(converter)(*data)) : std::optional<Result>();
}

} // namespace vesk::boardsdk
