/*
 * Keeps one HTML page in memory and answers HTTP requests for it over a loopback TCP socket.
 * start() binds a port and routes new connections to accept(), which gives each socket its own
 * read handler and time limit; serve() gathers the request head, checks it and writes one reply
 * before closing. The progress of a connection lives on the socket itself, in the dynamic
 * properties "head" and "answered", so the server keeps no list of clients. The port is known only
 * once start() has succeeded, and both url() and the Host check depend on it.
 */
#include "account/features/support/loopback_page_server.h"

#include "runtime/clock.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <array>
#include <chrono>

namespace vesk::account {

namespace {

// A client that sends no complete request within this time is dropped.
constexpr std::chrono::seconds requestLimit{10};

// The body repeats the status text: 404 with "Not Found" gives "404 Not Found" and a newline, so
// Content-Length is 14.
QByteArray statusReply(int status, const QByteArray &reason)
{
    const QByteArray body = QByteArray::number(status) + ' ' + reason + '\n';
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Four 32-bit words make 16 bytes and so 32 hex digits, which need no escaping in a URL and can be
// compared as Latin-1 in serve().
QString randomPath()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray bytes(reinterpret_cast<const char *>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

LoopbackPageServer::LoopbackPageServer(QByteArray html, QObject *parent)
    : QObject(parent), page(std::move(html)), path(u'/' + randomPath())
{
}

LoopbackPageServer::~LoopbackPageServer()
{
    close();
}

bool LoopbackPageServer::start()
{
    if (server) {
        return server->isListening();
    }
    server = new QTcpServer(this);
    connect(server, &QTcpServer::newConnection, this, &LoopbackPageServer::accept);
    if (!server->listen(QHostAddress::LocalHost, 0)) {
        // The text is copied before the server that owns it is deleted. Resetting the pointer lets
        // a later start() try again.
        error = server->errorString();
        delete server;
        server = nullptr;
        return false;
    }
    return true;
}

void LoopbackPageServer::close()
{
    if (server) {
        server->close();
    }
}

bool LoopbackPageServer::isListening() const
{
    return server && server->isListening();
}

quint16 LoopbackPageServer::port() const
{
    return server ? server->serverPort() : 0;
}

QUrl LoopbackPageServer::url() const
{
    if (!server) {
        return {};
    }
    return QUrl(QStringLiteral("http://localhost:") + QString::number(port()) + path);
}

void LoopbackPageServer::accept()
{
    // One newConnection signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        // The limit counts from acceptance and is not restarted by data, so sending slowly does
        // not extend it.
        singleShot(requestLimit, socket, [socket] { socket->abort(); });
    }
}

void LoopbackPageServer::serve(QTcpSocket *socket)
{
    // One connection gets one reply; bytes that arrive after it was chosen are read and dropped.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    // The head may come in pieces. Searching the joined bytes also finds a blank line that was
    // split between two reads.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > maxRequestHead) {
            socket->setProperty("answered", true);
            socket->write(statusReply(431, "Request Header Fields Too Large"));
            socket->disconnectFromHost();
            return;
        }
        socket->setProperty("head", head);
        return;
    }
    head.truncate(end);
    socket->setProperty("head", QVariant());
    socket->setProperty("answered", true);

    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> request = lines.first().trimmed().split(' ');
    QByteArray host;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare("host", Qt::CaseInsensitive) == 0) {
            if (!host.isEmpty()) {
                // Two Host headers: which one counts is ambiguous, so neither does.
                host = "\n";
                break;
            }
            host = line.mid(colon + 1).trimmed().toLower();
        }
    }
    const QByteArray portText = QByteArray::number(port());
    const bool hostOk = host == "127.0.0.1:" + portText || host == "localhost:" + portText;
    QByteArray reply;
    // The first failing check sets the reply, in the order form, host, path, method: a POST to a
    // wrong path gets 404, not 405. A query after the path is ignored.
    if (request.size() != 3 || !request.at(2).startsWith("HTTP/1.")) {
        reply = statusReply(400, "Bad Request");
    } else if (!hostOk) {
        reply = statusReply(403, "Forbidden");
    } else if (request.at(1).split('?').first() != path.toLatin1()) {
        reply = statusReply(404, "Not Found");
    } else if (request.at(0) != "GET" && request.at(0) != "HEAD") {
        reply = statusReply(405, "Method Not Allowed");
    } else {
        reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-cache\r\n"
                "Content-Length: " +
                QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n";
        // HEAD gets the same headers as GET, with the page's full length but no body.
        if (request.at(0) == "GET") {
            reply += page;
        }
    }
    socket->write(reply);
    socket->disconnectFromHost();
}

} // namespace vesk::account
