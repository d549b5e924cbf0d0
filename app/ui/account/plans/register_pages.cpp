/*
 * Ties the two plan addresses to QML pages in the application's resources, so each URL here must
 * match the path its file is built under.
 */
#include "ui/account/plans/register_pages.h"

#include "ui/views/page_registry.h"

#include <QUrl>

namespace vesk {

void registerPlanPages(PageRegistry &registry)
{
    registry.registerRoute(QStringLiteral("/plans"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/plans/PlansView.qml")));
    registry.registerRoute(QStringLiteral("/plans/purchase"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/plans/PlanPurchasePage.qml")));
}

} // namespace vesk
