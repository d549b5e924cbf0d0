/*
 * Maps the route "/unlock-check" to its QML page in the compiled-in resources, using the registry
 * passed in.
 */
#include "ui/views/unlock_check/register_pages.h"

#include "ui/views/page_registry.h"

#include <QUrl>

namespace vesk {

void registerUnlockCheckPages(PageRegistry &registry)
{
    registry.registerRoute(QStringLiteral("/unlock-check"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/views/unlock_check/UnlockCheckPage.qml")));
}

} // namespace vesk
