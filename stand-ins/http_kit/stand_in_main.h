#pragma once

#include "stub_http_server.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::stub {

// The command line every small stand-in shares: --listen host:port (port 0 binds a free one), --port-file FILE
// (the bound port is written there), --tls-cert PEM --tls-key PEM (serve HTTPS). The bound port is also printed
// ("listening at 127.0.0.1:PORT"). `make` builds the server once the options are read; an empty error text from it
// means it was built. Returns the process's exit code.
using StubServerFactory = std::function<std::unique_ptr<StubHttpServer>(
    const QCommandLineParser &options, std::optional<QSslConfiguration> tls, QString &error)>;
int runStandIn(int argc, char **argv, const QList<QCommandLineOption> &extraOptions, const StubServerFactory &make);

} // namespace vesk::stub
