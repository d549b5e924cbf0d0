#include "proxies_fixture.h"

#include "../qml_page.h"
#include "app/account/config/blank_board_config.h"
#include "state/proxy_state.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

QQuickWindow *openWindow()
{
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        if (auto *window = qobject_cast<QQuickWindow *>(w))
            return window;
    }
    return nullptr;
}

// Every item under `root` (itself included) that `match` accepts, in tree order.
QList<QQuickItem *> itemsWhere(QQuickItem *root, const std::function<bool(QQuickItem *)> &match)
{
    QList<QQuickItem *> found;
    if (match(root))
        found << root;
    for (QQuickItem *child : root->childItems())
        found << itemsWhere(child, match);
    return found;
}

// The popup whose window holds an item (a sheet), or none.
QObject *openingPopup(QQuickItem *item)
{
    for (QQuickItem *at = item; at; at = at->parentItem()) {
        if (at->parent() && at->parent()->inherits("QQuickPopup"))
            return at->parent();
    }
    return nullptr;
}

// The proxy cards drawn in the window: the items that carry a card's delay line.
QList<QQuickItem *> proxyCards(QQuickWindow &window)
{
    return itemsWhere(window.contentItem(), [](QQuickItem *item) {
        return item->isVisible() && item->property("delayKind").isValid() && item->property("cardType").isValid();
    });
}

// The shown card of a node, or none.
QQuickItem *cardOf(QQuickWindow &window, const QString &node)
{
    for (QQuickItem *card : proxyCards(window)) {
        if (card->property("name").toString() == node)
            return card;
    }
    return nullptr;
}

QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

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

// The list draws its cards in the configured card type, as the grid does: a row made for a short card must not get
// the tall card's layout.
TEST_F(ProxiesViewQml, BothStylesDrawTheConfiguredCardType)
{
    for (const models::ProxiesType style : {models::ProxiesType::tab, models::ProxiesType::list}) {
        for (const models::ProxyCardType type :
             {models::ProxyCardType::expand, models::ProxyCardType::shrink, models::ProxyCardType::min}) {
            SCOPED_TRACE(int(style) * 10 + int(type));
            updateConfig([&](models::Config &config) {
                config.proxiesStyle.type = style;
                config.proxiesStyle.cardType = type;
            });
            openPage([&] {
                QQuickWindow *window = openWindow();
                ASSERT_NE(window, nullptr);
                const QList<QQuickItem *> cards = proxyCards(*window);
                ASSERT_FALSE(cards.isEmpty());
                for (QQuickItem *card : cards)
                    EXPECT_EQ(card->property("cardType").toInt(), int(type));
            });
        }
    }
}

// More groups than the strip holds: the button at its end opens the group sheet (a side sheet beside the mobile
// view, its arrow pointing right; pointing down in the mobile view), whose cards pick a group and close the sheet.
TEST_F(ProxiesViewQml, TheAllGroupsSheetPicksAGroupAndCloses)
{
    QList<models::Group> groups;
    for (int g = 0; g < 14; ++g)
        groups << test::group(QStringLiteral("A rather long group name %1").arg(g), {QStringLiteral("DIRECT")});
    setGroups(groups);
    struct Case {
        double windowWidth;
        QString glyph;
    };
    for (const Case &when : {Case{700, QStringLiteral("\uF142")}, Case{500, QStringLiteral("\uF140")}}) {
        SCOPED_TRACE(when.windowWidth);
        notifier(viewSizeProvider).setValue(models::ViewSize{when.windowWidth, 600});
        openPage([&] {
            QQuickWindow *window = openWindow();
            ASSERT_NE(window, nullptr);
            const auto named = [&](const QString &name) {
                const QList<QQuickItem *> found =
                    itemsWhere(window->contentItem(), [&](QQuickItem *item) { return item->objectName() == name; });
                return found.isEmpty() ? nullptr : found.first();
            };
            QQuickItem *more = named(QStringLiteral("proxyGroupsMore"));
            ASSERT_NE(more, nullptr);
            ASSERT_TRUE(more->isVisible());
            EXPECT_EQ(more->property("glyph").toString(), when.glyph);
            QMetaObject::invokeMethod(more, "clicked");
            for (int i = 0; i < 40; ++i) {
                clock.settle();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            QQuickItem *sheet = named(QStringLiteral("proxyGroupSheet"));
            ASSERT_NE(sheet, nullptr);
            QPointer<QObject> popup = openingPopup(sheet);
            ASSERT_NE(popup, nullptr);
            EXPECT_TRUE(popup->property("visible").toBool());
            QSignalSpy hiding(popup.data(), SIGNAL(aboutToHide()));
            const QList<QQuickItem *> cards = itemsWhere(sheet, [](QQuickItem *item) {
                return item->property("label").isValid() && item->property("isSelected").isValid();
            });
            ASSERT_EQ(cards.size(), 14);
            const QString current = c.read(proxiesSelectorStateProvider).currentGroupName.value_or(QString());
            for (QQuickItem *card : cards)
                EXPECT_EQ(card->property("isSelected").toBool(), card->property("label").toString() == current);
            QMetaObject::invokeMethod(cards[9], "clicked");
            for (int i = 0; i < 40; ++i) {
                clock.settle();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            EXPECT_EQ(c.read(proxiesSelectorStateProvider).currentGroupName,
                      QStringLiteral("A rather long group name 9"));
            EXPECT_EQ(hiding.count(), 1);
        });
    }
}

// Every group header of the list shows the group's icon as the icon style says, and unfolds through its tonal arrow.
TEST_F(ProxiesViewQml, ListHeadersShowTheIconStyleAndATonalArrow)
{
    struct Case {
        models::ProxiesIconStyle style;
        bool iconShown;
    };
    for (const Case &when : {Case{models::ProxiesIconStyle::standard, true}, Case{models::ProxiesIconStyle::icon, true},
                             Case{models::ProxiesIconStyle::none, false}}) {
        SCOPED_TRACE(int(when.style));
        updateConfig([&](models::Config &config) {
            config.proxiesStyle.type = models::ProxiesType::list;
            config.proxiesStyle.iconStyle = when.style;
        });
        openPage([&] {
            QQuickWindow *window = openWindow();
            ASSERT_NE(window, nullptr);
            const auto named = [&](const char *name) {
                return itemsWhere(window->contentItem(), [&](QQuickItem *item) {
                    return item->objectName() == QLatin1String(name) && item->parentItem()->isVisible();
                });
            };
            const QList<QQuickItem *> icons = named("groupHeaderIcon");
            ASSERT_GE(icons.size(), 2);
            for (QQuickItem *icon : icons)
                EXPECT_EQ(icon->isVisible(), when.iconShown);
            const QList<QQuickItem *> arrows = named("groupHeaderExpand");
            ASSERT_GE(arrows.size(), 2);
            EXPECT_TRUE(arrows.first()->inherits("QQuickButton"));
            EXPECT_FALSE(arrows.first()->property("flat").toBool());
        });
    }
}

// A long press on a card opens the favourite menu instead of toggling at once; its one row toggles the node and closes
// the menu. In both styles.
TEST_F(ProxiesViewQml, ALongPressOpensTheFavouriteMenuWhoseRowToggles)
{
    const QString node = QStringLiteral("香港 HK 0-0");
    controller.updateCurrentUnfoldSet(models::TextSet{"Group 0", "Group 1"});
    for (const models::ProxiesType style : {models::ProxiesType::tab, models::ProxiesType::list}) {
        SCOPED_TRACE(int(style));
        updateConfig([&](models::Config &config) { config.proxiesStyle.type = style; });
        const bool before = favorites.isFavorite(QStringLiteral("p1"), node);
        openPage([&] {
            QQuickWindow *window = openWindow();
            ASSERT_NE(window, nullptr);
            const auto settle = [&] {
                for (int i = 0; i < 40; ++i) {
                    clock.settle();
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                }
            };
            QQuickItem *card = nullptr;
            for (QQuickItem *item : proxyCards(*window))
                card = item->property("name").toString() == node ? item : card;
            ASSERT_NE(card, nullptr);
            QMetaObject::invokeMethod(card, "favoriteMenuRequested");
            settle();
            EXPECT_EQ(favorites.isFavorite(QStringLiteral("p1"), node), before) << "the press alone changes nothing";
            const QList<QQuickItem *> rows = itemsWhere(window->contentItem(), [](QQuickItem *item) {
                return item->objectName() == QStringLiteral("nodeFavoriteMenuRow");
            });
            ASSERT_EQ(rows.size(), 1);
            QPointer<QObject> popup = openingPopup(rows.first());
            ASSERT_NE(popup, nullptr);
            QSignalSpy hiding(popup.data(), SIGNAL(aboutToHide()));
            QMetaObject::invokeMethod(rows.first(), "clicked");
            settle();
            EXPECT_EQ(favorites.isFavorite(QStringLiteral("p1"), node), !before);
            EXPECT_EQ(hiding.count(), 1);
        });
    }
}

// With the mouse, as a person does: a long press on a card opens the favourite menu and picks nothing, a click on the
// card picks its node (the card shows it, the choice goes to the controller). A pointer handler inside the card once
// took every press from it (and from the sheet the page lies in), so that no click picked a node.
TEST_F(ProxiesViewQml, ALongPressOnACardPicksNothingAndAClickPicksItsNode)
{
    const QString node = QStringLiteral("香港 HK 0-0");
    choose(QStringLiteral("Group 0"), QStringLiteral("香港 HK 0-5"));
    openPage([&] {
        QQuickWindow *window = openWindow();
        ASSERT_NE(window, nullptr);
        const auto settle = [&] {
            for (int i = 0; i < 40; ++i) {
                clock.settle();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        };
        const auto menuRows = [&] {
            return itemsWhere(window->contentItem(), [](QQuickItem *item) {
                return item->isVisible() && item->objectName() == QStringLiteral("nodeFavoriteMenuRow");
            });
        };
        QQuickItem *card = cardOf(*window, node);
        ASSERT_NE(card, nullptr);
        ASSERT_FALSE(card->property("isSelected").toBool());

        // The hold is the platform's press-and-hold interval, which runs on real time: shortened here.
        QStyleHints *hints = QGuiApplication::styleHints();
        const int interval = hints->mousePressAndHoldInterval();
        hints->setMousePressAndHoldInterval(50);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, centreOf(card));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !menuRows().isEmpty(); }, 5000)) << "no favourite menu";
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, centreOf(card));
        hints->setMousePressAndHoldInterval(interval);
        settle();
        EXPECT_TRUE(controller.switches.isEmpty()) << "a long press picks no node";
        const QList<QQuickItem *> rows = menuRows();
        ASSERT_EQ(rows.size(), 1);
        // The menu slides up on real time.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return rows.first()->mapToScene(QPointF(0, rows.first()->height())).y() <= window->height(); },
            5000));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(rows.first()));
        settle();
        EXPECT_TRUE(favorites.isFavorite(QStringLiteral("p1"), node)) << "the menu's row takes a click";
        ASSERT_TRUE(QTest::qWaitFor([&] { return menuRows().isEmpty(); }, 5000));

        card = cardOf(*window, node);
        ASSERT_NE(card, nullptr);
        EXPECT_FALSE(card->property("isSelected").toBool());
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(card));
        settle();
        EXPECT_EQ(controller.switches, QStringList{QStringLiteral("Group 0=") + node});
        card = cardOf(*window, node);
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->property("isSelected").toBool());
    });
}

// In the list, a new selection and a delay result show on their cards in place: the row's cards are the same items
// before and after, and the neighbour keeps what it showed. (The list's own model acts through the process's
// controller, so the selection is made in the state here; the grid's test above clicks.)
TEST_F(ProxiesViewQml, AListCardTakesASelectionAndADelayInPlace)
{
    const QString node = QStringLiteral("香港 HK 0-1");
    const QString neighbour = QStringLiteral("香港 HK 0-0");
    controller.updateCurrentUnfoldSet(models::TextSet{"Group 0"});
    updateConfig([](models::Config &config) { config.proxiesStyle.type = models::ProxiesType::list; });
    choose(QStringLiteral("Group 0"), QStringLiteral("香港 HK 0-5"));
    openPage([&] {
        QQuickWindow *window = openWindow();
        ASSERT_NE(window, nullptr);
        const auto settle = [&] {
            for (int i = 0; i < 40; ++i) {
                clock.settle();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        };
        settle();
        QPointer<QQuickItem> card = cardOf(*window, node);
        QPointer<QQuickItem> other = cardOf(*window, neighbour);
        ASSERT_NE(card, nullptr);
        ASSERT_NE(other, nullptr);
        ASSERT_FALSE(card->property("isSelected").toBool());
        const QString neighbourDelay = other->property("delayText").toString();

        choose(QStringLiteral("Group 0"), node);
        settle();
        ASSERT_EQ(cardOf(*window, node), card.data()) << "the card was made again";
        EXPECT_TRUE(card->property("isSelected").toBool());
        EXPECT_FALSE(other->property("isSelected").toBool());

        notifier(delayDataSourceProvider).setDelay({node, test::kTestUrl, 42});
        settle();
        ASSERT_EQ(cardOf(*window, node), card.data());
        EXPECT_EQ(card->property("delayText").toString(), QStringLiteral("42 ms"));
        ASSERT_EQ(cardOf(*window, neighbour), other.data());
        EXPECT_EQ(other->property("delayText").toString(), neighbourDelay);
    });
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
    test::openPageInWindowWithoutWarnings(engine, "import QtQuick\nimport Vesk\nProxiesPage { anchors.fill: parent }",
                                          {700, 600}, clock, [](QQuickWindow &, QObject &page) {
                                              auto *lines = page.property("nodeLines").value<QObject *>();
                                              ASSERT_NE(lines, nullptr) << "the strip has no model, so it never shows";
                                              EXPECT_TRUE(lines->property("available").toBool());
                                              EXPECT_EQ(lines->property("selectionText").toString(), "Default route");
                                          });
    account::BoardConfig::install(nullptr);
}

} // namespace
} // namespace vesk
