#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace vesk::account {

// A server on this machine that a guarded web view must never reach: it counts every connection (a TLS handshake
// too, which it cannot answer) and, for plain HTTP, keeps each request's head and answers with `reply`.
class LocalProbeServer : public QTcpServer {
public:
    explicit LocalProbeServer(std::function<QByteArray(const QByteArray &head)> reply = {}) : reply(std::move(reply))
    {
        listen(QHostAddress::LocalHost);
    }

    int connections = 0;
    QList<QByteArray> heads;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            buffer[socket] += socket->readAll();
            const qsizetype end = buffer[socket].indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            const QByteArray head = buffer[socket].left(end);
            buffer.remove(socket);
            heads << head;
            QByteArray body = reply ? reply(head) : QByteArray("ok");
            socket->write(body.startsWith("HTTP/")
                              ? body
                              : "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                    QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    std::function<QByteArray(const QByteArray &)> reply;
    QHash<QTcpSocket *, QByteArray> buffer;
};

} // namespace vesk::account
