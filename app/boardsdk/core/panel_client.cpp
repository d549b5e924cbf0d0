#include "boardsdk/core/panel_client.h"

#include "runtime/clock.h"

#include <QCoroNetworkReply>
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
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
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
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply,
                                                                          [](QNetworkReply *r) { r->deleteLater(); });

    std::optional<FailureKind> timedOut;
    QList<QSslError> sslErrors;
    Timer timer;
    const auto expire = [&timedOut, reply](FailureKind kind) {
        timedOut = kind;
        reply->abort();
    };
    timer.start(settings.connectTimeout, [expire] { expire(FailureKind::connectionTimeout); });
    const auto receiveLimit = request.receiveTimeout.value_or(settings.receiveTimeout);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [&timer, expire, receiveLimit] {
        timer.start(receiveLimit, [expire] { expire(FailureKind::receiveTimeout); });
    });
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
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
