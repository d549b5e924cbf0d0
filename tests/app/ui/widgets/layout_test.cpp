#include "ui/widgets/brand_color.h"
#include "ui/widgets/card.h"
#include "ui/widgets/open_container.h"
#include "ui/widgets/pop_scope.h"
#include "ui/widgets/scroll.h"
#include "ui/widgets/sheet.h"
#include "ui/widgets/text.h"

#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

namespace vesk {
namespace {

TEST(Sheets, FormFollowsTheViewModeAndSideSheetsSitFlushRight)
{
    const struct {
        double width;
        SheetType sheet;
        SheetType extend;
    } cases[] = {
        {600, SheetType::bottomSheet, SheetType::page},
        {601, SheetType::sideSheet, SheetType::sideSheet},
        {1000, SheetType::sideSheet, SheetType::sideSheet},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sheetTypeForSheet(c.width), c.sheet) << c.width;
        EXPECT_EQ(sheetTypeForExtend(c.width), c.extend) << c.width;
    }
    EXPECT_EQ(sideSheetMaxWidth(std::nullopt), 360);
    EXPECT_EQ(sideSheetMaxWidth(480), 480);
    EXPECT_EQ(bottomSheetMaxHeight(800), 450);
    EXPECT_EQ(sideSheetRect({1000, 700}, 360, 1), QRectF(640, 0, 360, 700));
    EXPECT_EQ(sideSheetRect({1000, 700}, 360, 0), QRectF(1000, 0, 360, 700));
    EXPECT_EQ(sideSheetRect({1000, 700}, 200, 0.5), QRectF(900, 0, 200, 700));
}

TEST(Sheets, DraggedSheetGrowsToItsMaximumAndClosesLowOrFlungDown)
{
    struct Case {
        double start, dy, window, maximum, extent;
    };
    const Case cases[] = {
        {0.7, 0, 1000, 0.92, 0.7},      // untouched
        {0.7, -150, 1000, 0.92, 0.85},  // dragged up
        {0.7, -900, 1000, 0.92, 0.92},  // held at the maximum
        {0.78, -500, 1000, 0.95, 0.95}, // the add-node sheet's maximum
        {0.7, 300, 1000, 0.92, 0.4},    // dragged down
        {0.7, 2000, 1000, 0.92, 0},     // off the bottom edge
        {0.7, -100, 0, 0.92, 0.7},      // no window yet: unchanged
        {0.95, 10, 1000, 0.92, 0.92},   // a start above the maximum is brought down to it
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(draggedSheetExtent(c.start, c.dy, c.window, c.maximum), c.extent)
            << c.start << " " << c.dy << " " << c.window;

    EXPECT_FALSE(draggedSheetCloses(0.7, 0.25, 0));
    EXPECT_FALSE(draggedSheetCloses(0.25, 0.25, 700));
    EXPECT_TRUE(draggedSheetCloses(0.24, 0.25, 0));
    EXPECT_TRUE(draggedSheetCloses(0.9, 0.25, 701));
    EXPECT_FALSE(draggedSheetCloses(0.3, 0.25, -2000)); // flung up
}

TEST(CardColors, BackgroundAndOutlineRules)
{
    const MaterialColorScheme light = MaterialColorScheme::light();
    const MaterialColorScheme dark = MaterialColorScheme::dark();
    const QColor lightBlue = QColor::fromRgba(0xFFE3F2FD);
    auto alpha = [](QColor c, int a) {
        c.setAlpha(a);
        return c;
    };
    // Background: type, selected, dark.
    EXPECT_EQ(cardBackgroundColor(CommonCardType::plain, true, false, light), lightBlue);
    MaterialColorScheme other = light;
    other.primaryContainer = Qt::red;
    EXPECT_EQ(cardBackgroundColor(CommonCardType::plain, true, false, other), lightBlue) << "whatever the scheme";
    EXPECT_EQ(cardBackgroundColor(CommonCardType::plain, false, false, light), light.surfaceContainerLow);
    EXPECT_EQ(cardBackgroundColor(CommonCardType::filled, true, false, light), alpha(lightBlue, 204));
    EXPECT_EQ(cardBackgroundColor(CommonCardType::filled, false, true, dark), dark.surfaceContainer);
    EXPECT_EQ(cardBackgroundColor(CommonCardType::plain, true, true, dark), dark.primaryContainer);
    MaterialColorScheme sparse = dark;
    sparse.primaryContainer = QColor();
    sparse.surfaceContainerLow = QColor();
    EXPECT_EQ(cardBackgroundColor(CommonCardType::plain, true, true, sparse), dark.primary);
    EXPECT_EQ(cardBackgroundColor(CommonCardType::plain, false, true, sparse), dark.surface);

    // Outline: at rest and while hovered, focused or pressed.
    const CardStates rest;
    const CardStates hover{true, false, false};
    const CardStates pressed{false, false, true};
    EXPECT_EQ(cardBorderColor(CommonCardType::plain, false, rest, light), light.surfaceContainerHighest);
    EXPECT_EQ(cardBorderColor(CommonCardType::plain, false, hover, light), alpha(light.primary, 153));
    EXPECT_EQ(cardBorderColor(CommonCardType::plain, true, rest, light), light.primary);
    EXPECT_EQ(cardBorderColor(CommonCardType::plain, true, pressed, light), alpha(light.primary, 204));
    for (bool selected : {false, true}) {
        EXPECT_EQ(cardBorderColor(CommonCardType::filled, selected, hover, light).alpha(), 0);
    }
}

// The kit's colours come from one seed: the build-time brand colour unless the theme names another. Whatever the
// seed, the accents stay readable on the surfaces they are drawn on and the error text reads on a dialog.
TEST(KitColorScheme, DerivedFromTheSeedAndReadableOnItsSurfaces)
{
    const QColor seeds[] = {QColor::fromRgba(VeskBrand::defaultPrimary),
                            QColor::fromRgba(0xFFE53935),
                            QColor::fromRgba(0xFFFFEB3B),
                            QColor::fromRgba(0xFFF5F5F5),
                            QColor(Qt::black),
                            QColor::fromRgba(0xFF3F51B5)};
    for (const QColor &seed : seeds) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE((seed.name() + (dark ? QStringLiteral(" dark") : QStringLiteral(" light"))).toStdString());
            const MaterialColorScheme scheme = MaterialColorScheme::fromSeed(seed, dark);
            EXPECT_EQ(scheme.primary, dark ? VeskBrand::readableOnDark(seed) : VeskBrand::readableOnWhite(seed));
            EXPECT_EQ(scheme.onPrimary, VeskBrand::onColor(scheme.primary));
            EXPECT_GE(VeskBrand::contrast(scheme.onSurface, scheme.surface), 7.0);
            EXPECT_GE(VeskBrand::contrast(scheme.onSurfaceVariant, scheme.surfaceContainer), 4.5);
            EXPECT_GE(VeskBrand::contrast(scheme.error, scheme.surfaceContainer), 4.5);
            if (seed.hslSaturationF() > 0.2 && seed.lightnessF() < 0.95) {
                // The accent stands out on the surface unless the seed itself is a grey or nearly white.
                EXPECT_GE(VeskBrand::contrast(scheme.primary, scheme.surface), 2.5);
            }
            // Surfaces stay neutral: a hint of the seed's hue, never its full saturation.
            const QColor surface = scheme.surface;
            EXPECT_LE(std::max({surface.red(), surface.green(), surface.blue()}) -
                          std::min({surface.red(), surface.green(), surface.blue()}),
                      10);
        }
    }
    EXPECT_EQ(MaterialColorScheme::light(), MaterialColorScheme::fromSeed(VeskBrand::primary(), false));
    EXPECT_EQ(MaterialColorScheme::dark(), MaterialColorScheme::fromSeed(VeskBrand::primary(), true));
    EXPECT_NE(MaterialColorScheme::fromSeed(QColor::fromRgba(0xFFE53935), false).primary,
              MaterialColorScheme::fromSeed(QColor::fromRgba(0xFF3F51B5), false).primary);
}

TEST(KitColorScheme, KitColorsFollowSeedAndBrightness)
{
    KitColors colors;
    EXPECT_EQ(colors.seed(), VeskBrand::primary());
    EXPECT_EQ(colors.scheme(), MaterialColorScheme::light());
    QSignalSpy changed(&colors, &KitColors::changed);
    colors.setSeed(QColor::fromRgba(0xFFE53935));
    colors.setDark(true);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(colors.scheme(), MaterialColorScheme::fromSeed(QColor::fromRgba(0xFFE53935), true));
    colors.setSeed(QColor::fromRgba(0xFFE53935));
    EXPECT_EQ(changed.count(), 2) << "the same seed again changes nothing";
    // No colour of the theme's own: back to the brand colour.
    colors.setSeed(QColor());
    EXPECT_EQ(colors.seed(), VeskBrand::primary());
    EXPECT_EQ(colors.scheme(), MaterialColorScheme::dark());
}

TEST(EmojiText, RunsAroundEmojiAndSequences)
{
    using Runs = QList<TextRun>;
    const struct {
        QString text;
        Runs runs;
    } cases[] = {
        {QStringLiteral("Hong Kong 01"), {{QStringLiteral("Hong Kong 01"), false}}},
        {QStringLiteral("🇭🇰 HK"), {{QStringLiteral("🇭🇰"), true}, {QStringLiteral(" HK"), false}}},
        {QStringLiteral("a😀b"),
         {{QStringLiteral("a"), false}, {QStringLiteral("😀"), true}, {QStringLiteral("b"), false}}},
        {QStringLiteral("👍🏽👨‍👩‍👧"),
         {{QStringLiteral("👍🏽"), true}, {QStringLiteral("👨‍👩‍👧"), true}}},
        {QStringLiteral("❤️"), {{QStringLiteral("❤️"), true}}},
        {QString(), {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(emojiRuns(c.text), c.runs) << c.text.toStdString();
    }
    EXPECT_EQ(emojiStyledText(QStringLiteral("<b>🇯🇵")),
              QStringLiteral("&lt;b&gt;<font face=\"Noto Color Emoji\">🇯🇵</font>"));
    EXPECT_FALSE(needsTooltip(120, 120)) << "a text that fits exactly";
    EXPECT_TRUE(needsTooltip(119.5, 120));
}

TEST(OpenContainer, SequencesAndTheirFlippedCopies)
{
    const FlippableTweenSequence open = openOpacitySequence();
    const struct {
        double t;
        double forward;
        double flipped;
    } cases[] = {
        {0.0, 0.0, 0.0}, {0.1, 0.0, 0.0}, {0.2, 0.0, 0.0}, {0.3, 0.5, 0.0}, {0.4, 1.0, 0.0},
        {0.6, 1.0, 0.0}, {0.7, 1.0, 0.5}, {0.8, 1.0, 1.0}, {1.0, 1.0, 1.0},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(open.transform(c.t), c.forward, 1e-9) << c.t;
        EXPECT_NEAR(open.flipped().transform(c.t), c.flipped, 1e-9) << c.t;
    }
    EXPECT_EQ(&open.flipped(), &open.flipped()) << "made once";
    EXPECT_EQ(closedOpacitySequence().transform(0.5), 1.0);
}

TEST(OpenContainer, AnInterruptedOpeningFadesBackAlongItsOwnPath)
{
    using S = OpenContainerMotion::Status;
    OpenContainerMotion normal;
    normal.setStatus(S::Forward);
    normal.setValue(0.3);
    const double openingOpacity = normal.openOpacity();
    const double openingRect = normal.rectProgress();
    EXPECT_NEAR(openingOpacity, 0.5, 1e-9);
    normal.setStatus(S::Completed);
    normal.setStatus(S::Reverse);
    normal.setValue(0.3);
    EXPECT_FALSE(normal.interrupted());
    EXPECT_NEAR(normal.openOpacity(), 0.0, 1e-9) << "a normal close is invisible once it is 70 % back";
    normal.setValue(0.9);
    EXPECT_NEAR(normal.openOpacity(), 1.0, 1e-9) << "and opaque in its first 60 ms";

    OpenContainerMotion interrupted;
    interrupted.setStatus(S::Forward);
    interrupted.setValue(0.3);
    interrupted.setStatus(S::Reverse);
    EXPECT_TRUE(interrupted.interrupted());
    EXPECT_NEAR(interrupted.openOpacity(), openingOpacity, 1e-9) << "no jump when the motion turns";
    EXPECT_NEAR(interrupted.rectProgress(), openingRect, 1e-9);
    EXPECT_NEAR(cubicCurve(0.4, 0.0, 0.2, 1.0).valueForProgress(1.0), 1.0, 1e-9);
}

TEST(ScrollToEnd, KeptOffsetDecidesWhetherTheListFollows)
{
    EXPECT_EQ(followOffset(500, 500), -1);
    EXPECT_EQ(followOffset(120, 500), 120);
    EXPECT_EQ(followOffset(0, 0), -1);
    EXPECT_TRUE(followsEnd(-1));
    EXPECT_FALSE(followsEnd(0));
    EXPECT_FALSE(followsEnd(120));
}

TEST(ScrollToEnd, NewItemsScrollOnlyWhileFollowingAndOnlyWhenTheyDiffer)
{
    test::VirtualClock clock;
    ScrollToEndModel model;
    int scrolls = 0;
    QObject::connect(&model, &ScrollToEndModel::scrollToEnd, [&] { ++scrolls; });
    auto step = [&](const QVariantList &items) {
        model.setItems(items);
        clock.settle();
        test::drainEvents();
        return scrolls;
    };
    model.userScrolled(10, 10);
    EXPECT_EQ(step({1, 2}), 0) << "the first list never scrolls";
    EXPECT_EQ(step({1, 2, 3}), 1);
    EXPECT_EQ(step(QVariantList{1, 2, 3}), 1) << "a new list with the same items";
    model.userScrolled(40, 300);
    EXPECT_EQ(step({1, 2, 3, 4}), 1) << "the user scrolled away";
    model.userScrolled(300, 300);
    EXPECT_EQ(step({1, 2, 3, 4, 5}), 2) << "back at the very end: following resumes";
}

TEST(BackBlock, CountedSoOneRemovalKeepsAnotherBlock)
{
    test::VirtualClock clock;
    auto &gate = BackBlockGate::instance();
    gate.reset();
    QList<bool> told;
    gate.setSink([&](bool blocked) { told.append(blocked); });

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Vesk\nItem { property bool search: false\n"
                      "  property SystemBackBlock one: SystemBackBlock { active: search }\n"
                      "  property SystemBackBlock two: SystemBackBlock { } }",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    EXPECT_FALSE(gate.blocked()) << "raised after the frame, never while building";
    clock.settle();
    test::drainEvents();
    EXPECT_EQ(gate.blocks(), 1);
    root->setProperty("search", true);
    clock.settle();
    test::drainEvents();
    EXPECT_EQ(gate.blocks(), 2);
    root->setProperty("search", false);
    clock.settle();
    test::drainEvents();
    EXPECT_TRUE(gate.blocked()) << "the other block is still shown";
    delete root->property("two").value<QObject *>();
    EXPECT_TRUE(gate.blocked()) << "lowered one frame after removal";
    clock.settle();
    test::drainEvents();
    EXPECT_FALSE(gate.blocked());
    EXPECT_EQ(told, (QList<bool>{true, false}));
    gate.lower();
    EXPECT_EQ(gate.blocks(), 0) << "never below zero";
    gate.reset();
}

} // namespace
} // namespace vesk
