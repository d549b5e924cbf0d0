/*
 * Maps the two knowledge base routes, the article list and a single article, to their QML pages in
 * the application's resources.
 */
#include "ui/account/docs/register_pages.h"

#include "ui/views/page_registry.h"

#include <QUrl>

namespace vesk {

void registerDocsPages(PageRegistry &registry)
{
    registry.registerRoute(QStringLiteral("/docs"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/docs/DocsPage.qml")));
    registry.registerRoute(QStringLiteral("/docs/article"),
                           QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/account/docs/ArticlePage.qml")));
}

} // namespace vesk
