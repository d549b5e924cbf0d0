/*
 * Connects the invite page's route to its QML file, so that the page registry can find it.
 */
#include "ui/account/invite/register_pages.h"

#include "ui/views/page_registry.h"

#include <QUrl>

namespace vesk {

void registerInvitePages(PageRegistry &registry)
{
    registry.registerRoute(QStringLiteral("/mine/invite"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/invite/InvitePage.qml")));
}

} // namespace vesk
