#include "boardsdk/core/panel_client.h"

#include "boardsdk/core/sdk_logger.h"
#include "runtime/clock.h"
#include "runtime/frame_scope.h"

#include <QCoroNetworkReply>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QUrl>
#include <QUrlQuery>

namespace vesk::boardsdk {

namespace {

// The texts the failover and fallback decisions look for, whatever words Qt uses.
QString certificateErrorText(const QList<QSslError> &errors)
{
    QStringList parts;
    for (const auto &error : errors) {
        switch (error.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
            parts << QStringLiteral("self signed certificate");
            break;
        case QSslError::CertificateExpired:
            parts << QStringLiteral("certificate has expired");
            break;
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
            parts << QStringLiteral("unable to get local issuer certificate");
            break;
        case QSslError::HostNameMismatch:
            parts << QStringLiteral("hostname mismatch");
            break;
        default:
            parts << error.errorString();
            break;
        }
    }
    parts.removeDuplicates();
    return QStringLiteral("HandshakeException: CERTIFICATE_VERIFY_FAILED: ") + parts.join(QStringLiteral(", "));
}

// Scheme, host and port: what a browser would call the origin.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort = [](const QUrl &url) { return url.scheme() == QLatin1String("https") ? 443 : 80; };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Whether a request carries something that must not leave its origin: a token or cookie header, or a body.
bool carriesSecrets(const PanelRequest &request)
{
    if (request.method != "GET" || request.body) {
        return true;
    }
    for (const auto &[name, value] : request.headers) {
        const QByteArray lower = name.toLower();
        if (lower == "authorization" || lower == "proxy-authorization" || lower == "cookie" ||
            lower.contains("token")) {
            return true;
        }
    }
    return false;
}

// Qt writes a header value as it is given: a line break in it would end the line and start a header, or a whole
// request, of the value's choosing. The token comes from the panel's sign-in reply and from a file on disk.
bool safeHeaderValue(const QByteArray &value)
{
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

TransportFailure failure(const PanelRequest &request, FailureKind kind, const QString &message,
                         std::optional<QString> error = std::nullopt)
{
    TransportFailure f;
    f.request = request;
    f.kind = kind;
    f.message = message;
    f.error = std::move(error);
    return f;
}

} // namespace

TransportError::TransportError(TransportFailure f) : failure(std::move(f))
{
    text = (failure.error.value_or(failure.message)).toStdString();
}

PanelClient::PanelClient(Settings settings)
    : settings(std::move(settings)), manager(std::make_unique<QNetworkAccessManager>())
{
    // Straight to the panel: the process's proxy selection is not consulted.
    manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    // Each redirect is judged on its own (see send): credentials and bodies stay with the origin they were meant for.
    manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

PanelClient::~PanelClient()
{
    close();
}

void PanelClient::setProxy(const QNetworkProxy &proxy)
{
    if (manager) {
        manager->setProxy(proxy);
    }
}

void PanelClient::close()
{
    closed = true;
    const auto replies = inFlight;
    for (auto *reply : replies) {
        reply->abort();
    }
    if (manager) {
        manager.release()->deleteLater();
    }
}

Task<PanelReply> PanelClient::send(PanelRequest request)
{
    if (closed || !manager) {
        throw TransportError(failure(request, FailureKind::connectionError,
                                     QStringLiteral("Connection closed before the request was sent")));
    }
    // Idle time counts from the end of the last request; the connections are dropped only when none is running.
    struct Activity {
        explicit Activity(PanelClient &client) : client(client)
        {
            ++client.active;
            client.idle.stop();
        }
        Activity(const Activity &) = delete;
        Activity &operator=(const Activity &) = delete;
        ~Activity()
        {
            if (--client.active == 0 && client.settings.idleClose && client.manager) {
                client.idle.start(*client.settings.idleClose, [&client = client] {
                    if (client.active == 0 && client.manager) {
                        client.manager->clearConnectionCache();
                    }
                });
            }
        }
        PanelClient &client;
    };
    const Activity activity(*this);
    QUrl url(request.baseUrl + request.path);
    if (!request.query.isEmpty()) {
        QUrlQuery query(url);
        for (const auto &[key, value] : request.query) {
            query.addQueryItem(key, value.value_or(QString()));
        }
        url.setQuery(query);
    }
    QNetworkRequest http(url);
    http.setMaximumRedirectsAllowed(5);
    http.setRawHeader("Accept", "application/json");
    http.setRawHeader("User-Agent", settings.userAgent);
    for (const auto &[name, value] : request.headers) {
        if (!safeHeaderValue(value)) {
            SdkLogger::w(QStringLiteral("[HttpService] header not sent, its value holds a line break or NUL: ") +
                         QString::fromLatin1(name));
            continue;
        }
        http.setRawHeader(name, value);
    }
    QNetworkReply *reply = nullptr;
    if (request.method == "GET") {
        reply = manager->get(http);
    } else {
        http.setRawHeader("Content-Type", "application/json; charset=utf-8");
        const QByteArray body = QByteArray::fromStdString(request.body.value_or(Json::object()).dump());
        reply = manager->sendCustomRequest(http, request.method, body);
    }
    inFlight.insert(reply);
    // The reply goes with this frame, even one dropped while it waits (its task was let go).
    struct ReplyRelease {
        ReplyRelease(QSet<QNetworkReply *> &inFlight, QNetworkReply *reply) : inFlight(inFlight), reply(reply) {}
        ReplyRelease(const ReplyRelease &) = delete;
        ReplyRelease &operator=(const ReplyRelease &) = delete;
        ~ReplyRelease()
        {
            inFlight.remove(reply);
            reply->deleteLater();
        }
        QSet<QNetworkReply *> &inFlight;
        QNetworkReply *reply;
    };
    const ReplyRelease owned(inFlight, reply);
    // The handlers below point into this frame, so they live no longer than it does: a signal still queued for the
    // reply when the frame is dropped must not reach freed locals. (The reply's own connections stay: the network
    // stack drives the request through them.)
    FrameScope scope;

    std::optional<FailureKind> timedOut;
    std::optional<QString> redirectRefused;
    bool pinRefused = false;
    bool tooLarge = false;
    QList<QSslError> sslErrors;
    Timer timer;
    const auto expire = [&timedOut, reply](FailureKind kind) {
        timedOut = kind;
        reply->abort();
    };
    timer.start(settings.connectTimeout, [expire] { expire(FailureKind::connectionTimeout); });
    const auto receiveLimit = request.receiveTimeout.value_or(settings.receiveTimeout);
    QObject::connect(reply, &QNetworkReply::requestSent, scope.context(), [&timer, expire, receiveLimit] {
        timer.start(receiveLimit, [expire] { expire(FailureKind::receiveTimeout); });
    });
    QObject::connect(reply, &QNetworkReply::sslErrors, scope.context(),
                     [this, reply, &sslErrors](const QList<QSslError> &errors) {
                         sslErrors = errors;
                         if (settings.viaProxy || !settings.pinning || !settings.verifyPinned) {
                             return;
                         }
                         const QUrl target = reply->url();
                         const auto chain = reply->sslConfiguration().peerCertificateChain();
                         const QSslCertificate leaf = chain.isEmpty() ? QSslCertificate() : chain.first();
                         if (settings.verifyPinned(leaf, target.host(), target.port(443))) {
                             reply->ignoreSslErrors(errors);
                         }
                     });

    // Where the request stands now; the reply's own address may already name the redirect's target.
    QUrl current = url;
    QObject::connect(reply, &QNetworkReply::redirected, scope.context(),
                     [this, reply, &request, &redirectRefused, &current](const QUrl &location) {
                         const QUrl from = current;
                         const QUrl to = from.resolved(location);
                         const bool downgrade =
                             from.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https");
                         const bool crossOrigin = !sameOrigin(from, to);
                         const bool cookies =
                             manager && manager->cookieJar() && !manager->cookieJar()->cookiesForUrl(to).isEmpty();
                         if (downgrade || (crossOrigin && (carriesSecrets(request) || cookies))) {
                             // Refused before anything is sent to the new address.
                             redirectRefused = to.host();
                             reply->abort();
                             return;
                         }
                         current = to;
                         emit reply->redirectAllowed();
                     });
    // With pinning, the certificate is judged once the handshake is done and before any request data goes out.
    QObject::connect(reply, &QNetworkReply::encrypted, scope.context(), [this, reply, &pinRefused] {
        if (!settings.pinning) {
            return;
        }
        const QUrl target = reply->url();
        const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
        if (peer.isNull() || !settings.verifyPinned || !settings.verifyPinned(peer, target.host(), target.port(443))) {
            pinRefused = true;
            reply->abort();
        }
    });

    // Refused on the length the head announces, else once more than the cap has arrived: the reply keeps what it
    // received in memory until it is read, so waiting for its end would hold whatever the server sends.
    const qint64 maxBytes = settings.maxReplyBytes;
    const auto refuseIfOver = [reply, maxBytes, &tooLarge](qint64 received, qint64 announced) {
        if (!tooLarge && (received > maxBytes || announced > maxBytes)) {
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, scope.context(), [reply, refuseIfOver] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        refuseIfOver(0, length.isValid() ? length.toLongLong() : -1);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, scope.context(), refuseIfOver);

    co_await reply;
    timer.stop();
    inFlight.remove(reply);

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timedOut) {
        const bool connecting = *timedOut == FailureKind::connectionTimeout;
        const auto limit = connecting ? settings.connectTimeout : receiveLimit;
        throw TransportError(failure(
            request, *timedOut,
            (connecting ? QStringLiteral("Connecting timed out [") : QStringLiteral("Receiving data timed out [")) +
                QString::number(limit.count()) + QStringLiteral("ms]")));
    }
    if (pinRefused) {
        throw TransportError(
            failure(request, FailureKind::badCertificate, QStringLiteral("The certificate of the server was refused")));
    }
    if (tooLarge) {
        // Not a network failure: another base address or route would send the same reply.
        throw TransportError(failure(request, FailureKind::other,
                                     QStringLiteral("The reply is larger than the client accepts"),
                                     QStringLiteral("ResponseTooLargeException: 面板回复超过 ") +
                                         QString::number(maxBytes >> 20) + QStringLiteral(" MiB 上限，已中止接收")));
    }
    if (redirectRefused) {
        // Not a network failure: another base address or route would be redirected the same way.
        throw TransportError(failure(request, FailureKind::badResponse,
                                     QStringLiteral("Redirect to another origin refused"),
                                     QStringLiteral("RedirectException: redirect to another origin refused (") +
                                         HttpService::maskHost(*redirectRefused) + QLatin1Char(')')));
    }
    if (closed && reply->error() == QNetworkReply::OperationCanceledError) {
        throw TransportError(
            failure(request, FailureKind::connectionError, QStringLiteral("Connection closed while receiving data")));
    }
    if (statusAttr.isValid()) {
        PanelReply result;
        result.status = statusAttr.toInt();
        for (const auto &[name, value] : reply->rawHeaderPairs()) {
            result.headers.append({name.toLower(), value});
        }
        result.body = reply->readAll();
        if (settings.pinning) {
            // Every reply is checked, so that a certificate the platform trusts still has to be the pinned one.
            const QUrl target = reply->url();
            const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
            if (peer.isNull() || !settings.verifyPinned(peer, target.host(), target.port(443))) {
                auto f = failure(request, FailureKind::badCertificate,
                                 QStringLiteral("The certificate of the server was refused"));
                throw TransportError(std::move(f));
            }
        }
        if (result.status < 200 || result.status > 299) {
            auto f = failure(request, FailureKind::badResponse,
                             QStringLiteral("The request returned an invalid status code of ") +
                                 QString::number(result.status) + QStringLiteral("."));
            f.reply = std::move(result);
            throw TransportError(std::move(f));
        }
        co_return result;
    }
    const QString errorString = reply->errorString();
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        throw TransportError(failure(request, FailureKind::connectionError, errorString,
                                     QStringLiteral("SocketException: Connection refused")));
    case QNetworkReply::HostNotFoundError:
        throw TransportError(
            failure(request, FailureKind::connectionError, errorString,
                    QStringLiteral("SocketException: Failed host lookup: '") + url.host() + QStringLiteral("'")));
    case QNetworkReply::OperationCanceledError:
        throw TransportError(failure(request, FailureKind::cancelled, errorString));
    case QNetworkReply::TimeoutError:
        throw TransportError(failure(request, FailureKind::receiveTimeout, errorString));
    case QNetworkReply::SslHandshakeFailedError: {
        auto f = failure(request, FailureKind::other, errorString,
                         sslErrors.isEmpty() ? QStringLiteral("HandshakeException: ") + errorString
                                             : certificateErrorText(sslErrors));
        f.tlsError = true;
        f.tlsHandshake = true;
        throw TransportError(std::move(f));
    }
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        throw TransportError(failure(request, FailureKind::connectionError, errorString,
                                     QStringLiteral("SocketException: ") + errorString));
    default:
        throw TransportError(failure(request, FailureKind::other, errorString));
    }
}

} // namespace vesk::boardsdk
