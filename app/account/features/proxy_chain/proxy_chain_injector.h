#pragma once

#include "common/json.h"

#include <QString>

namespace vesk::account {

// How the last injection went.
enum class ProxyChainBuild { notActive, entryMissing, exitInProvider, exitMissing, built };

// Puts the user's chain nodes, and a chained copy of the exit node that dials through the entry, into the running
// configuration.
class ProxyChainInjector {
public:
    virtual ~ProxyChainInjector() = default;
    // Throws on what it cannot handle; the caller decides whether that ends its work.
    virtual void apply(Json &config, const QString &entryName, const QString &exitName, const Json &nodes) = 0;
    virtual ProxyChainBuild lastBuild() const = 0;
};

} // namespace vesk::account
