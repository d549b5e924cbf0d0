#pragma once

#include "account/common/api_fallback.h"
#include "runtime/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk::account {

// Adds the node that the panel SDK falls back to when the panel is unreachable directly, with a local SOCKS
// listener in front of it, to the running configuration.
class ApiFallbackInjector {
public:
    static constexpr const char *nodeName = "__vesk_api_fallback__";
    static constexpr const char *inboundName = "__vesk_api_inbound__";

    virtual ~ApiFallbackInjector() = default;

    // True when it injected. No text (the remote configuration is not there yet) changes nothing; otherwise an
    // earlier node and listener are removed first, and a blank text leaves them removed. Never throws.
    virtual bool apply(Json &config, const std::optional<QString> &nodeYaml, const InboundCredentials &credentials) = 0;
    // The node text the last apply received, whatever came of it (none before the first, and none when the last
    // one came while the remote configuration was not there).
    virtual std::optional<QString> lastApplied() const = 0;
};

// The client's injector: the node under the reserved name, a SOCKS listener on 127.0.0.1:28910 with the given
// credentials that forwards only to it, and every include-all group told to leave it out. The port is fixed: when
// the configuration already uses it, nothing is injected.
class CoreApiFallbackInjector final : public ApiFallbackInjector {
public:
    static constexpr int inboundPort = 28910;

    bool apply(Json &config, const std::optional<QString> &nodeYaml, const InboundCredentials &credentials) override;
    std::optional<QString> lastApplied() const override { return lastNodeYaml; }

    // The ports the configuration already listens on, leaving out our own listener.
    static QList<int> portsInUse(const Json &config);

private:
    std::optional<QString> lastNodeYaml;
};

// Whether the running configuration must be built again for the current node text: not when it equals the one
// last injected, nor when nothing was injected yet and the current text is blank.
bool apiFallbackNeedsRegenerate(const std::optional<QString> &lastInjected, const std::optional<QString> &current);

} // namespace vesk::account
