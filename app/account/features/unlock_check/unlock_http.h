#pragma once

#include "runtime/task.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

namespace vesk::account {

// Header names in lower case to values, in the order they were given.
using UnlockHeaders = QList<std::pair<QString, QString>>;

// One answer of a probe, after the redirects it followed. Non-2xx statuses are answers, not failures.
struct UnlockResponse {
    int statusCode = 0;
    QString body;
    // Lower-case name to its values joined with ",".
    QMap<QString, QString> headers;
    // The last URL requested: the first one, or the last redirect target followed.
    QUrl url;

    QString header(const QString &lowerName) const { return headers.value(lowerName); }
};

// What the unlock checks are written against, so that their rules run without a network.
class UnlockHttp {
public:
    virtual ~UnlockHttp() = default;
    // Fails only at the transport level.
    virtual Task<UnlockResponse> get(QUrl url, UnlockHeaders headers = {}, bool followRedirects = true) = 0;
    virtual Task<UnlockResponse> post(QUrl url, QByteArray body, QString contentType, UnlockHeaders headers = {}) = 0;
    // Ends the client: requests in flight fail, new ones are refused.
    virtual void close() {}
};

// The probes' client: every request leaves through the running core's HTTP proxy on the loopback, redirects are
// followed here (so each hop's cookies are kept and the final URL is known), cookies live in a jar of its own for
// the run, and bodies are read to 4 MiB at most. One instance serves one run.
class IoUnlockHttp final : public UnlockHttp {
public:
    static constexpr int maxRedirects = 10;
    static constexpr qsizetype bodyLimit = 4 * 1024 * 1024;
    // Until the request has left for the proxy.
    static constexpr std::chrono::milliseconds connectLimit{8000};

    // `port`: the local port of the core's mixed inbound.
    explicit IoUnlockHttp(quint16 port);
    ~IoUnlockHttp() override;
    IoUnlockHttp(const IoUnlockHttp &) = delete;
    IoUnlockHttp &operator=(const IoUnlockHttp &) = delete;

    Task<UnlockResponse> get(QUrl url, UnlockHeaders headers = {}, bool followRedirects = true) override;
    Task<UnlockResponse> post(QUrl url, QByteArray body, QString contentType, UnlockHeaders headers = {}) override;
    // Aborts every request in flight (their futures fail) and refuses new ones.
    void close() override;
    bool isClosed() const { return closed; }

    // Domain to cookie name to value, in insertion order.
    using CookieJar = QList<std::pair<QString, QList<std::pair<QString, QString>>>>;
    const CookieJar &cookies() const { return jar; }

    static const QString defaultUserAgent;

private:
    struct Exchange;

    Task<UnlockResponse> send(QByteArray method, QUrl url, UnlockHeaders headers, std::optional<QByteArray> body,
                              QString contentType, bool followRedirects);
    QString cookieHeaderFor(const QString &host) const;
    void storeCookies(const QString &host, QNetworkReply *reply);

    std::unique_ptr<QNetworkAccessManager> client;
    QList<std::shared_ptr<Exchange>> inFlight;
    CookieJar jar;
    bool closed = false;
};

// Whether a redirect from `from` to `to` may be followed: only to http or https, and never from https down to http.
bool redirectAllowed(const QUrl &from, const QUrl &to);
// The jar key of a cookie set by `host` with the Domain attribute `domain`; none when the cookie is refused.
std::optional<QString> cookieDomainFor(const QString &host, const QString &domain);
// The caller's headers for one hop: credentials ("authorization", "cookie") never travel to another host.
UnlockHeaders headersForHop(const QUrl &first, const QUrl &current, const UnlockHeaders &headers);

} // namespace vesk::account
