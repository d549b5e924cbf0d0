/*
 * Maps route paths and page labels to QML component URLs and serves the navigation list and the
 * account router from them. Registration fills two separate maps in one shared registry, so a page
 * registered by label is not reachable by route unless that is registered too. The router sends
 * each requested path through the sign-in redirect before storing it, and looks its page up when
 * asked.
 */
#include "views/page_registry.h"

#include "enum/enum.h"

namespace vesk {

PageRegistry &PageRegistry::instance()
{
    static PageRegistry registry;
    return registry;
}

void PageRegistry::registerRoute(const QString &path, const QUrl &component)
{
    // Inserting under a path that is already present replaces its component, so the last
    // registration wins.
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
    // A path that is not in the map yields an empty URL.
    return routes.value(path);
}

QUrl PageRegistry::componentFor(models::PageLabel label) const
{
    return pages.value(label);
}

QUrl PageRegistry::componentForPage(const QString &label) const
{
    // A name that matches no label gives an empty URL, the same answer as a label without a page.
    const auto parsed = models::fromJsonName<models::PageLabel>(label);
    return parsed ? componentFor(*parsed) : QUrl();
}

QStringList PageRegistry::knownRoutes()
{
    return {QStringLiteral("/"), QStringLiteral("/login")};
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
        // Looked up when the list is built: a label not registered by then gets an empty view, and
        // a later registration shows only in a newly fetched list.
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

AppRouter::AppRouter(std::function<bool()> isSignedIn, QObject *parent)
    : QObject(parent), signedIn(std::move(isSignedIn))
{
    refresh();
}

// One pass is enough, since both targets are left alone by the rule for the same sign-in state.
std::optional<QString> AppRouter::redirect(bool isSignedIn, const QString &path)
{
    if (!isSignedIn && path != QStringLiteral("/login")) {
        return QStringLiteral("/login");
    }
    if (isSignedIn && path == QStringLiteral("/login")) {
        return QStringLiteral("/");
    }
    return std::nullopt;
}

QUrl AppRouter::page() const
{
    return PageRegistry::instance().componentForRoute(current);
}

void AppRouter::go(const QString &path)
{
    // A missing sign-in callback counts as signed out. Signed in at "/", a request for "/login"
    // resolves to "/" and emits nothing, as the location stays the same.
    const QString target = redirect(signedIn && signedIn(), path).value_or(path);
    if (target != current) {
        current = target;
        emit locationChanged();
    }
}

void AppRouter::refresh()
{
    // The stored path is the starting point, so "/" becomes "/login" once signed out, and "/login"
    // becomes "/" once signed in.
    go(current);
}

} // namespace vesk
