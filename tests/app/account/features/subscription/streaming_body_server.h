#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>

namespace vesk::test {

// A subscription server on 127.0.0.1 whose every answer is a 200 with a body of `total` bytes, written in chunks as
// fast as the client reads them, with or without a declared length. It counts the body bytes that left it and the
// requests it saw, so a test tells a client that stopped reading at its cap from one that took the whole body.
class StreamingBodyServer {
public:
    StreamingBodyServer(qint64 total, bool declareLength) : total(total), declareLength(declareLength)
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                serve(socket);
            }
        });
    }

    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/api/v1/client/subscribe?token=t").arg(server.serverPort());
    }
    // Bytes handed to the system so far (what a client can at most have read).
    qint64 sent() const { return *sentBytes; }
    int requests() const { return seen; }

private:
    static constexpr qint64 kChunk = 256 * 1024;
    // Kept small so that what is written tracks what the client takes.
    static constexpr qint64 kQueued = 1024 * 1024;

    void serve(QTcpSocket *socket)
    {
        auto head = std::make_shared<QByteArray>();
        auto written = std::make_shared<qint64>(0);
        auto started = std::make_shared<bool>(false);
        const QPointer<QTcpSocket> peer(socket);
        const auto pump = [peer, written, this] {
            const QByteArray chunk(kChunk, 'x');
            while (peer && peer->state() == QAbstractSocket::ConnectedState && *written < total &&
                   peer->bytesToWrite() < kQueued) {
                const qint64 n = std::min(kChunk, total - *written);
                peer->write(chunk.constData(), n);
                *written += n;
            }
            if (peer && *written >= total && peer->bytesToWrite() == 0) {
                peer->disconnectFromHost();
            }
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, peer, head, started, pump] {
            head->append(peer->readAll());
            if (*started || !head->contains("\r\n\r\n")) {
                return;
            }
            *started = true;
            ++seen;
            QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n";
            if (declareLength) {
                answer += "Content-Length: " + QByteArray::number(total) + "\r\n";
            }
            peer->write(answer + "\r\n");
            pump();
        });
        // What the system took, which includes the short head.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [sent = sentBytes, pump](qint64 n) {
            *sent += n;
            pump();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer server;
    qint64 total;
    bool declareLength;
    std::shared_ptr<qint64> sentBytes = std::make_shared<qint64>(0);
    int seen = 0;
};

} // namespace vesk::test
