/*
 * Ties each route to the resource path of its QML page; a page that is moved or renamed must be
 * changed here as well.
 */
#include "ui/account/subscription/register_pages.h"

#include "ui/views/page_registry.h"

#include <QUrl>

namespace vesk {

void registerAccountHomePages(PageRegistry &registry)
{
    registry.registerRoute(QStringLiteral("/"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/subscription/AccountHomePage.qml")));
    registry.registerRoute(QStringLiteral("/subscription"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/subscription/SubscriptionPage.qml")));
}

} // namespace vesk
