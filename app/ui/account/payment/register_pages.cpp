/*
 * Maps the /mine/recharge path to the RechargePage.qml resource, so that the registry can find the
 * top-up page by its route.
 */
#include "ui/account/payment/register_pages.h"

#include "ui/views/page_registry.h"

#include <QUrl>

namespace vesk {

void registerPaymentPages(PageRegistry &registry)
{
    registry.registerRoute(QStringLiteral("/mine/recharge"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/payment/RechargePage.qml")));
}

} // namespace vesk
