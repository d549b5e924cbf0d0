// The skins' components driven through QML: what they decide from their inputs (opacity, layout switch, pulse,
// gaps) as a user would meet it.
#include "support/test_kit.h"
#include "support/virtual_clock.h"
#include "ui/widgets/brand_color.h"

#include <QColor>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Builds small QML scenes in one engine per test and inspects the resulting items. QML reports a
// broken binding as a warning and still creates the object, so the fixture collects the engine's
// warnings and turns each into a failure at the end.
class SkinComponents : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The style has to be chosen before the first QML that imports Controls is loaded; after
        // that it can no longer change.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
    }

    void TearDown() override
    {
        for (const QQmlError &warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    }

    // An instance of `body`, written with the imports every skin piece uses.
    std::unique_ptr<QObject> create(const QByteArray &body)
    {
        // The body must be a single root object, since the imports are simply put in front of it.
        // The caller owns the result.
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Vesk\n" + body,
                          QUrl(QStringLiteral("qrc:/skin_test.qml")));
        std::unique_ptr<QObject> object(component.create());
        // Only an expectation, because gtest's ASSERT macros cannot be used in a function that
        // returns a value. On failure the caller gets null.
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        // Lets work that creation has queued finish, so callers measure a settled scene.
        vesk::test::drainEvents();
        return object;
    }

    // Every item drawn under `root`, whoever created it (repeaters and loaders parent their items visually only).
    static QList<QQuickItem *> items(QQuickItem *root)
    {
        // Depth first, each parent before its children and siblings in childItems order. The root
        // itself is not included.
        QList<QQuickItem *> all;
        for (QQuickItem *child : root->childItems())
            all += QList<QQuickItem *>{child} + items(child);
        return all;
    }

    static bool isA(QQuickItem *item, const char *type)
    {
        // Types written in QML get a generated suffix on their class name, so only the start is
        // compared. A type whose name merely begins the same would match too.
        return QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String(type));
    }

    // Follows QObject ownership and objectName, unlike items(), which follows visual parents. Null
    // when nothing matches.
    static QObject *find(QObject *root, const char *name)
    {
        return root->findChild<QObject *>(QString::fromLatin1(name));
    }

    QQmlEngine engine;
    QList<QQmlError> warnings;
};

TEST_F(SkinComponents, PrimaryButtonDimsAndIgnoresPressesWithoutCallback)
{
    // Only a missing callback without loading dims the button to 0.55; loading keeps it at 1.0
    // even when there is no callback.
    struct Case {
        bool hasCallback;
        bool loading;
        double opacity;
        int presses;
    };
    // Loading stays at full opacity but ignores presses, as does an action that takes none.
    for (const Case c : {Case{true, false, 1.0, 1}, Case{false, false, 0.55, 0}, Case{false, true, 1.0, 0},
                         Case{true, true, 1.0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.hasCallback << " " << c.loading);
        auto root = create(QByteArray("Item {\n property int presses: 0\n"
                                      " SkinPrimaryButton { objectName: 'button'; width: 200\n"
                                      "  action: LoginAction { label: 'Login'; hasCallback: ") +
                           (c.hasCallback ? "true" : "false") + "; loading: " + (c.loading ? "true" : "false") +
                           "; onPressed: presses++ } } }");
        QObject *button = find(root.get(), "button");
        ASSERT_NE(button, nullptr);
        EXPECT_DOUBLE_EQ(button->property("opacity").toDouble(), c.opacity);
        auto *action = button->property("action").value<QObject *>();
        // Calls press on the action itself instead of simulating a click, so what is tested is the
        // action's own refusal, not the button's mouse handling.
        QMetaObject::invokeMethod(action, "press");
        EXPECT_EQ(root->property("presses").toInt(), c.presses);
    }
}

TEST_F(SkinComponents, LoginFormGapsFollowTheErrorBanner)
{
    // Without a banner the height is 30 + 54 + 62 = 146, with one 196. The banner's gap of 10 has
    // to vanish together with the banner, or the first case would give 156.
    for (const bool banner : {false, true}) {
        SCOPED_TRACE(banner);
        auto root = create(QByteArray("SkinLoginForm { width: 300\n"
                                      " button: Component { Item { implicitHeight: 54 } }\n"
                                      " slots: LoginSlots {\n"
                                      "  optionsRow: Component { Item { implicitHeight: 30 } }\n") +
                           (banner ? "  errorBanner: Component { Item { implicitHeight: 40 } }\n" : "") + " } }");
        auto *form = qobject_cast<QQuickItem *>(root.get());
        ASSERT_NE(form, nullptr);
        // Options 30, the button 54, the fixed gaps 16 + 10 + 18 + 18; the banner adds itself and its gap of 10.
        EXPECT_DOUBLE_EQ(form->implicitHeight(), 30 + 54 + 16 + 10 + 18 + 18 + (banner ? 10 + 40 : 0));
    }
}

TEST_F(SkinComponents, HomesSwitchToTwoColumnsAt640)
{
    for (const char *skin : {"OrbHome", "BrandHome"}) {
        struct Case {
            int width;
            bool compact;
            bool wide;
        };
        // 639 and 640 pin the exact switching width. The third case shows that compact wins over
        // width: even at 1000 the layout stays single.
        for (const Case c : {Case{639, false, false}, Case{640, false, true}, Case{1000, true, false}}) {
            SCOPED_TRACE(testing::Message() << skin << " " << c.width << " " << c.compact);
            auto root = create(QByteArray(skin) + " { width: " + QByteArray::number(c.width) +
                               "; height: 700; slots: HomeSlots { compact: " + (c.compact ? "true" : "false") + " } }");
            EXPECT_EQ(root->property("wide").toBool(), c.wide);
            const auto all = items(qobject_cast<QQuickItem *>(root.get()));
            // Looks for the layout in the item tree as well, so a correct "wide" flag with the
            // wrong layout loaded would still fail.
            const bool hasWideLayout =
                std::any_of(all.begin(), all.end(), [](QQuickItem *item) { return isA(item, "SkinWideLayout"); });
            EXPECT_EQ(hasWideLayout, c.wide);
        }
    }
}

TEST_F(SkinComponents, OrbPulsesOnlyWhileConnectedAndShown)
{
    vesk::test::VirtualClock clock;
    auto window = create("Window { visible: true; width: 240; height: 240\n"
                         "property alias orb: orb\n"
                         "OrbButton { id: orb; size: 200; visual: LiveConnectBinding { connected: true } } }");
    auto *orb = window->property("orb").value<QObject *>();
    ASSERT_NE(orb, nullptr);
    auto *visual = orb->property("visual").value<QObject *>();
    ASSERT_NE(visual, nullptr);
    // Advances the virtual clock, lets the events run and returns the pulse reached, so the test
    // needs no real waiting.
    const auto pulseAfter = [&](int ms) {
        clock.advance(std::chrono::milliseconds(ms));
        vesk::test::drainEvents();
        return orb->property("pulse").toDouble();
    };
    EXPECT_GT(pulseAfter(500), 0.0);

    // Hidden (as minimised to the tray), it rests and nothing ticks.
    window->setProperty("visible", false);
    // Exactly 0, the resting value: the pulse must be reset when hidden, not frozen wherever it
    // was.
    EXPECT_DOUBLE_EQ(pulseAfter(500), 0.0);
    window->setProperty("visible", true);
    EXPECT_GT(pulseAfter(500), 0.0);

    // The window is visible again here, so the disconnection alone has to stop the pulse.
    visual->setProperty("connected", false);
    EXPECT_DOUBLE_EQ(pulseAfter(500), 0.0);

    // Disconnected from the start: no pulse at all.
    auto still = create("Window { visible: true; property alias orb: orb; OrbButton { id: orb; size: 200 } }");
    // This orb is given no visual at all, and the clock still advances, so a pulse that ran
    // regardless would show up.
    clock.advance(std::chrono::milliseconds(500));
    vesk::test::drainEvents();
    EXPECT_DOUBLE_EQ(still->property("orb").value<QObject *>()->property("pulse").toDouble(), 0.0);
}

// The pieces above the connect area span the whole column, in both layouts: an item's own anchor lines must not
// stand in for the column they are measured against.
TEST_F(SkinComponents, TopItemsSpanTheColumn)
{
    struct Case {
        const char *layout;
        int width;
        double column;
    };
    // The single layout gives the banner the full 400. The wide one takes 440 for its panel, which
    // leaves a column of 560.
    for (const Case c : {Case{"HomeFitLayout", 400, 400}, Case{"SkinWideLayout", 1000, 1000 - 440}}) {
        SCOPED_TRACE(c.layout);
        auto root =
            create(QByteArray(c.layout) + " { width: " + QByteArray::number(c.width) +
                   R"(; height: 700; topItems: [ Component { Item { objectName: "banner"; implicitHeight: 48 } } ] })");
        const auto all = items(qobject_cast<QQuickItem *>(root.get()));
        const auto banner =
            std::find_if(all.begin(), all.end(), [](QQuickItem *item) { return item->objectName() == u"banner"; });
        // Must stop the test on a miss, since the iterator is dereferenced right below.
        ASSERT_NE(banner, all.end());
        EXPECT_DOUBLE_EQ((*banner)->width(), c.column);
        // Two parents up is the column itself. Its height must equal the banner's 48, or the
        // pieces below would overlap it.
        EXPECT_DOUBLE_EQ((*banner)->parentItem()->parentItem()->height(), 48) << "the column makes room for it";
    }
}

// The orb home's rates: upload from the left edge, download ending at the right edge, each 24 in.
TEST_F(SkinComponents, OrbRatesSitAtBothEdges)
{
    auto root = create(R"(OrbHome {
        width: 400; height: 720
        slots: HomeSlots { liveStatus: HomeStatusSource { connected: true; up: "1.0 KB/s"; down: "22.5 MB/s" } }
    })");
    auto *home = qobject_cast<QQuickItem *>(root.get());
    const auto all = items(home);
    // Finds an item by its shown text. Items without a text property yield an empty string and so
    // never match the two rates.
    const auto text = [&](const QString &value) -> QQuickItem * {
        const auto it = std::find_if(all.begin(), all.end(),
                                     [&](QQuickItem *item) { return item->property("text").toString() == value; });
        return it == all.end() ? nullptr : *it;
    };
    QQuickItem *up = text(QStringLiteral("1.0 KB/s"));
    QQuickItem *down = text(QStringLiteral("22.5 MB/s"));
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    EXPECT_DOUBLE_EQ(up->mapToItem(home, QPointF(0, 0)).x(), 24);
    // The text must fit its box, otherwise it would be cut or spill over the edge that is checked
    // next.
    EXPECT_GE(down->width(), down->property("contentWidth").toDouble());
    EXPECT_NEAR(down->mapToItem(home, QPointF(down->width(), 0)).x(), 400 - 24, 0.5);
    // The box may be wider than the text, so its right edge at 376 proves nothing about the glyphs
    // unless they are aligned to the right.
    EXPECT_EQ(down->property("horizontalAlignment").toInt(), int(Qt::AlignRight));
}

// The skins that draw their own connect button put the first-connect bubble over it, as the classic home does,
// in the skin's own colours, in both layouts.
TEST_F(SkinComponents, OwnConnectButtonsCarryTheFirstConnectHint)
{
    struct Case {
        const char *skin;
        const char *button;
        QColor bubble;
        QColor text;
    };
    // The orb's bubble takes the brand's primary colour with its matching text colour. The brand
    // skin's is white, so its text is the primary colour adjusted to be readable on white.
    const Case cases[] = {
        {"OrbHome", "OrbButton", vesk::VeskBrand::primary(u""), vesk::VeskBrand::onPrimary(u"")},
        {"BrandHome", "BrandButton", QColor(Qt::white),
         vesk::VeskBrand::readableOnWhite(vesk::VeskBrand::primary(u""))},
    };
    for (const Case &c : cases) {
        // One width on each side of the 640 switch, so the hint is checked in the single and in
        // the wide layout.
        for (const int width : {400, 1000}) {
            SCOPED_TRACE(testing::Message() << c.skin << " " << width);
            auto root = create(QByteArray(c.skin) + " { brandText: ''; width: " + QByteArray::number(width) +
                               "; height: 720; slots: HomeSlots {} }");
            const auto all = items(qobject_cast<QQuickItem *>(root.get()));
            const auto hint =
                std::find_if(all.begin(), all.end(), [](QQuickItem *item) { return isA(item, "FirstConnectHint"); });
            ASSERT_NE(hint, all.end());
            EXPECT_EQ((*hint)->property("bubbleColor").value<QColor>(), c.bubble);
            EXPECT_EQ((*hint)->property("textColor").value<QColor>(), c.text);
            // Searches only below the hint, so a connect button placed beside it instead of inside
            // would not count.
            const auto inside = items(*hint);
            EXPECT_TRUE(std::any_of(inside.begin(), inside.end(), [&](QQuickItem *item) {
                return isA(item, c.button);
            })) << "the hint wraps the connect button";

            // Shown, the bubble stands above the button without moving it.
            auto *button =
                *std::find_if(inside.begin(), inside.end(), [&](QQuickItem *item) { return isA(item, c.button); });
            // Taken in scene coordinates before the bubble appears, as the reference for both
            // position checks below.
            const double top = button->mapToItem(nullptr, QPointF(0, 0)).y();
            // A minimal model with just the shown flag and dismiss. The hint gets a bare pointer
            // to it, and this object dies before the scene does, so the model is set back to null
            // at the end of the round.
            auto shown = create("QtObject { property bool shown: true; function dismiss() { shown = false } }");
            (*hint)->setProperty("model", QVariant::fromValue(shown.get()));
            vesk::test::drainEvents();
            auto *bubble = qobject_cast<QQuickItem *>(find(*hint, "firstConnectBubble"));
            ASSERT_NE(bubble, nullptr);
            EXPECT_TRUE(bubble->isVisible());
            // y grows downwards, so the bubble's bottom edge has to lie above the button's top,
            // with less than one unit of tolerance.
            EXPECT_LT(bubble->mapToItem(nullptr, QPointF(0, bubble->height())).y(), top + 1);
            // The button stays exactly where it was: the bubble must float over the layout and
            // take no room in it.
            EXPECT_DOUBLE_EQ(button->mapToItem(nullptr, QPointF(0, 0)).y(), top);
            (*hint)->setProperty("model", QVariant::fromValue<QObject *>(nullptr));
        }
    }
}

// The orb and brand login pages show the product logo in their halo and circle, not a stand-in disc.
TEST_F(SkinComponents, LoginPagesShowTheProductLogo)
{
    for (const char *skin : {"OrbLogin", "BrandLogin"}) {
        SCOPED_TRACE(skin);
        auto root = create(QByteArray(skin) + " { width: 400; height: 760 }");
        const auto all = items(qobject_cast<QQuickItem *>(root.get()));
        const auto logo = std::find_if(all.begin(), all.end(), [](QQuickItem *item) { return isA(item, "VeskLogo"); });
        ASSERT_NE(logo, all.end());
        // The same fixed size in both skins, although one puts the logo in a halo and the other in
        // a circle.
        EXPECT_DOUBLE_EQ((*logo)->width(), 66);
        EXPECT_DOUBLE_EQ((*logo)->height(), 66);
    }
}

TEST_F(SkinComponents, WideLayoutPanelAndDiameter)
{
    // The left area is the width minus the panel: 1000 − 440 = 560 and 700 − 340 = 360. In the
    // second case the height is the limit: 300 − 130 = 170 is less than 360 × 0.7 = 252.
    struct Case {
        int width;
        int height;
        double panel;
        double diameter;
    };
    // Left area 560 × 700: min(700 − 130, 560 × 0.7) = 392, capped at 280. Left area 360 × 300: 170.
    for (const Case c : {Case{1000, 700, 440, 280}, Case{700, 300, 340, 170}}) {
        auto root = create("SkinWideLayout { width: " + QByteArray::number(c.width) +
                           "; height: " + QByteArray::number(c.height) + " }");
        EXPECT_DOUBLE_EQ(root->property("panelWidth").toDouble(), c.panel) << c.width;
        EXPECT_DOUBLE_EQ(root->property("diameter").toDouble(), c.diameter) << c.width;
    }
}

TEST_F(SkinComponents, NavBarsSelectTheFirstEntryForANegativeIndex)
{
    for (const char *bar : {"OrbNav", "BrandNav"}) {
        SCOPED_TRACE(bar);
        auto root = create(QByteArray(bar) +
                           " { width: 400; slots: NavSlots { currentIndex: -1; items: [{ icon: 'a', label: 'A' },"
                           " { icon: 'b', label: 'B' }] } }");
        // Filled in tree order, so it also proves that there are exactly two entries and that the
        // first is the selected one, though the index is -1.
        QList<bool> selected;
        for (QQuickItem *item : items(qobject_cast<QQuickItem *>(root.get()))) {
            if (isA(item, "SkinNavItem"))
                selected.append(item->property("selected").toBool());
        }
        EXPECT_EQ(selected, (QList<bool>{true, false}));
    }
}

} // namespace
