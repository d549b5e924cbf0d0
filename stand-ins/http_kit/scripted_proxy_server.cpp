/*
 * Answers proxied requests from a table of handlers keyed by method, host and path, and records
 * each request it serves. Tests fill the table with on; serve normalises the request's address,
 * appends it to the record and then runs the matching handler or replies 404. Both sides build the
 * key with keyOf, so they have to agree on its form.
 */
#include "scripted_proxy_server.h"

#include <QUrl>

namespace vesk::stub {

namespace {

// Only the host is case-insensitive; method and path must match exactly.
QString keyOf(const QByteArray &method, const QString &host, const QString &path)
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + host.toLower() + QLatin1Char(' ') + path;
}

} // namespace

ScriptedProxyServer::ScriptedProxyServer() : StubHttpServer(std::nullopt)
{
    const QString error = listen(QStringLiteral("127.0.0.1:0"));
    if (!error.isEmpty()) {
        throw std::runtime_error("scripted proxy: " + error.toStdString());
    }
}

void ScriptedProxyServer::on(const QByteArray &method, const QString &host, const QString &path, Handler handler)
{
    // Scripting the same key again replaces the earlier handler.
    handlers.insert(keyOf(method, host, path), std::move(handler));
}

void ScriptedProxyServer::on(const QByteArray &method, const QString &host, const QString &path, StubReply reply)
{
    on(method, host, path, [reply](const HttpRequest &) { return reply; });
}

QList<ScriptedProxyServer::Seen> ScriptedProxyServer::seenAt(const QString &host) const
{
    QList<Seen> out;
    for (const Seen &request : requests) {
        // serve stores hosts in lower case, so the argument is lowered to match.
        if (request.host == host.toLower()) {
            out << request;
        }
    }
    return out;
}

StubReply ScriptedProxyServer::serve(const HttpRequest &request, const QString &)
{
    // Absolute form from a client that uses us as its proxy; origin form with a Host header otherwise.
    QUrl url(QString::fromLatin1(request.target));
    if (url.host().isEmpty()) {
        url = QUrl(QStringLiteral("http://") + QString::fromLatin1(request.header("host")) +
                   QString::fromLatin1(request.target));
    }
    const QString host = url.host().toLower();
    // The lookup uses the decoded path without the query, the record the encoded one with it:
    // "/a%20b?x=1" is looked up as "/a b" but recorded unchanged.
    const QString path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
    QString target = url.path(QUrl::FullyEncoded);
    if (target.isEmpty()) {
        target = QStringLiteral("/");
    }
    if (url.hasQuery()) {
        target += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    }
    // Recorded before the lookup, so requests answered with 404 show up as well.
    requests.append({request.method, host, target, request.headers, request.body});
    const auto handler = handlers.find(keyOf(request.method, host, path));
    if (handler == handlers.end()) {
        return json(404, {{"message", "nothing scripted"}});
    }
    return (*handler)(request);
}

} // namespace vesk::stub
