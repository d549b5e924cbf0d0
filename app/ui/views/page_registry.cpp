/*
 * Keeps two lookup tables from route paths and page labels to QML component URLs, and builds the
 * main navigation from the second one. Registration overwrites an earlier entry for the same key
 * and signals the change, while lookups of unknown keys give an empty URL instead of failing.
 * Navigation resolves its views against the shared registry at the moment it is asked, so a page
 * has to be registered before the items are built.
 */
#include "ui/views/page_registry.h"

#include "enum/enum.h"

namespace vesk {

PageRegistry &PageRegistry::instance()
{
    static PageRegistry registry;
    return registry;
}

void PageRegistry::registerRoute(const QString &path, const QUrl &component)
{
    routes.insert(path, component);
    emit changed();
}

void PageRegistry::registerPage(models::PageLabel label, const QUrl &component)
{
    pages.insert(label, component);
    emit changed();
}

QUrl PageRegistry::componentForRoute(const QString &path) const
{
    return routes.value(path);
}

QUrl PageRegistry::componentFor(models::PageLabel label) const
{
    return pages.value(label);
}

QUrl PageRegistry::componentForPage(const QString &label) const
{
    // A label that does not parse gives the same empty URL as a parsed label without a registered
    // page.
    const auto parsed = models::fromJsonName<models::PageLabel>(label);
    return parsed ? componentFor(*parsed) : QUrl();
}

QStringList PageRegistry::knownRoutes()
{
    QStringList locations;
    for (const account::RouteDefinition &route : account::routes()) {
        locations << route.location;
    }
    return locations;
}

void PageRegistry::clear()
{
    routes.clear();
    pages.clear();
    emit changed();
}

QList<models::NavigationItem> Navigation::getItems()
{
    auto item = [](const QString &icon, models::PageLabel label, QList<models::NavigationItemMode> modes) {
        models::NavigationItem entry;
        entry.icon = icon;
        entry.label = label;
        // Copied as text, so items already handed out keep the old view when a page is registered
        // later.
        entry.view = PageRegistry::instance().componentFor(label).toString();
        entry.keep = true;
        entry.modes = std::move(modes);
        return entry;
    };
    using models::NavigationItemMode;
    return {
        item(QStringLiteral("home"), models::PageLabel::vuzuzi,
             {NavigationItemMode::desktop, NavigationItemMode::mobile}),
        item(QStringLiteral("shopping_cart"), models::PageLabel::plans, {NavigationItemMode::desktop}),
        item(QStringLiteral("people"), models::PageLabel::invite,
             {NavigationItemMode::desktop, NavigationItemMode::mobile}),
    };
}

} // namespace vesk
