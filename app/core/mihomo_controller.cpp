#include "core/mihomo_controller.h"

#include "runtime/clock.h"
#include "runtime/worker.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <atomic>
#include <coroutine>

namespace vesk {

namespace {

using Kind = HttpClientException::Kind;

// Resumes the awaiting coroutine when the reply has finished (at once when it already has).
struct ControllerReplyFinished {
    QNetworkReply *reply;
    bool await_ready() const { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QObject::connect(
            reply, &QNetworkReply::finished, reply, [handle] { handle.resume(); }, Qt::SingleShotConnection);
    }
    void await_resume() const {}
};

Json decodeBody(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    if (auto decoded = json::parse(QByteArrayView(bytes)))
        return std::move(*decoded);
    return Json(bytes.toStdString());
}

// Bodies from this size on are decoded on a worker; smaller ones cost less than the hand-over.
constexpr qsizetype kDecodeOnWorkerBytes = 64 * 1024;

// A group list of thousands of nodes is megabytes of JSON: decoding it on the event loop would stall the window.
Task<Json> decodeReplyBody(QByteArray bytes)
{
    if (bytes.size() < kDecodeOnWorkerBytes) {
        co_return decodeBody(bytes);
    }
    // The previous long reply, freed since, is given back first: polled group lists would otherwise pile up in the
    // workers' arenas.
    Task<Json> decoding = onWorker([body = std::move(bytes)] {
        releaseFreedHeap();
        return decodeBody(body);
    });
    co_return co_await decoding;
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
        // Each abort finishes its reply at once, which resumes the request that waits for it with an error.
        // A finished reply still waiting for its deletion has reported its end; aborting it again would make
        // Qt report a second error for it.
        for (QNetworkReply *reply : old->findChildren<QNetworkReply *>()) {
            if (!reply->isFinished())
                reply->abort();
        }
        old->deleteLater();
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
    QNetworkReply *reply = client->sendCustomRequest(request, method, payload);
    std::optional<InFlight> inFlight(std::in_place);

    // Qt tells nothing when the connection is up, so the receive limit runs from the send; on loopback a
    // connection is made or refused at once, which keeps the connect limit within it.
    bool timedOut = false;
    Timer receiveTimer;
    receiveTimer.start(receiveLimit, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });

    co_await ControllerReplyFinished{reply};
    inFlight.reset();
    receiveTimer.stop();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = reply->isOpen() ? reply->readAll() : QByteArray();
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
