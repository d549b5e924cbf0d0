#pragma once

#include "models/common.h"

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
    // The routes of the account area, registered or not.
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

// The account area's router: its current path and the redirect by sign-in state.
class AppRouter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY locationChanged FINAL)
    Q_PROPERTY(QUrl page READ page NOTIFY locationChanged FINAL)
public:
    explicit AppRouter(std::function<bool()> isSignedIn, QObject *parent = nullptr);

    // Not signed in and not on "/login": "/login"; signed in on "/login": "/"; otherwise none.
    static std::optional<QString> redirect(bool signedIn, const QString &path);

    QString location() const { return current; }
    QUrl page() const;
    Q_INVOKABLE void go(const QString &path);
    // Runs the redirect again (after the sign-in state changed).
    Q_INVOKABLE void refresh();

signals:
    void locationChanged();

private:
    std::function<bool()> signedIn;
    QString current = QStringLiteral("/");
};

} // namespace vesk
