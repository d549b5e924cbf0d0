/*
 * Collects the bytes of each routed socket until a whole HTTP request is there, then lets a
 * control route, a scripted entry or the panel model answer it. A socket goes from accept() or a
 * mirror port through adopt() and readFrom() to dispatch(), which hands the chosen reply to
 * respond(). Control routes change the scripts, the planted text and the model, and later requests
 * see those changes on whichever port they come. respond() saves the model before it writes, so a
 * handler must finish its change before it returns its reply.
 */
#include "panel_server.h"

#include "platform/atomic_file.h"

#include <QFile>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace vesk::stub {

namespace {
// Room for a 5 MiB picture sent to the image host as form-encoded base64.
constexpr qsizetype maxBody = 16 * 1024 * 1024;
// Has no final slash, so the prefix tests add one and "/api/v10/x" does not pass. Cutting off just
// this length leaves the model a path with its leading slash: "/api/v1/user/info" becomes
// "/user/info".
const QString apiPrefix = QStringLiteral("/api/v1");
} // namespace

PanelServer::PanelServer(PanelMode mode, std::optional<QSslConfiguration> tls, QObject *parent)
    : QObject(parent), model(mode)
{
    if (tls) {
        auto ssl = std::make_unique<QSslServer>();
        ssl->setSslConfiguration(*tls);
        // A client that refuses the certificate ends the handshake; that is its business, not ours.
        connect(ssl.get(), &QSslServer::errorOccurred, ssl.get(),
                [](QSslSocket *socket, QAbstractSocket::SocketError) { socket->deleteLater(); });
        // This signal comes once a socket is in the pending queue, which for TLS is after its
        // handshake. newConnection can fire earlier, when accept() would find nothing to take.
        connect(ssl.get(), &QSslServer::pendingConnectionAvailable, this, &PanelServer::accept);
        server = std::move(ssl);
    } else {
        server = std::make_unique<QTcpServer>();
        connect(server.get(), &QTcpServer::newConnection, this, &PanelServer::accept);
    }
}

QString PanelServer::listen(const QString &address)
{
    const auto colon = address.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const uint port = address.mid(colon + 1).toUInt(&ok);
    // Without the colon test a bare "8080" would pass, since mid(0) is the whole text. Port 0 is
    // let through and makes the system pick a free one, which port() then tells.
    if (colon < 0 || !ok || port > 65535) {
        return QStringLiteral("invalid listen address: ") + address;
    }
    if (!server->listen(QHostAddress(address.left(colon)), static_cast<quint16>(port))) {
        return server->errorString();
    }
    return {};
}

quint16 PanelServer::port() const
{
    return server->serverPort();
}

QString PanelServer::useStateFile(const QString &path)
{
    stateFile = path;
    QFile file(path);
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("cannot read the state file %1: %2").arg(path, file.errorString());
    }
    const PanelJson saved = PanelJson::parse(file.readAll().toStdString(), nullptr, false);
    const QString fault = saved.is_discarded() ? QStringLiteral("it is not JSON") : model.restore(saved);
    if (!fault.isEmpty()) {
        return QStringLiteral("the state file %1 is damaged (%2); starting with a fresh state").arg(path, fault);
    }
    // Dumped again rather than kept as read, because saveState() compares dumps and other spacing
    // in the file would count as a change. After a missing or damaged file this stays empty, so
    // the first answer writes the state even if nothing changed.
    savedState = saved.dump();
    return {};
}

void PanelServer::saveState()
{
    if (stateFile.isEmpty()) {
        return;
    }
    const std::string now = model.state().dump();
    if (now == savedState) {
        return;
    }
    if (auto written = vesk::platform::writeFileAtomically(stateFile, QByteArray::fromStdString(now),
                                                           {.durable = false, .userData = false});
        !written) {
        // The answer still goes out: the demo goes on, and the next change tries again.
        std::fprintf(stderr, "cannot write the state file %s: %s\n", qPrintable(stateFile),
                     qPrintable(written.error().message));
        return;
    }
    // Not reached after a failed write: the old text stays, so the next answer finds a difference
    // and writes again.
    savedState = now;
}

void PanelServer::accept()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        adopt(socket);
    }
}

void PanelServer::adopt(QTcpSocket *socket)
{
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // A later socket may get the same address, and without this it would start with the old
        // one's leftover bytes. The socket is deleted later because this runs inside one of its
        // own signals.
        buffers.remove(socket);
        socket->deleteLater();
    });
}

// Bytes come in any portions: a request may take several calls, and one call may bring several
// requests. The loop goes on until the buffer no longer holds a whole one or a request is refused.
void PanelServer::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = buffers[socket];
    buffer += socket->readAll();
    while (true) {
        HttpRequest request;
        qsizetype headLength = 0;
        const auto parsed = parseRequestHead(buffer, request, headLength);
        if (parsed == HeadParse::Incomplete) {
            return;
        }
        if (parsed == HeadParse::Malformed) {
            socket->write(httpResponse(400, "{\"message\":\"bad request\"}", "application/json", false));
            socket->disconnectFromHost();
            return;
        }
        const qsizetype length = request.header("content-length").toLongLong();
        // Judged from the head alone, before the body is collected, so an oversized upload gets
        // its 413 at once.
        if (length < 0 || length > maxBody) {
            socket->write(httpResponse(413, "{\"message\":\"too large\"}", "application/json", false));
            socket->disconnectFromHost();
            return;
        }
        // The buffer stays as it is, and the next call parses the head again. With a head of 120
        // bytes and a length of 30 this waits for 150 bytes; had 200 come, 50 would be left for
        // the next request.
        if (buffer.size() < headLength + length) {
            return;
        }
        request.body = buffer.mid(headLength, length);
        buffer.remove(0, headLength + length);
        dispatch(socket, request);
    }
}

// The order of the checks decides who answers: control routes, then scripts, then the image host,
// the subscription paths and the API. A script can therefore take over any path except those under
// /__stub/.
void PanelServer::dispatch(QTcpSocket *socket, const HttpRequest &request)
{
    const QByteArray target = request.target;
    const auto q = target.indexOf('?');
    const QString path = percentDecode(q < 0 ? target : target.left(q), false);
    if (path.startsWith(QLatin1String("/__stub/"))) {
        respond(socket, request, control(request, path));
        return;
    }
    PanelJson headers = PanelJson::object();
    for (const auto &[name, value] : request.headers) {
        headers[name.toStdString()] = value.toStdString();
    }
    // Logged before an answer is chosen, so dropped and delayed requests are in the list too. The
    // target keeps its query and encoding, unlike the path that scripts are matched on.
    requests.push_back({{"method", request.method.toStdString()},
                        {"target", target.toStdString()},
                        {"headers", headers},
                        {"body", request.body.toStdString()}});

    const std::string key = request.method.toStdString() + " " + path.toStdString();
    if (scripts.contains(key)) {
        PanelJson &script = scripts[key];
        // A copy, because the erase below destroys what `script` refers to while the entry is
        // still needed for this answer.
        PanelJson entry = script;
        if (script.contains("times")) {
            // With "times": 2 the first use stores 1, the second gets 0 and erases the entry, and
            // the third request reaches the panel. A dropped answer counts as a use as well.
            const int left = script["times"].get<int>() - 1;
            if (left <= 0) {
                scripts.erase(key);
            } else {
                script["times"] = left;
            }
        }
        if (entry.value("drop", false)) {
            socket->abort();
            return;
        }
        const int delay = entry.value("delayMs", 0);
        // The entry needs one of these four to replace the answer; "headers" or "padBytes" by
        // themselves leave the panel's own.
        if (!entry.contains("status") && !entry.contains("json") && !entry.contains("body") &&
            !entry.contains("redirect")) {
            // Only a delay: the panel's own answer, late.
            QTimer::singleShot(delay, socket, [this, socket, request, path] {
                // answer() runs when the timer fires, so the reply shows the model as it is then,
                // not as it was when the request came.
                respond(socket, request,
                        path.startsWith(apiPrefix + QLatin1Char('/'))
                            ? answer(request, path.mid(apiPrefix.size()))
                            : PanelResponse{404, "{\"message\":\"Not Found\"}"});
            });
            return;
        }
        PanelResponse response;
        response.status = entry.value("status", 200);
        if (entry.contains("json")) {
            response.body = QByteArray::fromStdString(filled(entry).dump());
        } else {
            response.body = QByteArray::fromStdString(entry.value("body", std::string()));
            response.contentType = QByteArray::fromStdString(entry.value("contentType", std::string("text/html")));
        }
        if (entry.contains("redirect")) {
            // Read again with another default: a redirect without a status becomes 302, while one
            // the script gave stays.
            response.status = entry.value("status", 302);
            response.headers.append({"Location", QByteArray::fromStdString(entry["redirect"].get<std::string>())});
        }
        if (entry.contains("headers")) {
            for (const auto &[name, value] : entry["headers"].items()) {
                response.headers.append(
                    {QByteArray::fromStdString(name), QByteArray::fromStdString(value.get<std::string>())});
            }
        }
        // Trailing blanks after the JSON: a reply of any size that a client could still read.
        response.body.append(QByteArray(entry.value("padBytes", qsizetype(0)), ' '));
        response.bodyDelayMs = entry.value("bodyDelayMs", 0);
        // -1 means no cut, since 0 is a real one: the connection ends right after the head.
        response.resetAfterBytes = entry.value("resetAfterBytes", qsizetype(-1));
        if (delay > 0) {
            // Here the reply is already built and just the sending waits. The socket is the
            // timer's context, so nothing is sent if it has been deleted by then.
            QTimer::singleShot(delay, socket,
                               [this, socket, request, response] { respond(socket, request, response); });
            return;
        }
        respond(socket, request, response);
        return;
    }
    // The stand-in is the image host of ticket pictures as well.
    if (path == QLatin1String("/1/upload")) {
        respond(socket, request, model.uploadImage(request));
        return;
    }
    if (request.method == "GET" && path.startsWith(QLatin1String("/i/"))) {
        respond(socket, request, model.uploadedImage(path.mid(3)));
        return;
    }
    // VUzuzi panels serve subscriptions under "/s/{token}" too.
    if (model.mode() == PanelMode::vuzuzi && request.method == "GET" && path.startsWith(QLatin1String("/s/"))) {
        respond(socket, request, model.subscribeByPath(request, path.mid(3)));
        return;
    }
    if (!path.startsWith(apiPrefix + QLatin1Char('/'))) {
        respond(socket, request, {404, "{\"message\":\"Not Found\"}"});
        return;
    }
    respond(socket, request, answer(request, path.mid(apiPrefix.size())));
}

namespace {

// Walks the whole answer and puts the text before each string that is not kept. Array items go by
// the name of the array's own field, so the string in "tags": ["a"] counts as "tags". Numbers,
// booleans and nulls stay as they are.
void plantIn(PanelJson &value, const std::string &key, const std::string &text, const PanelJson &keep)
{
    if (value.is_object()) {
        for (auto &[name, field] : value.items()) {
            plantIn(field, name, text, keep);
        }
    } else if (value.is_array()) {
        for (PanelJson &item : value) {
            plantIn(item, key, text, keep);
        }
    } else if (value.is_string()) {
        // The size test comes first because a shorter name would make the start position wrap
        // round and compare() throw. "url" and "subscribe_url" are kept this way, "urls" is not.
        const bool kept = std::find(keep.begin(), keep.end(), key) != keep.end() ||
                          (key.size() >= 3 && key.compare(key.size() - 3, 3, "url") == 0);
        if (!kept) {
            std::string planted = text;
            // The search goes on behind the inserted name, so a field itself called "{key}" cannot
            // make the loop endless. The text "[{key}] " turns the "title" value "Hi" into
            // "[title] Hi".
            for (auto at = planted.find("{key}"); at != std::string::npos; at = planted.find("{key}", at)) {
                planted.replace(at, 5, key);
                at += key.size();
            }
            value = planted + value.get<std::string>();
        }
    }
}

} // namespace

// The text goes into the reply and not into the model, so the state file does not pick it up and
// planting {} brings the plain answers back at once.
PanelResponse PanelServer::answer(const HttpRequest &request, const QString &path)
{
    PanelResponse response = model.handle(request, path);
    if (!planted.contains("text") || path.startsWith(QLatin1String("/passport/"))) {
        return response;
    }
    PanelJson body = PanelJson::parse(response.body.toStdString(), nullptr, false);
    if (body.is_discarded()) {
        return response;
    }
    plantIn(body, std::string(), planted["text"].get<std::string>(), planted.value("keep", PanelJson::array()));
    response.body = QByteArray::fromStdString(body.dump());
    return response;
}

PanelJson PanelServer::filled(const PanelJson &entry)
{
    PanelJson json = entry["json"];
    const auto fill = entry.find("fill");
    if (fill == entry.end() || !fill->is_object()) {
        return json;
    }
    const PanelJson item = fill->value("item", PanelJson::object());
    const std::size_t count = fill->value("count", std::size_t(0));
    // Indexing by pointer creates the path when it is missing, so "fill" also works on an empty
    // "json". Whatever stands there and is not an array gives way to an empty one.
    PanelJson &list = json[PanelJson::json_pointer(fill->value("at", std::string("/data")))];
    if (!list.is_array()) {
        list = PanelJson::array();
    }
    // After the entries the script gave, numbered on from them.
    const std::size_t given = list.size();
    // `given` is taken before the loop because the list grows in it: two given entries and a count
    // of 3 yield the ids 3, 4 and 5. An item without "id" is copied as is.
    for (std::size_t i = 0; i < count; ++i) {
        PanelJson copy = item;
        if (copy.is_object() && copy.contains("id")) {
            copy["id"] = given + i + 1;
        }
        list.push_back(std::move(copy));
    }
    return json;
}

void PanelServer::respond(QTcpSocket *socket, const HttpRequest &request, const PanelResponse &response)
{
    // Before the answer leaves, so whatever a client saw the panel accept survives a restart right after.
    saveState();
    const QByteArray whole =
        httpResponse(response.status, response.body, response.contentType, request.keepAlive(), response.headers);
    // Where the body starts in `whole`. A 204 has no body on the wire, so nothing is taken off;
    // otherwise 1000 bytes with a body of 800 give a head of 200.
    const qsizetype headLength = whole.size() - (response.status == 204 ? 0 : response.body.size());
    // Checked before bodyDelayMs, so a cut reply ignores that delay. A count beyond the body sends
    // all of it, since left() stops at the end.
    if (response.resetAfterBytes >= 0) {
        // The connection ends once exactly these bytes are out, short of the declared length: an abort (with a reset)
        // may discard bytes not yet sent, and a delay before it only usually lets them leave.
        socket->write(whole.left(headLength + response.resetAfterBytes));
        socket->disconnectFromHost();
        return;
    }
    if (response.bodyDelayMs > 0) {
        socket->write(whole.left(headLength));
        socket->flush();
        const bool keepAlive = request.keepAlive();
        // Takes copies, because `whole` and `request` may be gone when the timer fires. If the
        // socket is deleted before that, the timer does nothing.
        QTimer::singleShot(response.bodyDelayMs, socket, [socket, rest = whole.mid(headLength), keepAlive] {
            socket->write(rest);
            if (!keepAlive) {
                socket->disconnectFromHost();
            }
        });
        return;
    }
    socket->write(whole);
    if (!request.keepAlive()) {
        socket->disconnectFromHost();
    }
}

QString PanelServer::openMirror(bool tlsFailure)
{
    auto mirror = std::make_unique<QTcpServer>();
    if (!mirror->listen(QHostAddress::LocalHost, 0)) {
        return {};
    }
    QTcpServer *raw = mirror.get();
    if (tlsFailure) {
        // Not TLS at all: an https client's handshake fails on the first bytes.
        connect(raw, &QTcpServer::newConnection, this, [raw] {
            // These sockets do not go through adopt(), so they have no buffer, reach no route and
            // see to their own deletion.
            while (QTcpSocket *socket = raw->nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    } else {
        connect(raw, &QTcpServer::newConnection, this, [this, raw] {
            while (QTcpSocket *socket = raw->nextPendingConnection()) {
                adopt(socket);
            }
        });
    }
    const quint16 port = raw->serverPort();
    // Moving the pointer leaves the server where it is, so the `raw` in the handlers stays valid.
    // A mirror stays open until this object goes; /__stub/reset does not close it.
    mirrors.push_back(std::move(mirror));
    return QString::number(port);
}

// Body checks come before the change, so a request answered with 400 leaves everything as it was.
// Unreadable JSON parses to a value that is neither object nor array and fails the same checks as
// a wrong type.
PanelResponse PanelServer::control(const HttpRequest &request, const QString &path)
{
    if (request.method == "POST" && path == QLatin1String("/__stub/script")) {
        const PanelJson body = PanelJson::parse(request.body.toStdString(), nullptr, false);
        if (!body.is_object() || !body.contains("routes") || !body["routes"].is_object()) {
            return {400, "{\"message\":\"expected {\\\"routes\\\": {...}}\"}"};
        }
        // Merges into the present scripts: routes not named stay, and a named one is replaced
        // whole, with a fresh "times".
        for (const auto &[key, value] : body["routes"].items()) {
            if (value.is_null()) {
                scripts.erase(key);
            } else {
                scripts[key] = value;
            }
        }
        return {200, "{\"ok\":true}"};
    }
    if (request.method == "POST" && path == QLatin1String("/__stub/user")) {
        const PanelJson body = PanelJson::parse(request.body.toStdString(), nullptr, false);
        if (!body.is_object()) {
            return {400, "{\"message\":\"expected an object of user fields\"}"};
        }
        model.patchUser(body);
        return {200, "{\"ok\":true}"};
    }
    if (request.method == "POST" && path == QLatin1String("/__stub/ticket-reply")) {
        const PanelJson body = PanelJson::parse(request.body.toStdString(), nullptr, false);
        if (!body.is_object()) {
            return {400, "{\"message\":\"expected an object with id and message\"}"};
        }
        if (!model.staffReply(body)) {
            return {404, "{\"message\":\"no such ticket\"}"};
        }
        return {200, "{\"ok\":true}"};
    }
    if (request.method == "POST" && path == QLatin1String("/__stub/notices")) {
        const PanelJson body = PanelJson::parse(request.body.toStdString(), nullptr, false);
        if (!body.is_array()) {
            return {400, "{\"message\":\"expected an array of notices\"}"};
        }
        model.setNotices(body);
        return {200, "{\"ok\":true}"};
    }
    if (request.method == "POST" && path == QLatin1String("/__stub/commissions")) {
        const PanelJson body = PanelJson::parse(request.body.toStdString(), nullptr, false);
        if (!body.is_array()) {
            return {400, "{\"message\":\"expected an array of commission records\"}"};
        }
        model.setCommissions(body);
        return {200, "{\"ok\":true}"};
    }
    if (request.method == "POST" && path == QLatin1String("/__stub/orders")) {
        const PanelJson body = PanelJson::parse(request.body.toStdString(), nullptr, false);
        if (!body.is_object() || !body.contains("orders") ||
            !(body["orders"].is_array() || body["orders"].is_object())) {
            return {400, "{\"message\":\"expected {\\\"orders\\\": [...]}\"}"};
        }
        // One order may come on its own.
        model.addOrders(body["orders"].is_object() ? PanelJson::array({body["orders"]}) : body["orders"]);
        return {200, "{\"ok\":true}"};
    }
    if (request.method == "POST" && path == QLatin1String("/__stub/payment")) {
        const PanelJson body = PanelJson::parse(request.body.toStdString(), nullptr, false);
        // end() stands for a field that is not there. Both fields are optional, so {} passes; null
        // is allowed for the readings but not for spend_balance.
        const auto readings = body.is_object() ? body.find("activating_readings") : body.end();
        const auto spend = body.is_object() ? body.find("spend_balance") : body.end();
        if (!body.is_object() || (spend != body.end() && !spend->is_boolean()) ||
            (readings != body.end() && !readings->is_null() && !readings->is_number_integer())) {
            return {400,
                    "{\"message\":\"expected {\\\"spend_balance\\\": bool, \\\"activating_readings\\\": n | null}\"}"};
        }
        model.setPayment(body);
        return {200, "{\"ok\":true}"};
    }
    if (request.method == "POST" && path == QLatin1String("/__stub/subscription")) {
        const PanelJson body = PanelJson::parse(request.body.toStdString(), nullptr, false);
        if (!body.is_object()) {
            return {400, "{\"message\":\"expected an object of subscription settings\"}"};
        }
        model.setSubscription(body);
        return {200, "{\"ok\":true}"};
    }
    if (request.method == "POST" && path == QLatin1String("/__stub/mirror")) {
        const PanelJson body = PanelJson::parse(request.body.toStdString(), nullptr, false);
        // A body that is missing or no object is not refused but opens an ordinary mirror.
        const QString port = openMirror(body.is_object() && body.value("tlsFailure", false));
        if (port.isEmpty()) {
            return {500, "{\"message\":\"no free port\"}"};
        }
        return {200, QByteArray("{\"port\":") + port.toUtf8() + '}'};
    }
    if (request.method == "POST" && path == QLatin1String("/__stub/plant")) {
        const PanelJson body = PanelJson::parse(request.body.toStdString(), nullptr, false);
        if (!body.is_object() || (body.contains("text") && !body["text"].is_string()) ||
            (body.contains("keep") && !body["keep"].is_array())) {
            return {400, "{\"message\":\"expected an object with a text and a list of kept fields\"}"};
        }
        planted = body;
        return {200, "{\"ok\":true}"};
    }
    if (request.method == "POST" && path == QLatin1String("/__stub/reset")) {
        // The model, its saved state and the planted text are left alone.
        scripts = PanelJson::object();
        requests = PanelJson::array();
        return {200, "{\"ok\":true}"};
    }
    if (request.method == "GET" && path == QLatin1String("/__stub/requests")) {
        return {200, QByteArray::fromStdString(requests.dump())};
    }
    return {404, "{\"message\":\"unknown control route\"}"};
}

} // namespace vesk::stub
