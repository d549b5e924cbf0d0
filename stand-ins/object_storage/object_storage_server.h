#pragma once

#include "../core/http_message.h"

#include <QHash>
#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

class QTcpSocket;

namespace vesk::stub {

// Serves objects by path (GET only) and the control routes under /__stub/:
//   POST /__stub/objects  {"/2.json": {"json": {...} | "body": "text", "xorKey": "k", "status": n,
//                          "redirect": "url", "delayMs": n, "drop": true} | null}
//                         with "xorKey" the object is served as base64 of its bytes XORed with the key's bytes
//   POST /__stub/reset    drops every object and the request log
//   GET  /__stub/requests [{"method", "target", "headers": {lower-case name: value}}], oldest first
// Any other path answers 404 with a small HTML page, as object storage does.
class ObjectStorageServer : public QObject {
public:
    explicit ObjectStorageServer(std::optional<QSslConfiguration> tls, QObject *parent = nullptr);

    // "host:port"; the error text, empty on success.
    QString listen(const QString &address);
    quint16 port() const;

private:
    using Json = nlohmann::ordered_json;
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<std::pair<QByteArray, QByteArray>> headers;
    };

    void accept();
    void readFrom(QTcpSocket *socket);
    void dispatch(QTcpSocket *socket, const HttpRequest &request);
    void respond(QTcpSocket *socket, const HttpRequest &request, const Reply &reply);
    Reply control(const HttpRequest &request, const QString &path);

    std::unique_ptr<QTcpServer> server;
    QHash<QTcpSocket *, QByteArray> buffers;
    Json objects = Json::object();
    Json requests = Json::array();
};

} // namespace vesk::stub
