#include "object_storage_server.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace vesk::stub {

namespace {
constexpr qsizetype maxBody = 4 * 1024 * 1024;

QByteArray xorBase64(const QByteArray &plain, const QByteArray &key)
{
    QByteArray out = plain;
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char(out[i] ^ key[i % key.size()]);
    return out.toBase64();
}
} // namespace

ObjectStorageServer::ObjectStorageServer(std::optional<QSslConfiguration> tls, QObject *parent) : QObject(parent)
{
    if (tls) {
        auto ssl = std::make_unique<QSslServer>();
        ssl->setSslConfiguration(*tls);
        // A client that refuses the certificate ends the handshake; that is its business.
        connect(ssl.get(), &QSslServer::errorOccurred, ssl.get(),
                [](QSslSocket *socket, QAbstractSocket::SocketError) { socket->deleteLater(); });
        connect(ssl.get(), &QSslServer::pendingConnectionAvailable, this, &ObjectStorageServer::accept);
        server = std::move(ssl);
    } else {
        server = std::make_unique<QTcpServer>();
        connect(server.get(), &QTcpServer::newConnection, this, &ObjectStorageServer::accept);
    }
}

QString ObjectStorageServer::listen(const QString &address)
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

quint16 ObjectStorageServer::port() const
{
    return server->serverPort();
}

void ObjectStorageServer::accept()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void ObjectStorageServer::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = buffers[socket];
    buffer += socket->readAll();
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

void ObjectStorageServer::dispatch(QTcpSocket *socket, const HttpRequest &request)
{
    const QByteArray target = request.target;
    const auto q = target.indexOf('?');
    const QString path = percentDecode(q < 0 ? target : target.left(q), false);
    if (path.startsWith(QLatin1String("/__stub/"))) {
        respond(socket, request, control(request, path));
        return;
    }
    Json headers = Json::object();
    for (const auto &[name, value] : request.headers)
        headers[name.toStdString()] = value.toStdString();
    requests.push_back(
        {{"method", request.method.toStdString()}, {"target", target.toStdString()}, {"headers", headers}});

    const std::string key = path.toStdString();
    if (request.method != "GET" || !objects.contains(key)) {
        respond(
            socket, request,
            {404, "<html>\n<head><title>404 Not Found</title></head>\n<body>NoSuchKey</body>\n</html>", "text/html"});
        return;
    }
    const Json &entry = objects[key];
    if (entry.value("drop", false)) {
        socket->abort();
        return;
    }
    Reply reply;
    reply.status = entry.value("status", 200);
    QByteArray body = entry.contains("json") ? QByteArray::fromStdString(entry["json"].dump())
                                             : QByteArray::fromStdString(entry.value("body", std::string()));
    if (entry.contains("xorKey")) {
        body = xorBase64(body, QByteArray::fromStdString(entry["xorKey"].get<std::string>()));
        reply.contentType = "application/octet-stream";
    }
    reply.body = body;
    if (entry.contains("redirect")) {
        reply.status = entry.value("status", 302);
        reply.headers.append({"Location", QByteArray::fromStdString(entry["redirect"].get<std::string>())});
    }
    const int delay = entry.value("delayMs", 0);
    if (delay > 0) {
        QTimer::singleShot(delay, socket, [this, socket, request, reply] { respond(socket, request, reply); });
        return;
    }
    respond(socket, request, reply);
}

void ObjectStorageServer::respond(QTcpSocket *socket, const HttpRequest &request, const Reply &reply)
{
    socket->write(httpResponse(reply.status, reply.body, reply.contentType, request.keepAlive(), reply.headers));
    if (!request.keepAlive())
        socket->disconnectFromHost();
}

ObjectStorageServer::Reply ObjectStorageServer::control(const HttpRequest &request, const QString &path)
{
    if (request.method == "POST" && path == QLatin1String("/__stub/objects")) {
        const Json body = Json::parse(request.body.toStdString(), nullptr, false);
        if (!body.is_object())
            return {400, "{\"message\":\"expected {path: object}\"}"};
        for (const auto &[key, value] : body.items()) {
            if (value.is_null())
                objects.erase(key);
            else if (value.is_object())
                objects[key] = value;
            else
                return {400, "{\"message\":\"an object entry must be an object or null\"}"};
        }
        return {200, "{\"ok\":true}"};
    }
    if (request.method == "POST" && path == QLatin1String("/__stub/reset")) {
        objects = Json::object();
        requests = Json::array();
        return {200, "{\"ok\":true}"};
    }
    if (request.method == "GET" && path == QLatin1String("/__stub/requests"))
        return {200, QByteArray::fromStdString(requests.dump())};
    return {404, "{\"message\":\"unknown control route\"}"};
}

} // namespace vesk::stub
