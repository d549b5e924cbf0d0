/*
 * Binds the tool routes to the QML pages they show, all under one resource prefix.
 */
#include "ui/views/dashboard/register_pages.h"

#include "ui/views/page_registry.h"

#include <QUrl>

namespace vesk {

void registerToolSubPages(PageRegistry &registry)
{
    // Takes a path relative to the views folder: "about/AboutPage.qml" becomes
    // "qrc:/qt/qml/Vesk/ui/views/about/AboutPage.qml".
    const auto page = [](const char *file) {
        return QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/views/") + QLatin1String(file));
    };
    registry.registerRoute(QLatin1String(dashboardRoute), page("dashboard/DashboardPage.qml"));
    registry.registerRoute(QLatin1String(dnsQueryRoute), page("dns_query/DnsQueryPage.qml"));
    registry.registerRoute(QLatin1String(aboutRoute), page("about/AboutPage.qml"));
    registry.registerRoute(QLatin1String(appRoutingRoute), page("config/app_routing/AppRoutingPage.qml"));
}

} // namespace vesk
