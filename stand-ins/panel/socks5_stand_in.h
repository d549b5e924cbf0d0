/*
 * Walks each client through the SOCKS5 handshake and then passes bytes both ways between it and a
 * second socket to the target. Each readyRead of a client runs step(), which takes whole messages
 * off the session's buffer and moves its phase on from greeting through auth, when credentials are
 * set, and request to relay. From there step() carries the client's bytes to the target, while the
 * target's own handlers bring the replies back and close the client when the target ends.
 */
#pragma once

// A SOCKS5 server on 127.0.0.1 (RFC 1928, CONNECT only) with optional user/password authentication
// (RFC 1929), running on the caller's event loop, for tests of clients that reach a peer through a proxy.
// Header-only. It records what clients asked for, so a test can tell that a request went through it.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <memory>
#include <optional>

namespace vesk::stub {

class Socks5StandIn {
public:
    struct Stats {
        int connections = 0;
        int authFailures = 0;
        QList<QString> targets; // "host:port" of each CONNECT that was accepted
    };

    // Without credentials the proxy offers no authentication.
    explicit Socks5StandIn(std::optional<std::pair<QString, QString>> credentials = std::nullopt)
        : credentials(std::move(credentials))
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *client = server.nextPendingConnection()) {
                ++stats.connections;
                // Both client handlers share the session, so it lives until the client socket is
                // deleted and they go with it. That lets the target's handlers, bound to the same
                // client, use a plain reference.
                auto session = std::make_shared<Session>();
                session->client = client;
                QObject::connect(client, &QTcpSocket::readyRead, client, [this, session] { step(*session); });
                QObject::connect(client, &QTcpSocket::disconnected, client, [session] {
                    if (session->upstream) {
                        session->upstream->disconnectFromHost();
                    }
                    session->client->deleteLater();
                });
            }
        });
    }

    quint16 port() const { return server.serverPort(); }
    // CONNECTs to 127.0.0.1:`from` go to 127.0.0.1:`to` instead: a port that is closed directly is open through
    // the proxy, as a blocked panel address is.
    void redirectPort(quint16 from, quint16 to) { redirects[from] = to; }
    QString url() const
    {
        QString auth;
        if (credentials) {
            auth = credentials->first + QLatin1Char(':') + credentials->second + QLatin1Char('@');
        }
        return QStringLiteral("socks5://") + auth + QStringLiteral("127.0.0.1:") + QString::number(port());
    }
    const Stats &seen() const { return stats; }

private:
    enum class Phase { greeting, auth, request, relay };
    struct Session {
        QTcpSocket *client = nullptr;
        // Null until a CONNECT is accepted, and again once that socket is deleted.
        QPointer<QTcpSocket> upstream;
        Phase phase = Phase::greeting;
        QByteArray buffer;
    };

    static void refuse(Session &s, const QByteArray &reply)
    {
        s.client->write(reply);
        s.client->disconnectFromHost();
    }

    // Returns when the buffer holds less than the next whole message, and resumes in the same
    // phase when more bytes come. The loop lets one read carry several messages, as when a client
    // sends ahead.
    void step(Session &s)
    {
        s.buffer += s.client->readAll();
        while (true) {
            // A reference to the live buffer: after remove() it shows what is left, so fields are
            // copied out first.
            const QByteArray &b = s.buffer;
            switch (s.phase) {
            case Phase::greeting: {
                // Version, count of methods, then the methods: a count of 2 needs 4 bytes. The
                // cast keeps counts above 127 from turning negative where char is signed.
                if (b.size() < 2 || b.size() < 2 + static_cast<quint8>(b[1])) {
                    return;
                }
                const QByteArray methods = b.mid(2, static_cast<quint8>(b[1]));
                // With credentials a client must offer user/password (2); offering just no
                // authentication (0) gets it refused with 0xff.
                const char wanted = credentials ? 0x02 : 0x00;
                s.buffer.remove(0, 2 + methods.size());
                if (!methods.contains(wanted)) {
                    refuse(s, QByteArray("\x05\xff", 2));
                    return;
                }
                s.client->write(QByteArray("\x05", 1) + QByteArray(1, wanted));
                s.phase = credentials ? Phase::auth : Phase::request;
                break;
            }
            case Phase::auth: {
                if (b.size() < 2) {
                    return;
                }
                const int userLength = static_cast<quint8>(b[1]);
                // The password's length byte follows the name, so it can be read only after this
                // check. A name of 4 and a password of 6 put it at index 6 and make 13 bytes in
                // all.
                if (b.size() < 3 + userLength) {
                    return;
                }
                const int passLength = static_cast<quint8>(b[2 + userLength]);
                if (b.size() < 3 + userLength + passLength) {
                    return;
                }
                const QString user = QString::fromUtf8(b.mid(2, userLength));
                const QString pass = QString::fromUtf8(b.mid(3 + userLength, passLength));
                s.buffer.remove(0, 3 + userLength + passLength);
                if (user != credentials->first || pass != credentials->second) {
                    ++stats.authFailures;
                    refuse(s, QByteArray("\x01\x01", 2));
                    return;
                }
                // The length is given because the zero byte would otherwise end the string early.
                s.client->write(QByteArray("\x01\x00", 2));
                s.phase = Phase::request;
                break;
            }
            case Phase::request: {
                // Four fixed bytes and the first of the address, which for a host name is its
                // length.
                if (b.size() < 5) {
                    return;
                }
                if (b[1] != 0x01) {
                    refuse(s, QByteArray("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10));
                    return;
                }
                const char type = b[3];
                QString host;
                qsizetype length = 0;
                if (type == 0x01) {
                    length = 4 + 4 + 2;
                    if (b.size() < length) {
                        return;
                    }
                    host = QHostAddress(qFromBigEndian<quint32>(b.constData() + 4)).toString();
                } else if (type == 0x03) {
                    // A name of 11 characters makes 5 + 11 + 2 = 18 bytes. It is passed on
                    // unresolved, so the lookup happens on the proxy's side.
                    length = 5 + static_cast<quint8>(b[4]) + 2;
                    if (b.size() < length) {
                        return;
                    }
                    host = QString::fromUtf8(b.mid(5, static_cast<quint8>(b[4])));
                } else {
                    refuse(s, QByteArray("\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00", 10));
                    return;
                }
                const quint16 targetPort = qFromBigEndian<quint16>(b.constData() + length - 2);
                s.buffer.remove(0, length);
                // Noted before the connection is tried and with the port the client asked for, so
                // failed and redirected targets are listed too.
                stats.targets.append(host + QLatin1Char(':') + QString::number(targetPort));
                auto *upstream = new QTcpSocket(s.client);
                s.upstream = upstream;
                // Set before the target is connected: what the client sends meanwhile waits in the
                // buffer, and the connected handler sends it on after the success reply.
                s.phase = Phase::relay;
                QTcpSocket *client = s.client;
                QObject::connect(upstream, &QTcpSocket::connected, client, [client, upstream, &s] {
                    client->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
                    if (!s.buffer.isEmpty()) {
                        upstream->write(s.buffer);
                        s.buffer.clear();
                    }
                });
                QObject::connect(upstream, &QTcpSocket::readyRead, client,
                                 [client, upstream] { client->write(upstream->readAll()); });
                QObject::connect(upstream, &QTcpSocket::disconnected, client,
                                 [client] { client->disconnectFromHost(); });
                // A connection that could not be made is answered with reply code 5. The state
                // test leaves errors on an open one to the disconnected handler.
                QObject::connect(upstream, &QTcpSocket::errorOccurred, client, [client, upstream] {
                    if (upstream->state() != QAbstractSocket::ConnectedState) {
                        client->write(QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
                        client->disconnectFromHost();
                    }
                });
                upstream->connectToHost(host, redirects.value(targetPort, targetPort));
                return;
            }
            case Phase::relay:
                if (s.upstream && s.upstream->state() == QAbstractSocket::ConnectedState) {
                    s.upstream->write(s.buffer);
                    s.buffer.clear();
                }
                return;
            }
        }
    }

    std::optional<std::pair<QString, QString>> credentials;
    QHash<quint16, quint16> redirects;
    QTcpServer server;
    Stats stats;
};

} // namespace vesk::stub
