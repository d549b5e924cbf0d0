/*
 * Provides small HTTPS servers for tests, running on the event loop of the thread that owns them.
 * Each accepted connection becomes a TLS socket that collects bytes until the request head is
 * complete, records the method and path, asks the handler for raw response bytes, sends them and
 * closes. The counting server is the same machine with a fixed handler.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>

namespace vesk::test {

// An HTTPS server on 127.0.0.1 whose answers a test scripts: the handler gets the method and the path and returns
// the whole raw response; an empty response leaves the connection hanging (a peer that never answers).
class ScriptedHttpsServer : public QTcpServer {
public:
    using Handler = std::function<QByteArray(const QByteArray &method, const QByteArray &path)>;

    ScriptedHttpsServer(QSslCertificate certificate, QSslKey key, Handler handler)
        : certificate(std::move(certificate)), key(std::move(key)), handler(std::move(handler))
    {
        // Port 0 lets the system choose a free port, so servers can run side by side; url() reads
        // the chosen one back.
        listen(QHostAddress::LocalHost, 0);
    }
    QUrl url(const QString &path = QStringLiteral("/")) const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path));
    }
    QList<QByteArray> requests; // "METHOD path"

    static QByteArray response(int status, const QByteArray &body, const QList<QByteArray> &headers = {})
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
        for (const QByteArray &header : headers) {
            out += header + "\r\n";
        }
        return out + "\r\n" + body;
    }

protected:
    // Takes the raw descriptor so that the connection can be a QSslSocket. Certificate and key
    // must be set before encryption starts, since the handshake presents them.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        // A head may arrive in several pieces, so the bytes have to survive from one readyRead to
        // the next. The buffer lives as long as the connected lambda.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (!buffer->contains("\r\n\r\n")) {
                return;
            }
            // "GET /x HTTP/1.1" gives GET and /x. On a shorter line value() yields an empty string
            // where plain indexing would be out of range.
            const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
            buffer->clear();
            const QByteArray method = line.value(0);
            const QByteArray path = line.value(1);
            requests.append(method + ' ' + path);
            const QByteArray answer = handler(method, path);
            // The request is already recorded, so a test can see that it arrived although the
            // client keeps waiting.
            if (answer.isEmpty()) {
                return;
            }
            // A HEAD reply must not carry a body, so it ends after the blank line; the 4 keeps
            // those CR LF pairs. Content-Length still names the full size.
            socket->write(method == "HEAD" ? answer.left(answer.indexOf("\r\n\r\n") + 4) : answer);
            // Closes only after the pending bytes have been written.
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    QSslCertificate certificate;
    QSslKey key;
    Handler handler;
};

// A server that answers every request with 200 "ok" and counts them.
class LoopbackHttpsServer : public ScriptedHttpsServer {
public:
    LoopbackHttpsServer(QSslCertificate certificate, QSslKey key)
        : ScriptedHttpsServer(std::move(certificate), std::move(key), [this](const QByteArray &, const QByteArray &) {
              // The lambda captures this before served is initialised, which works because
              // connections are delivered by the event loop, after construction has finished.
              ++served;
              return response(200, "ok");
          })
    {
    }
    int served = 0;
};

} // namespace vesk::test
