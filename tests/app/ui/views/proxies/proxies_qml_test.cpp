#include "proxies_fixture.h"

#include "../qml_page.h"
#include "app/account/config/blank_board_config.h"

#include <QGuiApplication>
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
        notifier(delayDataSourceProvider).setDelay({"香港 HK 0-0", test::kTestUrl, 86});
        notifier(delayDataSourceProvider).setDelay({"香港 HK 0-1", test::kTestUrl, -1});
        notifier(currentPageLabelProvider).setValue(models::PageLabel::proxies);
        controller.updateCurrentUnfoldSet(models::TextSet{"Group 1"});
    }
    void TearDown() override
    {
        setProxiesController(nullptr);
        ProviderContainer::setRoot(nullptr);
        ProxiesFixture::TearDown();
    }

    void openPage(const std::function<void()> &whileOpen = {})
    {
        QQmlEngine engine;
        test::openPageWithoutWarnings(
            engine, "import QtQuick\nimport Vesk\nProxiesView { anchors.fill: parent; page: ProxiesPageModel {} }",
            {700, 600}, clock, whileOpen);
    }
};

TEST_F(ProxiesViewQml, TabStyleOpensWithoutWarnings)
{
    openPage();
}

// More tabs than fit: the strip opens at its start with the first tab whole, and a tab picked far to the right is
// scrolled fully into view.
TEST_F(ProxiesViewQml, TabStripStartsAtTheFirstTabAndKeepsThePickedOneInView)
{
    QList<models::Group> groups;
    for (int g = 0; g < 14; ++g)
        groups << test::group(QStringLiteral("A rather long group name %1").arg(g), {QStringLiteral("DIRECT")});
    setGroups(groups);
    openPage([&] {
        QQuickWindow *window = nullptr;
        for (QWindow *w : QGuiApplication::topLevelWindows())
            window = window ? window : qobject_cast<QQuickWindow *>(w);
        ASSERT_NE(window, nullptr);
        const std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *item) -> QQuickItem * {
            if (item->objectName() == QStringLiteral("proxiesTabs"))
                return item;
            for (QQuickItem *child : item->childItems())
                if (QQuickItem *found = find(child))
                    return found;
            return nullptr;
        };
        QQuickItem *tabs = find(window->contentItem());
        ASSERT_NE(tabs, nullptr);
        auto *strip = tabs->property("contentItem").value<QQuickItem *>();
        ASSERT_NE(strip, nullptr);
        ASSERT_GT(strip->property("contentWidth").toReal(), strip->width());
        EXPECT_EQ(strip->property("contentX").toReal(), 0.0);

        QMetaObject::invokeMethod(tabs, "setCurrentIndex", Q_ARG(int, 13));
        for (int i = 0; i < 20; ++i) {
            clock.settle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QQuickItem *last = nullptr;
        QMetaObject::invokeMethod(tabs, "itemAt", Q_RETURN_ARG(QQuickItem *, last), Q_ARG(int, 13));
        ASSERT_NE(last, nullptr);
        const qreal left = strip->property("contentX").toReal();
        EXPECT_GE(last->x(), left);
        EXPECT_LE(last->x() + last->width(), left + strip->width() + 0.5);
    });
}

TEST_F(ProxiesViewQml, ListStyleOpensWithoutWarnings)
{
    updateConfig([](models::Config &config) { config.proxiesStyle.type = models::ProxiesType::list; });
    openPage();
}

TEST_F(ProxiesViewQml, NoGroupsShowsTheEmptyState)
{
    setGroups({});
    openPage();
}

// The page the shell opens (not a test's own assembly) carries the route line strip, fed by the remote
// configuration's lines.
TEST_F(ProxiesViewQml, TheShellsPageShowsTheRouteLinesOfTheRemoteConfiguration)
{
    const std::shared_ptr<account::BoardConfigAccessor> accessor = test::installBlankBoardConfig();
    test::await(accessor->loadParsedConfig(
        Json::parse(R"({"panels":{},"node_lines":[{"name":"Hong Kong","host":"hk.entry.example"}]})"),
        QStringLiteral("x")));
    QQmlEngine engine;
    test::openPageInWindowWithoutWarnings(
        engine, "import QtQuick\nimport Vesk\nProxiesPage { anchors.fill: parent }", {700, 600}, clock,
        [](QQuickWindow &, QObject &page) {
            auto *lines = page.property("nodeLines").value<QObject *>();
            ASSERT_NE(lines, nullptr) << "the strip has no model, so it never shows";
            EXPECT_TRUE(lines->property("available").toBool());
            EXPECT_EQ(lines->property("selectionText").toString(), "Default route");
        });
    account::BoardConfig::install(nullptr);
}

} // namespace
} // namespace vesk
