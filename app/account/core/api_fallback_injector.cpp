/*
 * Compares two optional node texts; one that was injected and has since gone still calls for a
 * rebuild.
 */
#include "account/core/api_fallback_injector.h"

namespace vesk::account {

bool apiFallbackNeedsRegenerate(const std::optional<QString> &lastInjected, const std::optional<QString> &current)
{
    if (lastInjected == current) {
        return false;
    }
    if (!lastInjected && (!current || current->trimmed().isEmpty())) {
        return false;
    }
    return true;
}

} // namespace vesk::account
