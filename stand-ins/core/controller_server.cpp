/*
 * Serves the controller's HTTP interface on a TCP port and a Unix socket, with live streams over
 * WebSocket or chunked replies. Each accepted socket gets an HttpConnection, which parses one
 * request at a time and passes it to ControllerServer::handle. That checks the secret, logs the
 * request, applies a scripted failure, then starts a stream or calls route. A connection stays
 * busy until it is answered, so a handler must reply exactly once, though it may do so later from
 * a timer. Such late replies hold the connection weakly, because the client may be gone by then.
 */
#include "controller_server.h"

#include "core_app.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTime>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <memory>

namespace vesk::stub {

namespace {

// The largest accepted Content-Length, itself included; a larger one is refused before its body is
// awaited.
constexpr qsizetype maxBodySize = 32 * 1024 * 1024;

template <typename J> QByteArray render(const J &value)
{
    // Without the replace handler, dump throws on text that is not valid UTF-8. The compact form
    // keeps a document on one line, so the newline can separate documents in a stream.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, J::error_handler_t::replace)) + '\n';
}

Json message(const QString &text)
{
    return Json{{"message", text.toStdString()}};
}

const QString badRequest = QStringLiteral("Body invalid");
const QString notFound = QStringLiteral("Resource not found");

bool equalsIgnoreCase(const QByteArray &a, const char *b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Go's strconv.ParseInt with a bit size: digits with an optional sign, within the signed range.
std::optional<qint64> parseInt(const QString &text, int bits)
{
    // The pattern is needed because toLongLong would also accept surrounding spaces. Empty text
    // fails here, so a missing parameter counts as invalid.
    static const QRegularExpression digits(QStringLiteral("^[-+]?[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // For 16 bits the limit is (1 << 15) - 1 = 32767, which admits -32768 to 32767. A width of 64
    // is handled apart because shifting by 63 would not fit the signed type.
    const qint64 limit = bits >= 64 ? std::numeric_limits<qint64>::max() : (qint64(1) << (bits - 1)) - 1;
    if (!ok || value > limit || value < -limit - 1)
        return std::nullopt;
    return value;
}

// The expected-status syntax of delay tests: "200", "200/302", "200-299", "200,204"; empty or "*" for any.
bool validExpectedStatus(const QString &expected)
{
    QString text = expected.trimmed();
    if (text.isEmpty() || text == u"*")
        return true;
    // Both separators mean the same, so "200,204/300-302" becomes the parts "200", "204" and
    // "300-302", and the last one splits into two bounds.
    text.replace(u',', u'/');
    const QStringList parts = text.split(u'/');
    if (parts.size() > 28)
        return false;
    for (const QString &part : parts) {
        const QStringList bounds = part.trimmed().split(u'-');
        if (bounds.size() > 2)
            return false;
        // An open range such as "200-" leaves an empty bound, which is no number and fails the
        // whole text.
        for (const QString &bound : bounds) {
            bool ok = false;
            const uint v = bound.trimmed().toUInt(&ok);
            if (!ok || v > 65535)
                return false;
        }
    }
    return true;
}

} // namespace

// One client connection of the controller; requests are answered in order, each possibly later.
class HttpConnection : public QObject {
public:
    HttpConnection(QTcpSocket *tcpSocket, ControllerServer &server)
        : QObject(&server), socket(tcpSocket), server(server)
    {
        // The connection owns its socket from here on, so deleting one deletes the other. Deletion
        // is deferred because the disconnected signal comes from that same socket.
        socket->setParent(this);
        connect(tcpSocket, &QTcpSocket::readyRead, this, &HttpConnection::process);
        connect(tcpSocket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    }
    // A connection on the Unix-socket listener: the same HTTP, without the bearer secret (as in the core).
    HttpConnection(QLocalSocket *localSocket, ControllerServer &server)
        : QObject(&server), socket(localSocket), server(server), local(true)
    {
        socket->setParent(this);
        connect(localSocket, &QLocalSocket::readyRead, this, &HttpConnection::process);
        connect(localSocket, &QLocalSocket::disconnected, this, &QObject::deleteLater);
    }

    bool isLocal() const { return local; }

    // Answers the current request and frees the connection for the next. Calling it twice for one
    // request would put a second response on the wire and shift all later answers.
    void reply(int status, const QByteArray &body, const QByteArray &contentType = {})
    {
        socket->write(httpResponse(status, body, contentType, keepAlive));
        done();
    }
    template <typename J> void json(int status, const J &value)
    {
        reply(status, render(value), "application/json; charset=utf-8");
    }
    void error(int status, const QString &text) { json(status, message(text)); }
    void noContent() { reply(204, {}); }

    // Switches to a chunked stream of newline-delimited documents; the connection serves nothing else.
    void beginChunked()
    {
        // This flag keeps process() from parsing further input. done() is not called for a stream,
        // so the connection also stays busy until it closes.
        streaming = true;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nDate: " + httpDate() +
                      "\r\nTransfer-Encoding: chunked\r\n\r\n");
    }
    void sendChunk(const QByteArray &document) { socket->write(chunk(document)); }
    void endChunked()
    {
        // A chunk of length zero marks the end of a chunked body.
        socket->write("0\r\n\r\n");
        closeSocket();
    }

    // Hands the socket, its handshake still unread, to the WebSocket server.
    QTcpSocket *takeSocketForUpgrade()
    {
        // Signals are cut first, so that this object no longer reacts to the socket. Clearing the
        // parent keeps the socket alive when this object goes, and the null pointer ends the loop
        // in process(), which is still on the call stack; hence also the deferred deletion.
        disconnect(socket, nullptr, this, nullptr);
        auto *s = qobject_cast<QTcpSocket *>(socket);
        s->setParent(nullptr);
        socket = nullptr;
        deleteLater();
        return s;
    }

    // Runs when data arrives and again after a reply. Each round takes at most one request from
    // the socket, and the loop stops while a request is unanswered, so replies keep the order of
    // the requests.
    void process()
    {
        while (socket && !busy && !streaming) {
            // Peek, so that a WebSocket handshake stays in the socket for the WebSocket server.
            const QByteArray available = socket->peek(socket->bytesAvailable());
            HttpRequest request;
            qsizetype headLength = 0;
            const HeadParse result = parseRequestHead(available, request, headLength);
            if (result == HeadParse::Incomplete)
                return;
            if (result == HeadParse::Malformed) {
                socket->write(httpResponse(400, "400 Bad Request", "text/plain; charset=utf-8", false));
                closeSocket();
                return;
            }
            // Text that is no number converts to 0, so the request is then taken to have no body.
            const qint64 length = request.header("content-length").toLongLong();
            if (length < 0 || length > maxBodySize) {
                socket->write(httpResponse(413, {}, {}, false));
                closeSocket();
                return;
            }
            const bool upgrade = equalsIgnoreCase(request.header("upgrade"), "websocket");
            if (!upgrade) {
                // Nothing is consumed until the request is complete: with a head of 120 bytes and
                // a length of 50, it waits for 170. The head is parsed again on each arrival, so
                // the flag makes sure that the interim "100 Continue" goes out once per request.
                if (available.size() < headLength + length) {
                    if (!continued && equalsIgnoreCase(request.header("expect"), "100-continue")) {
                        socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                        continued = true;
                    }
                    return;
                }
                continued = false;
                // Exactly one request is removed; bytes after it belong to the next one and stay
                // in the socket.
                socket->read(headLength);
                request.body = socket->read(length);
            }
            // Both fields must be set before the call, since a handler may reply at once: reply()
            // uses keepAlive, and done() clears busy. Setting busy afterwards would block the
            // connection for good.
            busy = true;
            keepAlive = request.keepAlive();
            // The request lives only for this round, so a handler that answers later has to copy
            // what it needs from it.
            server.handle(this, request);
        }
    }

    // The socket itself, to drop an unread WebSocket handshake.
    QIODevice *device() const { return socket; }

private:
    void done()
    {
        busy = false;
        if (!keepAlive) {
            closeSocket();
            return;
        }
        // The next request may already have arrived in full, in which case no new readyRead would
        // announce it. Going through the event loop avoids re-entering process() when the reply
        // was made from inside it.
        QTimer::singleShot(0, this, &HttpConnection::process);
    }

    void closeSocket()
    {
        // Both calls let data already written go out before the connection closes.
        if (auto *tcpSocket = qobject_cast<QTcpSocket *>(socket))
            tcpSocket->disconnectFromHost();
        else if (auto *localSocket = qobject_cast<QLocalSocket *>(socket))
            localSocket->disconnectFromServer();
    }

    // Null once the socket has been handed over for an upgrade.
    QIODevice *socket;
    ControllerServer &server;
    bool local = false;
    bool busy = false;
    bool streaming = false;
    bool keepAlive = true;
    // Whether the interim "100 Continue" was already sent for the request now being received.
    bool continued = false;
};

namespace {

enum class StreamKind { Traffic, Memory, Logs, Connections };

// One subscriber of a stream; it sends through a WebSocket or a chunked HTTP reply and lives as long as that.
class StreamSession : public QObject {
public:
    using Sender = std::function<void(const QByteArray &)>;

    StreamSession(CoreApp &app, StreamKind kind, const std::map<QString, QString> &query, Sender send, QObject *parent)
        : QObject(parent), app(app), send(std::move(send))
    {
        switch (kind) {
        case StreamKind::Traffic:
            // The totals so far are the starting point, so the first tick reports only what passed
            // since the subscription.
            lastUp = app.stats().uploadTotal();
            lastDown = app.stats().downloadTotal();
            startTimer(app.tickMs(), [this] { traffic(); });
            break;
        case StreamKind::Memory:
            startTimer(app.tickMs(), [this] { memory(); });
            break;
        case StreamKind::Logs: {
            const auto level = query.find(QStringLiteral("level"));
            // A missing or empty level means info. startStream() has already refused unknown
            // names, so the fallback does not hide a client's mistake.
            minimum = logLevelFromName(level == query.end() || level->second.isEmpty() ? QStringLiteral("info")
                                                                                       : level->second)
                          .value_or(LogLevel::Info);
            const auto format = query.find(QStringLiteral("format"));
            structured = format != query.end() && format->second == u"structured";
            connect(&CoreLog::instance(), &CoreLog::logged, this, &StreamSession::log);
            break;
        }
        case StreamKind::Connections: {
            const auto interval = query.find(QStringLiteral("interval"));
            int ms = 1000;
            if (interval != query.end() && !interval->second.isEmpty()) {
                bool ok = false;
                ms = interval->second.toInt(&ok);
                // The session stays without a timer and sends nothing; acceptWebSocket() checks
                // isValid() and closes the socket.
                if (!ok || ms <= 0) {
                    valid = false;
                    return;
                }
            }
            // The first snapshot goes out at once, so a subscriber with a long interval does not
            // start with an empty view.
            connections();
            startTimer(ms, [this] { connections(); });
            break;
        }
        }
    }

    bool isValid() const { return valid; }

private:
    void startTimer(int ms, std::function<void()> tick)
    {
        // The timer is a child of the session, so ticks end when the session is destroyed.
        auto *timer = new QTimer(this);
        timer->setInterval(ms);
        connect(timer, &QTimer::timeout, this, std::move(tick));
        timer->start();
    }

    void traffic()
    {
        const auto up = app.stats().uploadTotal();
        const auto down = app.stats().downloadTotal();
        // The figures are the bytes since the last tick, not totals: if the upload total goes from
        // 1000 to 1600, "up" is 600.
        send(render(Json{{"up", up - lastUp}, {"down", down - lastDown}}));
        lastUp = up;
        lastDown = down;
    }

    void memory()
    {
        // The core's first memory frame is always zero, so that charts begin at the origin.
        const std::uint64_t inuse = firstMemory ? 0 : TrafficStats::memoryInUse();
        firstMemory = false;
        send(render(Json{{"inuse", inuse}, {"oslimit", 0}}));
    }

    void connections() { send(render(app.stats().snapshot())); }

    void log(LogLevel level, const QString &text)
    {
        // The comparison relies on LogLevel being declared in ascending order of severity.
        if (level < minimum || level == LogLevel::Silent)
            return;
        if (structured) {
            // The structured form spells this level "warn", unlike the plain form below, which
            // uses the name from logLevelName() unchanged.
            const QString name = level == LogLevel::Warning ? QStringLiteral("warn") : logLevelName(level);
            send(render(Json{{"time", QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString()},
                             {"level", name.toStdString()},
                             {"message", text.toStdString()},
                             {"fields", Json::array()}}));
        } else {
            send(render(Json{{"type", logLevelName(level).toStdString()}, {"payload", text.toStdString()}}));
        }
    }

    CoreApp &app;
    Sender send;
    bool valid = true;
    bool firstMemory = true;
    bool structured = false;
    LogLevel minimum = LogLevel::Info;
    std::int64_t lastUp = 0;
    std::int64_t lastDown = 0;
};

// Tells whether a path is a stream. Just one segment qualifies, so "/connections/<id>" is left to
// route().
std::optional<StreamKind> streamKind(const QList<QString> &segments)
{
    if (segments.size() != 1)
        return std::nullopt;
    if (segments[0] == u"traffic")
        return StreamKind::Traffic;
    if (segments[0] == u"memory")
        return StreamKind::Memory;
    if (segments[0] == u"logs")
        return StreamKind::Logs;
    if (segments[0] == u"connections")
        return StreamKind::Connections;
    return std::nullopt;
}

} // namespace

ControllerServer::ControllerServer(CoreApp &app, QObject *parent)
    : QObject(parent), app(app), webSockets(QStringLiteral("mihomo"), QWebSocketServer::NonSecureMode)
{
    // The WebSocket server does not listen on a port of its own; it receives sockets from
    // startStream() and reports them through newConnection once the handshake is done.
    connect(&server, &QTcpServer::newConnection, this, &ControllerServer::accept);
    connect(&unixServer, &QLocalServer::newConnection, this, &ControllerServer::acceptUnix);
    connect(&webSockets, &QWebSocketServer::newConnection, this, &ControllerServer::acceptWebSocket);
}

// Returns an empty text on success, otherwise an error worded like those of Go's net package.
QString ControllerServer::listen(const QString &address)
{
    // The last colon separates the port, because an IPv6 host has colons too: "[::1]:9090" gives
    // "[::1]" and "9090". The brackets are then removed, as QHostAddress expects the bare address.
    const qsizetype colon = address.lastIndexOf(u':');
    if (colon < 0)
        return QStringLiteral("listen tcp: address %1: missing port in address").arg(address);
    QString host = address.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = address.mid(colon + 1).toUInt(&ok);
    // Port 0 is accepted: the system then picks a free one, which boundAddress() reports.
    if (!ok || port > 65535)
        return QStringLiteral("listen tcp: address %1: invalid port").arg(address);
    QHostAddress bindAddress;
    // An empty host, as in ":9090", binds to all interfaces. Apart from "localhost", names are not
    // resolved, so any other host must be a literal address.
    if (host.isEmpty())
        bindAddress = QHostAddress::Any;
    else if (host == u"localhost")
        bindAddress = QHostAddress::LocalHost;
    else if (!bindAddress.setAddress(host))
        return QStringLiteral("listen tcp: lookup %1: no such host").arg(host);
    if (!server.listen(bindAddress, static_cast<quint16>(port))) {
        const QString reason = server.serverError() == QAbstractSocket::AddressInUseError
                                   ? QStringLiteral("bind: address already in use")
                                   : QStringLiteral("bind: ") + server.errorString().toLower();
        return QStringLiteral("listen tcp %1: %2").arg(address, reason);
    }
    return {};
}

QString ControllerServer::boundAddress() const
{
    const QHostAddress host = server.serverAddress();
    // A listener on all interfaces is shown as "[::]", whichever wildcard was bound. Other IPv6
    // addresses get brackets so that the port's colon stays distinct.
    const QString text = host == QHostAddress::Any || host == QHostAddress::AnyIPv6 ? QStringLiteral("[::]")
                         : host.protocol() == QAbstractSocket::IPv6Protocol         ? u'[' + host.toString() + u']'
                                                                                    : host.toString();
    return text + u':' + QString::number(server.serverPort());
}

QString ControllerServer::listenUnix(const QString &path)
{
    // A socket file left by a run that did not end cleanly would make listen() fail with an
    // address in use.
    QLocalServer::removeServer(path);
    // Must precede listen(), which applies it to the new socket file. It limits access to the
    // owning user, which matters because requests on this socket need no secret.
    unixServer.setSocketOptions(QLocalServer::UserAccessOption);
    if (!unixServer.listen(path))
        return QStringLiteral("listen unix %1: %2").arg(path, unixServer.errorString().toLower());
    return {};
}

void ControllerServer::acceptUnix()
{
    // One signal can stand for several waiting clients, so the queue is emptied. The new object
    // needs no variable: it is a child of the server and deletes itself on disconnect.
    while (QLocalSocket *socket = unixServer.nextPendingConnection())
        new HttpConnection(socket, *this);
}

void ControllerServer::accept()
{
    while (QTcpSocket *socket = server.nextPendingConnection())
        new HttpConnection(socket, *this);
}

void ControllerServer::acceptWebSocket()
{
    while (QWebSocket *ws = webSockets.nextPendingConnection()) {
        connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
        const QUrl url = ws->requestUrl();
        // The path without its slash is passed as a single segment, so a longer path such as
        // "/logs/x" matches no stream.
        const auto kind = streamKind(QList<QString>{url.path().mid(1)});
        if (!kind) {
            ws->close();
            continue;
        }
        // The session is a child of the WebSocket, so it ends with it, and the plain pointer in
        // the sender stays valid as long as the session can send.
        auto *session = new StreamSession(
            app, *kind, parseQuery(url.query(QUrl::FullyEncoded).toUtf8()),
            [ws](const QByteArray &doc) { ws->sendTextMessage(QString::fromUtf8(doc)); }, ws);
        // A bad interval is noticed only after the upgrade; the core's handler then just returns.
        if (!session->isValid())
            ws->close();
    }
}

bool ControllerServer::authorized(const HttpRequest &request, bool upgrade) const
{
    const QString secret = app.secret();
    if (secret.isEmpty())
        return true;
    // The query token counts only for upgrades, since browsers cannot set an Authorization header
    // on a WebSocket. When it is present it decides alone, even if the header holds the right
    // secret; an empty one falls through to the header.
    const QString token = request.queryValue(QStringLiteral("token"));
    if (upgrade && !token.isEmpty())
        return token == secret;
    const QString header = QString::fromUtf8(request.header("authorization"));
    // The scheme must be spelled exactly "Bearer", and everything after the first space is
    // compared with the secret.
    const qsizetype space = header.indexOf(u' ');
    if (space < 0 || header.left(space) != u"Bearer")
        return false;
    return header.mid(space + 1) == secret;
}

// The order of the steps matters: a request refused for its secret is neither logged nor able to
// reach a scripted failure, while one that fails by script has already been logged.
void ControllerServer::handle(HttpConnection *connection, const HttpRequest &request)
{
    const bool upgrade = equalsIgnoreCase(request.header("upgrade"), "websocket");
    if (upgrade && connection->isLocal()) {
        // process() leaves a handshake unread for the WebSocket server. When plain HTTP answers
        // instead, it must be drained first, or the next round would parse the same handshake
        // again.
        connection->device()->readAll();
        connection->error(400, QStringLiteral("WebSocket upgrade is not served on the Unix socket"));
        return;
    }
    if (!connection->isLocal() && !authorized(request, upgrade)) {
        if (upgrade) {
            // Refused before the upgrade: the handshake is still unread in the socket.
            connection->device()->readAll();
        }
        connection->error(401, QStringLiteral("Unauthorized"));
        return;
    }
    // Requests under "stub" control this server itself. They are kept out of the log and exempt
    // from scripted failures, so a test can still change the script after making everything else
    // fail.
    if (request.segments.value(0) != u"stub") {
        Json entry{{"method", request.method.toStdString()}, {"path", request.target.toStdString()}};
        if (!request.body.isEmpty()) {
            const Json body = Json::parse(request.body.toStdString(), nullptr, false);
            // A body that is not JSON is logged as a plain string instead of being dropped.
            entry["body"] = body.is_discarded() ? Json(request.body.toStdString()) : body;
        }
        app.recordRequest(entry);
    }
    if (request.segments.value(0) != u"stub") {
        // Failures are looked up by path without the query, so "/proxies?x=1" is looked up as
        // "/proxies".
        const QByteArray path =
            request.target.left(request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
        if (const auto failure = app.scriptedFailure(request.method, path)) {
            if (upgrade)
                connection->device()->readAll();
            return connection->error(failure->first, failure->second);
        }
    }
    if (streamKind(request.segments) && request.method == "GET") {
        // False means that the request was left untouched for route(), which happens for a plain
        // GET of "/connections".
        if (startStream(connection, request, upgrade))
            return;
    }
    if (upgrade)
        connection->device()->readAll(); // not a stream: answered as plain HTTP
    route(connection, request);
}

// Returns true once the request has been answered or its socket taken over; the caller must not
// touch the connection after that. It relies on handle() having checked that the path names a
// stream.
bool ControllerServer::startStream(HttpConnection *connection, const HttpRequest &request, bool upgrade)
{
    const StreamKind kind = *streamKind(request.segments);
    if (kind == StreamKind::Logs) {
        const QString level = request.queryValue(QStringLiteral("level"));
        // Checked before the upgrade, while an HTTP status can still be sent.
        if (!level.isEmpty() && !logLevelFromName(level)) {
            if (upgrade)
                connection->device()->readAll();
            connection->error(400, badRequest);
            return true;
        }
    }
    if (upgrade) {
        // The WebSocket server reads the handshake from the socket itself; the session is created
        // later, in acceptWebSocket(), from the URL in that handshake.
        webSockets.handleConnection(connection->takeSocketForUpgrade());
        return true;
    }
    if (kind == StreamKind::Connections)
        return false; // a plain GET of /connections is the snapshot
    connection->beginChunked();
    // The session is a child of the connection and ends with it; the weak pointer covers a send
    // while the connection is being torn down.
    QPointer<HttpConnection> target(connection);
    new StreamSession(
        app, kind, request.query,
        [target](const QByteArray &doc) {
            if (target)
                target->sendChunk(doc);
        },
        connection);
    return true;
}

// Dispatches on the first segment, the number of segments and then the method. A shape that fits
// no branch falls through to the 404 at the end. Branches return right after replying, so a
// request gets one answer.
void ControllerServer::route(HttpConnection *c, const HttpRequest &r)
{
    const QList<QString> &s = r.segments;
    const QByteArray &m = r.method;
    // value() gives an empty string for a missing segment, so a short path cannot read past the
    // list.
    const auto name = [&s](int i) { return s.value(i).toStdString(); };
    const auto methodNotAllowed = [c] { c->reply(405, {}); };
    // A parse error yields a discarded value instead of an exception, so callers must test
    // is_discarded() before using the result.
    const auto parseBody = [&r]() { return Json::parse(r.body.toStdString(), nullptr, false); };
    CoreModel &model = app.model();

    if (s.isEmpty()) {
        return m == "GET" ? c->json(200, Json{{"hello", "mihomo"}}) : methodNotAllowed();
    }
    const QString &head = s[0];
    if (head == u"version" && s.size() == 1) {
        return m == "GET" ? c->json(200, Json{{"meta", true}, {"version", CoreApp::version().toStdString()}})
                          : methodNotAllowed();
    }
    if (head == u"configs") {
        if (s.size() == 2 && s[1] == u"geo") {
            if (m != "POST")
                return methodNotAllowed();
            if (const auto err = app.geoUpdateError())
                return c->error(500, *err);
            return c->noContent();
        }
        if (s.size() != 1)
            return c->reply(404, "404 page not found\n", "text/plain; charset=utf-8");
        if (m == "GET")
            return c->json(200, model.general());
        if (m == "PATCH") {
            const Json body = parseBody();
            if (body.is_discarded() || !app.patchGeneral(body))
                return c->error(400, badRequest);
            return c->noContent();
        }
        if (m == "PUT")
            return putConfigs(c, r);
        return methodNotAllowed();
    }
    if (head == u"proxies" && s.size() <= 3) {
        // Until the proxies are ready the list is empty but still a success, whereas a single
        // proxy asked for by name is not found.
        if (s.size() == 1)
            return m == "GET" ? c->json(200, app.proxiesReady() ? model.proxiesJson()
                                                                : SortedJson{{"proxies", SortedJson::object()}})
                              : methodNotAllowed();
        const std::string proxy = name(1);
        const ProxyEntry *entry = app.proxiesReady() ? model.find(proxy) : nullptr;
        if (s.size() == 3) {
            if (s[2] != u"delay")
                return c->reply(404, "404 page not found\n", "text/plain; charset=utf-8");
            if (m != "GET")
                return methodNotAllowed();
            if (!entry)
                return c->error(404, notFound);
            return proxyDelay(c, r, proxy);
        }
        // Unknown names give 404 just for the supported methods; a POST to an unknown proxy still
        // reaches the 405 below.
        if (!entry && (m == "GET" || m == "PUT" || m == "DELETE"))
            return c->error(404, notFound);
        if (m == "GET")
            return c->json(200, model.proxyJson(*entry));
        if (m == "PUT") {
            const Json body = parseBody();
            if (body.is_discarded() || !body.is_object() || !body.contains("name") || !body["name"].is_string())
                return c->error(400, badRequest);
            if (const auto err = model.select(proxy, body["name"].get<std::string>()))
                return c->error(400, QString::fromStdString(*err));
            return c->noContent();
        }
        if (m == "DELETE")
            return model.unfix(proxy) ? c->noContent() : c->error(400, badRequest);
        return methodNotAllowed();
    }
    if (head == u"group" && s.size() <= 3) {
        if (m != "GET")
            return methodNotAllowed();
        if (s.size() == 1)
            return c->json(200, app.proxiesReady() ? model.groupsJson() : SortedJson{{"proxies", nullptr}});
        const ProxyEntry *entry = app.proxiesReady() ? model.find(name(1)) : nullptr;
        // groupDelay() looks the group up again without a null check and depends on this test.
        if (!entry || !entry->group)
            return c->error(404, notFound);
        if (s.size() == 2)
            return c->json(200, model.proxyJson(*entry));
        if (s[2] != u"delay")
            return c->reply(404, "404 page not found\n", "text/plain; charset=utf-8");
        return groupDelay(c, r, name(1));
    }
    if (head == u"rules" && s.size() == 1)
        return m == "GET" ? c->json(200, model.rulesJson()) : methodNotAllowed();
    if (head == u"connections" && s.size() <= 2) {
        if (s.size() == 1) {
            if (m == "GET")
                return c->json(200, app.stats().snapshot());
            if (m == "DELETE") {
                app.stats().closeAll();
                return c->noContent();
            }
            return methodNotAllowed();
        }
        if (m != "DELETE")
            return methodNotAllowed();
        // The reply is 204 whether or not the id belongs to an open connection.
        app.stats().close(name(1));
        return c->noContent();
    }
    if (head == u"providers" && s.size() >= 2 && s[1] == u"proxies" && s.size() <= 5) {
        if (s.size() == 2)
            return m == "GET" ? c->json(200, app.proxiesReady() ? model.providersJson()
                                                                : SortedJson{{"providers", SortedJson::object()}})
                              : methodNotAllowed();
        const ProviderEntry *provider = app.proxiesReady() ? model.findProvider(name(2)) : nullptr;
        if (!provider)
            return c->error(404, notFound);
        if (s.size() == 3) {
            if (m == "GET")
                return c->json(200, model.providerJson(*provider));
            // An update of a proxy provider is acknowledged but changes nothing; rule providers
            // and the cache flushes below are treated the same way.
            if (m == "PUT")
                return c->noContent();
            return methodNotAllowed();
        }
        if (m != "GET")
            return methodNotAllowed();
        // Tested before the name lookup, so at this position the word is an action even if a proxy
        // has that name.
        if (s.size() == 4 && s[3] == u"healthcheck")
            return providerHealthCheck(c, name(2));
        const std::string proxy = name(3);
        // The proxy must be listed by this provider; existing elsewhere in the model is not
        // enough.
        const bool member =
            std::find(provider->proxies.begin(), provider->proxies.end(), proxy) != provider->proxies.end();
        const ProxyEntry *entry = member ? model.find(proxy) : nullptr;
        if (!entry)
            return c->error(404, notFound);
        if (s.size() == 4)
            return c->json(200, model.proxyJson(*entry));
        if (s[4] != u"healthcheck")
            return c->reply(404, "404 page not found\n", "text/plain; charset=utf-8");
        return proxyDelay(c, r, proxy);
    }
    if (head == u"providers" && s.size() >= 2 && s[1] == u"rules" && s.size() <= 3) {
        if (s.size() == 2)
            return m == "GET" ? c->json(200, model.ruleProvidersJson()) : methodNotAllowed();
        if (m != "PUT")
            return methodNotAllowed();
        return model.findRuleProvider(name(2)) ? c->noContent() : c->error(404, notFound);
    }
    if (head == u"cache" && s.size() == 3 && s[2] == u"flush" && (s[1] == u"fakeip" || s[1] == u"dns"))
        return m == "POST" ? c->noContent() : methodNotAllowed();
    if (head == u"dns" && s.size() == 2 && s[1] == u"query")
        return m == "GET" ? dnsQuery(c, r) : methodNotAllowed();
    if (head == u"stub" && s.size() == 2 && s[1] == u"script") {
        if (m != "POST")
            return methodNotAllowed();
        const Json body = parseBody();
        if (body.is_discarded() || !body.is_object())
            return c->error(400, badRequest);
        try {
            app.applyScript(body, false);
        } catch (const Json::exception &) {
            return c->error(400, badRequest); // a value of the wrong kind in the script
        }
        return c->noContent();
    }
    if (head == u"stub" && s.size() == 2 && s[1] == u"requests")
        return m == "GET" ? c->json(200, Json{{"requests", app.requestLog()}}) : methodNotAllowed();
    c->reply(404, "404 page not found\n", "text/plain; charset=utf-8");
}

void ControllerServer::proxyDelay(HttpConnection *c, const HttpRequest &r, const std::string &name)
{
    // A missing time-out is an error. The 16-bit range caps it at 32767 ms, while a group test
    // accepts 32 bits.
    const auto timeout = parseInt(r.queryValue(QStringLiteral("timeout")), 16);
    // The expected status is checked for syntax only and plays no part in the planned outcome.
    if (!timeout || !validExpectedStatus(r.queryValue(QStringLiteral("expected"))))
        return c->error(400, badRequest);
    const std::string url = r.queryValue(QStringLiteral("url")).toStdString();
    // The outcome is fixed now and published after the planned wait. A plan status of 0 means
    // success, 504 a time-out and any other value a failed test.
    const DelayPlan plan = app.planDelay(name, *timeout);
    QPointer<HttpConnection> target(c);
    QTimer::singleShot(plan.waitMs, this, [this, target, plan, name, url] {
        // The timer belongs to the server, not to the connection, so the result is recorded even
        // if the client has left. A failed test is recorded as a delay of 0.
        app.model().recordDelay(name, url, plan.status == 0 ? plan.delay : 0);
        if (!target)
            return;
        if (plan.status == 504)
            return target->error(504, QStringLiteral("Timeout"));
        if (plan.status != 0)
            return target->error(503, QStringLiteral("An error occurred in the delay test"));
        target->json(200, Json{{"delay", plan.delay}});
    });
}

void ControllerServer::groupDelay(HttpConnection *c, const HttpRequest &r, const std::string &name)
{
    const auto timeout = parseInt(r.queryValue(QStringLiteral("timeout")), 32);
    if (!timeout || !validExpectedStatus(r.queryValue(QStringLiteral("expected"))))
        return c->error(400, badRequest);
    const std::string url = r.queryValue(QStringLiteral("url")).toStdString();
    CoreModel &model = app.model();
    const ProxyEntry *group = model.find(name);
    if (group->type != "Selector")
        model.unfix(name); // a delay test releases a fixed URLTest or Fallback choice first
    // Every member is tested at once; the reply comes when the slowest is done or timed out.
    std::vector<std::pair<std::string, DelayPlan>> plans;
    // Members run side by side, so the longest wait counts, not the sum: waits of 80, 200 and 5000
    // ms give a reply after 5000. An empty group waits 0 ms and ends in the 504 below.
    int wait = 0;
    for (const std::string &member : group->all) {
        plans.emplace_back(member, app.planDelay(member, *timeout));
        wait = std::max(wait, plans.back().second.waitMs);
    }
    QPointer<HttpConnection> target(c);
    QTimer::singleShot(wait, this, [this, target, plans, url] {
        SortedJson result = SortedJson::object();
        for (const auto &[member, plan] : plans) {
            app.model().recordDelay(member, url, plan.status == 0 ? plan.delay : 0);
            // Failed members are left out of the reply, though their failure is recorded; only if
            // none succeeded does the whole request fail.
            if (plan.status == 0)
                result[member] = plan.delay;
        }
        if (!target)
            return;
        if (result.empty())
            return target->error(504, QStringLiteral("get delay: all proxies timeout"));
        target->json(200, result);
    });
}

void ControllerServer::providerHealthCheck(HttpConnection *c, const std::string &providerName)
{
    // Not null here, because route() has already found the provider under this name.
    const ProviderEntry *provider = app.model().findProvider(providerName);
    const std::string url = provider->testUrl;
    // At most ten probes run at a time, with the health check's own 5 s time-out.
    std::vector<std::pair<std::string, DelayPlan>> plans;
    int total = 0;
    int batch = 0;
    for (size_t i = 0; i < provider->proxies.size(); ++i) {
        plans.emplace_back(provider->proxies[i], app.planDelay(provider->proxies[i], 5000));
        batch = std::max(batch, plans.back().second.waitMs);
        // A batch closes after every tenth proxy and after the last, and costs as much as its
        // slowest member. With twelve proxies, if the first ten need at most 300 ms and the other
        // two at most 120, the total is 420. A provider without proxies is answered without
        // waiting.
        if (i % 10 == 9 || i + 1 == provider->proxies.size()) {
            total += batch;
            batch = 0;
        }
    }
    QPointer<HttpConnection> target(c);
    QTimer::singleShot(total, this, [this, target, plans, url] {
        for (const auto &[member, plan] : plans)
            app.model().recordDelay(member, url, plan.status == 0 ? plan.delay : 0);
        // The reply carries no figures; a client sees the outcome in the delays recorded above.
        if (target)
            target->noContent();
    });
}

void ControllerServer::putConfigs(HttpConnection *c, const HttpRequest &r)
{
    const Json body = Json::parse(r.body.toStdString(), nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return c->error(400, badRequest);
    // Separates two cases: an absent or null field counts as an empty string, while a field of
    // another type gives no value and so a 400.
    const auto text = [&body](const char *key) -> std::optional<std::string> {
        const auto it = body.find(key);
        if (it == body.end() || it->is_null())
            return std::string();
        if (!it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    const auto payload = text("payload");
    const auto path = text("path");
    if (!payload || !path)
        return c->error(400, badRequest);
    QByteArray config;
    // The payload wins over the path when both are given. With neither, the current configuration
    // file is read again.
    if (!payload->empty()) {
        config = QByteArray::fromStdString(*payload);
    } else {
        QString file = path->empty() ? app.configPath() : QString::fromStdString(*path);
        if (!QFileInfo(file).isAbsolute())
            return c->error(400, QStringLiteral("path is not a absolute path"));
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return c->error(400, QStringLiteral("open %1: no such file or directory").arg(file));
        config = in.readAll();
        if (config.isEmpty())
            return c->error(400, QStringLiteral("configuration file %1 is empty").arg(file));
    }
    // Reached with text from either source; a text that cannot be applied is reported to the
    // client as 400 with the reason.
    if (const auto err = app.applyConfigText(config))
        return c->error(400, *err);
    c->noContent();
}

void ControllerServer::dnsQuery(HttpConnection *c, const HttpRequest &r)
{
    if (!app.model().config().dnsEnabled)
        return c->error(500, QStringLiteral("DNS section is disabled"));
    static const std::map<QString, int> types{{"A", 1},     {"NS", 2},     {"CNAME", 5}, {"SOA", 6},
                                              {"PTR", 12},  {"MX", 15},    {"TXT", 16},  {"AAAA", 28},
                                              {"SRV", 33},  {"NAPTR", 35}, {"DS", 43},   {"DNSKEY", 48},
                                              {"SVCB", 64}, {"HTTPS", 65}, {"ANY", 255}, {"CAA", 257}};
    QString typeName = r.queryValue(QStringLiteral("type"));
    // Without a type the query asks for A records. The lookup ignores case, so "aaaa" works too.
    if (typeName.isEmpty())
        typeName = QStringLiteral("A");
    const auto type = types.find(typeName.toUpper());
    if (type == types.end())
        return c->error(400, QStringLiteral("invalid query type"));
    QString host = r.queryValue(QStringLiteral("name"));
    // The reply shows the name with a trailing dot, while the lookup uses it without: both
    // "a.test" and "a.test." are looked up as "a.test" and reported as "a.test.".
    const std::string fqdn = (host.endsWith(u'.') ? host : host + u'.').toStdString();
    host = host.endsWith(u'.') ? host.chopped(1) : host;

    // The reply is a Go map (keys sorted) holding miekg/dns structs (fields in declaration order).
    const std::vector<std::string> addresses = app.dnsAnswers(host.toStdString());
    Json answers = Json::array();
    for (const std::string &address : addresses) {
        const QHostAddress parsed(QString::fromStdString(address));
        // The codes are those of AAAA and A in the table above. An address is kept only if its own
        // type was asked for, so any other type, ANY included, gets no answers.
        const int answerType = parsed.protocol() == QAbstractSocket::IPv6Protocol ? 28 : 1;
        if (answerType == type->second)
            answers.push_back(Json{{"TTL", 10}, {"data", address}, {"name", fqdn}, {"type", answerType}});
    }
    Json reply = Json::object();
    reply["AD"] = false;
    // The key is left out when nothing matched. A known name with only IPv4 addresses that is
    // asked for AAAA thus gives status 0 and no "Answer".
    if (!answers.empty())
        reply["Answer"] = answers;
    reply["CD"] = false;
    reply["Question"] = Json::array({Json{{"Name", fqdn}, {"Qtype", type->second}, {"Qclass", 1}}});
    reply["RA"] = true;
    reply["RD"] = true;
    reply["Status"] = addresses.empty() ? 3 : 0; // NXDOMAIN only for unknown names
    reply["TC"] = false;
    c->json(200, reply);
}

} // namespace vesk::stub
