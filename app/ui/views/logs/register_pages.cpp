/*
 * Binds two separate QML files in the registry: the section page opens by route path, the plain
 * page by its navigation label.
 */
#include "ui/views/logs/register_pages.h"

#include "ui/views/page_registry.h"

namespace vesk {

void registerLogPages(PageRegistry &registry)
{
    registry.registerRoute(QStringLiteral("/logs"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/views/logs/LogsSectionPage.qml")));
    registry.registerPage(models::PageLabel::logs, QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/views/logs/LogsPage.qml")));
}

} // namespace vesk
