#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace vesk::test {

// A plain HTTP proxy on 127.0.0.1 standing in for the core's mixed port: it answers every request itself
// with one JSON body and records the request lines it saw.
class LoopbackProxy {
public:
    explicit LoopbackProxy(QByteArray body) : body(std::move(body))
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    buffer[socket] += socket->readAll();
                    if (!buffer[socket].contains("\r\n\r\n")) {
                        return;
                    }
                    requestLines.append(buffer[socket].left(buffer[socket].indexOf("\r\n")));
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(this->body.size()) + "\r\n\r\n" + this->body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

    QList<QByteArray> requestLines;

private:
    QByteArray body;
    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> buffer;
};

// Accepts connections and never answers: an endpoint that hangs.
class SilentServer {
public:
    SilentServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++accepted;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { ++closed; });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/json/").arg(server.serverPort())); }

    int accepted = 0;
    int closed = 0;

private:
    QTcpServer server;
};

} // namespace vesk::test
