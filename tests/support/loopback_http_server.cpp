/*
 * Serves HTTP from handlers that a test registers under a method and path. No route is declared on
 * the Qt server itself, so its missing handler passes each request to dispatch, which records it,
 * looks up the handler and writes the reply. Requests are taken in the event loop, so a test must
 * keep events running while it waits for an answer.
 */
#include "support/loopback_http_server.h"

namespace vesk::test {
namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    server.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        dispatch(request, std::move(responder));
    });
    listeningPort = server.listen(QHostAddress::LocalHost, 0);
}

QUrl LoopbackHttpServer::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(listeningPort).arg(pathAndQuery));
}

void LoopbackHttpServer::on(const QByteArray &method, const QString &path, Handler handler)
{
    // Registering the same method and path again replaces the handler. The method is matched
    // exactly, in the capitals methodName gives.
    handlers.insert(method + ' ' + path.toUtf8(), std::move(handler));
}

void LoopbackHttpServer::onJson(const QByteArray &method, const QString &path, const QByteArray &json, int status)
{
    on(method, path, [json, status](const Request &) { return Reply{status, json}; });
}

void LoopbackHttpServer::dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    Request recordedRequest;
    recordedRequest.method = methodName(request.method());
    recordedRequest.url = request.url();
    for (const auto &[name, value] : request.headers()) {
        // Lower case makes lookups independent of the sender's spelling; of repeated headers, the
        // last value stays.
        recordedRequest.headers.insert(name.toLower(), value);
    }
    recordedRequest.body = request.body();
    // Recorded before the handler runs, so requests() already holds the request being answered.
    recorded.append(recordedRequest);

    // For "/a?x=1" the key is "GET /a", while the recorded URL keeps the query. An unknown key
    // gives an empty function, hence the 404.
    const auto handler = handlers.value(recordedRequest.method + ' ' + request.url().path().toUtf8());
    Reply reply = handler ? handler(recordedRequest) : Reply{404, "not found", "text/plain"};
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder.writeHeader("Content-Type", reply.contentType);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    for (const auto &header : reply.headers) {
        responder.writeHeader(header.first, header.second);
    }
    responder.writeBody(reply.body);
}

} // namespace vesk::test
