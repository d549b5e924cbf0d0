#include "stub_http_server.h"

#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <exception>
#include <string>

namespace vesk::stub {

namespace {
// Largest request body taken, 4,194,304 bytes. A larger declared length is answered with 413
// without waiting for the body.
constexpr qsizetype maxBody = 4 * 1024 * 1024;
}

StubHttpServer::StubHttpServer(std::optional<QSslConfiguration> tls, QObject *parent) : QObject(parent)
{
    if (tls) {
        auto ssl = std::make_unique<QSslServer>();
        ssl->setSslConfiguration(*tls);
        // A client that refuses the certificate ends the handshake; that is its business.
        connect(ssl.get(), &QSslServer::errorOccurred, ssl.get(),
                [](QSslSocket *socket, QAbstractSocket::SocketError) { socket->deleteLater(); });
        // A TLS socket joins the pending queue once its handshake is through, while newConnection
        // fires without regard to that queue. On newConnection accept could find nothing to take.
        connect(ssl.get(), &QSslServer::pendingConnectionAvailable, this, &StubHttpServer::accept);
        server = std::move(ssl);
    } else {
        server = std::make_unique<QTcpServer>();
        connect(server.get(), &QTcpServer::newConnection, this, &StubHttpServer::accept);
    }
}

StubHttpServer::~StubHttpServer()
{
    // The open connections die with the server after this body; what they signal then must not reach the request
    // buffers, which are gone by that time.
    for (QTcpSocket *socket : server->findChildren<QTcpSocket *>()) {
        socket->disconnect(this);
    }
}

QString StubHttpServer::listen(const QString &address)
{
    const auto colon = address.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const uint port = address.mid(colon + 1).toUInt(&ok);
    if (colon < 0 || !ok || port > 65535)
        return QStringLiteral("invalid listen address: ") + address;
    if (!server->listen(QHostAddress(address.left(colon)), static_cast<quint16>(port)))
        return server->errorString();
    return {};
}

quint16 StubHttpServer::port() const
{
    // Differs from the requested port when that was 0, because the system then picks a free one;
    // it has a value once listen has succeeded.
    return server->serverPort();
}

StubReply StubHttpServer::json(int status, const Json &body)
{
    StubReply reply;
    reply.status = status;
    reply.body = QByteArray::fromStdString(body.dump());
    return reply;
}

StubReply StubHttpServer::control(const HttpRequest &, const QString &)
{
    return json(404, {{"message", "unknown control route"}});
}

void StubHttpServer::accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied on each call.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // The buffer is keyed by the socket's address. It must go with the socket, or a later
        // socket at the same address would start with old bytes.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void StubHttpServer::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = buffers[socket];
    buffer += socket->readAll();
    // One read may hold several requests or a part of one. With a head of 120 bytes and a
    // Content-Length of 30, nothing happens below 150 bytes; then 150 are cut off and the rest is
    // parsed as the next request.
    while (true) {
        HttpRequest request;
        qsizetype headLength = 0;
        const auto parsed = parseRequestHead(buffer, request, headLength);
        if (parsed == HeadParse::Incomplete)
            return;
        if (parsed == HeadParse::Malformed) {
            socket->write(httpResponse(400, "bad request", "text/plain", false));
            socket->disconnectFromHost();
            return;
        }
        // Text that is not a number converts to 0, so such a request counts as having no body.
        const qsizetype length = request.header("content-length").toLongLong();
        if (length < 0 || length > maxBody) {
            socket->write(httpResponse(413, "too large", "text/plain", false));
            socket->disconnectFromHost();
            return;
        }
        if (buffer.size() < headLength + length)
            return;
        request.body = buffer.mid(headLength, length);
        buffer.remove(0, headLength + length);
        dispatch(socket, request);
    }
}

StubReply StubHttpServer::guarded(const std::function<StubReply()> &answer)
{
    // A scripted reply with a field of the wrong type is the test's mistake: it is told so, and the stand-in keeps
    // serving the other tests instead of dying inside the event loop.
    try {
        return answer();
    } catch (const std::exception &e) {
        return json(500, {{"message", std::string("stand-in script error: ") + e.what()}});
    }
}

void StubHttpServer::dispatch(QTcpSocket *socket, const HttpRequest &request)
{
    const QByteArray target = request.target;
    const auto q = target.indexOf('?');
    // The query is cut off before decoding, so an escaped "?" in the path does not end it. The log
    // keeps the target as it was received.
    const QString path = percentDecode(q < 0 ? target : target.left(q), false);
    if (path.startsWith(QLatin1String("/__stub/"))) {
        if (request.method == "POST" && path == QLatin1String("/__stub/reset")) {
            requests = Json::array();
            resetState();
            respond(socket, request, json(200, {{"ok", true}}));
        } else if (request.method == "GET" && path == QLatin1String("/__stub/requests")) {
            respond(socket, request, json(200, requests));
        } else {
            respond(socket, request, guarded([&] { return control(request, path); }));
        }
        return;
    }
    Json headers = Json::object();
    for (const auto &[name, value] : request.headers)
        headers[name.toStdString()] = value.toStdString();
    // Logged before serve runs, so dropped, delayed and failing requests are in the log too.
    requests.push_back({{"method", request.method.toStdString()},
                        {"target", target.toStdString()},
                        {"headers", headers},
                        {"body", request.body.toStdString()}});

    const StubReply reply = guarded([&] { return serve(request, path); });
    // A drop wins over a delay and over the scripted status.
    if (reply.drop) {
        socket->abort();
        return;
    }
    if (reply.delayMs > 0) {
        // The client may hang up during the wait; the QPointer is null by then and the answer is
        // skipped. The request and reply are copied into the timer, since the caller's are gone
        // when it fires.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(reply.delayMs, this, [this, guarded, request, reply] {
            if (guarded)
                respond(guarded, request, reply);
        });
        return;
    }
    respond(socket, request, reply);
}

void StubHttpServer::respond(QTcpSocket *socket, const HttpRequest &request, const StubReply &reply)
{
    socket->write(httpResponse(reply.status, reply.body, reply.contentType, request.keepAlive(), reply.headers));
    // Bytes still waiting to be written are sent before the connection closes.
    if (!request.keepAlive())
        socket->disconnectFromHost();
}

} // namespace vesk::stub
