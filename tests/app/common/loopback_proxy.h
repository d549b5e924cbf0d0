#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A loopback port that refuses connections: bound, so nobody else can take it while the test runs, but never
// listening. A port picked as free and released again could be taken by another program before the test dials it.
class RefusingPort {
public:
    RefusingPort()
    {
        // A plain socket: Qt's sockets share the address, which would let another socket bind the same port.
        descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (descriptor >= 0 && ::bind(descriptor, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
            ::getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            boundPort = ntohs(address.sin_port);
        }
    }
    ~RefusingPort()
    {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    quint16 port() const { return boundPort; }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(boundPort)); }

private:
    int descriptor = -1;
    quint16 boundPort = 0;
};

} // namespace vesk::test
