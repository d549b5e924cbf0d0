// VeskObjectStorage: the stand-in for the object storage that holds remote-configuration documents, on
// loopback, for tests. Usage: VeskObjectStorage --listen 127.0.0.1:PORT [--port-file FILE]
//                                   [--tls-cert PEM --tls-key PEM]
#include "../http_kit/stand_in_main.h"
#include "object_storage_server.h"

int main(int argc, char **argv)
{
    return vesk::stub::runStandIn(argc, argv, {}, [](const QCommandLineParser &, auto tls, QString &) {
        return std::make_unique<vesk::stub::ObjectStorageServer>(tls);
    });
}
