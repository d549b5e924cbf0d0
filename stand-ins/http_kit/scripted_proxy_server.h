#pragma once

#include "stub_http_server.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace vesk::stub {

// A loopback server that plays an HTTP forward proxy and every site behind it, for tests of clients that send all
// their traffic through a proxy: a plain-http request in absolute form ("GET http://host/path HTTP/1.1") is answered
// by what the test scripted for its method, host and path (query left out); anything unscripted gets 404. In-process:
// the test scripts it with functions.
class ScriptedProxyServer : public StubHttpServer {
public:
    struct Seen {
        QByteArray method;
        QString host;
        // The path with its query.
        QString target;
        std::map<QByteArray, QByteArray> headers;
        QByteArray body;
    };
    using Handler = std::function<StubReply(const HttpRequest &request)>;

    ScriptedProxyServer();

    void on(const QByteArray &method, const QString &host, const QString &path, Handler handler);
    void on(const QByteArray &method, const QString &host, const QString &path, StubReply reply);
    const QList<Seen> &seen() const { return requests; }
    // The requests for one host, oldest first.
    QList<Seen> seenAt(const QString &host) const;

protected:
    StubReply serve(const HttpRequest &request, const QString &path) override;

private:
    QMap<QString, Handler> handlers; // "METHOD host path"
    QList<Seen> requests;
};

} // namespace vesk::stub
