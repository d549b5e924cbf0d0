#pragma once

#include <QByteArray>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QList>
#include <QMap>
#include <QUrl>

#include <functional>

namespace vesk::test {

// A scriptable HTTP server on 127.0.0.1 at a port the system picks, for stand-in peers in tests.
// Requests are answered by the handler registered for their method and path (query excluded);
// anything else gets 404. Every request is recorded.
class LoopbackHttpServer {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<std::pair<QByteArray, QByteArray>> headers;
    };
    struct Request {
        QByteArray method;
        QUrl url;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    using Handler = std::function<Reply(const Request &)>;

    LoopbackHttpServer();

    quint16 port() const { return listeningPort; }
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;

    void on(const QByteArray &method, const QString &path, Handler handler);
    void onJson(const QByteArray &method, const QString &path, const QByteArray &json, int status = 200);

    const QList<Request> &requests() const { return recorded; }

private:
    void dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder);

    QHttpServer server;
    quint16 listeningPort = 0;
    QMap<QByteArray, Handler> handlers; // key: "METHOD path"
    QList<Request> recorded;
};

} // namespace vesk::test
