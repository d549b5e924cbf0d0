#pragma once

#include "panel_model.h"

#include <QHash>
#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>

#include <memory>

class QTcpSocket;

namespace vesk::stub {

// Serves the panel API under /api/v1 (and, in VUzuzi mode, subscriptions under /s/{token}) over HTTP or HTTPS, and
// the control routes under /__stub/:
//   POST /__stub/script  {"routes": {"GET /api/v1/user/info": {"status": n, "json": {...} | "body": "text",
//                         "headers": {"Date": "..."}, "delayMs": n, "drop": true, "redirect": "url",
//                         "times": n} | null}}   a scripted route answers instead of the panel ("times" uses)
//   POST /__stub/user    {"expired_at": n | null, "banned": 0 | 1, "transfer_enable": n, …} sets the demo user's fields
//   POST /__stub/reset   drops every script and the request log
//   GET  /__stub/requests  [{"method", "target", "headers": {lower-case name: value}, "body"}], oldest first
class PanelServer : public QObject {
public:
    PanelServer(PanelMode mode, std::optional<QSslConfiguration> tls, QObject *parent = nullptr);

    // "host:port"; the error text, empty on success.
    QString listen(const QString &address);
    quint16 port() const;

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void dispatch(QTcpSocket *socket, const HttpRequest &request);
    void respond(QTcpSocket *socket, const HttpRequest &request, const PanelResponse &response);
    PanelResponse control(const HttpRequest &request, const QString &path);

    PanelModel model;
    std::unique_ptr<QTcpServer> server;
    QHash<QTcpSocket *, QByteArray> buffers;
    PanelJson scripts = PanelJson::object();
    PanelJson requests = PanelJson::array();
};

} // namespace vesk::stub
