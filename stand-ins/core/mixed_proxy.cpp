/*
 * Accepts loopback connections and relays them as HTTP proxy traffic, either as a CONNECT tunnel
 * or as a forwarded request. Client bytes gather in one buffer until the head parses, wait in a
 * second while the upstream connects, then pass straight through. Once connected, a session
 * registers with the shared TrafficStats and counts bytes under the id it received. The router's
 * answer merely labels that entry: the dial goes directly to the requested host, whatever chain is
 * named. Sessions are children of the MixedProxy and delete themselves when their sockets are
 * closed.
 */
#include "mixed_proxy.h"

#include "http_message.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

namespace vesk::stub {

namespace {

// One client connection on the mixed port and, once it asked for one, its upstream connection.
class ProxySession : public QObject {
public:
    ProxySession(QTcpSocket *client, TrafficStats &stats, const Router &router, quint16 inboundPort, QObject *parent)
        : QObject(parent), client(client), stats(stats), router(router), inboundPort(inboundPort)
    {
        // The socket arrives as a child of the QTcpServer. Taking it over lets the session live on
        // when MixedProxy::close destroys the server.
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, &ProxySession::onClientData);
        connect(client, &QTcpSocket::disconnected, this, &ProxySession::finish);
    }

private:
    // The states run in this order, but a session can drop to Done from any of them, and Done is
    // final. The state decides where client bytes go.
    enum class State { Head, Connecting, Piping, Done };

    void onClientData()
    {
        const QByteArray data = client->readAll();
        switch (state) {
        case State::Head:
            buffer += data;
            parseHead();
            break;
        case State::Connecting:
            // The upstream cannot take data yet, so these bytes queue behind what parseHead put
            // there and keep their order.
            pending += data;
            break;
        case State::Piping:
            upstream->write(data);
            stats.countUpload(trackerId, data.size());
            break;
        case State::Done:
            break;
        }
    }

    void parseHead()
    {
        // SOCKS greetings start with the version byte; only the HTTP half of the mixed port is offered.
        if (!buffer.isEmpty() && (buffer[0] == 0x04 || buffer[0] == 0x05)) {
            finish();
            return;
        }
        HttpRequest request;
        qsizetype headLength = 0;
        const HeadParse result = parseRequestHead(buffer, request, headLength);
        // The buffer stays as it is; the next read appends to it and parsing starts over from its
        // first byte.
        if (result == HeadParse::Incomplete)
            return;
        if (result == HeadParse::Malformed) {
            replyAndClose(400);
            return;
        }
        // Bytes behind the head in the same read already belong to the request body or the tunnel
        // and must reach the upstream.
        const QByteArray rest = buffer.mid(headLength);
        buffer.clear();
        if (request.method == "CONNECT") {
            // Without the leading "//" QUrl would take the host in "example.org:443" for a scheme.
            // port() is -1 when absent, so a CONNECT has to name its port.
            const QUrl authority(QStringLiteral("//") + QString::fromLatin1(request.target));
            if (authority.host().isEmpty() || authority.port() <= 0) {
                replyAndClose(400);
                return;
            }
            // The core answers a CONNECT before it dials, as its HTTP inbound does.
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            tunnel = true;
            pending = rest;
            dial(authority.host(), static_cast<quint16>(authority.port()));
            return;
        }
        const QUrl url(QString::fromLatin1(request.target));
        // Forwarding needs an absolute http URL. A target like "/x" has no scheme and gets a 400,
        // and https has to come through CONNECT.
        if (url.scheme() != u"http" || url.host().isEmpty()) {
            replyAndClose(400);
            return;
        }
        // Forward with an origin-form target; one request per connection keeps the forwarding simple.
        QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (!target.startsWith('/'))
            target.prepend('/');
        QByteArray head = request.method + ' ' + target + ' ' + request.version + "\r\n";
        for (const auto &[name, value] : request.headers) {
            // These headers concern the link between client and proxy, and the credentials are not
            // for the target server. Lower-case comparison suffices because parseRequestHead
            // lowers the names.
            if (name == "proxy-connection" || name == "proxy-authorization" || name == "connection" ||
                name == "keep-alive")
                continue;
            head += name + ": " + value + "\r\n";
        }
        // Asks the upstream to close after its answer; that disconnect runs finish, which ends the
        // session.
        head += "Connection: close\r\n\r\n";
        pending = head + rest;
        dial(url.host(), static_cast<quint16>(url.port(80)));
    }

    // The state changes and the signals are connected before connectToHost, so early client data
    // is queued and no result of the attempt is missed.
    void dial(const QString &host, quint16 port)
    {
        targetHost = host;
        targetPort = port;
        state = State::Connecting;
        upstream = new QTcpSocket(this);
        connect(upstream, &QTcpSocket::connected, this, &ProxySession::onUpstreamConnected);
        connect(upstream, &QTcpSocket::readyRead, this, &ProxySession::onUpstreamData);
        connect(upstream, &QTcpSocket::disconnected, this, &ProxySession::finish);
        connect(upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            // A tunnel has already been answered with 200, so a 502 would land among the tunnelled
            // bytes; it is just closed.
            if (state == State::Connecting && !tunnel)
                replyAndClose(502);
            else
                finish();
        });
        upstream->connectToHost(host, port);
    }

    void onUpstreamConnected()
    {
        const RouteDecision route = router ? router(targetHost, targetPort) : RouteDecision{{"DIRECT"}, "", ""};
        TrackedConnection tracked;
        tracked.metadata = TrafficStats::defaultMetadata();
        Json &m = tracked.metadata;
        m["type"] = tunnel ? "HTTPS" : "HTTP";
        // An IP literal leaves host empty and shows up in destinationIP alone; a name fills both.
        const bool hostIsAddress = !QHostAddress(targetHost).isNull();
        m["host"] = hostIsAddress ? "" : targetHost.toStdString();
        m["destinationIP"] = upstream->peerAddress().toString().toStdString();
        m["destinationPort"] = std::to_string(targetPort);
        m["sourceIP"] = client->peerAddress().toString().toStdString();
        m["sourcePort"] = std::to_string(client->peerPort());
        m["inboundPort"] = std::to_string(inboundPort);
        m["remoteDestination"] = upstream->peerAddress().toString().toStdString();
        tracked.chains = route.chains;
        tracked.rule = route.rule;
        tracked.rulePayload = route.rulePayload;
        // The stats entry holds this callback, and QPointer turns it into a no-op if the session
        // has been deleted first.
        tracked.close = [self = QPointer<ProxySession>(this)] {
            if (self)
                self->abortAll();
        };
        // Registration comes before the queued bytes are written, because counting them needs the
        // id. For a forwarded request the count includes the rewritten head.
        trackerId = stats.add(std::move(tracked));
        state = State::Piping;
        if (!pending.isEmpty()) {
            upstream->write(pending);
            stats.countUpload(trackerId, pending.size());
            pending.clear();
        }
    }

    void onUpstreamData()
    {
        const QByteArray data = upstream->readAll();
        client->write(data);
        stats.countDownload(trackerId, data.size());
    }

    void replyAndClose(int status)
    {
        client->write(httpResponse(status, {}, {}, false));
        finish();
    }

    // The tracker is gone already when the controller closes the connection; sockets are dropped at once.
    void abortAll()
    {
        // Both assignments precede the aborts, because abort() emits disconnected and so runs
        // finish, which must then neither flush data nor remove the entry a second time.
        trackerId.clear();
        state = State::Done;
        if (upstream)
            upstream->abort();
        client->abort();
        deleteLater();
    }

    // Runs more than once per session. The first call tears down; later ones, raised as the
    // sockets disconnect, only check whether both are closed. Setting Done first keeps a nested
    // call out of the teardown.
    void finish()
    {
        if (state != State::Done) {
            state = State::Done;
            const bool clientOpen = client->state() == QAbstractSocket::ConnectedState;
            if (upstream) {
                // Hand over what the upstream already sent before its side closes.
                const QByteArray rest = upstream->readAll();
                if (clientOpen && !rest.isEmpty()) {
                    client->write(rest);
                    stats.countDownload(trackerId, rest.size());
                }
                if (upstream->state() == QAbstractSocket::ConnectedState)
                    upstream->disconnectFromHost();
                else
                    upstream->abort();
            }
            // The id is empty if the upstream never connected, as then nothing was registered.
            if (!trackerId.empty())
                stats.remove(trackerId);
            if (clientOpen)
                client->disconnectFromHost();
        }
        // Queued bytes are flushed while a socket closes; the session goes once both are closed.
        const bool upstreamClosed = !upstream || upstream->state() == QAbstractSocket::UnconnectedState;
        if (client->state() == QAbstractSocket::UnconnectedState && upstreamClosed)
            deleteLater();
    }

    QTcpSocket *client;
    QTcpSocket *upstream = nullptr;
    TrafficStats &stats;
    const Router &router;
    quint16 inboundPort;
    State state = State::Head;
    bool tunnel = false;
    QByteArray buffer;
    QByteArray pending;
    QString targetHost;
    quint16 targetPort = 0;
    // Empty until the upstream connects, and again after abortAll.
    std::string trackerId;
};

} // namespace

MixedProxy::MixedProxy(TrafficStats &stats, Router router, QObject *parent)
    : QObject(parent), stats(stats), router(std::move(router))
{
}

// Returns an empty string on success, otherwise the error text. The old listener is closed first,
// so the same port can be bound again, but a failure leaves no listener at all. Port 0 lets the
// system choose, which is why accept asks the server for its real port.
QString MixedProxy::listen(quint16 port)
{
    close();
    server = std::make_unique<QTcpServer>();
    if (!server->listen(QHostAddress::LocalHost, port)) {
        const QString error = server->serverError() == QAbstractSocket::AddressInUseError
                                  ? QStringLiteral("address already in use")
                                  : server->errorString().toLower();
        server.reset();
        return error;
    }
    connect(server.get(), &QTcpServer::newConnection, this, &MixedProxy::accept);
    return {};
}

// Stops accepting; sessions already running keep their sockets and carry on.
void MixedProxy::close()
{
    server.reset();
}

void MixedProxy::accept()
{
    // One signal may stand for several waiting clients, so the queue is drained. No list of
    // sessions is kept: the parent owns them until they delete themselves.
    while (QTcpSocket *socket = server->nextPendingConnection())
        new ProxySession(socket, stats, router, server->serverPort(), this);
}

} // namespace vesk::stub
