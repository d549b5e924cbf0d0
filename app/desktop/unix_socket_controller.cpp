/*
 * Speaks HTTP/1.1 over a local socket in two ways: one request on a fresh connection that returns
 * a decoded JSON reply, and a long-lived GET /traffic whose body is cut into lines of JSON. For a
 * request, the socket's signals gather bytes until a single end event, and only then is the whole
 * answer parsed. For the stream, each readyRead moves bytes from buffer to lines and from there to
 * onSample. Both share takeChunks for chunked bodies, cap how much they hold, and use a flag so
 * that their end is reported once.
 */
#include "desktop/unix_socket_controller.h"

#include "runtime/json.h"

#include "runtime/launch.h"

#include <QCoroSignal>

namespace vesk {

namespace {

using Kind = HttpClientException::Kind;

ControllerRequestError malformed(const QString &what)
{
    return ControllerRequestError(Kind::badResponse, QStringLiteral("malformed reply: ") + what);
}

Json decodeReply(const QByteArray &bytes)
{
    // A blank body becomes JSON null, so a reply that carries no content is not taken for text
    // that failed to parse.
    if (bytes.trimmed().isEmpty()) {
        return nullptr;
    }
    // A body nested past the limit is no document we read, as one that is not JSON at all.
    std::expected<Json, QString> decoded = json::parse(QByteArrayView(bytes));
    // Text that is not JSON is kept as a JSON string, so a plain-text error message still reaches
    // the caller.
    if (!decoded) {
        return Json(bytes.toStdString());
    }
    return std::move(*decoded);
}

// The end of one exchange: the peer closed, the connection failed, or the limit passed.
class ExchangeEnd : public QObject {
    Q_OBJECT
signals:
    void ended();
};

} // namespace

// Keeps no state beyond what is left in buffer, so it can stop at any byte and go on when more has
// arrived. True means the framing holds so far, not that the body is complete; callers look at
// finished for that. With "5\r\nhello\r\n0\r\n\r\n", the first chunk needs 1 + 2 + 5 + 2 = 10
// bytes, appends "hello" and removes them; the size 0 then needs 5 bytes and sets finished.
bool takeChunks(QByteArray &buffer, QByteArray &out, bool &finished)
{
    while (!finished) {
        const qsizetype lineEnd = buffer.indexOf("\r\n");
        if (lineEnd < 0) {
            // A size line is a few hex digits; anything longer is no chunk framing.
            return buffer.size() <= 32;
        }
        QByteArray sizeText = buffer.left(lineEnd);
        // A chunk extension is dropped: "1a;name=x" is read as 1a, which is 26 bytes.
        if (const qsizetype ext = sizeText.indexOf(';'); ext >= 0) {
            sizeText.truncate(ext);
        }
        bool ok = false;
        const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
        // toLongLong accepts a sign, so negative sizes are refused here. The upper bound also
        // keeps the sums below from overflowing.
        if (!ok || size < 0 || size > UnixSocketController::kMaxReplyBytes) {
            return false;
        }
        // A chunk is consumed whole, with its closing line break, or not at all. Until then its
        // size line stays in buffer and is parsed again on the next call.
        if (buffer.size() < lineEnd + 2 + size + 2) {
            return true;
        }
        if (buffer.mid(lineEnd + 2 + size, 2) != "\r\n") {
            return false;
        }
        out += buffer.mid(lineEnd + 2, size);
        buffer.remove(0, lineEnd + 2 + size + 2);
        if (size == 0) {
            finished = true;
        }
    }
    return true;
}

// Reads the head, then lets the headers decide how the body ends: chunked first, then
// Content-Length, then the close of the stream. When streamClosed is true the result is never
// nullopt, since an incomplete answer throws instead; request relies on that.
std::optional<UnixHttpResponse> parseUnixHttpResponse(const QByteArray &bytes, bool streamClosed)
{
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (streamClosed) {
            throw malformed(bytes.isEmpty() ? QStringLiteral("no answer") : QStringLiteral("incomplete head"));
        }
        return std::nullopt;
    }
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() removes. value() gives an
    // empty array for a missing part, so a short status line fails the check below instead of
    // reading out of range.
    const QList<QByteArray> lines = bytes.left(headEnd).split('\n');
    const QList<QByteArray> statusParts = lines.value(0).trimmed().split(' ');
    bool ok = false;
    const int status = statusParts.value(1).toInt(&ok);
    if (!statusParts.value(0).startsWith("HTTP/1.") || !ok || status < 100 || status > 599) {
        throw malformed(QStringLiteral("status line"));
    }
    bool chunked = false;
    std::optional<qint64> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or with nothing before it, is skipped and does not reject the
        // answer.
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
            chunked = true;
        } else if (name == "content-length") {
            const qint64 n = value.toLongLong(&ok);
            if (!ok || n < 0 || n > UnixSocketController::kMaxReplyBytes) {
                throw malformed(QStringLiteral("content length"));
            }
            length = n;
        }
    }
    // takeChunks consumes this copy, so bytes stays whole and an incomplete answer can be parsed
    // again from the start.
    QByteArray rest = bytes.mid(headEnd + 4);
    UnixHttpResponse response{status, {}};
    // Chunked framing takes precedence over a Content-Length, as HTTP/1.1 requires.
    if (chunked) {
        bool finished = false;
        if (!takeChunks(rest, response.body, finished)) {
            throw malformed(QStringLiteral("chunk framing"));
        }
        if (!finished) {
            if (streamClosed) {
                throw malformed(QStringLiteral("cut off"));
            }
            return std::nullopt;
        }
        return response;
    }
    if (length) {
        if (rest.size() < *length) {
            if (streamClosed) {
                throw malformed(QStringLiteral("cut off"));
            }
            return std::nullopt;
        }
        // Bytes past the declared length are dropped.
        response.body = rest.left(*length);
        return response;
    }
    // With neither header, only the close marks the end of the body, so whatever has arrived by
    // then is the body.
    if (!streamClosed) {
        return std::nullopt;
    }
    response.body = rest;
    return response;
}

// The base class is given "localhost" and 0, but request connects through socketPath and uses
// neither.
UnixSocketController::UnixSocketController(QString socketPath)
    : MihomoController(QStringLiteral("localhost"), 0, std::nullopt), socketPath(std::move(socketPath))
{
}

// Runs as a coroutine: the handlers below capture its locals by reference, which works because the
// locals live in the coroutine frame while it waits for the end event. The arguments are taken by
// value for the same reason.
Task<MihomoController::Reply> UnixSocketController::request(QByteArray method, QString path, QueryItems query,
                                                            std::optional<Json> body,
                                                            std::chrono::milliseconds receiveLimit)
{
    if (isClosed()) {
        throw ControllerRequestError(Kind::cancel, QStringLiteral("the controller client is closed"));
    }
    QByteArray target = path.toUtf8();
    if (!query.isEmpty()) {
        target += '?' + encodeQuery(query).toUtf8();
    }
    // The target goes on the request line as it is: a line break in it would start a header of its own.
    if (target.contains('\r') || target.contains('\n') || target.contains(' ') || !target.startsWith('/')) {
        throw ControllerRequestError(Kind::unknown, QStringLiteral("not a controller path"));
    }
    const QByteArray payload = body ? json::dump(*body) : QByteArray();
    // "Connection: close" asks the server to close after its answer, and that close is what ends
    // the exchange. On a connection kept open, even a complete answer would wait for the time
    // limit.
    QByteArray message = method + ' ' + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
    if (body) {
        message += "Content-Type: application/json\r\n";
    }
    message += "Content-Length: " + QByteArray::number(payload.size()) + "\r\n\r\n" + payload;

    auto socket = std::make_unique<QLocalSocket>();
    ExchangeEnd end;
    QByteArray received;
    bool ended = false;
    bool timedOut = false;
    bool tooLarge = false;
    std::optional<QString> failure;
    // Several events can end the same exchange, for instance abort() followed by its disconnected
    // signal. The flag lets the first one through and also records an end that comes before anyone
    // waits for it.
    const auto finish = [&] {
        if (!ended) {
            ended = true;
            emit end.ended();
        }
    };
    // The connections use end as their context object. It is declared after socket and so
    // destroyed before it, which cuts the handlers off before the socket's own destruction can
    // emit anything.
    QObject::connect(socket.get(), &QLocalSocket::connected, &end, [&] { socket->write(message); });
    QObject::connect(socket.get(), &QLocalSocket::readyRead, &end, [&] {
        received += socket->readAll();
        if (received.size() > kMaxReplyBytes) {
            // Set before abort(), because closing the socket can emit disconnected and end the
            // exchange from inside that call.
            tooLarge = true;
            socket->abort();
            finish();
        }
    });
    QObject::connect(socket.get(), &QLocalSocket::disconnected, &end, finish);
    QObject::connect(socket.get(), &QLocalSocket::errorOccurred, &end, [&](QLocalSocket::LocalSocketError error) {
        // A peer that closes is the normal end here, and disconnected reports it; the other errors
        // are kept as the failure.
        if (error != QLocalSocket::PeerClosedError) {
            failure = socket->errorString();
            finish();
        }
    });
    Timer limit;
    limit.start(receiveLimit, [&] {
        timedOut = true;
        socket->abort();
        finish();
    });
    socket->connectToServer(socketPath);
    // connectToServer can fail before it returns. The signal would then already be spent, and
    // since finish emits it once, waiting here would never end, not even at the time limit.
    if (!ended) {
        co_await qCoro(&end, &ExchangeEnd::ended);
    }
    limit.stop();
    if (socket->bytesAvailable() > 0) {
        received += socket->readAll();
    }
    socket->disconnect();

    // The time limit and the size cap come first: both abort the socket, so the bytes left over
    // would otherwise be reported as a broken answer.
    if (timedOut) {
        throw ControllerRequestError(Kind::receiveTimeout, QStringLiteral("receive time-out"));
    }
    if (tooLarge) {
        throw malformed(QStringLiteral("too large"));
    }
    // An error after some bytes have arrived does not decide the result; the parser judges whether
    // the answer is complete.
    if (failure && received.isEmpty()) {
        throw ControllerRequestError(Kind::connectionError, QStringLiteral("unix socket: ") + *failure);
    }
    const std::optional<UnixHttpResponse> response = parseUnixHttpResponse(received, true);
    Json decoded = decodeReply(response->body);
    // The decoded body goes into the exception, so the caller can read what the server said about
    // the failure.
    if (response->status < 200 || response->status > 299) {
        throw ControllerRequestError(Kind::badResponse, QStringLiteral("status %1").arg(response->status),
                                     response->status, std::move(decoded));
    }
    co_return Reply{response->status, std::move(decoded)};
}

// The handlers are connected before connectToServer, which can report a failure at once. onDone
// may therefore run before the constructor has returned.
UnixTrafficStream::UnixTrafficStream(const QString &socketPath, std::function<void(const TrafficSample &)> onSample,
                                     std::function<void()> onDone, QObject *parent)
    : QObject(parent), onSample(std::move(onSample)), onDone(std::move(onDone))
{
    connect(&socket, &QLocalSocket::connected, this,
            [this] { socket.write("GET /traffic HTTP/1.1\r\nHost: localhost\r\n\r\n"); });
    connect(&socket, &QLocalSocket::readyRead, this,
            [this] { runGuarded(QStringLiteral("traffic"), [this] { onReadable(); }); });
    connect(&socket, &QLocalSocket::disconnected, this, &UnixTrafficStream::finish);
    connect(&socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        if (error != QLocalSocket::PeerClosedError) {
            finish();
        }
    });
    socket.connectToServer(socketPath);
}

// Setting finished and cutting the connections before abort() keeps onDone from being called
// during destruction.
UnixTrafficStream::~UnixTrafficStream()
{
    finished = true;
    socket.disconnect(this);
    socket.abort();
}

// Works in three stages: strip the head once, move body bytes into lines, then handle each
// complete line. Lines are independent of chunks, so a document split over two chunks is joined in
// lines and parsed when its '\n' arrives.
void UnixTrafficStream::onReadable()
{
    buffer += socket.readAll();
    if (!headDone) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (buffer.size() > 64 * 1024) {
                finish();
            }
            return;
        }
        // Lower-casing the head makes the header match below independent of the server's spelling.
        const QByteArray head = buffer.left(headEnd).toLower();
        if (!head.startsWith("http/1.1 200") && !head.startsWith("http/1.0 200")) {
            finish();
            return;
        }
        chunked = head.contains("transfer-encoding: chunked");
        headDone = true;
        buffer.remove(0, headEnd + 4);
    }
    bool last = false;
    if (chunked) {
        if (!takeChunks(buffer, lines, last)) {
            finish();
            return;
        }
    } else {
        lines += buffer;
        buffer.clear();
    }
    // Bounds both a line that never ends and a chunk that stays incomplete. takeChunks accepts
    // sizes up to 32 MiB, but here the stream ends once more than 1 MiB is pending.
    if (lines.size() > kMaxPendingBytes || buffer.size() > kMaxPendingBytes) {
        finish();
        return;
    }
    qsizetype newline = 0;
    while ((newline = lines.indexOf('\n')) >= 0) {
        const QByteArray line = lines.left(newline).trimmed();
        lines.remove(0, newline + 1);
        if (line.isEmpty()) {
            continue;
        }
        const std::expected<Json, QString> parsed = json::parse(QByteArrayView(line));
        if (!parsed) {
            continue;
        }
        const Json &document = *parsed;
        try {
            const TrafficSample sample = MihomoStreams::parseTraffic(document);
            if (onSample) {
                onSample(sample);
            }
        } catch (const std::exception &) {
            // A sample it cannot read is skipped; the next one replaces it anyway.
        }
        if (finished) {
            return;
        }
    }
    // Checked after the loop, so samples that came with the final chunk are delivered before
    // onDone.
    if (last) {
        finish();
    }
}

void UnixTrafficStream::finish()
{
    if (finished) {
        return;
    }
    // Set before abort(), whose disconnected signal leads back into this method; otherwise onDone
    // could run twice.
    finished = true;
    socket.abort();
    if (onDone) {
        onDone();
    }
}

} // namespace vesk

#include "unix_socket_controller.moc"
