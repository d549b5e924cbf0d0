// VeskRoutingBackend: the stand-in for the user routing backend's three remote procedures, on loopback, for tests.
// Usage: VeskRoutingBackend --api-key KEY --listen 127.0.0.1:PORT [--port-file FILE] [--tls-cert PEM --tls-key PEM]
#include "../http_kit/stand_in_main.h"
#include "routing_backend_server.h"

int main(int argc, char **argv)
{
    const QCommandLineOption apiKey(QStringLiteral("api-key"), QStringLiteral("the key every request must carry"),
                                    QStringLiteral("key"));
    return vesk::stub::runStandIn(argc, argv, {apiKey},
                                  [&apiKey](const QCommandLineParser &options, auto tls,
                                            QString &error) -> std::unique_ptr<vesk::stub::StubHttpServer> {
                                      const QString key = options.value(apiKey);
                                      if (key.isEmpty()) {
                                          error = QStringLiteral("--api-key is required");
                                          return nullptr;
                                      }
                                      return std::make_unique<vesk::stub::RoutingBackendServer>(key.toUtf8(), tls);
                                  });
}
