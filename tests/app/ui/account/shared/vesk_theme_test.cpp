/*
 * Checks the theme's colours and the widgets painted with them: the getters behind a process-wide
 * dark flag, the home gradients, the accent scope and finally whole QML pages. A scope hands three
 * colours down the item tree; a change raises its tonesChanged, and the lookup attached to an item
 * below passes that on as its own changed signal. The page tests load QML, find items by object
 * name and compare geometry, colours and clicks with fixed numbers. Those numbers depend on the
 * dark flag, so the tests that set it or load widgets derive from a fixture that turns it back to
 * light.
 */
#include "ui/account/shared/home_accent_scope.h"
#include "ui/account/shared/vesk_colors.h"

#include "app/ui/views/qml_page.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::account {
namespace vesk_theme_test {

// Leaves the process-wide flag light for the tests that follow, whatever a test did.
class DarkFlag : public ::testing::Test {
protected:
    // TearDown also runs after a fatal assertion, which a reset at the end of a test body would
    // miss.
    void TearDown() override { VeskColors::setDark(false); }
};

TEST_F(DarkFlag, EveryGetterReadsTheFlagAtItsCall)
{
    // Holds the getter and not its colour, so that each row is evaluated again after every switch
    // of the flag.
    struct Case {
        const char *name;
        QColor (*getter)();
        QRgb dark;
        QRgb light;
    };
    // Each row gives the dark value first, then the light one, as 0xAARRGGBB.
    const Case cases[] = {
        {"bgTop", &VeskColors::bgTop, 0xFF0B1120, 0xFFF4F7FE},
        {"bgBottom", &VeskColors::bgBottom, 0xFF060910, 0xFFE7EDF9},
        {"surface", &VeskColors::surface, 0xFF121A2B, 0xFFFFFFFF},
        {"surfaceAlt", &VeskColors::surfaceAlt, 0xFF19233A, 0xFFF0F4FB},
        {"border", &VeskColors::border, 0xFF223052, 0xFFE1E8F4},
        {"borderStrong", &VeskColors::borderStrong, 0xFF35486E, 0xFFC9D5E8},
        {"textPrimary", &VeskColors::textPrimary, 0xFFF3F6FC, 0xFF0E1524},
        {"textSecondary", &VeskColors::textSecondary, 0xFF8B95A5, 0xFF5A6379},
        {"textDim", &VeskColors::textDim, 0xFF5C6675, 0xFF8A93A8},
        {"primaryDark", &VeskColors::primaryDark, 0xFF45D6F5, 0xFF1189B6},
        {"success", &VeskColors::success, 0xFF34D07F, 0xFF12A150},
        {"warning", &VeskColors::warning, 0xFFFF9F0A, 0xFFC77700},
        {"danger", &VeskColors::danger, 0xFFF04438, 0xFFD92D20},
    };
    QSignalSpy changed(&VeskColorsObject::instance(), &VeskColorsObject::changed);
    // The flag starts light, so setDark(false) signals nothing and setDark(true) signals once. The
    // repeated setDark(true) after the loop adds nothing, which leaves the count at 1.
    for (const bool dark : {false, true}) {
        VeskColors::setDark(dark);
        for (const Case &c : cases) {
            EXPECT_EQ(c.getter().rgba(), dark ? c.dark : c.light) << c.name << (dark ? " dark" : " light");
        }
    }
    // Only a real change tells QML to rebuild.
    VeskColors::setDark(true);
    EXPECT_EQ(changed.count(), 1);
    VeskColors::setDark(false);
    EXPECT_EQ(changed.count(), 2);
}

TEST(VeskDarkFlag, FollowsTheModeAndInSystemModeThePlatform)
{
    using models::Brightness;
    using models::ThemeMode;
    // With no brightness known from the platform, system mode counts as light.
    EXPECT_FALSE(veskDarkFlag(ThemeMode::system, std::nullopt));
    EXPECT_FALSE(veskDarkFlag(ThemeMode::system, Brightness::light));
    EXPECT_TRUE(veskDarkFlag(ThemeMode::system, Brightness::dark));
    // An explicit mode wins: both lines pass the opposite platform brightness to prove that it is
    // ignored.
    EXPECT_TRUE(veskDarkFlag(ThemeMode::dark, Brightness::light));
    EXPECT_FALSE(veskDarkFlag(ThemeMode::light, Brightness::dark));
}

TEST(HomeGradients, ColoursAndDirections)
{
    const QColor cyan = QColor::fromRgba(VeskColors::brandCyan);
    // Compares packed ARGB values, because QColor equality also looks at the colour model and
    // would tell apart two equal colours stored differently.
    const auto argb = [](const HomeGradient &g) {
        QList<QRgb> out;
        for (const QColor &c : g.colors)
            out << c.rgba();
        return out;
    };
    EXPECT_EQ(argb(kHomeModuleGradient(true, cyan)), (QList<QRgb>{0x2629C9F2, 0x14FFFFFF}));
    // The brand cyan has a light stop of its own: a tenth of the way from white would give
    // 0xFFEAFAFE, not 0xFFEAF6FD.
    EXPECT_EQ(argb(kHomeModuleGradient(false, cyan)), (QList<QRgb>{0xFFFFFFFF, 0xFFEAF6FD}));
    // Another accent: its own colour at alpha 38 in the dark; a tenth of the way from white to it in the light.
    EXPECT_EQ(argb(kHomeModuleGradient(true, QColor(0xFF, 0, 0))), (QList<QRgb>{0x26FF0000, 0x14FFFFFF}));
    // For red, green and blue go from 255 towards 0 by a tenth: 229.5, rounded to 230, which is
    // 0xE6.
    EXPECT_EQ(argb(kHomeModuleGradient(false, QColor(0xFF, 0, 0))), (QList<QRgb>{0xFFFFFFFF, 0xFFFFE6E6}));
    // The tint interpolates alpha too, and the glass keeps the preset only for the exact brand cyan.
    EXPECT_EQ(homeTint(QColor::fromRgba(0x00000000)).rgba(), 0xE6E6E6E6u);
    // One step off in blue (0xF3 for 0xF2) already makes another accent, which is used itself at
    // the given alpha: 51 is 0x33.
    EXPECT_EQ(homeGlass(QColor::fromRgba(0xFF29C9F3), QColor::fromRgba(0x3329C9F2), 51).rgba(), 0x3329C9F3u);
    EXPECT_EQ(homeGlass(cyan, QColor::fromRgba(0x3329C9F2), 51).rgba(), 0x3329C9F2u);
    // An accent given as HSV comes out as plain RGB red, with alpha 38 as 0x26; the invalid preset
    // is not used.
    EXPECT_EQ(homeGlass(QColor::fromHsv(0, 255, 255), QColor(), 38).rgba(), 0x26FF0000u);

    // The outer stops equal bgTop and bgBottom of the same theme. The theme comes in as an
    // argument, so this test needs no reset of the process-wide flag.
    EXPECT_EQ(argb(kHomeBgGradient(true)), (QList<QRgb>{0xFF0B1120, 0xFF080C17, 0xFF060910}));
    EXPECT_EQ(argb(kHomeBgGradient(false)), (QList<QRgb>{0xFFF4F7FE, 0xFFEEF2F9, 0xFFE7EDF9}));
    EXPECT_EQ(argb(kHomeSpeedGradient(true)), (QList<QRgb>{0x3329C9F2, 0x337C5CFF}));
    EXPECT_EQ(argb(kHomeSpeedGradient(false)), (QList<QRgb>{0xFFF1F4FA, 0xFFFFFFFF}));
    // Start and end lie in a unit square: the background runs top to bottom, the module card
    // corner to corner, the speed card left to right.
    EXPECT_EQ(kHomeBgGradient(true).start, QPointF(0.5, 0));
    EXPECT_EQ(kHomeBgGradient(true).end, QPointF(0.5, 1));
    EXPECT_EQ(kHomeModuleGradient(true, cyan).start, QPointF(0, 0));
    EXPECT_EQ(kHomeModuleGradient(true, cyan).end, QPointF(1, 1));
    EXPECT_EQ(kHomeSpeedGradient(false).start, QPointF(0, 0.5));
    EXPECT_EQ(kHomeSpeedGradient(false).end, QPointF(1, 0.5));
}

TEST(HomeAccentScopeRule, NotifiesOnlyWhenOneOfTheThreeColoursChanges)
{
    QQuickItem root;
    HomeAccentScope scope(&root);
    scope.setTones(QColor(0x11, 0x22, 0x33), QColor(0x44, 0x55, 0x66), Qt::white);
    // The reader sits two levels below the scope, so the lookup has to climb past an item that is
    // no scope. Parents are declared before children, so the children are destroyed first and no
    // parent deletes an item on the stack.
    QQuickItem inner(&scope);
    QQuickItem reader(&inner);
    // No QML engine runs here, so the attached object is requested by hand.
    auto *lookup = qobject_cast<HomeAccentLookup *>(HomeAccentScope::qmlAttachedProperties(&reader));
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->scope(), &scope);
    EXPECT_EQ(HomeAccentScope::maybeOf(&reader), &scope);
    // The spies start after the first setTones, so the counts cover only what follows.
    QSignalSpy tones(&scope, &HomeAccentScope::tonesChanged);
    QSignalSpy dependents(lookup, &HomeAccentLookup::changed);

    // The same three colours, even written in another colour model, are no change.
    scope.setTones(QColor::fromRgb(0x11, 0x22, 0x33).toHsv(), QColor(0x44, 0x55, 0x66), QColor(Qt::white).toHsl());
    scope.setAccent(QColor(0x11, 0x22, 0x33));
    // A plain QColor comparison would report a change here, since the HSV and HSL forms are not
    // equal to the RGB ones.
    EXPECT_EQ(tones.count(), 0);
    EXPECT_EQ(dependents.count(), 0);

    // Only the second colour moves, by one step in blue (0x66 to 0x67); that is enough for one
    // signal.
    scope.setTones(QColor(0x11, 0x22, 0x33), QColor(0x44, 0x55, 0x67), Qt::white);
    EXPECT_EQ(tones.count(), 1);
    EXPECT_EQ(dependents.count(), 1);
    EXPECT_EQ(lookup->secondary().rgba(), 0xFF445567u);
    // A single setter notifies in the same way and leaves the other colours alone: the accent read
    // below is still 0x112233.
    scope.setOnAccent(Qt::black);
    EXPECT_EQ(dependents.count(), 2);
    EXPECT_EQ(homeOnAccent(&reader).rgba(), 0xFF000000u);
    EXPECT_EQ(homeAccent(&reader).rgba(), 0xFF112233u);

    // An absent accent falls back to the brand cyan inside the scope too.
    scope.setAccent(QColor());
    EXPECT_EQ(homeAccent(&reader).rgba(), VeskColors::brandCyan);
    // Deleted while the reader and the scope it refers to are still alive.
    delete lookup;
}

TEST(HomeAccentScopeRule, OutsideAnyScopeTheDefaultsApplyAndAMoveIntoOneIsSeen)
{
    QQuickItem outside;
    QQuickItem reader(&outside);
    EXPECT_EQ(HomeAccentScope::maybeOf(&reader), nullptr);
    EXPECT_EQ(homeAccent(&reader).rgba(), 0xFF29C9F2u);
    EXPECT_EQ(homeOnAccent(&reader).rgba(), 0xFFFFFFFFu);
    // A null item is allowed and gets the default accent.
    EXPECT_EQ(homeAccent(nullptr).rgba(), 0xFF29C9F2u);

    // The lookup can be made before there is a scope; it answers with the defaults and keeps
    // watching the item's parents.
    auto *lookup = qobject_cast<HomeAccentLookup *>(HomeAccentScope::qmlAttachedProperties(&reader));
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->accent().rgba(), 0xFF29C9F2u);
    QSignalSpy dependents(lookup, &HomeAccentLookup::changed);
    {
        HomeAccentScope scope;
        // Set before the move, so the one signal counted below comes from the change of parent
        // alone.
        scope.setAccent(QColor(0xFF, 0, 0));
        reader.setParentItem(&scope);
        EXPECT_EQ(dependents.count(), 1);
        EXPECT_EQ(lookup->accent().rgba(), 0xFFFF0000u);
        // Moves out while the scope still exists. This gives the second signal; the scope's
        // destruction at the closing brace adds none.
        reader.setParentItem(&outside);
    }
    EXPECT_EQ(dependents.count(), 2);
    EXPECT_EQ(lookup->accent().rgba(), 0xFF29C9F2u);
    delete lookup;
}

// Builds on the flag's reset, so each page here loads in the light theme and may switch to dark
// while open.
class VeskWidgets : public DarkFlag {
protected:
    test::VirtualClock clock;

    // Searches all descendants by object name, but not the root itself. The result is null when
    // nothing matches, so a wrong name crashes a caller that uses it unchecked.
    static QQuickItem *find(QObject &root, const char *name)
    {
        return root.findChild<QQuickItem *>(QString::fromLatin1(name));
    }
};

TEST_F(VeskWidgets, TheBackgroundAndTheTextFieldFollowTheDarkFlag)
{
    QQmlEngine engine;
    test::openPageInWindowWithoutWarnings(
        engine,
        "import QtQuick\nimport Vesk\n"
        "VeskBackground { width: 400; height: 500\n"
        "  VeskTextField { objectName: 'field'; x: 20; y: 20; width: 300; glyph: '\\uF1F0'; placeholderText: 'Email' "
        "}\n"
        "  VeskTextField { objectName: 'bad'; x: 20; y: 90; width: 300; errorText: 'wrong' }\n"
        "}",
        {400, 500}, clock, [&](QQuickWindow &, QObject &root) {
            QQuickItem *cyan = find(root, "cyanGlow");
            QQuickItem *violet = find(root, "violetGlow");
            QQuickItem *field = find(root, "field");
            // Inside the lambda a fatal assertion leaves only the lambda; it still keeps the lines
            // below from using a null item.
            ASSERT_TRUE(cyan && violet && field);
            EXPECT_NEAR(cyan->property("glowOpacity").toDouble(), 0.11, 1e-9);
            EXPECT_NEAR(violet->property("glowOpacity").toDouble(), 0.10, 1e-9);
            // The glows hang over opposite corners: the cyan one starts 120 left of and 160 above
            // the page, and the violet one ends 140 past its right edge (at 540) and 180 below it
            // (at 680).
            EXPECT_DOUBLE_EQ(cyan->x(), -120);
            EXPECT_DOUBLE_EQ(cyan->y(), -160);
            EXPECT_DOUBLE_EQ(violet->x() + violet->width(), 400 + 140);
            EXPECT_DOUBLE_EQ(violet->y() + violet->height(), 500 + 180);
            // Disabled items get no mouse input, so the glow cannot take clicks meant for the
            // fields.
            EXPECT_FALSE(cyan->isEnabled());
            const auto frame = [&](const char *name) {
                return find(root, name)->property("background").value<QQuickItem *>();
            };
            // These are the light surfaceAlt, border and danger values from the getter table; the
            // dark half below uses the same three roles.
            EXPECT_EQ(frame("field")->property("color").value<QColor>().rgba(), 0xFFF0F4FBu);
            EXPECT_EQ(field->property("frameColor").value<QColor>().rgba(), 0xFFE1E8F4u);
            EXPECT_EQ(find(root, "bad")->property("frameColor").value<QColor>().rgba(), 0xFFD92D20u);

            // The page is not reloaded and no events are run: the bindings have to follow the
            // flag's change signal at once.
            VeskColors::setDark(true);
            EXPECT_NEAR(cyan->property("glowOpacity").toDouble(), 0.22, 1e-9);
            EXPECT_NEAR(violet->property("glowOpacity").toDouble(), 0.20, 1e-9);
            EXPECT_EQ(frame("field")->property("color").value<QColor>().rgba(), 0xFF19233Au);
            EXPECT_EQ(field->property("frameColor").value<QColor>().rgba(), 0xFF223052u);
            EXPECT_EQ(find(root, "bad")->property("frameColor").value<QColor>().rgba(), 0xFFF04438u);
            // Comes last because focus replaces the border colour, which the lines above still
            // read.
            field->forceActiveFocus();
            EXPECT_EQ(field->property("frameColor").value<QColor>().rgba(), 0xFF29C9F2u);
        });
}

TEST_F(VeskWidgets, ThePrimaryButtonIsPaleWithoutAnActionAndDeafWhileLoading)
{
    QQmlEngine engine;
    test::openPageInWindowWithoutWarnings(
        engine,
        "import QtQuick\nimport QtQuick.Layouts\nimport Vesk\n"
        "ColumnLayout { width: 300; property int taps: 0\n"
        "  VeskPrimaryButton { objectName: 'none'; text: 'Go'; hasAction: false; onClicked: parent.taps++ }\n"
        "  VeskPrimaryButton { objectName: 'busy'; text: 'Go'; loading: true; onClicked: parent.taps++ }\n"
        "  VeskPrimaryButton { objectName: 'ok'; text: 'Go'; trailingGlyph: '\\uF142'; onClicked: parent.taps++ }\n"
        "}",
        {300, 240}, clock, [&](QQuickWindow &window, QObject &root) {
            // The part names repeat in all three buttons, so the button is found first and the
            // part is searched only below it.
            const auto part = [&](const char *button, const char *name) { return find(*find(root, button), name); };
            // Without an action the button keeps its place but fades to 0.35 and loses its shadow.
            EXPECT_DOUBLE_EQ(part("none", "buttonFill")->opacity(), 0.35);
            EXPECT_FALSE(part("none", "buttonShadow")->isVisible());
            EXPECT_DOUBLE_EQ(part("ok", "buttonFill")->opacity(), 1);
            EXPECT_TRUE(part("ok", "buttonShadow")->isVisible());
            EXPECT_TRUE(part("busy", "buttonSpinner")->isVisible());
            // The ring the spinner draws: 20 across.
            for (const char *side : {"width", "height"}) {
                // The spinner's size includes its padding on both sides, so twice the padding is
                // taken off to get the ring.
                EXPECT_DOUBLE_EQ(part("busy", "buttonSpinner")->property(side).toDouble() -
                                     2 * part("busy", "buttonSpinner")->property("padding").toDouble(),
                                 20)
                    << side;
            }
            // The spinner takes the label's place while loading.
            EXPECT_FALSE(part("busy", "buttonLabel")->isVisible());
            EXPECT_DOUBLE_EQ(find(root, "ok")->height(), 52);
            EXPECT_EQ(part("ok", "buttonLabel")->property("color").value<QColor>().rgba(), 0xFF041019u);
            for (const char *name : {"none", "busy", "ok"}) {
                QQuickItem *b = find(root, name);
                QTest::mouseClick(&window, Qt::LeftButton, {},
                                  b->mapToScene(QPointF(b->width() / 2, b->height() / 2)).toPoint());
                test::drainEvents();
            }
            // All three buttons were clicked, but only 'ok' may count: one has no action and the
            // other is loading.
            EXPECT_EQ(root.property("taps").toInt(), 1);
        });
}

// Built outside the warning-checked window: the failed load is meant to be reported by the image.
TEST_F(VeskWidgets, TheLogoFallsBackToTheBoltWhenItsImageFails)
{
    // This test builds its component directly, so it sets up the style and import path itself. The
    // style comes first because Qt Quick Controls settles it when the controls are first loaded.
    test::useMaterialStyle();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Vesk\nRow {\n"
                      "  VeskLogo { objectName: 'broken'; size: 62; source: 'file:///nonexistent/icon.png' }\n"
                      "  VeskLogo { objectName: 'app'; size: 66 }\n"
                      "}",
                      QUrl());
    // create() hands the object to the caller. Declared after the engine, the pointer is released
    // before the engine goes.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    // The image may report its failure only after some event rounds, so the loop waits for the
    // fallback but gives up after 20; the check below then fails instead of hanging.
    for (int i = 0; i < 20 && !find(*root, "broken")->property("fallback").toBool(); ++i)
        test::drainEvents();
    QQuickItem *broken = find(*root, "broken");
    EXPECT_TRUE(broken->property("fallback").toBool());
    EXPECT_TRUE(find(*broken, "logoFallback")->isVisible());
    // The bolt scales with the logo: 62 * 0.56 = 34.72, rounded to 35 pixels.
    EXPECT_EQ(find(*broken, "logoBolt")->property("font").value<QFont>().pixelSize(), qRound(62 * 0.56));
    EXPECT_DOUBLE_EQ(broken->width(), 62);
    // The application's own icon loads.
    QQuickItem *app = find(*root, "app");
    EXPECT_FALSE(app->property("fallback").toBool());
    EXPECT_FALSE(find(*app, "logoFallback")->isVisible());
}

TEST_F(VeskWidgets, TheContainerDropsABogusTopInsetAndHidesTheInsetsFromItsChild)
{
    QQmlEngine engine;
    test::openPageInWindowWithoutWarnings(
        engine,
        "import QtQuick\nimport Vesk\nItem { width: 300; height: 400\n"
        "  XBContainer { objectName: 'sane'; width: 300; height: 200; screenHeight: 800\n"
        "    insets: ({ top: 24, left: 4, right: 6, bottom: 8 }) }\n"
        "  XBContainer { objectName: 'bogus'; y: 200; width: 300; height: 200; screenHeight: 800\n"
        "    insets: ({ top: 401, left: 0, right: 0, bottom: 0 }) }\n"
        "}",
        {300, 400}, clock, [&](QQuickWindow &, QObject &root) {
            QQuickItem *sane = find(root, "sane");
            QQuickItem *body = find(*sane, "containerBody");
            // The insets come off the container's 300 by 200: the body starts at (4, 24) and
            // measures 290 by 168.
            EXPECT_DOUBLE_EQ(body->y(), 24);
            EXPECT_DOUBLE_EQ(body->x(), 4);
            EXPECT_DOUBLE_EQ(body->width(), 300 - 4 - 6);
            EXPECT_DOUBLE_EQ(body->height(), 200 - 24 - 8);
            EXPECT_EQ(body->property("color").value<QColor>().rgba(), 0xFFFAFBFDu);
            QQuickItem *bogus = find(root, "bogus");
            // A top inset of 401 on a screen 800 high is thrown away, so the body starts at 0
            // instead of below its 200 high container.
            EXPECT_DOUBLE_EQ(find(*bogus, "containerBody")->y(), 0);
            // The container has already used up the insets; a child that still saw them would
            // indent its content a second time.
            for (QQuickItem *c : {sane, bogus}) {
                const QVariantMap seen = c->property("childInsets").toMap();
                for (const char *side : {"top", "left", "right", "bottom"})
                    EXPECT_EQ(seen.value(QString::fromLatin1(side)).toDouble(), 0) << side;
            }
        });
}

TEST_F(VeskWidgets, TheModuleCardElidesItsValueAndTakesTapsWhileLoading)
{
    QQmlEngine engine;
    test::openPageInWindowWithoutWarnings(
        engine,
        "import QtQuick\nimport Vesk\nItem { width: 400; height: 200; property int taps: 0\n"
        "  HomeModuleCard { objectName: 'plain'; width: 160; label: 'Node'; loading: true;\n"
        "    value: 'A node name far too long to fit on one line of this card'; onClicked: parent.taps++ }\n"
        "  HomeAccentScope { y: 100; width: 400; height: 100; accent: '#FF0000'\n"
        "    HomeModuleCard { objectName: 'scoped'; width: 160; label: 'Mode'; value: 'Rule' } }\n"
        "}",
        {400, 200}, clock, [&](QQuickWindow &window, QObject &root) {
            QQuickItem *plain = find(root, "plain");
            // Outside a scope the card takes the brand cyan; the other card gets the red of the
            // scope around it.
            EXPECT_EQ(plain->property("accent").value<QColor>().rgba(), 0xFF29C9F2u);
            EXPECT_EQ(find(root, "scoped")->property("accent").value<QColor>().rgba(), 0xFFFF0000u);
            QQuickItem *value = find(*plain, "moduleCardValue");
            // Both are needed: one line alone could be a short text, and truncation alone could
            // happen after several wrapped lines.
            EXPECT_TRUE(value->property("truncated").toBool());
            EXPECT_EQ(value->property("lineCount").toInt(), 1);
            QQuickItem *spinner = find(*plain, "moduleCardSpinner");
            EXPECT_TRUE(spinner->isVisible());
            // Inset by 7 in the 30-wide bubble: a ring 16 across.
            EXPECT_DOUBLE_EQ(spinner->width() - 2 * spinner->property("padding").toDouble(), 16);
            QTest::mouseClick(&window, Qt::LeftButton, {},
                              plain->mapToScene(QPointF(plain->width() / 2, plain->height() / 2)).toPoint());
            test::drainEvents();
            // Unlike the primary button, a loading card still takes the tap.
            EXPECT_EQ(root.property("taps").toInt(), 1);
        });
}

} // namespace vesk_theme_test
} // namespace vesk::account
