#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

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
    // Leaves the page on top; false when there is nothing to leave.
    std::function<bool()> pop;
    // The location shown now, with its query.
    std::function<QString()> location;
};

void setAccountNavigation(AccountNavigation navigation);
bool hasAccountNavigation();
void goAccountRoute(const QString &location, const QVariant &extra = QVariant());
void pushAccountRoute(const QString &location, const QVariant &extra = QVariant());
// Leaves the page on top (a full-screen page such as the plan purchase); false without a router or a page.
bool popAccountRoute();
// Empty without a router.
QString accountRouteLocation();
// None without a router.
QVariant accountRouteExtra();

// The back arrow of a page stacked over another: leaves it as the shell's back keys and the mouse's back button do.
class PageBack : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;
    // False when there is nothing to leave.
    Q_INVOKABLE bool back() { return popAccountRoute(); }
};

} // namespace vesk::account
