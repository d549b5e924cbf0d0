#pragma once

#include "traffic_stats.h"

#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk::stub {

// Where the core's rules send a connection; the stand-in forwards every connection directly whatever it says.
struct RouteDecision {
    std::vector<std::string> chains;
    std::string rule;
    std::string rulePayload;
};

using Router = std::function<RouteDecision(const QString &host, quint16 port)>;

// The mixed port: an HTTP proxy (CONNECT and absolute-form requests) whose connections the statistics track.
class MixedProxy : public QObject {
    Q_OBJECT
public:
    MixedProxy(TrafficStats &stats, Router router, QObject *parent = nullptr);

    // Listens on the loopback address; the error text is the reason after "bind: ", empty on success.
    QString listen(quint16 port);
    void close();
    bool isListening() const { return server && server->isListening(); }
    quint16 port() const { return server ? server->serverPort() : 0; }

private:
    void accept();

    TrafficStats &stats;
    Router router;
    std::unique_ptr<QTcpServer> server;
};

} // namespace vesk::stub
