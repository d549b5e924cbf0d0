#pragma once

#include "core/mihomo_controller.h"
#include "stand-ins/core/stub_fixture.h"
#include "support/virtual_clock.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace vesk::test {

// The sample profile plus nodes whose names look like paths, queries and fragments, in a group of their own.
inline OJson trickyProfile(const StubCore &core)
{
    OJson config = sampleProfile(core);
    for (const char *name : {"../configs", "a?b#c", "..", "50%/x y"})
        config["proxies"].push_back(OJson{{"name", name}, {"type", "ss"}, {"server", "203.0.113.9"}, {"port", 443}});
    config["proxy-groups"].push_back(OJson{{"name", "Odd/Group"},
                                           {"type", "select"},
                                           {"proxies", OJson::array({"..", "../configs", "a?b#c", "50%/x y"})}});
    config["dns"] = OJson{{"enable", true}};
    return config;
}

// A running stand-in core with the tricky profile and a controller client for it.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core.writeConfig(trickyProfile(core));
        ASSERT_TRUE(core.start()) << core.output().toStdString() << core.errorOutput().toStdString();
        baseline = core.receivedRequests().size(); // the start's own readiness probes
        controller =
            std::make_shared<MihomoController>(QStringLiteral("127.0.0.1"), core.controllerPort(), core.secret());
    }

    // The requests (method, path with query) the stand-in received since the start, oldest first.
    QStringList receivedPaths() const
    {
        QStringList paths;
        const OJson all = core.receivedRequests();
        for (size_t i = baseline; i < all.size(); ++i)
            paths << QString::fromStdString(all[i]["method"].get<std::string>() + ' ' +
                                            all[i]["path"].get<std::string>());
        return paths;
    }

    StubCore core;
    size_t baseline = 0;
    std::shared_ptr<MihomoController> controller;
};

// Accepts connections and reads what they send but never answers: a core that hangs.
class HangingServer {
public:
    HangingServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { received += socket->readAll(); });
        });
    }
    quint16 port() const { return server.serverPort(); }
    // Waits (in real time, bounded) until the request head has arrived.
    bool waitForRequest(int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!received.contains("\r\n\r\n") && timer.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return received.contains("\r\n\r\n");
    }
    QByteArray received;

private:
    QTcpServer server;
};

// Processes events in real time until `done` holds (bounded); for I/O that virtual time cannot drive.
template <typename Pred> bool waitUntil(Pred done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace vesk::test
