#pragma once

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>

class QNetworkReply;

namespace vesk {

// How the client's own HTTP traffic leaves the machine: through the running core's mixed port while a
// connection is up, direct otherwise and always for 127.0.0.1; certificates validated as the platform does.
class VeskHttpOverrides {
public:
    // Reports the core's mixed port while connected, none while disconnected. Without one installed (tests
    // install their own), the global state's application state and configuration decide.
    using ConnectionSource = std::function<std::optional<quint16>()>;
    static void setConnectionSource(ConnectionSource source);

    // Installs the overrides (the start-up does, once the window is up): from then on every HTTP client that
    // sets no proxy of its own follows the rule, and createHttpClient also gives the TLS policy.
    static void install();
    static bool isInstalled();

    // "DIRECT" or "PROXY localhost:<mixed port>", decided anew for every request.
    static QString handleFindProxy(const QUrl &url);
    // The rule as a Qt proxy.
    static QNetworkProxy proxyFor(const QUrl &url);

    // A new client with the TLS policy applied and the proxy rule installed. Owned by parent.
    static QNetworkAccessManager *createHttpClient(QObject *parent = nullptr);
};

// Accepts invalid certificates only when the build allows it (never in a release build).
void applyInsecureTlsIfAllowed(QNetworkAccessManager *client);
// Same, with the switch given (tests).
void applyInsecureTls(QNetworkAccessManager *client, bool allowed);
// Every certificate that failed validation is refused, whatever else is applied to the client.
void enforceStrictTls(QNetworkAccessManager *client);

// Stops a reply its owner no longer reads, without failing it: the reply is disconnected and deleted later, and its
// deletion stops the transfer. Qt 6.4's abort() fails a reply and then lets a failure the network thread had already
// queued end it a second time, which may resume a waiter that has moved on.
void giveUpReply(QNetworkReply *reply);

// Logged once at start when the build accepts invalid certificates.
QString insecureTlsWarning();

// Every UTF-16 code unit below 32 or above 126 becomes "?".
QString sanitizeHeaderValue(const QString &value);

// The failure of a finished reply as one of the named network exceptions (HttpClientException,
// SocketException, HandshakeException), so that callers and the error humaniser recognise it; null when
// the reply succeeded.
std::exception_ptr replyError(QNetworkReply *reply);

// The general HTTP client: stamps every request with the client's user agent.
class Request {
public:
    static Request &instance();

    // Source of the user agent; without one installed, the global state's. When it throws, "Vesk" is sent.
    using UserAgentSource = std::function<QString()>;
    static void setUserAgentSource(UserAgentSource source);
    static QString currentUserAgent();

    QNetworkAccessManager &client();

private:
    Request() = default;
    QNetworkAccessManager *general = nullptr;
};

} // namespace vesk
