/*
 * Maps the "/connections" route to its QML page in the bundled resources, using the registry
 * passed in.
 */
#include "ui/views/connections/register_pages.h"

#include "ui/views/page_registry.h"

namespace vesk {

void registerConnectionPages(PageRegistry &registry)
{
    registry.registerRoute(QStringLiteral("/connections"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/views/connections/ConnectionsPage.qml")));
}

} // namespace vesk
