#include "ui/views/logs/register_pages.h"

#include "ui/views/page_registry.h"

namespace vesk {

void registerLogPages(PageRegistry &registry)
{
    const QUrl page(QStringLiteral("qrc:/qt/qml/Vesk/ui/views/logs/LogsPage.qml"));
    registry.registerRoute(QStringLiteral("/logs"), page);
    registry.registerPage(models::PageLabel::logs, page);
}

} // namespace vesk
