#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/profile/providers/profile_import_provider.h"
#include "app/state/groups_support.h"
#include "app/state/state_fixture.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "support/virtual_clock.h"
#include "tests/app/ui/views/qml_page.h"
#include "ui/account/home/node_selector_model.h"
#include "ui/account/home/outbound_mode_model.h"
#include "ui/views/proxies/proxies_controller.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

using namespace std::chrono_literals;
using models::GroupType;
using models::Mode;
using test::group;

TEST(NodeSelectorValue, TheCardFollowsTheModeTheChoicesAndAutomaticGroups)
{
    const QList<models::Group> groups = {
        group("Proxy", {"Auto", "HK", "JP"}),
        group("Auto", {"HK", "JP"}, GroupType::URLTest, QStringLiteral("JP")),
        group("Empty", {}),
        group("Hidden", {"HK"}, GroupType::Selector, std::nullopt, true),
    };
    const QList<models::Group> withGlobal = QList<models::Group>{group("GLOBAL", {"JP", "HK"})} + groups;
    struct Case {
        const char *name;
        QList<models::Group> groups;
        Mode mode;
        models::TextMap selected;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"a selector routed through a URL-test group shows that group",
         groups,
         Mode::rule,
         {{"Proxy", "Auto"}},
         QStringLiteral("Auto")},
        {"the chosen node of the first group with a choice",
         groups,
         Mode::rule,
         {{"Proxy", "JP"}},
         QStringLiteral("JP")},
        {"a choice naming no node shows the first node",
         groups,
         Mode::rule,
         {{"Proxy", "Gone"}},
         QStringLiteral("Auto")},
        {"hidden groups are passed over", groups, Mode::rule, {{"Hidden", "HK"}}, QStringLiteral("Auto")},
        {"global mode without GLOBAL takes the first group", groups, Mode::global, {}, QStringLiteral("Auto")},
        {"global mode takes GLOBAL", withGlobal, Mode::global, {{"GLOBAL", "HK"}}, QStringLiteral("HK")},
        {"GLOBAL is skipped outside global mode", withGlobal, Mode::rule, {}, QStringLiteral("Auto")},
        {"a chosen group without nodes has none", groups, Mode::rule, {{"Empty", "x"}}, std::nullopt},
        {"no groups", {}, Mode::rule, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(nodeSelectorValue(c.groups, c.mode, c.selected), c.expected) << c.name;
    }
}

class HomeCards : public test::StateFixture {
protected:
    void SetUp() override
    {
        StateFixture::SetUp();
        AppLocalizations::load(*Locale::parse(u"en"));
    }

    NodeSelectorPorts ports()
    {
        NodeSelectorPorts p;
        p.attachLatency = [this](QObject *, ProviderContainer &) { calls << QStringLiteral("attach"); };
        p.detachLatency = [this](QObject *) { calls << QStringLiteral("detach"); };
        p.testCurrentGroup = [this](bool force) -> Task<bool> {
            calls << (force ? QStringLiteral("test forced") : QStringLiteral("test"));
            co_return true;
        };
        p.ensureCoreRunning = [this]() -> Task<bool> {
            calls << QStringLiteral("ensure core");
            co_return coreRuns;
        };
        p.importSubscription = [this](QString url) -> Task<bool> {
            calls << QStringLiteral("import ") + url;
            co_return true;
        };
        return p;
    }
    void subscription(const QString &url)
    {
        DomainSubscription sub;
        sub.subscribeUrl = url;
        c.read(subscriptionInfoProvider.notifier()).setState(sub);
    }
    void importState(bool importing, std::optional<QDateTime> success = std::nullopt)
    {
        ImportState next = c.read(profileImportProvider);
        next.isImporting = importing;
        if (success) {
            next.lastSuccessTime = success;
            next.lastResult = ImportResult{};
        }
        c.read(profileImportProvider.notifier()).setState(next);
    }

    test::VirtualClock clock;
    QStringList calls;
    bool coreRuns = true;
};

TEST_F(HomeCards, AFreshStartWaitsFifteenSecondsForTheSubscriptionBeforeSayingNoNodes)
{
    subscription(QStringLiteral("https://sub.test/s"));
    NodeSelectorModel bar(&c, ports());
    EXPECT_EQ(bar.view(), QStringLiteral("waiting"));
    EXPECT_EQ(bar.value(), QStringLiteral("Please wait..."));
    clock.advance(15s);
    EXPECT_EQ(bar.view(), QStringLiteral("empty"));
    EXPECT_EQ(bar.value(), QStringLiteral("No available nodes"));
    importState(true);
    EXPECT_EQ(bar.view(), QStringLiteral("waiting")) << "a running import always waits";
}

TEST_F(HomeCards, AnImportThatLeftNoGroupsWaitsSixtySecondsFromItsLatestSuccess)
{
    clock.advance(15s);
    NodeSelectorModel bar(&c, ports());
    clock.advance(15s);
    EXPECT_EQ(bar.view(), QStringLiteral("empty"));
    importState(false, clock.now());
    EXPECT_EQ(bar.view(), QStringLiteral("waiting"));
    clock.advance(50s);
    importState(false, clock.now());
    clock.advance(50s);
    EXPECT_EQ(bar.view(), QStringLiteral("waiting")) << "a new success starts the window afresh";
    clock.advance(10s);
    EXPECT_EQ(bar.view(), QStringLiteral("empty"));
}

TEST_F(HomeCards, PickingANodeInTheSheetClosesItAndTheSheetActionsReachTheirServices)
{
    notifier(groupsProvider).setValue({group("Proxy", {"HK", "JP"})});
    updateConfig([](models::Config &config) {
        config.profiles = {test::profile(QStringLiteral("p1"))};
        config.currentProfileId = QStringLiteral("p1");
    });
    {
        NodeSelectorModel bar(&c, ports());
        bar.start();
        test::drainEvents();
        EXPECT_EQ(bar.value(), QStringLiteral("HK"));
        int closes = 0;
        QObject::connect(&bar, &NodeSelectorModel::closeSheet, [&] { ++closes; });
        bar.open();
        test::drainEvents();
        notifier(profilesProvider).updateProfile(QStringLiteral("p1"), [](const models::Profile &p) {
            models::Profile next = p;
            next.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("JP"));
            return next;
        });
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(bar.value(), QStringLiteral("JP"));
        bar.sheetClosed();

        bar.updateNodes();
        subscription(QStringLiteral("https://sub.test/s"));
        importState(true);
        bar.updateNodes();
        importState(false);
        bar.updateNodes();
        coreRuns = false;
        test::await(bar.testLatencyNow(), &clock);
        coreRuns = true;
        test::await(bar.testLatencyNow(), &clock);
    }
    EXPECT_EQ(calls, (QStringList{"attach", "test", "import https://sub.test/s", "ensure core", "ensure core",
                                  "test forced", "detach"}));
}

// The sheet as a person uses it, with the mouse: a click on the card opens it, a click on a node picks it (the profile
// keeps the choice, the sheet closes, the card names the node), and no press goes through the sheet to the page
// beneath. A pointer handler inside the node's card once took the press from the card and from the sheet, so no
// click picked a node and the page beneath (its notice banner) took the tap.
TEST_F(HomeCards, AClickOnANodeInTheSheetPicksItAndNothingBeneath)
{
    // The node to pick comes first: the sheet's grid builds its first card at once.
    notifier(groupsProvider).setValue({group("Proxy", {"JP", "HK"})});
    updateConfig([](models::Config &config) {
        config.profiles = {test::profile(QStringLiteral("p1"))};
        config.profiles[0].selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("HK"));
        config.currentProfileId = QStringLiteral("p1");
    });
    ProviderContainer::setRoot(&c);
    StateProxiesController proxies(&c);
    setProxiesController(&proxies);
    NodeSelectorModel selector(&c, ports());
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("selector"), &selector);
    test::openPageInWindowWithoutWarnings(
        engine,
        QByteArrayLiteral("import QtQuick\nimport Vesk\n"
                          "Item {\n"
                          "  anchors.fill: parent\n"
                          "  property int tapsBeneath: 0\n"
                          "  Item { anchors.fill: parent; TapHandler { onTapped: parent.parent.tapsBeneath += 1 } }\n"
                          "  NodeSelectorBar { objectName: \"bar\"; width: 200; model: selector }\n"
                          "}\n"),
        QSize(420, 760), clock, [&](QQuickWindow &window, QObject &root) {
            const auto settle = [&] {
                for (int i = 0; i < 20; ++i) {
                    clock.advance(50ms);
                    QCoreApplication::processEvents();
                }
            };
            const auto centreOf = [](const QQuickItem *item) {
                return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
            };
            // The node's card: the item drawn for the node that carries a card's selected state.
            const auto cardOf = [&](const QString &node) -> QQuickItem * {
                QList<QQuickItem *> todo{window.contentItem()};
                while (!todo.isEmpty()) {
                    QQuickItem *item = todo.takeFirst();
                    if (item->isVisible() && item->property("name").toString() == node &&
                        item->property("isSelected").isValid()) {
                        return item;
                    }
                    todo += item->childItems();
                }
                return nullptr;
            };
            auto *bar = root.findChild<QQuickItem *>(QStringLiteral("bar"));
            ASSERT_NE(bar, nullptr);
            QObject *sheet = root.findChild<QObject *>(QStringLiteral("nodeSheet"));
            ASSERT_NE(sheet, nullptr);
            QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centreOf(bar));
            settle();
            // The sheet slides in on the window's own animation timer, which runs on real time.
            ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 5000));
            QQuickItem *card = cardOf(QStringLiteral("JP"));
            ASSERT_NE(card, nullptr);
            EXPECT_FALSE(card->property("isSelected").toBool());
            const int tapsBefore = root.property("tapsBeneath").toInt();
            QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centreOf(card));
            settle();
            EXPECT_EQ(root.property("tapsBeneath").toInt(), tapsBefore) << "the press went through the sheet";
            EXPECT_EQ(c.read(selectedMapProvider).value(QStringLiteral("Proxy")), QStringLiteral("JP"));
            EXPECT_EQ(selector.value(), QStringLiteral("JP"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->property("visible").toBool(); }, 5000))
                << "the sheet stays open";
        });
    setProxiesController(nullptr);
    ProviderContainer::setRoot(nullptr);
}

// The chain's copy keeps its stored name in the core's configuration; the card, the sheet's group header and the
// sheet's node card name it in the language shown, and follow a switch of the language while shown.
TEST_F(HomeCards, TheChainsCopyIsNamedInTheLanguageShown)
{
    const QString stored = QStringLiteral("🔗 链式代理");
    notifier(groupsProvider).setValue({group("Proxy", {stored, "HK"})});
    updateConfig([&](models::Config &config) {
        config.profiles = {test::profile(QStringLiteral("p1"))};
        config.profiles[0].selectedMap.insert(QStringLiteral("Proxy"), stored);
        config.currentProfileId = QStringLiteral("p1");
    });
    ProviderContainer::setRoot(&c);
    StateProxiesController proxies(&c);
    setProxiesController(&proxies);
    NodeSelectorModel selector(&c, ports());
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("selector"), &selector);
    test::openPageInWindowWithoutWarnings(
        engine,
        QByteArrayLiteral("import QtQuick\nimport Vesk\n"
                          "Item {\n"
                          "  anchors.fill: parent\n"
                          "  NodeSelectorBar { objectName: \"bar\"; width: 300; model: selector }\n"
                          "}\n"),
        QSize(420, 760), clock, [&](QQuickWindow &window, QObject &root) {
            const auto settle = [&] {
                for (int i = 0; i < 20; ++i) {
                    clock.advance(50ms);
                    QCoreApplication::processEvents();
                }
            };
            // Every text the window shows.
            const auto shownTexts = [&] {
                QStringList texts;
                QList<QQuickItem *> todo{window.contentItem()};
                while (!todo.isEmpty()) {
                    QQuickItem *item = todo.takeFirst();
                    if (!item->isVisible()) {
                        continue;
                    }
                    if (const QString text = item->property("text").toString(); !text.isEmpty()) {
                        texts << text;
                    }
                    todo += item->childItems();
                }
                return texts;
            };
            auto *bar = root.findChild<QQuickItem *>(QStringLiteral("bar"));
            ASSERT_NE(bar, nullptr);
            QObject *sheet = root.findChild<QObject *>(QStringLiteral("nodeSheet"));
            ASSERT_NE(sheet, nullptr);
            QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier,
                              bar->mapToScene(QPointF(bar->width() / 2, bar->height() / 2)).toPoint());
            settle();
            ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 5000));
            for (const char *locale : {"en", "ru", "ja", "zh_CN"}) {
                AppLocalizations::load(*Locale::parse(QString::fromLatin1(locale)));
                settle();
                const QString expected = QStringLiteral("🔗 ") + AppLocalizations().proxyChain();
                EXPECT_EQ(selector.value(), expected) << locale;
                const QStringList texts = shownTexts();
                // The card and the node's card in the sheet (the sheet's header names the group, not the node).
                EXPECT_GE(texts.filter(AppLocalizations().proxyChain()).size(), 2)
                    << locale << ": " << texts.join(" | ").toStdString();
                if (QString::fromLatin1(locale) != u"zh_CN") {
                    EXPECT_TRUE(texts.filter(QStringLiteral("链式代理")).isEmpty())
                        << locale << ": " << texts.join(" | ").toStdString();
                }
            }
            EXPECT_EQ(c.read(selectedMapProvider).value(QStringLiteral("Proxy")), stored) << "the stored name stays";
        });
    setProxiesController(nullptr);
    ProviderContainer::setRoot(nullptr);
}

TEST_F(HomeCards, TheSheetActionsShowTheirProgressAtLeastASecond)
{
    subscription(QStringLiteral("https://sub.test/s"));
    NodeSelectorPorts given = ports();
    bool testEnds = true;
    given.testCurrentGroup = [&](bool) -> Task<bool> {
        calls << QStringLiteral("test forced");
        if (!testEnds) {
            co_await sleepFor(3s);
        }
        co_return true;
    };
    NodeSelectorModel bar(&c, given);
    EXPECT_FALSE(bar.updating());
    EXPECT_FALSE(bar.testing());

    // An import that ends at once still shows its ring for a second; a press meanwhile starts nothing.
    bar.updateNodes();
    test::drainEvents();
    EXPECT_TRUE(bar.updating());
    bar.updateNodes();
    EXPECT_EQ(calls.count(QStringLiteral("import https://sub.test/s")), 1);
    clock.advance(999ms);
    EXPECT_TRUE(bar.updating());
    clock.advance(1ms);
    EXPECT_FALSE(bar.updating());
    // An import started elsewhere keeps it busy for as long as it runs.
    importState(true);
    clock.advance(5s);
    EXPECT_TRUE(bar.updating());
    importState(false);
    EXPECT_FALSE(bar.updating());

    // The same for the latency test: a second at least, and as long as the test runs.
    bar.testLatency();
    test::drainEvents();
    EXPECT_TRUE(bar.testing());
    bar.testLatency();
    test::drainEvents();
    EXPECT_EQ(calls.count(QStringLiteral("test forced")), 1) << "no second test while one shows";
    clock.advance(1s);
    EXPECT_FALSE(bar.testing());
    testEnds = false;
    bar.testLatency();
    clock.advance(2s);
    EXPECT_TRUE(bar.testing()) << "the test still runs";
    clock.advance(1s);
    test::drainEvents();
    EXPECT_FALSE(bar.testing());
    // A core that cannot be made ready ends the run as well.
    coreRuns = false;
    bar.testLatency();
    clock.advance(1s);
    test::drainEvents();
    EXPECT_FALSE(bar.testing());
}

TEST_F(HomeCards, TheSheetsActionTurnsIntoAProgressRingWhileBusy)
{
    notifier(groupsProvider).setValue({group("Proxy", {"HK", "JP"})});
    ProviderContainer::setRoot(&c);
    QQmlEngine engine;
    test::openPageInWindowWithoutWarnings(
        engine,
        QByteArrayLiteral("import QtQuick\nimport Vesk\n"
                          "NodeSelectorBar {\n"
                          "  width: 200\n"
                          "  model: QtObject {\n"
                          "    property string view: 'node'\n"
                          "    property string value: 'HK'\n"
                          "    property bool importing: false\n"
                          "    property bool updating: false\n"
                          "    property bool testing: false\n"
                          "    property bool sheetOpen: false\n"
                          "    property int updates: 0\n"
                          "    signal sheetChanged()\n"
                          "    signal closeSheet()\n"
                          "    function start() {}\n"
                          "    function open() { sheetOpen = true; sheetChanged() }\n"
                          "    function sheetClosed() { sheetOpen = false }\n"
                          "    function updateNodes() { updates += 1; updating = true }\n"
                          "    function testLatency() { testing = true }\n"
                          "  }\n"
                          "}\n"),
        QSize(420, 760), clock, [this](QQuickWindow &window, QObject &root) {
            QObject *model = qvariant_cast<QObject *>(root.property("model"));
            ASSERT_NE(model, nullptr);
            QMetaObject::invokeMethod(model, "open");
            for (int i = 0; i < 20; ++i) {
                clock.advance(50ms);
                QCoreApplication::processEvents();
            }
            const auto find = [&window](const QString &name) -> QQuickItem * {
                QList<QQuickItem *> todo{window.contentItem()};
                while (!todo.isEmpty()) {
                    QQuickItem *item = todo.takeFirst();
                    if (item->objectName() == name) {
                        return item;
                    }
                    todo += item->childItems();
                }
                return nullptr;
            };
            for (const QString &name : {QStringLiteral("nodeSheetUpdate"), QStringLiteral("nodeSheetLatency")}) {
                SCOPED_TRACE(name.toStdString());
                QQuickItem *button = find(name + QStringLiteral("Button"));
                QQuickItem *ring = find(name + QStringLiteral("Ring"));
                ASSERT_NE(button, nullptr);
                ASSERT_NE(ring, nullptr);
                EXPECT_TRUE(button->isVisible());
                EXPECT_TRUE(button->isEnabled());
                EXPECT_FALSE(ring->isVisible());
                QMetaObject::invokeMethod(button, "clicked");
                QCoreApplication::processEvents();
                EXPECT_FALSE(button->isVisible()) << "the ring takes the icon's place";
                EXPECT_FALSE(button->isEnabled());
                EXPECT_TRUE(ring->isVisible());
                EXPECT_TRUE(ring->property("running").toBool());
            }
            EXPECT_EQ(model->property("updates").toInt(), 1);
        });
    ProviderContainer::setRoot(nullptr);
}

TEST_F(HomeCards, TheModeCardFollowsTheConfigurationAndHandsEveryChoiceOn)
{
    QList<Mode> handed;
    OutboundModeModel card(&c, [&](Mode mode) { handed << mode; });
    EXPECT_EQ(card.modeName(), QStringLiteral("Rule"));
    int changes = 0;
    QObject::connect(&card, &OutboundModeModel::modeChanged, [&] { ++changes; });
    updateConfig([](models::Config &config) { config.patchClashConfig.mode = Mode::direct; });
    EXPECT_EQ(changes, 1) << "a change made elsewhere shows";
    EXPECT_EQ(card.modeName(), QStringLiteral("Direct"));
    card.choose(QStringLiteral("direct"));
    card.choose(QStringLiteral("sideways"));
    card.choose(QStringLiteral("global"));
    EXPECT_EQ(handed, (QList<Mode>{Mode::direct, Mode::global})) << "the marked mode too, unknown names never";
}

TEST_F(HomeCards, TheWidgetsTheirSheetsAndTheNoticeDialogLoadWithoutWarnings)
{
    notifier(groupsProvider).setValue({group("Proxy", {"HK", "JP"})});
    ProviderContainer::setRoot(&c);
    QQmlEngine engine;
    test::openPageInWindowWithoutWarnings(
        engine,
        QByteArrayLiteral(
            "import QtQuick\nimport QtQuick.Controls\nimport Vesk\n"
            "Column {\n"
            "  width: 400\n"
            "  property alias dialog: dialog\n"
            "  NoticeBanner { width: 400 }\n"
            "  NodeSelectorBar { objectName: \"bar\"; width: 200 }\n"
            "  BoardOutboundMode { objectName: \"mode\"; width: 200 }\n"
            "  NoticeDetailDialog {\n"
            "    id: dialog\n"
            "    parent: Overlay.overlay\n"
            "    model: NoticeDialogModel {\n"
            "      showFooter: true\n"
            "      notices: [{ id: 1, title: \"A\", content: \"<p>html <a href='https://x.test'>x</a></p>\","
            " createdAt: 1709629620 }, { id: 2, title: \"B\", content: \"**md**\" }]\n"
            "    }\n"
            "  }\n"
            "}\n"),
        QSize(420, 760), clock, [](QQuickWindow &, QObject &root) {
            QMetaObject::invokeMethod(root.findChild<QObject *>(QStringLiteral("mode")), "clicked");
            QMetaObject::invokeMethod(root.findChild<QObject *>(QStringLiteral("bar")), "clicked");
            QObject *dialog = qvariant_cast<QObject *>(root.property("dialog"));
            ASSERT_NE(dialog, nullptr);
            QMetaObject::invokeMethod(dialog, "open");
            QObject *model = qvariant_cast<QObject *>(dialog->property("model"));
            ASSERT_NE(model, nullptr);
            EXPECT_EQ(model->property("count").toInt(), 2);
            QMetaObject::invokeMethod(model, "next");
        });
    ProviderContainer::setRoot(nullptr);
}

} // namespace
} // namespace vesk::account
