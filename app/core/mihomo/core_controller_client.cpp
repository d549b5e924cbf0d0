/*
 * Talks HTTP to the core's controller at one host and port and reduces each outcome to a version
 * text, a yes or no, or a short error class. Every request goes through send(), which adds the
 * secret and the time-out, waits for the reply and puts a failure into errorClass. getVersion()
 * keeps that class for lastProbeError(); the two commands turn it into false. close() sets a flag
 * that send() checks first, so a closed client sends nothing more.
 */
#include "core/mihomo/core_controller_client.h"

#include "core/mihomo/signal_wait.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace vesk {

namespace {

constexpr int kDefaultTimeoutMs = 10'000;
constexpr int kProbeTimeoutMs = 1'000;

// Transport errors named here win over the status; any other error falls through to it. A 401
// reply becomes "http_401", and a failure with no status at all (0) becomes "connection_error".
QString classify(QNetworkReply::NetworkError error, int status)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection_refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("connection_reset");
    case QNetworkReply::TimeoutError:
    // Qt ends a reply whose transfer time-out has run out by aborting it, which shows up as a
    // cancelled operation.
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("receive_timeout");
    default:
        break;
    }
    if (status != 0) {
        return QStringLiteral("http_") + QString::number(status);
    }
    return QStringLiteral("connection_error");
}

} // namespace

LoopbackCoreController::LoopbackCoreController(const QString &host, int port, const QString &secret)
    : base(QStringLiteral("http://%1:%2").arg(host).arg(port)), secret(secret),
      network(std::make_unique<QNetworkAccessManager>())
{
    // The controller is on loopback: whatever proxy the application installs must not apply.
    network->setProxy(QNetworkProxy::NoProxy);
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
LoopbackCoreController::~LoopbackCoreController() = default;

CoreControllerFactory LoopbackCoreController::factory()
{
    return [](const QString &host, int port, const QString &secret) {
        return std::make_shared<LoopbackCoreController>(host, port, secret);
    };
}

Task<LoopbackCoreController::Reply> LoopbackCoreController::send(const QByteArray &method, const QString &path,
                                                                 const QByteArray &body, int timeoutMs)
{
    Reply result;
    if (closed) {
        result.errorClass = QStringLiteral("cancelled");
        co_return result;
    }
    // The path arrives encoded; TolerantMode would decode an encoded "/" inside a name.
    QNetworkRequest request(QUrl(base + path, QUrl::StrictMode));
    request.setTransferTimeout(timeoutMs);
    if (!secret.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + secret.toUtf8());
    }
    if (!body.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    // The replies belong to the manager, so one can be deleted while the coroutine waits; the
    // QPointer then turns null and the request ends as cancelled.
    QPointer<QNetworkReply> reply = network->sendCustomRequest(request, method, body);
    // The finished signal comes once: waiting for it after the reply has ended would miss it.
    if (!reply->isFinished()) {
        Task<void> finished = waitForSignal(reply.data(), &QNetworkReply::finished);
        co_await finished;
    }
    if (!reply) {
        result.errorClass = QStringLiteral("cancelled");
        co_return result;
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError || result.status < 200 || result.status > 299) {
        result.errorClass = classify(reply->error(), result.status);
    }
    reply->deleteLater();
    co_return result;
}

Task<std::optional<QString>> LoopbackCoreController::getVersion()
{
    Task<Reply> sending = send("GET", QStringLiteral("/version"), {}, kProbeTimeoutMs);
    const Reply reply = co_await sending;
    if (reply.errorClass) {
        probeError = reply.errorClass;
        co_return std::nullopt;
    }
    // Any 2xx answer clears the error, even one without a usable version: no version and no error
    // means the controller answered, but not with a version string.
    probeError.reset();
    const auto body = json::parse(QByteArrayView(reply.body));
    if (body && body->is_object() && body->contains("version") && (*body)["version"].is_string()) {
        co_return json::toQString((*body)["version"]);
    }
    co_return std::nullopt;
}

Task<bool> LoopbackCoreController::patchConfigs(const Json &patch)
{
    if (patch.is_object() && patch.empty()) {
        co_return true;
    }
    Task<Reply> sending = send("PATCH", QStringLiteral("/configs"), json::dump(patch), kDefaultTimeoutMs);
    const Reply reply = co_await sending;
    co_return !reply.errorClass && (reply.status == 200 || reply.status == 204);
}

Task<bool> LoopbackCoreController::closeConnection(const QString &id)
{
    // An id "a/b" is sent as "a%2Fb" and so stays one path segment.
    const QString path = QStringLiteral("/connections/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    Task<Reply> sending = send("DELETE", path, {}, kDefaultTimeoutMs);
    const Reply reply = co_await sending;
    co_return !reply.errorClass && (reply.status == 200 || reply.status == 204);
}

void LoopbackCoreController::close()
{
    // Set before the aborts: a request that goes on because of one finds the client closed if it
    // tries to send again.
    closed = true;
    const auto replies = network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        reply->abort();
    }
}

} // namespace vesk
