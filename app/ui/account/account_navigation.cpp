/*
 * Keeps one process-wide set of router callbacks and forwards the account screens' navigation
 * requests to it. Each call tests its own callback first, so one left empty gives a no-op, false
 * or an empty value rather than an exception.
 */
#include "ui/account/account_navigation.h"

namespace vesk::account {

namespace {

AccountNavigation &installedNavigation()
{
    // Built on first use, so it exists whichever function is called first.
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
    // All five callbacks must be set; a partly filled set reports false, although its filled
    // callbacks still work.
    return installedNavigation().go && installedNavigation().push && installedNavigation().extra &&
           installedNavigation().pop && installedNavigation().location;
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

bool popAccountRoute()
{
    return installedNavigation().pop && installedNavigation().pop();
}

QString accountRouteLocation()
{
    return installedNavigation().location ? installedNavigation().location() : QString();
}

QVariant accountRouteExtra()
{
    return installedNavigation().extra ? installedNavigation().extra() : QVariant();
}

} // namespace vesk::account
