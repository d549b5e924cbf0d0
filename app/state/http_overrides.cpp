#include "state/http_overrides.h"

#include "common/build_settings.h"
#include "log/file_logger.h"
#include "runtime/exceptions.h"
#include "state/global_state.h"

#include <QNetworkProxyFactory>
#include <QNetworkReply>

#include <atomic>

namespace vesk {
namespace {

VeskHttpOverrides::ConnectionSource &connectionSource()
{
    static VeskHttpOverrides::ConnectionSource source;
    return source;
}

Request::UserAgentSource &userAgentSource()
{
    static Request::UserAgentSource source;
    return source;
}

// The route the global state asks for: the core's mixed port while a connection is up. Before start-up has set the
// state this throws, which the caller takes as the direct route.
std::optional<quint16> globalStateConnection()
{
    const GlobalState &state = globalState();
    if (!state.appState().isStart()) {
        return std::nullopt;
    }
    return static_cast<quint16>(state.config().patchClashConfig.mixedPort);
}

std::atomic<bool> installed{false};

const char *strictProperty = "vesk.strictTls";

// Evaluated for every request, so a client made while disconnected follows a later connect.
class OverridesProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return {VeskHttpOverrides::proxyFor(query.url())};
    }
};

// The application's default route once the overrides are installed: every HTTP client that has not chosen a route
// of its own (the engine's image loader, the icon fetcher, the crash reporter...) asks the rule for each request.
// Raw sockets and listeners are not HTTP clients and keep the direct route they had before.
class ApplicationProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        if (query.queryType() != QNetworkProxyQuery::UrlRequest) {
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        }
        return {VeskHttpOverrides::proxyFor(query.url())};
    }
};

// The interceptor of the general client.
class UserAgentClient : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
    {
        QNetworkRequest stamped(request);
        stamped.setRawHeader("User-Agent", Request::currentUserAgent().toUtf8());
        return QNetworkAccessManager::createRequest(op, stamped, data);
    }
};

} // namespace

void VeskHttpOverrides::setConnectionSource(ConnectionSource source)
{
    connectionSource() = std::move(source);
}

void VeskHttpOverrides::install()
{
    if (installed.exchange(true)) {
        return;
    }
    QNetworkProxyFactory::setApplicationProxyFactory(new ApplicationProxyFactory);
    if (build::allowInsecureTls) {
        FileLogger(QStringLiteral("http_overrides")).warning(insecureTlsWarning());
    }
}

bool VeskHttpOverrides::isInstalled()
{
    return installed;
}

QString VeskHttpOverrides::handleFindProxy(const QUrl &url)
{
    if (url.host() == u"127.0.0.1") {
        return QStringLiteral("DIRECT");
    }
    std::optional<quint16> port;
    try {
        const auto &source = connectionSource();
        port = source ? source() : globalStateConnection();
    } catch (...) {
        // The state could not be read: the safe answer is the direct route.
        port.reset();
    }
    if (!port) {
        return QStringLiteral("DIRECT");
    }
    return QStringLiteral("PROXY localhost:") + QString::number(*port);
}

QNetworkProxy VeskHttpOverrides::proxyFor(const QUrl &url)
{
    const QString rule = handleFindProxy(url);
    const QLatin1String prefix("PROXY localhost:");
    if (!rule.startsWith(prefix)) {
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    // The core's mixed port listens on the IPv4 loopback; the literal spares a name lookup for every connection.
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), rule.mid(prefix.size()).toUShort());
}

QNetworkAccessManager *VeskHttpOverrides::createHttpClient(QObject *parent)
{
    auto *client = new QNetworkAccessManager(parent);
    client->setProxyFactory(new OverridesProxyFactory);
    applyInsecureTlsIfAllowed(client);
    return client;
}

void applyInsecureTls(QNetworkAccessManager *client, bool allowed)
{
    if (!allowed || !client) {
        return;
    }
    QObject::connect(client, &QNetworkAccessManager::sslErrors, client, [client](QNetworkReply *reply) {
        if (!client->property(strictProperty).toBool()) {
            reply->ignoreSslErrors();
        }
    });
}

void applyInsecureTlsIfAllowed(QNetworkAccessManager *client)
{
    applyInsecureTls(client, build::allowInsecureTls);
}

void enforceStrictTls(QNetworkAccessManager *client)
{
    // Qt refuses a certificate that failed validation unless a handler ignores the errors; the flag keeps
    // the insecure handler of this client from doing so.
    if (client) {
        client->setProperty(strictProperty, true);
    }
}

void giveUpReply(QNetworkReply *reply)
{
    if (!reply) {
        return;
    }
    // Only the public signals its readers listen to: the reply's own signals to its network thread must stay
    // connected, since they carry the stop that its deletion sends.
    QObject::disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::errorOccurred, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::metaDataChanged, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::readyRead, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::requestSent, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::redirected, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::downloadProgress, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::sslErrors, nullptr, nullptr);
    reply->deleteLater();
}

QString insecureTlsWarning()
{
    if (!build::allowInsecureTls) {
        return QString();
    }
    return QStringLiteral("ALLOW_INSECURE_TLS is on: invalid TLS certificates are accepted (development build)");
}

QString sanitizeHeaderValue(const QString &value)
{
    QString out = value;
    for (QChar &c : out) {
        if (c.unicode() < 32 || c.unicode() > 126) {
            c = u'?';
        }
    }
    return out;
}

std::exception_ptr replyError(QNetworkReply *reply)
{
    using K = HttpClientException::Kind;
    if (!reply || reply->error() == QNetworkReply::NoError) {
        return nullptr;
    }
    const QString text = reply->errorString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (reply->error()) {
    case QNetworkReply::HostNotFoundError:
        return std::make_exception_ptr(
            SocketException(QStringLiteral("Failed host lookup: '%1' (%2)").arg(reply->url().host(), text)));
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return std::make_exception_ptr(HttpClientException(K::connectionError, QStringLiteral("Connection refused")));
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return std::make_exception_ptr(HttpClientException(K::connectionError, QStringLiteral("Connection reset")));
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return std::make_exception_ptr(HttpClientException(K::receiveTimeout, text));
    case QNetworkReply::SslHandshakeFailedError:
        return std::make_exception_ptr(HandshakeException(text));
    case QNetworkReply::OperationCanceledError:
        return std::make_exception_ptr(HttpClientException(K::cancel, text));
    default:
        break;
    }
    if (status >= 300) {
        return std::make_exception_ptr(
            HttpClientException(K::badResponse, QStringLiteral("status %1: %2").arg(status).arg(text), status));
    }
    return std::make_exception_ptr(HttpClientException(K::connectionError, text));
}

Request &Request::instance()
{
    static Request request;
    return request;
}

void Request::setUserAgentSource(UserAgentSource source)
{
    userAgentSource() = std::move(source);
}

QString Request::currentUserAgent()
{
    try {
        const auto &source = userAgentSource();
        return source ? source() : globalState().ua();
    } catch (...) {
        // A user agent that cannot be read never blocks a request.
    }
    return QStringLiteral("Vesk");
}

QNetworkAccessManager &Request::client()
{
    if (!general) {
        general = new UserAgentClient;
        general->setProxyFactory(new OverridesProxyFactory);
        applyInsecureTlsIfAllowed(general);
    }
    return *general;
}

} // namespace vesk
