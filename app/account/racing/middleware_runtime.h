#pragma once

#include <QString>

namespace vesk::account {

// Whether panel paths go through the middleware's path encoding, and the shape of an encoded path. The client ships
// with middleware paths off; readers then leave every path as it is.
struct MiddlewareSettings {
    bool enabled = false;
    QString pathPrefix = QStringLiteral("/assets/immutable");
    QString pathSuffix = QStringLiteral(".json");
    bool operator==(const MiddlewareSettings &) const = default;
};

class MiddlewareRuntime {
public:
    // The one process-wide instance, made on first use.
    static const MiddlewareSettings &settings();
};

} // namespace vesk::account
