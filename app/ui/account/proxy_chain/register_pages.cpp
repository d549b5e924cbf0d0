/*
 * Maps the "/proxy-chain" route to a QML page in the Qt resources, in whichever registry the
 * caller passes.
 */
#include "ui/account/proxy_chain/register_pages.h"

#include "ui/views/page_registry.h"

#include <QUrl>

namespace vesk {

void registerProxyChainPages(PageRegistry &registry)
{
    registry.registerRoute(QStringLiteral("/proxy-chain"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/proxy_chain/ProxyChainPage.qml")));
}

} // namespace vesk
