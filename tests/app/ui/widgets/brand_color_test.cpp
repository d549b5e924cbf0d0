#include "ui/widgets/brand_color.h"

#include <gtest/gtest.h>

#include <optional>

namespace vesk {
namespace {

QColor rgb(QRgb value)
{
    return QColor::fromRgba(0xFF000000u | value);
}

std::string hex(const QColor &color)
{
    return color.name(QColor::HexArgb).toStdString();
}

TEST(VeskBrand, ParseAcceptsSixDigitsOnly)
{
    struct Case {
        const char *text;
        std::optional<QRgb> expected;
    };
    const Case cases[] = {
        {"", std::nullopt},         {"   ", std::nullopt},
        {"#", std::nullopt},        {"12345", std::nullopt}, // five digits
        {"12345G", std::nullopt},                            // one not a hex digit
        {"FF123456", std::nullopt},                          // an alpha byte in front
        {"#12#3456", std::nullopt},                          // a second "#" stays
        {"0x123456", std::nullopt}, {"123456", 0x123456},
        {"#A1b2C3", 0xA1B2C3},      {"  #29c9f2\t", 0x29C9F2}, // blanks around and a leading "#"
        {"123#456", 0x123456},                                 // the first "#" goes wherever it stands
        {"abcdef#", 0xABCDEF},      {"000000", 0x000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = VeskBrand::parse(QString::fromUtf8(c.text));
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        EXPECT_EQ(VeskBrand::isCustom(QString::fromUtf8(c.text)), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(hex(*parsed), hex(rgb(*c.expected)));
        }
    }
}

TEST(VeskBrand, WithoutBrandColourTheBuiltInPairIsUsed)
{
    for (const char *text : {"", "nope", "12345"}) {
        SCOPED_TRACE(text);
        const QString t = QString::fromUtf8(text);
        EXPECT_EQ(hex(VeskBrand::primary(t)), "#ff29c9f2");
        // The default cyan is not derived: the violet stands as it is.
        EXPECT_EQ(hex(VeskBrand::secondary(t)), "#ff7c5cff");
        EXPECT_EQ(hex(VeskBrand::accentFor(false, t)), "#ff0c9dc3");
        EXPECT_EQ(hex(VeskBrand::accentFor(true, t)), "#ff29c9f2");
        EXPECT_EQ(hex(VeskBrand::onPrimary(t)), "#ff1b2140");
    }
    // This build has no brand colour.
    EXPECT_FALSE(VeskBrand::isCustom());
    EXPECT_EQ(hex(VeskBrand::primary()), "#ff29c9f2");
}

TEST(VeskBrand, BrandColourDrivesEveryMember)
{
    const QString text = QStringLiteral("#FFEB3B"); // a pale yellow
    EXPECT_TRUE(VeskBrand::isCustom(text));
    EXPECT_EQ(hex(VeskBrand::primary(text)), "#ffffeb3b");
    EXPECT_EQ(hex(VeskBrand::secondary(text)), "#fff58a00");
    EXPECT_EQ(hex(VeskBrand::onWhite(text)), "#ffa19100");
    EXPECT_EQ(hex(VeskBrand::accentFor(false, text)), "#ffa19100");
    EXPECT_EQ(hex(VeskBrand::accentFor(true, text)), "#ffffeb3b");
    EXPECT_EQ(hex(VeskBrand::onPrimary(text)), "#ff1b2140");
}

TEST(VeskBrand, DerivedShades)
{
    struct Case {
        QRgb colour;
        QRgb readableOnWhite;
        QRgb readableOnDark;
        QRgb derived;
        QRgb ink;
    };
    const Case cases[] = {
        // black stays as it is on white (luminance 0); white needs 14 steps down to lightness 0.58
        {0x000000, 0x000000, 0x636363, 0x2E2E2E, 0xFFFFFF},
        {0xFFFFFF, 0x949494, 0xFFFFFF, 0x999999, 0x1B2140},
        {0x29C9F2, 0x0C9DC3, 0x29C9F2, 0x0DD0B7, 0x1B2140},
        {0xE53935, 0xE53935, 0xE53935, 0xC3194E, 0xFFFFFF},
        {0x4CAF50, 0x47A44B, 0x4CAF50, 0x52893B, 0x1B2140},
        {0x1B2140, 0x1B2140, 0x4F5FB5, 0x1B2E41, 0xFFFFFF},
        // the dark reference surface itself must be lifted until it reads on itself
        {0x0B1024, 0x0B1024, 0x405BC5, 0x153046, 0xFFFFFF},
        {0x808080, 0x808080, 0x808080, 0x646464, 0x1B2140},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(rgb(c.colour)));
        EXPECT_EQ(hex(VeskBrand::readableOnWhite(rgb(c.colour))), hex(rgb(c.readableOnWhite)));
        EXPECT_EQ(hex(VeskBrand::readableOnDark(rgb(c.colour))), hex(rgb(c.readableOnDark)));
        EXPECT_EQ(hex(VeskBrand::derive(rgb(c.colour))), hex(rgb(c.derived)));
        EXPECT_EQ(hex(VeskBrand::onColor(rgb(c.colour))), hex(rgb(c.ink)));
    }
}

TEST(VeskBrand, DeriveWrapsHueAndClampsLightness)
{
    struct Case {
        Hsl in;
        double hue;
        double lightness;
    };
    const Case cases[] = {
        {{10, 0.8, 0.5}, 350, 0.39},
        {{200, 0.6, 0.9}, 180, 0.6},  // a very light colour
        {{300, 0.6, 0.1}, 280, 0.18}, // a very dark one
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.hue);
        const Hsl out = Hsl::fromColor(VeskBrand::derive(c.in.toColor()));
        EXPECT_NEAR(out.hue, c.hue, 1.5);
        EXPECT_NEAR(out.lightness, c.lightness, 0.004);
    }
}

TEST(VeskBrand, ContrastValues)
{
    struct Case {
        QRgb a;
        QRgb b;
        double ratio;
    };
    const Case cases[] = {
        {0x000000, 0xFFFFFF, 21.0},   {0xFFFFFF, 0x000000, 21.0}, // order does not matter
        {0x777777, 0xFFFFFF, 4.4781}, {0x29C9F2, 0x0B1024, 9.6345},
        {0x29C9F2, 0xFFFFFF, 1.9569}, {0x123456, 0x123456, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(rgb(c.a)) + " " + hex(rgb(c.b)));
        EXPECT_NEAR(VeskBrand::contrast(rgb(c.a), rgb(c.b)), c.ratio, 1e-4);
    }
}

TEST(VeskBrand, HslRoundTripsEveryChannelValue)
{
    // Converting to HSL and back must land on the same 8-bit colour, or every derived shade drifts.
    for (int v = 0; v < 256; v += 5) {
        for (const QRgb base : {QRgb(0x010000), QRgb(0x000100), QRgb(0x000001), QRgb(0x010101), QRgb(0x010001)}) {
            const QColor c = rgb(base * static_cast<QRgb>(v) | 0x204060u);
            EXPECT_EQ(hex(Hsl::fromColor(c).toColor()), hex(c));
        }
    }
}

} // namespace
} // namespace vesk
