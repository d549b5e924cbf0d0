#pragma once

#include "runtime/json.h"

#include <QString>

namespace vesk {

// The last injection into the running configuration before a core launch: unique node names, a private
// loopback controller with a fresh secret, and the TUN state of this launch with the defaults a privileged
// core needs.
class MihomoConfigBuilder {
public:
    MihomoConfigBuilder() = delete;

    static constexpr int kSecretLength = 24;

    // The configuration is taken by value: the caller's map is never changed.
    static Json build(Json config, int controllerPort, const QString &secret, bool tun, bool viaHelper);
    // 24 characters from a-z, A-Z and 0-9, each drawn with a cryptographically secure generator.
    static QString randomSecret();
    // Gives repeated node names a " (n)" suffix and lists every bearer of a renamed name in the groups.
    static void uniqueProxyNames(Json &config);
};

} // namespace vesk
