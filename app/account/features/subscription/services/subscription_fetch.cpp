#include "account/features/subscription/services/subscription_fetch.h"

#include "common/yaml_to_json.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "state/http_overrides.h"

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

namespace {

// The state of one request; the reply's signals and the timer reach it only weakly, so whatever outlives the request
// finds nothing to touch.
struct FetchJob {
    QPointer<QNetworkReply> reply;
    Timer timer;
    std::chrono::milliseconds limit{0};
    // Why we stopped the request, when we did.
    std::optional<QString> timedOut;
    // The body passed the size cap (or the head declared that it would) and the request was stopped.
    bool overCap = false;
    bool headSeen = false;
    bool done = false;
    std::coroutine_handle<> waiter;

    static void arm(const std::shared_ptr<FetchJob> &job, const QString &why)
    {
        job->timer.start(job->limit, [weak = std::weak_ptr<FetchJob>(job), why] {
            // The request is stopped by the waiting coroutine once it has resumed.
            if (const auto alive = weak.lock(); alive && !alive->done) {
                alive->timedOut = why;
                alive->finish();
            }
        });
    }
    void finish()
    {
        if (done)
            return;
        done = true;
        timer.stop();
        if (waiter)
            QTimer::singleShot(0, QCoreApplication::instance(), [h = waiter] { h.resume(); });
    }

    struct Awaiter {
        std::shared_ptr<FetchJob> job;
        bool await_ready() const noexcept { return job->done; }
        void await_suspend(std::coroutine_handle<> handle) { job->waiter = handle; }
        void await_resume() const noexcept {}
    };
};

// Qt's error texts name the URL and the host; neither reaches a log or an error text unmasked.
QString maskedError(QString text, const QUrl &url)
{
    const QString full = url.toString();
    if (!full.isEmpty())
        text.replace(full, maskUrl(full));
    if (!url.host().isEmpty())
        text.replace(url.host(), maskDomain(url.host()));
    return text;
}

} // namespace

void throwSubscriptionTooLarge(qint64 cap)
{
    throw ProfileTooLargeException(QStringLiteral("订阅内容超过 ") + QString::number(cap >> 20) +
                                   QStringLiteral(" MiB 上限，已中止下载"));
}

bool subscriptionBodyOverCap(const QNetworkReply &reply, qint64 cap)
{
    if (reply.bytesAvailable() > cap) {
        return true;
    }
    bool known = false;
    const qint64 declared = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    return known && declared > cap;
}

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
    if (!request.accept.isEmpty())
        http.setRawHeader("accept", sanitizeHeaderValue(request.accept).toUtf8());
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    http.setSslConfiguration(tls);

    const auto job = std::make_shared<FetchJob>();
    job->limit = request.timeout;
    job->reply = manager->get(http);
    QNetworkReply *reply = job->reply;
    const std::weak_ptr<FetchJob> weak = job;
    FetchJob::arm(job, QStringLiteral("下载超时"));
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [weak] {
        if (const auto alive = weak.lock(); alive && !alive->headSeen)
            FetchJob::arm(alive, QStringLiteral("下载超时"));
    });
    const qint64 cap = request.maxBodyBytes;
    // Checked as the body streams in, never after it was all read: the request stops once the cap passes.
    const auto checkSize = [weak, cap] {
        const auto alive = weak.lock();
        if (!alive || alive->done || !alive->reply || !subscriptionBodyOverCap(*alive->reply, cap))
            return;
        alive->overCap = true;
        alive->finish();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak, checkSize] {
        checkSize();
        const auto alive = weak.lock();
        if (!alive || alive->headSeen || alive->done)
            return;
        alive->headSeen = true;
        FetchJob::arm(alive, QStringLiteral("读取超时"));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, checkSize);
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak] {
        if (const auto alive = weak.lock())
            alive->finish();
    });
    if (request.cancel) {
        request.cancel->registerClient([weak] {
            if (const auto alive = weak.lock())
                alive->finish();
        });
    }
    // A named awaiter: a braced temporary awaiter holding a shared pointer is not kept intact by this compiler.
    FetchJob::Awaiter awaiter{job};
    co_await awaiter;
    job->timer.stop();
    if (job->timedOut) {
        giveUpReply(job->reply);
        throw TimeoutException(*job->timedOut);
    }
    if (job->overCap) {
        giveUpReply(job->reply);
        throwSubscriptionTooLarge(cap);
    }
    if (!job->reply)
        throw SocketException(QStringLiteral("Connection closed"));
    if (request.cancel && request.cancel->isCancelled()) {
        giveUpReply(job->reply);
        throw HttpClientException(HttpClientException::Kind::cancel, QStringLiteral("Request cancelled"));
    }
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    // A status the server sent is an answer; a transfer that broke off after the head is not.
    const bool answered =
        error == QNetworkReply::NoError ||
        (error >= QNetworkReply::ContentAccessDenied && error < QNetworkReply::ProtocolUnknownError) ||
        error >= QNetworkReply::InternalServerError;
    if (status.isValid() && answered) {
        SubscriptionFetchResponse response;
        response.statusCode = status.toInt();
        response.bytes = reply->readAll();
        for (const auto &pair : reply->rawHeaderPairs())
            response.headers << qMakePair(pair.first, pair.second);
        co_return response;
    }
    const QString text = maskedError(reply->errorString(), url);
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
