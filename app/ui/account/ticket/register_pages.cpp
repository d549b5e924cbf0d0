/*
 * Maps two fixed route paths, the ticket list and a ticket's conversation nested beneath it, to
 * the QML pages compiled into the resources under qrc:/qt/qml/Vesk.
 */
#include "ui/account/ticket/register_pages.h"

#include "ui/views/page_registry.h"

#include <QUrl>

namespace vesk {

void registerTicketPages(PageRegistry &registry)
{
    registry.registerRoute(QStringLiteral("/mine/tickets"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/ticket/TicketPage.qml")));
    registry.registerRoute(QStringLiteral("/mine/tickets/conversation"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/ticket/TicketDetailPage.qml")));
}

} // namespace vesk
