/*
 * Turns a measured delay into the line a card draws, and sends a tap on a card to the controller
 * only where the group's type lets the user choose.
 */
#include "ui/views/proxies/proxy_card.h"

#include "common/app_localizations.h"
#include "common/constant.h"
#include "ui/views/proxies/proxies_controller.h"

namespace vesk {

CardDelay cardDelayOf(const models::Proxy &proxy, std::optional<int> delay)
{
    if (isPseudoOutbound(proxy.name) || isPseudoOutbound(proxy.type))
        return {};
    if (!delay)
        return CardDelay{CardDelay::Kind::untested, {}, {}};
    // Zero means a test is running, so it must be caught before the sign and colour tests below.
    if (*delay == 0)
        return CardDelay{CardDelay::Kind::running, {}, {}};
    if (*delay < 0)
        return CardDelay{CardDelay::Kind::result, QStringLiteral("Timeout"), delayRed};
    // The limit is exclusive: 599 gives a green "599 ms", 600 an amber "600 ms".
    return CardDelay{CardDelay::Kind::result, QStringLiteral("%1 ms").arg(*delay),
                     *delay < 600 ? delayGreen : delayAmber};
}

bool canSelectInGroup(models::GroupType type)
{
    return type == models::GroupType::Selector || type == models::GroupType::URLTest ||
           type == models::GroupType::Fallback;
}

void selectProxyInGroup(ProxiesController &controller, const QString &groupName, models::GroupType type,
                        const QString &proxyName)
{
    if (!canSelectInGroup(type)) {
        // Nothing is recorded or sent for such a group.
        controller.showNotifier(AppLocalizations().notSelectedTip());
        return;
    }
    controller.updateCurrentSelectedMap(groupName, proxyName);
    controller.changeProxyDebounce(groupName, proxyName);
}

} // namespace vesk
