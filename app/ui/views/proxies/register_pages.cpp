/*
 * Registers one QML page under both its route and its navigation label, so either way leads to the
 * same page.
 */
#include "ui/views/proxies/register_pages.h"

#include "ui/views/page_registry.h"

namespace vesk {

void registerProxyPages(PageRegistry &registry)
{
    const QUrl page(QStringLiteral("qrc:/qt/qml/Vesk/ui/views/proxies/ProxiesPage.qml"));
    registry.registerRoute(QStringLiteral("/proxies"), page);
    registry.registerPage(models::PageLabel::proxies, page);
}

} // namespace vesk
