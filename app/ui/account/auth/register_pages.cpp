/*
 * Maps the login route to its QML page, so the registry must exist before this is called.
 */
#include "ui/account/auth/register_pages.h"

#include "ui/views/page_registry.h"

#include <QUrl>

namespace vesk {

void registerSignInPages(PageRegistry &registry)
{
    registry.registerRoute(QStringLiteral("/login"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/auth/LoginPage.qml")));
}

} // namespace vesk
