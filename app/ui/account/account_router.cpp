/*
 * Routes the account area by keeping one page stack per shell branch plus a stack of full-screen
 * pages that covers them. go and push both end in place, which applies the sign-in redirect, picks
 * the stack from the route table and announces the change. The page shown is the last entry of the
 * full-screen stack, or of the current branch's stack when that one is empty. The router is not
 * told when the sign-in state changes, so refresh has to be called then. A separate watch feeds it
 * the logs flag from the settings.
 */
#include "ui/account/account_router.h"

#include "common/app_localizations.h"
#include "state/config_providers.h"
#include "state/dev_mode.h"
#include "ui/views/page_registry.h"

#include <QHash>
#include <QVariantMap>

#include <utility>

namespace vesk::account {
namespace {

// The position is the branch number, so the order must match the branch numbers in the route table
// and the size must match branchCount.
const std::array<QString, AccountRouter::branchCount> branchRoots = {QStringLiteral("/"), QStringLiteral("/plans"),
                                                                     QStringLiteral("/docs"), QStringLiteral("/mine"),
                                                                     QStringLiteral("/logs")};

QString pathOf(const QString &location)
{
    const qsizetype query = location.indexOf(u'?');
    return query < 0 ? location : location.left(query);
}

} // namespace

const QList<RouteDefinition> &routes()
{
    using Kind = RouteDefinition::Kind;
    // A branch number here indexes the router's stacks. Top-level routes carry -1, so their kind
    // must be tested before the number is used. "/plans/purchase" is top-level despite its prefix
    // and therefore covers the shell.
    static const QList<RouteDefinition> table = {
        {QStringLiteral("/"), QStringLiteral("home"), Kind::shellBranch, 0, false},
        {QStringLiteral("/plans"), QStringLiteral("plans"), Kind::shellBranch, 1, false},
        {QStringLiteral("/docs"), QStringLiteral("docs"), Kind::shellBranch, 2, false},
        {QStringLiteral("/docs/article"), QStringLiteral("docs_article"), Kind::branchChild, 2, true},
        {QStringLiteral("/mine"), QStringLiteral("mine"), Kind::shellBranch, 3, false},
        {QStringLiteral("/mine/invite"), QStringLiteral("invite"), Kind::branchChild, 3, true},
        {QStringLiteral("/mine/tickets"), QStringLiteral("tickets"), Kind::branchChild, 3, true},
        {QStringLiteral("/mine/tickets/conversation"), QStringLiteral("ticket_conversation"), Kind::branchChild, 3,
         true},
        {QStringLiteral("/mine/devices"), QStringLiteral("devices"), Kind::branchChild, 3, true},
        {QStringLiteral("/mine/tools"), QStringLiteral("tools"), Kind::branchChild, 3, true},
        {QStringLiteral("/mine/orders"), QStringLiteral("orders"), Kind::branchChild, 3, true},
        {QStringLiteral("/mine/recharge"), QStringLiteral("recharge"), Kind::branchChild, 3, true},
        {QStringLiteral("/mine/netcheck"), QStringLiteral("netcheck"), Kind::branchChild, 3, true},
        {QStringLiteral("/logs"), QStringLiteral("logs"), Kind::shellBranch, 4, false},
        {QStringLiteral("/plans/purchase"), QStringLiteral("plan_purchase"), Kind::topLevel, -1, true},
        {QStringLiteral("/subscription"), QStringLiteral("subscription"), Kind::topLevel, -1, true},
        {QStringLiteral("/login"), QStringLiteral("login"), Kind::topLevel, -1, true},
    };
    return table;
}

// The path must match exactly: "/docs?id=1" finds "/docs", while "/docs/other" finds nothing. The
// pointer stays valid because the table is static and constant.
const RouteDefinition *findRoute(const QString &location)
{
    const QString path = pathOf(location);
    for (const RouteDefinition &route : routes()) {
        if (route.location == path) {
            return &route;
        }
    }
    return nullptr;
}

// Positions in this list are the destination indexes that currentIndex and selectDestination use.
// Logs comes last so that switching it on or off shifts none of the others.
QList<NavItem> mobileNavItems(bool logsFlag)
{
    const auto l10n = AppLocalizations::current();
    QList<NavItem> items = {
        {QStringLiteral("power_settings_new_outlined"), QStringLiteral("power_settings_new"), l10n->vuzuziHome()},
        {QStringLiteral("shopping_cart_outlined"), QStringLiteral("shopping_cart"), l10n->vuzuziPlans()},
        {QStringLiteral("person_outlined"), QStringLiteral("person"), l10n->userCenter()},
    };
    if (logsFlag) {
        items.push_back({QStringLiteral("list_outlined"), QString(), l10n->logs()});
    }
    return items;
}

QString navIconGlyph(const QString &iconName)
{
    // The icon font has no outlined power symbol: both states draw the same one.
    static const QHash<QString, char16_t> glyphs = {
        {QStringLiteral("power_settings_new_outlined"), 0xF425},
        {QStringLiteral("power_settings_new"), 0xF425},
        {QStringLiteral("shopping_cart_outlined"), 0xF111},
        {QStringLiteral("shopping_cart"), 0xF110},
        {QStringLiteral("person_outlined"), 0xF013},
        {QStringLiteral("person"), 0xF004},
        {QStringLiteral("list_outlined"), 0xF279},
    };
    const auto found = glyphs.constFind(iconName);
    return found == glyphs.constEnd() ? QString() : QString(QChar(*found));
}

AccountRouter::AccountRouter(std::function<bool()> isSignedIn, QObject *parent)
    : QObject(parent), signedIn(std::move(isSignedIn))
{
    // Each branch starts with its root page. This has to come before refresh below, since reading
    // the location takes the last entry of a stack.
    for (int i = 0; i < branchCount; ++i) {
        stacks[size_t(i)] = {Entry{branchRoots[size_t(i)], QVariant()}};
    }
    openedFrom.fill(-1);
    // The bottom bar stays on screen while the language is changed in the tools page: its labels must be read again.
    connect(new AppLocalizations(this), &AppLocalizations::localeChanged, this, &AccountRouter::navItemsChanged);
    refresh();
}

std::optional<QString> AccountRouter::redirect(bool isSignedIn, const QString &location)
{
    const QString path = pathOf(location);
    if (!isSignedIn && path != u"/login") {
        return QStringLiteral("/login");
    }
    if (isSignedIn && path == u"/login") {
        return QStringLiteral("/");
    }
    return std::nullopt;
}

// A missing sign-in callback counts as signed out. One pass is enough, because neither redirect
// target is itself redirected in the same sign-in state.
QString AccountRouter::redirected(const QString &target) const
{
    return redirect(signedIn && signedIn(), target).value_or(target);
}

// Relies on branch stacks never being empty: the constructor seeds them, place only assigns or
// extends them, and pop refuses to remove a root.
const AccountRouter::Entry &AccountRouter::top() const
{
    return topStack.isEmpty() ? stacks[size_t(branch)].back() : topStack.back();
}

QString AccountRouter::location() const
{
    return top().location;
}

QUrl AccountRouter::page() const
{
    const RouteDefinition *route = findRoute(location());
    return PageRegistry::instance().componentForRoute(route ? route->location : pathOf(location()));
}

QVariant AccountRouter::extra() const
{
    return top().extra;
}

// Gives a position in the bottom bar, not a branch number: "/mine" is branch 3 but destination 2.
// Whatever has no destination falls back to 0, such as "/docs", "/login", or "/logs" while the
// flag is off.
int AccountRouter::currentIndex() const
{
    const QString path = pathOf(location());
    if (path.startsWith(QLatin1String("/plans"))) {
        return 1;
    }
    if (path.startsWith(QLatin1String("/mine"))) {
        return 2;
    }
    if (path.startsWith(QLatin1String("/logs")) && logs) {
        return 3;
    }
    return 0;
}

QString AccountRouter::frameTitleKey() const
{
    static const QHash<QString, QString> titles = {
        {QStringLiteral("/proxy-chain"), QStringLiteral("proxyChain")},
        {QStringLiteral("/proxies"), QStringLiteral("proxies")},
    };
    return framed() ? titles.value(pathOf(location())) : QString();
}

QVariantList AccountRouter::navItemsForQml() const
{
    QVariantList out;
    for (const NavItem &item : navItems()) {
        // The glyph pairs are what the skins' bars take as `icon` and `activeIcon`.
        out.push_back(QVariantMap{{QStringLiteral("icon"), item.icon},
                                  {QStringLiteral("selectedIcon"), item.selectedIcon},
                                  {QStringLiteral("glyph"), navIconGlyph(item.icon)},
                                  {QStringLiteral("selectedGlyph"), navIconGlyph(item.selectedIcon)},
                                  {QStringLiteral("iconFont"), QString::fromLatin1(navIconFont)},
                                  {QStringLiteral("label"), item.label}});
    }
    return out;
}

QStringList AccountRouter::branchStack(int index) const
{
    QStringList out;
    if (index < 0 || index >= branchCount) {
        return out;
    }
    for (const Entry &entry : stacks[size_t(index)]) {
        out << entry.location;
    }
    return out;
}

void AccountRouter::place(const QString &requested, const QVariant &extraValue, bool stacked)
{
    const QString target = redirected(requested);
    if (target != requested) {
        // A redirect replaces; it never stacks the page that was refused.
        stacked = false;
    }
    // The extra value belongs to the requested page, so a redirect drops it rather than handing it
    // to another page.
    const Entry entry{target, target == requested ? extraValue : QVariant()};
    const RouteDefinition *route = findRoute(target);
    if (!route || route->kind == RouteDefinition::Kind::topLevel) {
        // A location no route has is shown full screen by the page that names it.
        if (stacked) {
            topStack.push_back(entry);
        } else {
            // Without stacking, the full-screen pages are replaced as a whole; the branch stacks
            // beneath stay as they were.
            topStack = {entry};
        }
    } else {
        const auto index = size_t(route->branch);
        QList<Entry> &stack = stacks[index];
        if (route->kind == RouteDefinition::Kind::shellBranch) {
            stack = {entry};
            // Must run before branch and topStack change below. Pushing "/docs" from "/mine"
            // stores 3 for branch 2, so pop can return to branch 3; any other way of arriving
            // stores -1.
            openedFrom[index] = stacked && topStack.isEmpty() && branch != route->branch ? branch : -1;
        } else if (stacked && topStack.isEmpty() && branch == route->branch) {
            stack.push_back(entry);
        } else {
            // Arriving from elsewhere, or by go, rebuilds the stack on its root: "/mine/invite"
            // becomes {"/mine", "/mine/invite"}, so going back has a page to show.
            stack = {Entry{branchRoots[index], QVariant()}, entry};
        }
        branch = route->branch;
        topStack.clear();
    }
    emit locationChanged();
}

void AccountRouter::go(const QString &target, const QVariant &extraValue)
{
    place(target, extraValue, false);
}

void AccountRouter::push(const QString &target, const QVariant &extraValue)
{
    place(target, extraValue, true);
}

bool AccountRouter::pop()
{
    QList<Entry> &branchStack = stacks[size_t(branch)];
    QList<Entry> &stack = topStack.isEmpty() ? branchStack : topStack;
    // Only the root is left in the branch, so the one way back is the branch it was opened from.
    // The exchange clears that record, so it is used once.
    if (&stack == &branchStack && stack.size() < 2) {
        const int from = std::exchange(openedFrom[size_t(branch)], -1);
        if (from < 0) {
            return false;
        }
        branch = from;
        emit locationChanged();
        refresh();
        return true;
    }
    // Under a lone full-screen page lies the current branch's last page. The reference points into
    // a list, so it is used only before the entry is removed.
    const Entry &beneath = stack.size() > 1 ? stack[stack.size() - 2] : branchStack.back();
    if (redirected(beneath.location) != beneath.location) {
        // Leaving would only come back here (the login page over the signed-out shell) and build the page again.
        return false;
    }
    stack.pop_back();
    emit locationChanged();
    refresh();
    return true;
}

// Does not go through place, so the redirect runs only in the closing refresh: signed out,
// "/login" ends up over the chosen branch. Full-screen pages are dropped, while the branch stacks
// are kept.
void AccountRouter::goBranch(int index)
{
    if (index < 0 || index >= branchCount) {
        return;
    }
    branch = index;
    topStack.clear();
    emit locationChanged();
    refresh();
}

void AccountRouter::selectDestination(int index)
{
    // Also true on a full-screen page under the same destination: choosing plans on
    // "/plans/purchase" closes the purchase page and shows branch 1 as it was left.
    if (index == currentIndex()) {
        // Re-selecting keeps the branch's stack (on "/mine/invite", "Mine" stays there).
        const std::array<int, 4> toBranch = {0, 1, 3, 4};
        if (index >= 0 && index < (logs ? 4 : 3)) {
            goBranch(toBranch[size_t(index)]);
        }
        return;
    }
    // Moving to another destination uses go, which resets that branch to its root page, unlike the
    // re-selection above.
    switch (index) {
    case 0:
        go(QStringLiteral("/"));
        break;
    case 1:
        go(QStringLiteral("/plans"));
        break;
    case 2:
        go(QStringLiteral("/mine"));
        break;
    case 3:
        if (logs) {
            go(QStringLiteral("/logs"));
        }
        break;
    default:
        break;
    }
}

void AccountRouter::refresh()
{
    const QString current = location();
    const QString target = redirected(current);
    if (target != current) {
        go(target);
    }
}

void AccountRouter::setLogsFlag(bool on)
{
    if (on == logs) {
        return;
    }
    // Stored before the signals, so handlers that read the flag or the items back get the new
    // state.
    logs = on;
    emit logsFlagChanged();
    emit navItemsChanged();
    if (!on && pathOf(location()).startsWith(QLatin1String("/logs"))) {
        go(QStringLiteral("/"));
    } else {
        // The highlighted index depends on the flag but is announced through locationChanged, so
        // that is sent even though the location stays. The other path sends it from within go.
        emit locationChanged();
    }
}

LogsFlagWatch::LogsFlagWatch(ProviderContainer &container, AccountRouter &router)
{
    // Holds both arguments by reference, so the container and the router must outlive the
    // subscriptions.
    const auto update = [&container, &router] {
        router.setLogsFlag(container.read(appSettingProvider).logCapture && container.read(devModeProvider));
    };
    captureWatch = container.listen(
        appSettingProvider.select([](const models::AppSettingProps &props) { return props.logCapture; }), update);
    devModeWatch = container.listen(devModeProvider, update);
    // Applies the present settings at once, so the router's flag is right before either value
    // changes.
    update();
}

} // namespace vesk::account
