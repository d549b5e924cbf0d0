#pragma once

#include <QString>
#include <QVariant>

#include <functional>

namespace vesk::account {

// How account screens below the shell move the router: the start-up installs the client's router here. Without it
// (tests that show no router) a request is dropped.
struct AccountNavigation {
    // Replaces the location.
    std::function<void(const QString &location, const QVariant &extra)> go;
    // Stacks a page above the current one.
    std::function<void(const QString &location, const QVariant &extra)> push;
    // The extra object of the location shown now (the record a pushed page shows).
    std::function<QVariant()> extra;
};

void setAccountNavigation(AccountNavigation navigation);
bool hasAccountNavigation();
void goAccountRoute(const QString &location, const QVariant &extra = QVariant());
void pushAccountRoute(const QString &location, const QVariant &extra = QVariant());
// None without a router.
QVariant accountRouteExtra();

} // namespace vesk::account
