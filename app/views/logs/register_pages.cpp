/*
 * Registers the logs page by route and by navigation label with one URL, so both lookups agree.
 */
#include "views/logs/register_pages.h"

#include "views/page_registry.h"

namespace vesk {

void registerLogPages(PageRegistry &registry)
{
    const QUrl page(QStringLiteral("qrc:/qt/qml/Vesk/views/logs/LogsPage.qml"));
    registry.registerRoute(QStringLiteral("/logs"), page);
    registry.registerPage(models::PageLabel::logs, page);
}

} // namespace vesk
