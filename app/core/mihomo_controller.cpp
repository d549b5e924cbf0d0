#include "core/mihomo_controller.h"

#include "runtime/clock.h"
#include "runtime/serial_chain.h"
#include "runtime/worker.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <memory>

namespace vesk {

namespace {

using Kind = HttpClientException::Kind;

Json decodeBody(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    if (auto decoded = json::parse(QByteArrayView(bytes)))
        return std::move(*decoded);
    return Json(bytes.toStdString());
}

// The long bodies' decoding, one at a time: the GLOBAL seeding's polls, the group list and the TUN check can ask
// for the node map at once, and with 20,000 nodes each is a document of a few hundred megabytes while it is built.
SerialChain &longDecodes()
{
    static SerialChain chain;
    return chain;
}

// A group list of thousands of nodes is megabytes of JSON: decoding it on the event loop would stall the window.
Task<Json> decodeReplyBody(QByteArray bytes)
{
    if (!runsOnWorker(bytes.size())) {
        co_return decodeBody(bytes);
    }
    Json decoded;
    Task<void> turn = longDecodes().run([&decoded, &bytes]() -> Task<void> {
        // The previous long reply, freed since, is given back first: polled group lists would otherwise pile up in
        // the workers' arenas.
        Task<Json> decoding = onWorker([body = std::move(bytes)] {
            releaseFreedHeap();
            return decodeBody(body);
        });
        decoded = co_await decoding;
    });
    co_await turn;
    co_return std::move(decoded);
}

std::atomic<int> pendingRequests{0};

// Counts a request from its send until its reply is read, whichever way the coroutine leaves.
struct InFlight {
    InFlight() { pendingRequests.fetch_add(1, std::memory_order_relaxed); }
    ~InFlight() { pendingRequests.fetch_sub(1, std::memory_order_relaxed); }
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;
};

// A failure below HTTP, named so that classifyProbeError can tell refused from reset connections.
ControllerRequestError transportError(QNetworkReply *reply)
{
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return {Kind::connectionError, QStringLiteral("Connection refused")};
    case QNetworkReply::RemoteHostClosedError:
        return {Kind::connectionError, QStringLiteral("Connection reset by peer")};
    case QNetworkReply::TimeoutError:
        return {Kind::receiveTimeout, reply->errorString()};
    case QNetworkReply::OperationCanceledError:
        return {Kind::cancel, reply->errorString()};
    default:
        return {Kind::connectionError, reply->errorString()};
    }
}

} // namespace

QString controllerPath(const QStringList &segments)
{
    QString path;
    for (const QString &segment : segments) {
        QByteArray encoded = QUrl::toPercentEncoding(segment);
        // "." and ".." would be read as relative steps by whoever normalises the path: spell their dots out.
        if (!encoded.isEmpty() && encoded.count('.') == encoded.size())
            encoded.replace(".", "%2E");
        path += u'/' + QString::fromLatin1(encoded);
    }
    return path;
}

QString encodeQuery(const QueryItems &items)
{
    QStringList pairs;
    for (const auto &[key, value] : items)
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    return pairs.join(u'&');
}

// One request's reply and the coroutine waiting for it. A reply ends once: Qt finishes it, or the request gives it
// up (closed controller, receive time-out). A reply given up is deleted, not aborted: Qt 6.4 delivers a failure
// that its network thread had already queued after an abort as a second ending of the same reply.
struct MihomoController::Pending : std::enable_shared_from_this<MihomoController::Pending> {
    QPointer<QNetworkReply> reply;
    std::coroutine_handle<> waiter;
    bool givenUp = false;
    // Qt has finished the reply: the request goes on once what it holds is read.
    bool ended = false;
    // What arrived so far. Read as it comes, straight into the body and a piece at a time: the core writes a
    // group list of thousands of nodes (tens of megabytes) faster than the event loop reads, and copying it out in
    // one go would keep the loop busy for tens of milliseconds.
    QByteArray body;

    void readArrived()
    {
        if (reply && reply->isOpen()) {
            readPiece();
            if (reply->bytesAvailable() > 0) {
                queueRead();
                return;
            }
        }
        if (ended) {
            resume();
        }
    }

    // Whatever the reply still holds, at once.
    void readRest()
    {
        while (reply && reply->isOpen() && reply->bytesAvailable() > 0 && readPiece()) {
        }
    }

    // Only what a reply announces up to this is set aside at once.
    static constexpr qint64 kReserveAtMost = qint64(64) << 20;
    // What one turn of the event loop copies out of a reply at most: Qt tells of every few kilobytes that arrive,
    // and each such signal only asks for the next turn's read, so that a burst of them reads no more.
    static constexpr qint64 kPiece = qint64(512) << 10;

    bool readPiece()
    {
        if (body.isEmpty()) {
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            body.reserve(qsizetype(std::clamp<qint64>(announced, 0, kReserveAtMost)));
        }
        const qint64 arrived = std::min(reply->bytesAvailable(), kPiece);
        if (arrived <= 0) {
            return false;
        }
        const qsizetype held = body.size();
        if (body.capacity() < held + arrived) {
            body.reserve(std::max<qsizetype>(held + qsizetype(arrived), body.capacity() * 2));
        }
        body.resize(held + qsizetype(arrived));
        const qint64 read = reply->read(body.data() + held, arrived);
        body.resize(held + qsizetype(std::max<qint64>(read, 0)));
        return read > 0;
    }

    // The next piece a millisecond later, after the timers and events due meanwhile: a posted call, or a timer of no
    // delay, can run again in the same pass as the piece before it. Nothing once the reply or this record is gone.
    void queueRead()
    {
        if (!nextRead) {
            nextRead = std::make_unique<QTimer>();
            nextRead->setSingleShot(true);
            nextRead->setInterval(1);
            QObject::connect(nextRead.get(), &QTimer::timeout, reply, [weak = weak_from_this()] {
                if (const std::shared_ptr<Pending> self = weak.lock()) {
                    self->readArrived();
                }
            });
        }
        if (!nextRead->isActive()) {
            nextRead->start();
        }
    }
    std::unique_ptr<QTimer> nextRead;

    void resume()
    {
        if (const auto handle = std::exchange(waiter, {})) {
            handle.resume();
        }
    }
    // Resumes the waiting request, which then fails without reading the reply. The request may end, and this
    // record with it, before the call returns.
    void giveUp()
    {
        if (givenUp || !reply) {
            return;
        }
        if (reply->isFinished()) {
            // Finished and still being read: the rest is read now, and the request goes on as it would have.
            if (ended) {
                readRest();
                resume();
            }
            return;
        }
        givenUp = true;
        const std::coroutine_handle<> handle = std::exchange(waiter, {});
        QNetworkReply *gone = reply;
        QObject::disconnect(gone, &QNetworkReply::finished, nullptr, nullptr);
        delete gone;
        if (handle) {
            handle.resume();
        }
    }
};

namespace {

// Resumes the awaiting coroutine when the reply has finished or was given up (at once when it already is). The
// waiting frame keeps the pending reply alive; the slot holds only a pointer, since the resumed request may drop
// the connection while it runs.
struct ReplyEnded {
    MihomoController::Pending *pending;
    bool await_ready() const { return pending->givenUp || !pending->reply || pending->reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        pending->waiter = handle;
        QObject::connect(
            pending->reply, &QNetworkReply::finished, pending->reply,
            [waiting = pending] {
                waiting->ended = true;
                waiting->readArrived();
            },
            Qt::SingleShotConnection);
    }
    void await_resume() const {}
};

} // namespace

MihomoController::MihomoController(QString host, int port, std::optional<QString> secret)
    : hostName(std::move(host)), portNumber(port), secretText(std::move(secret))
{
    for (auto &client : clients) {
        client = new QNetworkAccessManager;
        // The controller is on this machine: whatever proxy rule the application's HTTP overrides set, its
        // requests go direct.
        client->setProxy(QNetworkProxy::NoProxy);
    }
}

MihomoControllerFactory plainMihomoControllerFactory()
{
    return [](const QString &host, int port, const QString &secret) {
        return std::make_shared<MihomoController>(host, port, secret);
    };
}

MihomoController::~MihomoController()
{
    close();
}

void MihomoController::close()
{
    closed = true;
    for (auto &client : clients) {
        if (!client)
            continue;
        QNetworkAccessManager *old = client;
        client = nullptr;
        old->deleteLater();
    }
    // Each request still waiting gives its reply up and fails at once; a finished reply has reported its end.
    for (const auto &entry : std::exchange(waiting, {})) {
        if (const auto pending = entry.lock())
            pending->giveUp();
    }
}

int MihomoController::requestsInFlight()
{
    return pendingRequests.load(std::memory_order_relaxed);
}

Task<MihomoController::Reply> MihomoController::request(QByteArray method, QString path, QueryItems query,
                                                        std::optional<Json> body,
                                                        std::chrono::milliseconds receiveLimit)
{
    QNetworkAccessManager *client = closed ? nullptr : clients[nextClient++ % managerCount].data();
    if (!client)
        throw ControllerRequestError(Kind::cancel, QStringLiteral("the controller client is closed"));
    QByteArray address =
        "http://" + QUrl::toPercentEncoding(hostName) + ':' + QByteArray::number(portNumber) + path.toUtf8();
    if (!query.isEmpty())
        address += '?' + encodeQuery(query).toUtf8();
    QNetworkRequest request(QUrl::fromEncoded(address, QUrl::StrictMode));
    if (secretText && !secretText->isEmpty())
        request.setRawHeader("Authorization", "Bearer " + secretText->toUtf8());
    QByteArray payload;
    if (body) {
        payload = json::dump(*body);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    const auto pending = std::make_shared<Pending>();
    pending->reply = client->sendCustomRequest(request, method, payload);
    QObject::connect(pending->reply, &QIODevice::readyRead, pending->reply,
                     [arriving = pending.get()] { arriving->queueRead(); });
    std::erase_if(waiting, [](const std::weak_ptr<Pending> &entry) { return entry.expired(); });
    waiting.push_back(pending);
    std::optional<InFlight> inFlight(std::in_place);

    // Qt tells nothing when the connection is up, so the receive limit runs from the send; on loopback a
    // connection is made or refused at once, which keeps the connect limit within it.
    bool timedOut = false;
    Timer receiveTimer;
    // The request's frame owns the timer and the pending reply alike; the callback keeps nothing alive, since
    // giving up resumes the request, which may end its frame before the callback returns.
    receiveTimer.start(receiveLimit, [&timedOut, waitingReply = pending.get()] {
        // A reply that has all arrived is only being read.
        if (waitingReply->ended) {
            return;
        }
        timedOut = true;
        waitingReply->giveUp();
    });

    co_await ReplyEnded{pending.get()};
    inFlight.reset();
    receiveTimer.stop();
    QNetworkReply *reply = pending->reply;
    if (pending->givenUp || !reply) {
        // Given up, the reply is gone.
        if (timedOut)
            throw ControllerRequestError(Kind::receiveTimeout, QStringLiteral("receive time-out"));
        throw ControllerRequestError(Kind::cancel, QStringLiteral("Operation canceled"));
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    pending->readRest();
    const QByteArray bytes = std::exchange(pending->body, {});
    const std::optional<ControllerRequestError> failure =
        reply->error() != QNetworkReply::NoError && status == 0 ? std::optional(transportError(reply)) : std::nullopt;
    reply->disconnect();
    reply->deleteLater();

    if (timedOut)
        throw ControllerRequestError(Kind::receiveTimeout, QStringLiteral("receive time-out"));
    if (failure)
        throw *failure;
    Task<Json> decoding = decodeReplyBody(bytes);
    Json decoded = co_await decoding;
    if (status < 200 || status > 299)
        throw ControllerRequestError(Kind::badResponse, QStringLiteral("status %1").arg(status), status,
                                     std::move(decoded));
    co_return Reply{status, std::move(decoded)};
}

QString MihomoController::classifyProbeError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientException &e) {
        switch (e.kind()) {
        case Kind::connectionTimeout:
            return QStringLiteral("connect_timeout");
        case Kind::sendTimeout:
        case Kind::receiveTimeout:
            return QStringLiteral("receive_timeout");
        case Kind::badResponse:
            return QStringLiteral("http_%1").arg(e.statusCode());
        case Kind::cancel:
            return QStringLiteral("cancelled");
        case Kind::connectionError: {
            const QString text = e.message().toLower();
            if (text.contains(QStringLiteral("refused")))
                return QStringLiteral("connection_refused");
            if (text.contains(QStringLiteral("reset")))
                return QStringLiteral("connection_reset");
            return QStringLiteral("connection_error");
        }
        case Kind::badCertificate:
        case Kind::unknown:
            break;
        }
        return QStringLiteral("client_error");
    } catch (const SocketException &) {
        return QStringLiteral("socket_error");
    } catch (const TimeoutException &) {
        return QStringLiteral("receive_timeout");
    } catch (...) {
        return QStringLiteral("other");
    }
}

Task<std::optional<QString>> MihomoController::getVersion()
{
    std::exception_ptr failure;
    try {
        const Reply reply =
            co_await request("GET", QStringLiteral("/version"), QueryItems(), std::nullopt, versionTimeout);
        probeError.reset();
        const auto version = reply.body.is_object() ? reply.body.find("version") : reply.body.end();
        if (!reply.body.is_object() || version == reply.body.end() || version->is_null())
            co_return std::nullopt;
        co_return version->is_string() ? json::toQString(*version) : QString::fromStdString(version->dump());
    } catch (...) {
        failure = std::current_exception();
    }
    probeError = classifyProbeError(failure);
    co_return std::nullopt;
}

Task<bool> MihomoController::changeProxy(QString group, QString proxy)
{
    // Braced lists stay out of co_await expressions: GCC 12 miscompiles their array temporaries there.
    const QString path = controllerPath({QStringLiteral("proxies"), group});
    Json body = Json::object();
    body["name"] = proxy.toStdString();
    const Reply reply = co_await request("PUT", path, QueryItems(), std::move(body));
    co_return isPlainSuccess(reply.status);
}

Task<ProxiesSnapshot> MihomoController::getProxies()
{
    const Reply reply = co_await request("GET", QStringLiteral("/proxies"));
    co_return parseProxies(reply.body);
}

ProxiesSnapshot MihomoController::parseProxies(const Json &reply)
{
    static const QStringList groupTypes{QStringLiteral("Selector"), QStringLiteral("URLTest"),
                                        QStringLiteral("Fallback"), QStringLiteral("LoadBalance"),
                                        QStringLiteral("Relay")};
    ProxiesSnapshot snapshot;
    const auto proxies = reply.is_object() ? reply.find("proxies") : reply.end();
    if (!reply.is_object() || proxies == reply.end() || !proxies->is_object())
        return snapshot;
    for (const auto &[name, entry] : proxies->items()) {
        if (!entry.is_object())
            continue;
        const auto type = entry.find("type");
        const QString typeText = type != entry.end() && type->is_string() ? json::toQString(*type) : QString();
        const auto all = entry.find("all");
        if (!groupTypes.contains(typeText) || all == entry.end() || !all->is_array())
            continue;
        const auto now = entry.find("now");
        std::optional<QString> current;
        if (now != entry.end() && !now->is_null())
            current = now->is_string() ? json::toQString(*now) : QString::fromStdString(now->dump());
        snapshot.append({QString::fromStdString(name), current});
    }
    return snapshot;
}

Task<bool> MihomoController::yesOrNo(QByteArray method, QString path, std::optional<Json> body)
{
    try {
        const Reply reply = co_await request(method, path, QueryItems(), std::move(body));
        co_return isPlainSuccess(reply.status);
    } catch (...) {
        // These operations answer a plain yes or no; the caller decides what a failure means.
        co_return false;
    }
}

Task<bool> MihomoController::patchConfigs(Json settings)
{
    if (settings.is_object() && settings.empty())
        co_return true;
    co_return co_await yesOrNo("PATCH", QStringLiteral("/configs"), std::move(settings));
}

Task<bool> MihomoController::closeConnections()
{
    co_return co_await yesOrNo("DELETE", QStringLiteral("/connections"));
}

Task<bool> MihomoController::flushDnsCache()
{
    co_return co_await yesOrNo("POST", QStringLiteral("/cache/dns/flush"));
}

Task<std::optional<QList<Json>>> MihomoController::getRules()
{
    try {
        const Reply reply = co_await request("GET", QStringLiteral("/rules"));
        const auto rules = reply.body.is_object() ? reply.body.find("rules") : reply.body.end();
        if (!reply.body.is_object() || rules == reply.body.end() || !rules->is_array())
            co_return std::nullopt;
        QList<Json> list;
        for (const Json &rule : *rules)
            if (rule.is_object())
                list.append(rule);
        co_return list;
    } catch (...) {
        // No rules to show is what the service mode's callers expect of a failed request.
        co_return std::nullopt;
    }
}

Task<std::optional<Json>> MihomoController::getConfigs()
{
    try {
        const Reply reply = co_await request("GET", QStringLiteral("/configs"));
        if (reply.body.is_object())
            co_return reply.body;
    } catch (...) {
        // As for getRules: none stands for "no answer".
    }
    co_return std::nullopt;
}

} // namespace vesk
