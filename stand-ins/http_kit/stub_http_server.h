#pragma once

#include "../core/http_message.h"

#include <QHash>
#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace vesk::stub {

// What a stand-in answers to one request.
struct StubReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Answer only after this long, as a slow peer does.
    int delayMs = 0;
    // Close the connection without answering.
    bool drop = false;
};

// The loopback HTTP(S) server every small stand-in is built on: it reads requests off the connections, keeps a log
// of them and serves two control routes itself:
//   POST /__stub/reset     forgets the request log and what the stand-in was scripted with
//   GET  /__stub/requests  [{"method", "target", "headers": {lower-case name: value}, "body"}], oldest first
// Every other "/__stub/" path goes to `control`, everything else to `serve`.
class StubHttpServer : public QObject {
public:
    using Json = nlohmann::ordered_json;

    explicit StubHttpServer(std::optional<QSslConfiguration> tls, QObject *parent = nullptr);
    ~StubHttpServer() override;

    // "host:port"; the error text, empty on success.
    QString listen(const QString &address);
    quint16 port() const;

    // The body of a JSON reply.
    static StubReply json(int status, const Json &body);

protected:
    virtual StubReply serve(const HttpRequest &request, const QString &path) = 0;
    // Control routes of the stand-in itself; 404 unless overridden.
    virtual StubReply control(const HttpRequest &request, const QString &path);
    // Drops what the stand-in was scripted with (the request log is dropped by the kit).
    virtual void resetState() {}

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void dispatch(QTcpSocket *socket, const HttpRequest &request);
    // The answer, or a 500 naming what went wrong while building it.
    static StubReply guarded(const std::function<StubReply()> &answer);
    void respond(QTcpSocket *socket, const HttpRequest &request, const StubReply &reply);

    std::unique_ptr<QTcpServer> server;
    QHash<QTcpSocket *, QByteArray> buffers;
    Json requests = Json::array();
};

} // namespace vesk::stub
