/*
 * Checks that the page registry, once filled by registerPageFamilies, turns routes and navigation
 * labels into QML addresses that exist among the program's embedded resources. Known routes
 * outside an explicit list must give an empty address. A separate test calls the proxies
 * controller while its source of the application controller still returns null.
 */
#include "shell/app_proxies_controller.h"
#include "shell/root_application.h"
#include "ui/views/page_registry.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// registry, filled in SetUp and emptied in TearDown.
class PageFamilies : public ::testing::Test {
protected:
    void SetUp() override { registerPageFamilies(registry); }
    void TearDown() override { registry.clear(); }
    PageRegistry registry;
};

// Each registered page names a component the client's module holds, so the router never loads a missing file.
TEST_F(PageFamilies, RoutesAndNavigationPagesNameComponentsOfTheModule)
{
    // One expected route. With a label set, the navigation lookup must give the same address as
    // the route; nullopt leaves the label unchecked.
    struct Case {
        QString route;
        std::optional<models::PageLabel> label;
        QString file;
    };
    const QList<Case> cases = {
        {QStringLiteral("/proxies"), models::PageLabel::proxies, QStringLiteral("ui/views/proxies/ProxiesPage.qml")},
        {QStringLiteral("/connections"), std::nullopt, QStringLiteral("ui/views/connections/ConnectionsPage.qml")},
        // The shell's logs section frames the view the navigation page shows bare.
        {QStringLiteral("/logs"), std::nullopt, QStringLiteral("ui/views/logs/LogsSectionPage.qml")},
        {QStringLiteral("/dashboard"), std::nullopt, QStringLiteral("ui/views/dashboard/DashboardPage.qml")},
        {QStringLiteral("/dns-query"), std::nullopt, QStringLiteral("ui/views/dns_query/DnsQueryPage.qml")},
        {QStringLiteral("/about"), std::nullopt, QStringLiteral("ui/views/about/AboutPage.qml")},
        {QStringLiteral("/app-routing"), std::nullopt,
         QStringLiteral("ui/views/config/app_routing/AppRoutingPage.qml")},
        {QStringLiteral("/"), std::nullopt, QStringLiteral("ui/account/subscription/AccountHomePage.qml")},
        {QStringLiteral("/subscription"), std::nullopt, QStringLiteral("ui/account/subscription/SubscriptionPage.qml")},
        {QStringLiteral("/login"), std::nullopt, QStringLiteral("ui/account/auth/LoginPage.qml")},
        {QStringLiteral("/mine"), std::nullopt, QStringLiteral("ui/account/mine/MinePage.qml")},
        {QStringLiteral("/mine/devices"), std::nullopt, QStringLiteral("ui/account/mine/LoginDevicesPage.qml")},
        {QStringLiteral("/mine/tools"), std::nullopt, QStringLiteral("ui/account/mine/MineToolsPage.qml")},
        {QStringLiteral("/unlock-check"), std::nullopt, QStringLiteral("ui/views/unlock_check/UnlockCheckPage.qml")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.route.toStdString());
        const QUrl url = registry.componentForRoute(c.route);
        EXPECT_EQ(url, QUrl(QStringLiteral("qrc:/qt/qml/Vesk/") + c.file));
        // QFile reads embedded resources under a leading colon, not under the qrc scheme. For
        // qrc:/qt/qml/Vesk/ui/views/logs/LogsSectionPage.qml the path is
        // /qt/qml/Vesk/ui/views/logs/LogsSectionPage.qml, and the colon in front makes it a name
        // QFile can open.
        EXPECT_TRUE(QFile::exists(QLatin1Char(':') + url.path())) << url.toString().toStdString();
        if (c.label) {
            EXPECT_EQ(registry.componentFor(*c.label), url);
        }
    }
    // The logs label leads to LogsPage.qml while the route /logs leads to LogsSectionPage.qml. The
    // table above demands one address for both, so the label is checked here on its own.
    const QUrl logs = registry.componentFor(models::PageLabel::logs);
    EXPECT_EQ(logs, QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/views/logs/LogsPage.qml")));
    EXPECT_TRUE(QFile::exists(QLatin1Char(':') + logs.path()));
    const QUrl tools = registry.componentFor(models::PageLabel::tools);
    EXPECT_EQ(tools, QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/views/settings/ToolsView.qml")));
    EXPECT_TRUE(QFile::exists(QLatin1Char(':') + tools.path()));
    // The account area's other routes stay for their own subsystems: they show the empty page until those
    // register them.
    const QStringList registered = {QStringLiteral("/logs"),
                                    QStringLiteral("/"),
                                    QStringLiteral("/subscription"),
                                    QStringLiteral("/login"),
                                    QStringLiteral("/mine"),
                                    QStringLiteral("/mine/devices"),
                                    QStringLiteral("/mine/tools"),
                                    QStringLiteral("/mine/tickets"),
                                    QStringLiteral("/mine/tickets/conversation"),
                                    QStringLiteral("/mine/orders"),
                                    QStringLiteral("/docs"),
                                    QStringLiteral("/docs/article"),
                                    QStringLiteral("/plans"),
                                    QStringLiteral("/plans/purchase"),
                                    QStringLiteral("/mine/invite"),
                                    QStringLiteral("/mine/recharge"),
                                    QStringLiteral("/mine/netcheck")};
    // Goes through the registry's own list of routes, so a route added there is covered without a
    // change to this loop.
    for (const QString &route : PageRegistry::knownRoutes()) {
        if (!registered.contains(route)) {
            EXPECT_TRUE(registry.componentForRoute(route).isEmpty()) << route.toStdString();
        }
    }
}

// The pages can act before the root application has made its controller: their requests are dropped.
TEST(AppProxiesControllerTest, RequestsWithoutAControllerAreDropped)
{
    QStringList notices;
    // The first callback looks up the application controller and yields null here; the second
    // receives notices.
    AppProxiesController controller([]() -> AppController * { return nullptr; },
                                    [&](const QString &text) { notices << text; });
    // These four calls have no expectation of their own: the test passes them by returning without
    // touching the null controller.
    controller.updateCurrentGroupName(QStringLiteral("Proxy"));
    controller.updateCurrentSelectedMap(QStringLiteral("Proxy"), QStringLiteral("a"));
    controller.changeProxyDebounce(QStringLiteral("Proxy"), QStringLiteral("a"));
    controller.updateCurrentUnfoldSet({});
    // A notice goes straight to the second callback, so it arrives even without a controller.
    controller.showNotifier(QStringLiteral("n"));
    EXPECT_EQ(notices, QStringList{QStringLiteral("n")});
}

} // namespace
} // namespace vesk
