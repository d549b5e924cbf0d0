/*
 * Ties the proxy chain route to its QML page.
 */
#include "account/features/proxy_chain/register_pages.h"

#include "views/page_registry.h"

#include <QUrl>

namespace vesk {

void registerProxyChainPages(PageRegistry &registry)
{
    // The qrc path must match where the page is embedded as a resource.
    registry.registerRoute(QStringLiteral("/proxy-chain"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/account/features/proxy_chain/ProxyChainPage.qml")));
}

} // namespace vesk
