#include "account/features/subscription/services/subscription_fetch.h"

#include "account/core/log_sanitizer.h"
#include "common/exceptions.h"
#include "common/http_overrides.h"
#include "runtime/clock.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <coroutine>

namespace vesk::account {

std::optional<QByteArray> SubscriptionFetchResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

namespace {

struct FetchState {
    bool done = false;
    std::coroutine_handle<> waiter;
    // Why the request was stopped by us, when it was.
    std::optional<QString> timedOut;
    bool headSeen = false;

    void finish()
    {
        if (done)
            return;
        done = true;
        if (waiter)
            QTimer::singleShot(0, QCoreApplication::instance(), [h = waiter] { h.resume(); });
    }

    struct Awaiter {
        std::shared_ptr<FetchState> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
        void await_resume() const noexcept {}
    };
};

// Qt's error texts name the URL and the host; neither reaches a log or an error text unmasked.
QString masked(QString text, const QUrl &url)
{
    const QString full = url.toString();
    if (!full.isEmpty())
        text.replace(full, maskUrl(full));
    if (!url.host().isEmpty())
        text.replace(url.host(), maskDomain(url.host()));
    return text;
}

} // namespace

Task<SubscriptionFetchResponse> fetchSubscriptionOverNetwork(SubscriptionFetchRequest request)
{
    // Deleted later: the last reference may go while one of its replies is still emitting.
    const std::shared_ptr<QNetworkAccessManager> manager(new QNetworkAccessManager,
                                                         [](QNetworkAccessManager *m) { m->deleteLater(); });
    if (request.proxy) {
        QNetworkProxy socks(QNetworkProxy::Socks5Proxy, request.proxy->host, request.proxy->port,
                            request.proxy->username.value_or(QString()), request.proxy->password.value_or(QString()));
        manager->setProxy(socks);
    } else {
        manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    enforceStrictTls(manager.get());

    const QUrl url(request.url);
    QNetworkRequest http{url};
    http.setRawHeader("user-agent", sanitizeHeaderValue(request.userAgent).toUtf8());
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    http.setSslConfiguration(tls);

    QPointer<QNetworkReply> reply = manager->get(http);
    const auto state = std::make_shared<FetchState>();
    Timer timer;
    const auto expire = [reply, state](const QString &why) {
        state->timedOut = why;
        if (reply && reply->isRunning())
            reply->abort();
    };
    const QString headTimeout = QStringLiteral("下载超时");
    const QString bodyTimeout = QStringLiteral("读取超时");
    timer.start(request.timeout, [expire, headTimeout] { expire(headTimeout); });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [&timer, expire, headTimeout, &request] {
        timer.start(request.timeout, [expire, headTimeout] { expire(headTimeout); });
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&timer, expire, bodyTimeout, &request, state] {
        if (state->headSeen)
            return;
        state->headSeen = true;
        timer.start(request.timeout, [expire, bodyTimeout] { expire(bodyTimeout); });
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [state] { state->finish(); });
    if (request.cancel) {
        request.cancel->registerClient([reply] {
            if (reply && reply->isRunning())
                reply->abort();
        });
    }
    co_await FetchState::Awaiter{state};
    timer.stop();
    if (!reply)
        throw SocketException(QStringLiteral("Connection closed"));
    reply->deleteLater();
    if (state->timedOut)
        throw TimeoutException(*state->timedOut);
    if (request.cancel && request.cancel->isCancelled())
        throw HttpClientException(HttpClientException::Kind::cancel, QStringLiteral("Request cancelled"));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    // A status the server sent is an answer; a transfer that broke off after the head is not.
    const bool answered =
        error == QNetworkReply::NoError ||
        (error >= QNetworkReply::ContentAccessDenied && error < QNetworkReply::ProtocolUnknownError) ||
        error >= QNetworkReply::InternalServerError;
    if (status.isValid() && answered) {
        SubscriptionFetchResponse response;
        response.status = status.toInt();
        response.body = reply->readAll();
        for (const auto &pair : reply->rawHeaderPairs())
            response.headers << qMakePair(pair.first, pair.second);
        co_return response;
    }
    const QString text = masked(reply->errorString(), url);
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        throw HandshakeException(text);
    case QNetworkReply::TimeoutError:
        throw TimeoutException(text);
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        throw HttpClientException(HttpClientException::Kind::badResponse, text);
    default:
        throw SocketException(text);
    }
}

} // namespace vesk::account
