#pragma once

#include "boardsdk/core/http_service.h"
#include "runtime/clock.h"
#include "runtime/task.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vesk::boardsdk {

// A transport failure on its way through the stages.
class TransportError : public std::exception {
public:
    explicit TransportError(TransportFailure failure);
    const char *what() const noexcept override { return text.c_str(); }
    TransportFailure failure;

private:
    std::string text;
};

// One HTTP client of the service: sends a request as it is and classifies what went wrong. Certificate
// decisions are the service's (`accept`); the client only asks.
class PanelClient {
public:
    // The panel's largest real replies (plan lists with their descriptions, the knowledge base, order histories) stay
    // well under a megabyte; a reply past this is refused while it arrives, before the rest is read.
    static constexpr qint64 kMaxReplyBytes = qint64(8) << 20;

    struct Settings {
        QByteArray userAgent;
        std::chrono::milliseconds connectTimeout{30'000};
        std::chrono::milliseconds receiveTimeout{30'000};
        // Through a SOCKS5 proxy: a failed platform verification always ends the handshake then.
        bool viaProxy = false;
        // Pinning decides over certificates the platform refused, and over every reply.
        bool pinning = false;
        std::function<bool(const QSslCertificate &, const QString &host, int port)> verifyPinned;
        // Replies longer than this fail with a ResponseTooLargeException text and are not read on.
        qint64 maxReplyBytes = kMaxReplyBytes;
        // Kept-alive connections are closed once no request has run for this long; none: Qt's own expiry.
        std::optional<std::chrono::milliseconds> idleClose;
    };

    explicit PanelClient(Settings settings);
    ~PanelClient();
    PanelClient(const PanelClient &) = delete;
    PanelClient &operator=(const PanelClient &) = delete;

    // Throws TransportError; gives a reply with a status from 200 to 299.
    Task<PanelReply> send(PanelRequest request);
    // Proxy for later connections (the fallback client follows the proxy settings known at each request).
    void setProxy(const QNetworkProxy &proxy);
    // Fails every request in flight and every later one.
    void close();

private:
    Settings settings;
    std::unique_ptr<QNetworkAccessManager> manager;
    QSet<QNetworkReply *> inFlight;
    // Requests being sent, counted from the start of send so that the idle close never cuts one short.
    int active = 0;
    Timer idle;
    bool closed = false;
};

} // namespace vesk::boardsdk
