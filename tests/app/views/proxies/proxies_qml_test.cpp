/*
 * Opens the proxies page on data prepared in SetUp and relies on openPageWithoutWarnings for the
 * checking; the tests hold no expectations of their own. Each test only adjusts the config or the
 * groups, which must happen before openPage.
 */
#include "proxies_fixture.h"

#include "../qml_page.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The proxies page in a real window, in both styles, over a few groups with delays, without a single QML warning.
class ProxiesViewQml : public test::ProxiesFixture {
protected:
    void SetUp() override
    {
        ProxiesFixture::SetUp();
        // The container root and the controller are global, so TearDown clears both before the
        // base fixture is torn down.
        ProviderContainer::setRoot(&c);
        setProxiesController(&controller);
        QList<models::Group> groups;
        for (int g = 0; g < 4; ++g) {
            QStringList members;
            for (int i = 0; i < 12; ++i)
                members << QStringLiteral("香港 HK %1-%2").arg(g).arg(i);
            members << QStringLiteral("DIRECT");
            groups << test::group(QStringLiteral("Group %1").arg(g), members);
        }
        setGroups(groups);
        // One positive and one negative delay; the other members have none set here.
        notifier(delayDataSourceProvider).setDelay({"香港 HK 0-0", test::kTestUrl, 86});
        notifier(delayDataSourceProvider).setDelay({"香港 HK 0-1", test::kTestUrl, -1});
        notifier(currentPageLabelProvider).setValue(models::PageLabel::proxies);
        // The name must match one generated in the loop above.
        controller.updateCurrentUnfoldSet(models::TextSet{"Group 1"});
    }
    void TearDown() override
    {
        setProxiesController(nullptr);
        ProviderContainer::setRoot(nullptr);
        ProxiesFixture::TearDown();
    }

    void openPage()
    {
        // The engine is local, so it is gone before TearDown clears the globals.
        QQmlEngine engine;
        test::openPageWithoutWarnings(
            engine, "import QtQuick\nimport Vesk\nProxiesView { anchors.fill: parent; page: ProxiesPageModel {} }",
            {700, 600}, clock);
    }
};

TEST_F(ProxiesViewQml, TabStyleOpensWithoutWarnings)
{
    openPage();
}

TEST_F(ProxiesViewQml, ListStyleOpensWithoutWarnings)
{
    updateConfig([](models::Config &config) { config.proxiesStyle.type = models::ProxiesType::list; });
    openPage();
}

TEST_F(ProxiesViewQml, NoGroupsShowsTheEmptyState)
{
    // Replaces the groups from SetUp; the delays and the unfolded "Group 1" stay set without a
    // matching group.
    setGroups({});
    openPage();
}

} // namespace
} // namespace vesk
