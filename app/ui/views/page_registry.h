#pragma once

#include "models/common.h"
#include "ui/account/account_router.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace vesk {

// Where routes and navigation pages come from: each subsystem registers the pages it builds. A route or page
// nobody registered is shown by the empty page that names it.
class PageRegistry : public QObject {
    Q_OBJECT
public:
    static PageRegistry &instance();

    void registerRoute(const QString &path, const QUrl &component);
    void registerPage(models::PageLabel label, const QUrl &component);
    // The page of a route; empty when no subsystem registered one.
    Q_INVOKABLE QUrl componentForRoute(const QString &path) const;
    Q_INVOKABLE QUrl componentForPage(const QString &label) const;
    QUrl componentFor(models::PageLabel label) const;
    // The locations of the account area's route table, registered or not.
    static QStringList knownRoutes();
    // Tests.
    void clear();

signals:
    void changed();

private:
    QMap<QString, QUrl> routes;
    QMap<models::PageLabel, QUrl> pages;
};

// The main window's navigation: account home, plans, invitations; each kept alive, views keyed by their label.
class Navigation {
public:
    static QList<models::NavigationItem> getItems();
};

// The client's router is the account area's: the shell's pages and those of later subsystems are registered above
// by their route's location and shown in its branches.
class AppRouter : public account::AccountRouter {
public:
    using AccountRouter::AccountRouter;
};

} // namespace vesk
