#pragma once

#include "account/core/api_fallback.h"
#include "common/json.h"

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
    // The text of the last apply that carried one; none before.
    virtual std::optional<QString> lastApplied() const = 0;
};

// Whether the running configuration must be built again for the current node text: not when it equals the one
// last injected, nor when nothing was injected yet and the current text is blank.
bool apiFallbackNeedsRegenerate(const std::optional<QString> &lastInjected, const std::optional<QString> &current);

} // namespace vesk::account
