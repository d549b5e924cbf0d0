#include "ui/account/account_navigation.h"

namespace vesk::account {

namespace {

AccountNavigation &installedNavigation()
{
    static AccountNavigation navigation;
    return navigation;
}

} // namespace

void setAccountNavigation(AccountNavigation navigation)
{
    installedNavigation() = std::move(navigation);
}

bool hasAccountNavigation()
{
    return installedNavigation().go && installedNavigation().push && installedNavigation().extra;
}

void goAccountRoute(const QString &location, const QVariant &extra)
{
    if (installedNavigation().go) {
        installedNavigation().go(location, extra);
    }
}

void pushAccountRoute(const QString &location, const QVariant &extra)
{
    if (installedNavigation().push) {
        installedNavigation().push(location, extra);
    }
}

QVariant accountRouteExtra()
{
    return installedNavigation().extra ? installedNavigation().extra() : QVariant();
}

} // namespace vesk::account
