/*
 * Pins the colours the skins hand out and the sizes the layout functions compute, comparing both
 * against fixed values. Tables of cases run through the functions with no window and no state
 * carried from one test to the next, so a row can be added or moved on its own. Colours pass
 * through hex before comparing; sizes are compared as doubles, with a tolerance of 1e-9 where
 * fractions are summed. An intended change of a colour, bound or factor has to be made here as
 * well.
 */
#include "ui/widgets/skins/skin_layout.h"
#include "ui/widgets/skins/vesk_ui.h"

#include <gtest/gtest.h>

#include <limits>

namespace vesk {
namespace {

std::string hex(const QColor &color)
{
    // HexArgb keeps the alpha, so a wrong opacity fails like a wrong colour. The text is lower
    // case with eight bits per channel, and literals compared with it must be written the same
    // way.
    return color.name(QColor::HexArgb).toStdString();
}

TEST(VeskUi, SkinSelectionByBuildId)
{
    struct Case {
        const char *id;
        const char *expected;
    };
    // Ids match after trimming and without regard to case, so " Orb" and "BRAND\n" are found.
    // Whitespace inside an id stays: "o rb" falls back to classic, as unknown and blank ids do.
    const Case cases[] = {
        {"classic", "classic"}, {"orb", "orb"},       {" Orb", "orb"},          {"BRAND\n", "brand"}, {"", "classic"},
        {"  ", "classic"},      {"glass", "classic"}, {"orb brand", "classic"}, {"o rb", "classic"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(VeskUi::forId(QString::fromUtf8(c.id)).id().toStdString(), c.expected);
    }
    // This build is configured with the classic skin.
    EXPECT_EQ(VeskUi::buildSkinId(), QStringLiteral("classic"));
    EXPECT_EQ(VeskUi::byId().id(), QStringLiteral("classic"));
}

TEST(VeskUi, SimpleOperationsPerSkin)
{
    // The light rows get this dark surface too. Only the classic dark row expects it back as the
    // shell; the classic light row expects FAFBFD.
    const QColor surface = QColor::fromRgba(0xFF202124);
    struct Case {
        const char *id;
        bool dark;
        QRgb home;
        QRgb shell;
        std::optional<OverlayStyle> overlay;
        QRgb link;
    };
    // The brand skin's dark home keeps 65 % of each channel: 0x29 is 41, 41 × 0.65 = 26.65,
    // rounded to 27, which is 0x1B.
    const Case cases[] = {
        {"classic", true, 0xFF0B1120, 0xFF202124, std::nullopt, 0xFF29C9F2},
        {"classic", false, 0xFFF4F7FE, 0xFFFAFBFD, std::nullopt, 0xFF29C9F2},
        {"orb", true, 0xFF1C2347, 0xFF0B1024, OverlayStyle::light, 0xFF29C9F2},
        {"orb", false, 0xFFEAF1FF, 0xFFFFFFFF, OverlayStyle::dark, 0xFF0C9DC3},
        // The default cyan 35 % towards black, and the dark ink chosen again on it.
        {"brand", true, 0xFF1B839D, 0xFF141A2E, OverlayStyle::light, 0xFF29C9F2},
        {"brand", false, 0xFF29C9F2, 0xFFFFFFFF, OverlayStyle::dark, 0xFF0C9DC3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.dark ? " dark" : " light"));
        const VeskUiSkin &skin = VeskUi::forId(QString::fromUtf8(c.id));
        EXPECT_EQ(hex(skin.homeBackground(c.dark)), hex(QColor::fromRgba(c.home)));
        EXPECT_EQ(hex(skin.shellBackground(c.dark, surface)), hex(QColor::fromRgba(c.shell)));
        // Compared as optionals: the classic skin must return no style at all, and either real
        // style would fail its rows.
        EXPECT_EQ(skin.homeOverlayStyle(c.dark), c.overlay);
        EXPECT_EQ(hex(skin.linkAccent(c.dark)), hex(QColor::fromRgba(c.link)));
    }
}

TEST(VeskUi, BrandGradientDarkensAndPicksItsInk)
{
    // A pale brand colour: dark ink on the light gradient, white on the darkened one.
    const QString pale = QStringLiteral("#FFEB3B");
    EXPECT_EQ(hex(BrandUi::brand(false, pale).front()), "#ffffeb3b");
    // Each channel times 0.65, rounded: 255 gives 166 (A6), 235 gives 153 (99), 59 gives 38 (26).
    EXPECT_EQ(hex(BrandUi::brand(true, pale).front()), "#ffa69926");
    // Ties the last stop to the brand's secondary colour instead of a literal, so it follows a
    // change in how that colour is derived.
    EXPECT_EQ(hex(BrandUi::brand(true, pale).back()), hex(mixColor(VeskBrand::secondary(pale), Qt::black, 0.35)));
    EXPECT_EQ(hex(BrandUi::onBrand(false, pale)), "#ff1b2140");
    // The dark theme expects the dark ink here too: the front stop has only come down to A69926,
    // which is still fairly light.
    EXPECT_EQ(hex(BrandUi::onBrand(true, pale)), "#ff1b2140");
    const QString deep = QStringLiteral("3F51B5");
    EXPECT_EQ(hex(BrandUi::onBrand(false, deep)), "#ffffffff");
    EXPECT_EQ(hex(BrandUi::onBrand(true, deep)), "#ffffffff");
}

TEST(VeskUi, PopupScopeWrapsOnlyBrandedNonClassicSkins)
{
    struct Case {
        const char *skin;
        const char *brand;
        bool wraps;
    };
    // Wrapping takes both a skin other than classic and a brand colour. The last row also shows
    // that the colour counts without its leading #.
    const Case cases[] = {
        {"classic", "#E53935", false}, // the classic skin leaves dialogs alone even with a brand colour
        {"classic", "", false},        {"orb", "", false},        {"brand", "", false},
        {"orb", "#E53935", true},      {"brand", "E53935", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.skin) + " " + c.brand);
        EXPECT_EQ(VeskUi::popupScopeWraps(VeskUi::forId(QString::fromUtf8(c.skin)), QString::fromUtf8(c.brand)),
                  c.wraps);
    }
}

TEST(VeskUi, BrandHomeScopeColours)
{
    const QColor darkSurface = QColor::fromRgba(0xFF121212);
    const QColor lightSurface = Qt::white;

    // Without a brand colour: the default accents, the theme untouched.
    for (const bool dark : {false, true}) {
        const BrandScope scope = VeskUi::brandHomeScope(dark, dark ? darkSurface : lightSurface, u"");
        EXPECT_EQ(hex(scope.accent), "#ff29c9f2");
        EXPECT_EQ(hex(scope.secondary), "#ff7c5cff");
        EXPECT_EQ(hex(scope.onAccent), "#ffffffff");
        EXPECT_FALSE(scope.themeChanged);
    }

    const QString red = QStringLiteral("#E53935");
    const BrandScope dark = VeskUi::brandHomeScope(true, darkSurface, red);
    EXPECT_TRUE(dark.themeChanged);
    EXPECT_EQ(hex(dark.accent), "#ffe53935");
    EXPECT_EQ(hex(dark.primary), "#ffe53935");
    EXPECT_EQ(hex(dark.onAccent), "#ffffffff");
    EXPECT_EQ(hex(dark.onPrimary), "#ffffffff");
    EXPECT_EQ(hex(dark.secondary), "#ffc3194e");
    // 0.28 of the accent over the surface.
    EXPECT_EQ(hex(dark.primaryContainer), "#ff4d1d1c");
    EXPECT_EQ(hex(dark.onPrimaryContainer), "#ffffffff");

    const BrandScope light = VeskUi::brandHomeScope(false, lightSurface, red);
    // The light theme writes on the container in the accent itself, where the dark theme above
    // expects white.
    EXPECT_EQ(hex(light.onPrimaryContainer), hex(light.accent));
    // The same 0.28 as in the dark theme, now over white: for red, 229 × 0.28 + 255 × 0.72 =
    // 247.72, rounded to 248, which is F8.
    EXPECT_EQ(hex(light.primaryContainer), "#fff8c8c6");
}

TEST(VeskUi, PaletteDiscsAndPaleBrandBorder)
{
    const QColor surface = Qt::white;
    const SkinPalette plain = skinPalette(false, surface, u"");
    EXPECT_FALSE(plain.custom);
    EXPECT_EQ(hex(plain.downloadDisc), "#ff2ec4f1");
    EXPECT_EQ(hex(plain.uploadDisc), "#ff8b5cf6");
    EXPECT_FALSE(plain.paleBrand); // the default cyan needs no border on the white disc

    const SkinPalette red = skinPalette(true, surface, u"#E53935");
    EXPECT_EQ(hex(red.downloadDisc), hex(red.scope.accent));
    // The same colour BrandHomeScopeColours expects as the secondary for this brand, so the two
    // expectations change together.
    EXPECT_EQ(hex(red.uploadDisc), "#ffc3194e");
    EXPECT_FALSE(red.paleBrand);

    // The cases place the cut between 1.22 and 1.63 without fixing it exactly; a colour in that
    // gap could go either way.
    struct Pale {
        const char *brand;
        bool pale;
    };
    // Contrast with white: FFEB3B 1.22, F5F5F5 1.09, FFC107 1.63.
    for (const Pale c : {Pale{"FFEB3B", true}, Pale{"F5F5F5", true}, Pale{"FFC107", false}})
        EXPECT_EQ(skinPalette(false, surface, QString::fromUtf8(c.brand)).paleBrand, c.pale) << c.brand;

    // Navigation: readable on dark in the dark theme, on white in the light one.
    EXPECT_EQ(hex(skinPalette(true, surface, u"").navActive), "#ff29c9f2");
    EXPECT_EQ(hex(skinPalette(false, surface, u"").navActive), "#ff0c9dc3");
}

TEST(SkinLayout, WideLayoutClamps)
{
    struct Panel {
        double width;
        double panel;
    };
    // The panel stays between 340 and 440, even for a width of 0. Only 800 falls inside the
    // bounds, at 360, which is 45 % of it.
    for (const Panel c : {Panel{1000, 440}, Panel{700, 340}, Panel{800, 360}, Panel{2000, 440}, Panel{0, 340}})
        EXPECT_DOUBLE_EQ(skin_layout::widePanelWidth(c.width), c.panel) << c.width;

    struct Area {
        double width;
        double height;
        double diameter;
    };
    // The tighter side decides, within 100 to 280. At 600 x 300 the height does, 300 − 130 = 170;
    // at 300 x 800 the width does, 300 × 0.7 = 210. At 600 x 200 only 70 would be left, so the
    // lower bound holds.
    for (const Area c :
         {Area{600, 300, 170}, Area{300, 800, 210}, Area{100, 100, 100}, Area{1000, 1000, 280}, Area{600, 200, 100}}) {
        EXPECT_DOUBLE_EQ(skin_layout::wideConnectDiameter(c.width, c.height), c.diameter)
            << c.width << " x " << c.height;
    }

    struct Switch {
        bool compact;
        double width;
        bool wide;
    };
    // The threshold of 640 is itself wide, and compact rules the wide layout out at both widths
    // tried.
    for (const Switch c :
         {Switch{false, 639, false}, Switch{false, 640, true}, Switch{true, 640, false}, Switch{true, 2000, false}}) {
        EXPECT_EQ(skin_layout::useWideLayout(c.compact, c.width), c.wide) << c.compact << " " << c.width;
    }
}

TEST(SkinLayout, FitLayoutDiameterAndTextScale)
{
    struct Case {
        double width;
        double height;
        bool compact;
        double scale;
        double diameter;
    };
    // Text scale stretches only the 73.8 part of the reserve: at 1.2 the diameter is 300 − (48 +
    // 88.56) = 163.44. A height of 150 leaves 28.2, which is raised to the lower bound of 100.
    const Case cases[] = {
        {400, 1000, false, 1.0, 220},   // width × 0.56 = 224, above the bound of 220
        {300, 1000, false, 1.0, 168},   // width × 0.56
        {300, 1000, true, 1.0, 126},    // width × 0.42
        {1000, 1000, true, 1.0, 260},   // the compact bound
        {1000, 300, false, 1.0, 178.2}, // 300 − (48 + 73.8)
        {1000, 300, false, 1.2, 163.44}, {1000, 150, false, 1.0, 100},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(skin_layout::fitConnectDiameter(c.width, c.height, c.compact, c.scale), c.diameter, 1e-9)
            << c.width << " x " << c.height;
    }
    EXPECT_DOUBLE_EQ(skin_layout::clampTextScale(1.5), 1.2);
    EXPECT_DOUBLE_EQ(skin_layout::clampTextScale(0.9), 0.9);
    // The second argument replaces the default upper bound of 1.2.
    EXPECT_DOUBLE_EQ(skin_layout::clampTextScale(1.5, skin_layout::navMaxTextScale), 1.1);
    EXPECT_EQ(skin_layout::navSelectedIndex(-1), 0);
    EXPECT_EQ(skin_layout::navSelectedIndex(2), 2);
}

TEST(SkinLayout, ConnectButtonSizeReserveAndSlotHeight)
{
    const double reserve = skin_layout::statusReserve(1.0);
    EXPECT_NEAR(reserve, 121.8, 1e-9);
    EXPECT_NEAR(skin_layout::statusReserve(1.2), 136.56, 1e-9);
    // Both values equal 0.8 × (100 + reserve): 0.8 × 221.8 = 177.44, and 0.8 × 236.56 = 189.248.
    EXPECT_NEAR(skin_layout::connectSlotIntrinsicHeight(reserve), 177.44, 1e-9);
    EXPECT_NEAR(skin_layout::connectSlotIntrinsicHeight(skin_layout::statusReserve(1.2)), 189.248, 1e-9);
    struct Case {
        bool desktop;
        double width;
        double height;
        double side;
    };
    const Case cases[] = {
        {false, 400, 500, 220},   // available 378.2, width cap 224, upper bound
        {false, 300, 260, 138.2}, // available
        {false, 300, 180, 100},   // available 58.2, lower bound
        {true, 800, 600, 260},    // available 478.2, width cap 336, desktop bound
        {true, 300, 600, 126},    // desktop width cap
    };
    for (const Case &c : cases) {
        // The function takes the height before the width, the reverse of the struct. Both are
        // doubles, so a swap would compile unnoticed.
        EXPECT_NEAR(skin_layout::connectButtonSize(c.desktop, c.height, c.width, reserve), c.side, 1e-9)
            << c.desktop << " " << c.width << " x " << c.height;
    }
    // An unbounded slot takes the width cap.
    EXPECT_NEAR(skin_layout::connectButtonSize(false, std::numeric_limits<double>::infinity(), 300, reserve), 168,
                1e-9);
}

} // namespace
} // namespace vesk
