/*
 * Sends the unlock probes' HTTP requests through the local proxy and turns each into one decoded
 * answer or an exception. Both get() and post() end in the coroutine send(), which loops once per
 * redirect hop: it builds the request, registers an Exchange in inFlight, waits until that
 * settles, then follows the redirect or returns the response. Reply signals, the connect timer and
 * close() meet in Exchange::settle(), which wakes the coroutine. The jar carries cookies from one
 * hop or request to the next. After close() no further hop is sent.
 */
#include "account/features/unlock_check/unlock_http.h"

#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/latest_wins_serializer.h"
#include "state/http_overrides.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace vesk::account {

namespace {

// Small reads, so that the body limit is checked at least every 64 KiB.
constexpr qint64 readChunk = 64 * 1024;

// A POST is followed only on 303, which continues as a GET; a POST answered with 302 or 307 is
// returned to the caller as it is, so a body is not sent twice.
bool isRedirect(const QByteArray &method, int status)
{
    if (method == "GET" || method == "HEAD") {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }
    return method == "POST" && status == 303;
}

// QNetworkReply reports 4xx and 5xx answers as errors too; only the codes below 200 mean no (whole) answer.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // A 403 arrives as ContentAccessDenied (201) and passes as an answer, while an aborted reply
    // has OperationCanceledError (5) and counts as a transport failure.
    return error != QNetworkReply::NoError && static_cast<int>(error) < 200;
}

} // namespace

const QString IoUnlockHttp::defaultUserAgent =
    QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "Chrome/122.0.0.0 Safari/537.36");

// State of one hop, shared between the waiting coroutine and the callbacks. The flags truncated,
// timedOut and ownerGone tell the woken coroutine why the hop ended, so they must be set before it
// resumes.
struct IoUnlockHttp::Exchange {
    // Turns null by itself when the reply is deleted, for instance together with the client that
    // owns it.
    QPointer<QNetworkReply> reply;
    QByteArray buffer;
    bool connected = false;
    bool settled = false;
    bool truncated = false;
    bool timedOut = false;
    bool ownerGone = false;
    Timer connectTimer;
    std::shared_ptr<detail::SharedOutcome<bool>> done = std::make_shared<detail::SharedOutcome<bool>>();

    // Wakes the waiting request from the event loop, never inside the reply's own signal.
    void settle()
    {
        // The finish, an abort, the timeout and close() can all reach the same hop; the first one
        // settles it and the rest do nothing, so the outcome is set once.
        if (settled) {
            return;
        }
        settled = true;
        connectTimer.stop();
        // The queued call captures its own reference to the outcome instead of the exchange, so it
        // stays valid even if the exchange is gone when the event loop gets to it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [outcome = done] { outcome->setValue(true); }, Qt::QueuedConnection);
    }
    void read()
    {
        // The abort() below emits finished, which calls read() again; the settled test keeps that
        // nested call from touching the buffer.
        if (settled || !reply || !reply->isOpen()) {
            return;
        }
        buffer += reply->readAll();
        // The limit is tested after appending, so a cut body can exceed 4,194,304 bytes by the
        // last read. A reply that has already finished is kept whole, as there is nothing left to
        // stop.
        if (buffer.size() > bodyLimit && !reply->isFinished()) {
            truncated = true;
            settle();
            reply->abort();
        }
    }
};

IoUnlockHttp::IoUnlockHttp(quint16 port) : client(std::make_unique<QNetworkAccessManager>())
{
    // Made apart from the client-wide overrides: their rule sends traffic direct while disconnected, and these
    // probes must leave through the core and nowhere else. Certificates follow the platform's default checks.
    client->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port));
    // With neither a Qt jar nor automatic redirects, cookies and hops are handled in send() alone,
    // which can then store the cookies of each intermediate answer.
    client->setCookieJar(nullptr);
    client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    enforceStrictTls(client.get());
}

IoUnlockHttp::~IoUnlockHttp()
{
    // Set before close() wakes the requests: they resume from the event loop, after this object is
    // gone, and the flag is what stops them from using its members.
    for (const std::shared_ptr<Exchange> &exchange : inFlight) {
        exchange->ownerGone = true;
    }
    close();
}

void IoUnlockHttp::close()
{
    // Set before the aborts, so that a request woken by one reports a cancel instead of a network
    // error.
    closed = true;
    const QList<std::shared_ptr<Exchange>> running = inFlight;
    for (const std::shared_ptr<Exchange> &exchange : running) {
        if (exchange->reply && !exchange->reply->isFinished()) {
            exchange->reply->abort();
        }
        // Needed for replies that had already finished or were deleted; after an abort that has
        // emitted finished it does nothing.
        exchange->settle();
    }
}

Task<UnlockResponse> IoUnlockHttp::get(QUrl url, UnlockHeaders headers, bool followRedirects)
{
    return send("GET", std::move(url), std::move(headers), std::nullopt, QString(), followRedirects);
}

Task<UnlockResponse> IoUnlockHttp::post(QUrl url, QByteArray body, QString contentType, UnlockHeaders headers)
{
    return send("POST", std::move(url), std::move(headers), std::move(body), std::move(contentType), true);
}

Task<UnlockResponse> IoUnlockHttp::send(QByteArray method, QUrl url, UnlockHeaders headers,
                                        std::optional<QByteArray> body, QString contentType, bool followRedirects)
{
    QUrl current = url;
    // Counts the redirects followed. With maxRedirects at 10, at most 11 requests leave, and an
    // eleventh redirect is returned as the answer with its 3xx status.
    int hops = 0;
    for (;;) {
        // Tested on each hop, so closing the client also ends a redirect chain between two
        // requests.
        if (closed) {
            throw HttpClientException(HttpClientException::Kind::cancel, QStringLiteral("the unlock check was closed"));
        }
        QNetworkRequest request(current);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setRawHeader("user-agent", defaultUserAgent.toUtf8());
        // Applied after the default user agent, since setRawHeader replaces a header of the same
        // name and a caller can thus bring its own.
        for (const auto &[name, value] : headersForHop(url, current, headers)) {
            request.setRawHeader(name.toUtf8(), value.toUtf8());
        }
        const QString cookies = cookieHeaderFor(current.host().toLower());
        // Cookies from the jar replace a "cookie" header given by the caller; without a match in
        // the jar, the caller's header stays.
        if (!cookies.isEmpty()) {
            request.setRawHeader("cookie", cookies.toUtf8());
        }
        QNetworkReply *raw = nullptr;
        if (body) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
            raw = client->sendCustomRequest(request, method, *body);
        } else {
            raw = client->sendCustomRequest(request, method);
        }
        // Freed once this hop is done with, however it ends; the client may have taken it down already.
        const struct ReplyRelease {
            QPointer<QNetworkReply> reply;
            ~ReplyRelease()
            {
                if (reply) {
                    reply->deleteLater();
                }
            }
        } release{raw};
        raw->setReadBufferSize(readChunk);

        auto exchange = std::make_shared<Exchange>();
        exchange->reply = raw;
        const std::weak_ptr<Exchange> weak = exchange;
        // The connection is made once the request has left; what the site then takes is bounded by the caller.
        QObject::connect(raw, &QNetworkReply::requestSent, raw, [weak] {
            if (const auto ex = weak.lock()) {
                ex->connected = true;
                ex->connectTimer.stop();
            }
        });
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [weak] {
            if (const auto ex = weak.lock()) {
                ex->read();
            }
        });
        QObject::connect(raw, &QNetworkReply::finished, raw, [weak] {
            if (const auto ex = weak.lock()) {
                ex->read();
                ex->settle();
            }
        });
        exchange->connectTimer.start(connectLimit, [weak] {
            const auto ex = weak.lock();
            if (!ex || ex->connected || ex->settled || !ex->reply) {
                return;
            }
            // Marked before abort(), whose finished signal already settles the exchange. The limit
            // starts anew for each hop and no longer applies once the request has been sent.
            ex->timedOut = true;
            ex->reply->abort();
            ex->settle();
        });
        inFlight.append(exchange);
        auto finished = detail::SharedOutcome<bool>::wait(exchange->done);
        co_await finished;
        if (exchange->ownerGone) {
            // The client was destroyed under this request: neither it nor the reply may be touched.
            throw HttpClientException(HttpClientException::Kind::cancel, QStringLiteral("the unlock check was closed"));
        }
        // Must come after the ownerGone test, because inFlight is a member of the client.
        inFlight.removeOne(exchange);

        // Tested before the reply's own error, which after the timer's abort would only show a
        // cancelled operation.
        if (exchange->timedOut) {
            throw HttpClientException(HttpClientException::Kind::connectionTimeout,
                                      QStringLiteral("no connection within %1 s").arg(connectLimit.count() / 1000));
        }
        const QVariant statusAttribute = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A body cut at the limit also ends in an abort error, so truncated exempts it and the
        // part read so far is returned with its status. Without a status there is no answer to
        // return.
        if (!statusAttribute.isValid() || (!exchange->truncated && isTransportError(raw->error()))) {
            if (closed) {
                throw HttpClientException(HttpClientException::Kind::cancel,
                                          QStringLiteral("the unlock check was closed"));
            }
            if (const std::exception_ptr error = replyError(raw)) {
                std::rethrow_exception(error);
            }
            throw HttpClientException(HttpClientException::Kind::badResponse, QStringLiteral("no HTTP answer"));
        }
        const int status = statusAttribute.toInt();
        storeCookies(current.host().toLower(), raw);

        const QByteArray location = raw->rawHeader("location");
        // Qt keeps only the last of repeated Location headers and gives no way to see the others, so an answer
        // with several is followed to its last target instead of failing.
        bool follow = followRedirects && isRedirect(method, status) && !location.isEmpty() && hops < maxRedirects;
        QUrl next;
        if (follow) {
            // Resolving against the current hop allows relative targets: a Location of "/hk/"
            // keeps the present scheme and host.
            next = current.resolved(QUrl(QString::fromUtf8(location)));
            follow = next.isValid() && redirectAllowed(current, next);
        }
        if (follow) {
            current = next;
            ++hops;
            // Any other redirect goes on as a GET without a body; 307 and 308 repeat the method,
            // which isRedirect() admits only for requests that have no body.
            if (status != 307 && status != 308) {
                method = "GET";
                body.reset();
            }
            continue;
        }

        UnlockResponse response;
        response.statusCode = status;
        response.body = QString::fromUtf8(exchange->buffer);
        for (const auto &[name, value] : raw->rawHeaderPairs()) {
            const QString key = QString::fromLatin1(name).toLower();
            const QString text = QString::fromLatin1(value);
            response.headers.insert(
                key, response.headers.contains(key) ? response.headers.value(key) + QLatin1Char(',') + text : text);
        }
        response.url = current;
        co_return response;
    }
}

QString IoUnlockHttp::cookieHeaderFor(const QString &host) const
{
    QStringList pairs;
    for (const auto &[domain, cookies] : jar) {
        if (host != domain && !host.endsWith(QLatin1Char('.') + domain)) {
            continue;
        }
        for (const auto &[name, value] : cookies) {
            pairs << name + QLatin1Char('=') + value;
        }
    }
    return pairs.join(QStringLiteral("; "));
}

void IoUnlockHttp::storeCookies(const QString &host, QNetworkReply *reply)
{
    const auto cookies = reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
    for (const QNetworkCookie &cookie : cookies) {
        const std::optional<QString> key = cookieDomainFor(host, cookie.domain());
        if (!key) {
            continue;
        }
        auto entry = std::find_if(jar.begin(), jar.end(), [&](const auto &e) { return e.first == *key; });
        if (entry == jar.end()) {
            jar.append({*key, {}});
            // Appending may move the list's storage, so the iterator is taken again.
            entry = jar.end() - 1;
        }
        const QString name = QString::fromUtf8(cookie.name());
        const QString value = QString::fromUtf8(cookie.value());
        auto &values = entry->second;
        auto existing = std::find_if(values.begin(), values.end(), [&](const auto &c) { return c.first == name; });
        if (existing == values.end()) {
            values.append({name, value});
        } else {
            // A repeated name overwrites the value in place, so the cookie keeps its position in
            // the header that is sent.
            existing->second = value;
        }
    }
}

bool redirectAllowed(const QUrl &from, const QUrl &to)
{
    const QString target = to.scheme().toLower();
    if (target != QLatin1String("http") && target != QLatin1String("https")) {
        return false;
    }
    return !(from.scheme().toLower() == QLatin1String("https") && target == QLatin1String("http"));
}

std::optional<QString> cookieDomainFor(const QString &host, const QString &domain)
{
    const QString lowerHost = host.toLower();
    QString wanted = domain.trimmed().toLower();
    if (wanted.startsWith(QLatin1Char('.'))) {
        wanted.remove(0, 1);
    }
    // Without a Domain attribute the cookie is filed under the host that set it.
    if (wanted.isEmpty()) {
        return lowerHost;
    }
    const QStringList labels = wanted.split(QLatin1Char('.'));
    const auto nonEmpty = std::count_if(labels.begin(), labels.end(), [](const QString &l) { return !l.isEmpty(); });
    // Empty labels are not counted, so both "com" and "com." have one label and are refused, while
    // "example.com" has two and goes on to the host test.
    if (nonEmpty < 2) {
        return std::nullopt;
    }
    if (lowerHost == wanted || lowerHost.endsWith(QLatin1Char('.') + wanted)) {
        return wanted;
    }
    return std::nullopt;
}

UnlockHeaders headersForHop(const QUrl &first, const QUrl &current, const UnlockHeaders &headers)
{
    // Compares with the first URL, not the previous hop, so a chain that returns to the first host
    // carries the credentials again.
    if (first.host().toLower() == current.host().toLower()) {
        return headers;
    }
    UnlockHeaders kept;
    for (const auto &[name, value] : headers) {
        const QString lower = name.toLower();
        if (lower != QLatin1String("authorization") && lower != QLatin1String("cookie")) {
            kept.append({name, value});
        }
    }
    return kept;
}

} // namespace vesk::account
