/*
 * Opens the tool pages in a window and fails on a QML warning. Set-up fills the shared state with
 * traffic, a proxy group and routing rules; show() then builds the view models over fixed sources,
 * hands them to a new engine as context properties and loads one page in one colour scheme. A
 * separate test empties the rules and looks at the button the routing page then offers.
 */
#include "../qml_page.h"
#include "app/state/state_fixture.h"
#include "common/app_localizations.h"
#include "state/app_state_providers.h"
#include "state/histories.h"
#include "ui/views/about/about_model.h"
#include "ui/views/config/app_routing/app_routing_model.h"
#include "ui/views/dashboard/dashboard_model.h"
#include "ui/views/dns_query/dns_query_model.h"
#include "ui/views/node_line_sheet/node_line_model.h"
#include "ui/widgets/card.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The monitor, DNS, about, route line and per-app routing pages in a real window, fed by view models over test data,
// light and dark, without a single QML warning.
class ToolPagesQml : public test::StateFixture {
protected:
    void SetUp() override
    {
        StateFixture::SetUp();
        // The root container points at the fixture's state, so it is set before a page is created
        // and cleared again in TearDown.
        ProviderContainer::setRoot(&c);
        // Thirty samples give the chart a history: the first value climbs from 0 to 29000, the
        // second is a sawtooth from 0 to 240000 that starts over every seven samples.
        for (int i = 0; i < 30; ++i)
            notifier(trafficsProvider).addTraffic(models::Traffic::now(i * 1000, (i % 7) * 40000));
        models::Group proxy;
        proxy.name = QStringLiteral("Proxy");
        proxy.all << models::Proxy{QStringLiteral("香港 HK 01"), QStringLiteral("Shadowsocks"), std::nullopt};
        notifier(groupsProvider).setValue({proxy});
        // One rule targets the group created above, the other a group that doesn't exist, so the
        // page is drawn with both a known and a missing target.
        updateConfig([](models::Config &config) {
            config.appRoutingRules = models::TextMap{{"chrome.exe", "Proxy"}, {"steam.exe", "Gone"}};
        });
        notifier(patchClashConfigProvider).updateState([](models::ClashConfig config) {
            config.mode = models::Mode::global;
            return config;
        });
    }

    void TearDown() override
    {
        // Cleared before the base tear-down, so the root doesn't point at state that is being
        // taken apart.
        ProviderContainer::setRoot(nullptr);
        StateFixture::TearDown();
    }

    void show(const char *source, bool dark)
    {
        // Adds the page source to a failure, as the loop over the pages calls this function from
        // the same two lines.
        SCOPED_TRACE(source);
        DashboardSources dashboardSources;
        // Fixed figures instead of a running core: 64 MiB of memory here, 42 connections, and 1
        // MiB and 5 MiB for today's traffic.
        dashboardSources.memory = []() -> Task<qint64> { co_return 64 * 1024 * 1024; };
        dashboardSources.connectionCount = []() -> Task<int> { co_return 42; };
        dashboardSources.today = [] { return std::pair<qint64, qint64>{1 << 20, 5 << 20}; };
        DashboardModel dashboard(&c, dashboardSources);
        DnsQueryModel dns([](QString, QString) -> Task<models::DnsQueryResult> {
            models::DnsQueryResult result;
            // One address and one host name, so the answer list is drawn with both kinds of value.
            result.answers = {{1, QStringLiteral("93.184.216.34"), 300}, {5, QStringLiteral("edge.example.net"), 60}};
            co_return result;
        });
        // Asked before the page opens, and not awaited here.
        dns.query(QStringLiteral("example.com"));
        AboutSources aboutSources;
        aboutSources.coreVersion = []() -> Task<std::optional<QString>> { co_return QStringLiteral("v1.19.2"); };
        aboutSources.notify = [](const QString &) {};
        AboutModel about(&c, aboutSources);
        NodeLineSources lineSources;
        lineSources.lines = [] {
            return QList<NodeLine>{{QStringLiteral("Hong Kong"), QStringLiteral("hk.entry.example")}};
        };
        lineSources.notify = [](const QString &) {};
        NodeLineModel lines(&c, lineSources);
        AppRoutingModel routing(&c, [](models::Mode) {});

        // Declared after the models, so the engine is destroyed first and its bindings don't
        // outlive the objects they read.
        QQmlEngine engine;
        // The lookup can yield null, hence the check. The scheme is set before the page is loaded,
        // so its first frame already uses it.
        if (auto *colors = engine.singletonInstance<KitColors *>(qmlTypeId("Vesk", 1, 0, "KitColors")))
            colors->setDark(dark);
        engine.rootContext()->setContextProperty(QStringLiteral("testDashboard"), &dashboard);
        engine.rootContext()->setContextProperty(QStringLiteral("testDns"), &dns);
        engine.rootContext()->setContextProperty(QStringLiteral("testAbout"), &about);
        engine.rootContext()->setContextProperty(QStringLiteral("testLines"), &lines);
        engine.rootContext()->setContextProperty(QStringLiteral("testRouting"), &routing);
        // Recognised by the page source, since only the node line strip has a sheet to open.
        const bool lineBar = QByteArray(source).contains("NodeLineBar");
        // The imports are put in front here, so each page entry needs to give only its root
        // element.
        test::openPageWithoutWarnings(engine, QByteArray("import QtQuick\nimport Vesk\n") + source, {420, 700}, clock,
                                      [&] {
                                          // The picker sheet, opened as a tap on the strip opens it.
                                          if (lineBar)
                                              lines.open();
                                      });
    }

    test::VirtualClock clock;
};

TEST_F(ToolPagesQml, EveryPageOpensWithoutWarnings)
{
    const char *pages[] = {
        "DashboardView { anchors.fill: parent; dashboard: testDashboard }",
        "DnsQueryView { anchors.fill: parent; dns: testDns }",
        "AboutView { anchors.fill: parent; about: testAbout }",
        "NodeLineBar { width: parent.width; lines: testLines }",
        "AppRoutingView { anchors.fill: parent; routing: testRouting }",
    };
    // Five pages in two schemes make ten openings, each with its own models and engine, so no page
    // inherits the state of another.
    for (const char *page : pages) {
        show(page, false);
        show(page, true);
    }
}

// With nothing configured, the page invites the first entry with a tonal "Add app" button that opens the name dialog.
TEST_F(ToolPagesQml, TheEmptyRoutingPageOffersATonalAddButton)
{
    // Removes the two rules from SetUp; with them the page would not be in its empty state.
    updateConfig([](models::Config &config) { config.appRoutingRules = {}; });
    AppRoutingModel routing(&c, [](models::Mode) {});
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("testRouting"), &routing);
    test::openPageInWindowWithoutWarnings(
        engine, "import QtQuick\nimport Vesk\nAppRoutingView { anchors.fill: parent; routing: testRouting }",
        {420, 700}, clock, [&](QQuickWindow &, QObject &page) {
            auto *add = page.findChild<QQuickItem *>(QStringLiteral("emptyAdd"));
            // ASSERT leaves only this callback, which is enough to keep the lines below from using
            // a null item.
            ASSERT_NE(add, nullptr);
            EXPECT_TRUE(add->isVisible());
            // The class name of a type defined in QML carries a generated suffix, so only its
            // beginning can be compared.
            EXPECT_TRUE(QByteArray(add->metaObject()->className()).startsWith("TonalButton"))
                << add->metaObject()->className();
            // Compared with the localised text rather than a literal, so the check follows the
            // loaded language.
            EXPECT_EQ(add->property("text").toString(), AppLocalizations().appRoutingAdd());
        });
}

} // namespace
} // namespace vesk
