#pragma once

#include "http_message.h"

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QWebSocketServer>

namespace vesk::stub {

class CoreApp;
class HttpConnection;

// The external controller: REST routes and the WebSocket or chunked streams, behind the bearer secret.
class ControllerServer : public QObject {
    Q_OBJECT
public:
    explicit ControllerServer(CoreApp &app, QObject *parent = nullptr);

    // Listens on "host:port"; the error text is written as the core's listener reports it, empty on success.
    QString listen(const QString &address);
    // Also listens on a Unix socket at `path`; empty on success.
    QString listenUnix(const QString &path);
    // The address actually bound, as the core prints it.
    QString boundAddress() const;

    void handle(HttpConnection *connection, const HttpRequest &request);

private:
    void accept();
    void acceptUnix();
    void acceptWebSocket();
    bool authorized(const HttpRequest &request, bool upgrade) const;
    void route(HttpConnection *connection, const HttpRequest &request);
    bool startStream(HttpConnection *connection, const HttpRequest &request, bool upgrade);

    void proxyDelay(HttpConnection *connection, const HttpRequest &request, const std::string &name);
    void groupDelay(HttpConnection *connection, const HttpRequest &request, const std::string &name);
    void providerHealthCheck(HttpConnection *connection, const std::string &provider);
    void putConfigs(HttpConnection *connection, const HttpRequest &request);
    void dnsQuery(HttpConnection *connection, const HttpRequest &request);

    CoreApp &app;
    QTcpServer server;
    QLocalServer unixServer;
    QWebSocketServer webSockets;
};

} // namespace vesk::stub
