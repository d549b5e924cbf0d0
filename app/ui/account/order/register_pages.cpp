/*
 * Maps the order history route to its QML page in the registry passed in by the caller.
 */
#include "ui/account/order/register_pages.h"

#include "ui/views/page_registry.h"

#include <QUrl>

namespace vesk {

void registerOrderPages(PageRegistry &registry)
{
    registry.registerRoute(QStringLiteral("/mine/orders"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/order/OrderPage.qml")));
}

} // namespace vesk
