/*
 * Maps the user centre's routes to the QML pages that draw them, all in the one registry passed
 * in.
 */
#include "ui/account/mine/register_pages.h"

#include "ui/views/page_registry.h"

#include <QUrl>

namespace vesk {

void registerMinePages(PageRegistry &registry)
{
    registry.registerRoute(QStringLiteral("/mine"), QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/mine/MinePage.qml")));
    registry.registerRoute(QStringLiteral("/mine/devices"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/mine/LoginDevicesPage.qml")));
    registry.registerRoute(QStringLiteral("/mine/tools"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/mine/MineToolsPage.qml")));
    // The route sits under "/mine", while its QML file comes from the diagnostics folder, so the
    // two paths differ on purpose.
    registry.registerRoute(QStringLiteral("/mine/netcheck"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/diagnostics/NetCheckPage.qml")));
}

} // namespace vesk
