/*
 * Checks how an exit country is named, flagged, labelled and phased for display. Most expectations
 * are literal strings or enum values, and the inputs are written in lower case or padded with
 * spaces where the code must normalise them. The label is tested after the name and the flag it is
 * built from, and the phase test then decides when such an answer may be shown. The tests share no
 * state, so they can run in any order.
 */
#include "widgets/exit_country.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using models::ExitCountryPhase;
using models::NetworkDetectionState;

QString flag(const char *a, const char *b)
{
    return flagEmojiForCountryCode(QString::fromLatin1(a) + QString::fromLatin1(b));
}

TEST(ExitCountry, CountryTable)
{
    struct Row {
        const char *code;
        const char16_t *zh;
        const char16_t *en;
        const char16_t *ja;
        const char16_t *ru;
    };
    const Row rows[] = {
        {"HK", u"香港", u"Hong Kong", u"香港", u"Гонконг"},
        {"JP", u"日本", u"Japan", u"日本", u"Япония"},
        {"KR", u"韩国", u"South Korea", u"韓国", u"Южная Корея"},
        {"US", u"美国", u"United States", u"アメリカ", u"США"},
        {"GB", u"英国", u"United Kingdom", u"イギリス", u"Великобритания"},
        {"AE", u"阿联酋", u"UAE", u"アラブ首長国連邦", u"ОАЭ"},
        {"KZ", u"哈萨克斯坦", u"Kazakhstan", u"カザフスタン", u"Казахстан"},
    };
    for (const auto &row : rows) {
        const QString code = QString::fromLatin1(row.code);
        EXPECT_EQ(countryNameForCode(code, "zh"), QString::fromUtf16(row.zh)) << row.code;
        EXPECT_EQ(countryNameForCode(code.toLower(), "en"), QString::fromUtf16(row.en)) << row.code;
        EXPECT_EQ(countryNameForCode(u' ' + code, "ja"), QString::fromUtf16(row.ja)) << row.code;
        EXPECT_EQ(countryNameForCode(code, "ru"), QString::fromUtf16(row.ru)) << row.code;
        // German has no column in the table, so the English name is expected.
        EXPECT_EQ(countryNameForCode(code, "de"), QString::fromUtf16(row.en)) << row.code;
    }
    // Tries all 26 × 26 = 676 letter pairs, so a country added to or removed from the table must
    // be matched in the count below.
    int known = 0;
    for (char a = 'A'; a <= 'Z'; ++a) {
        for (char b = 'A'; b <= 'Z'; ++b) {
            const char code[] = {a, b, 0};
            known += countryNames(QString::fromLatin1(code)).has_value() ? 1 : 0;
        }
    }
    EXPECT_EQ(known, 40);
    EXPECT_EQ(countryNameForCode(" no ", "zh"), QStringLiteral("NO"));
}

TEST(ExitCountry, FlagsAndLabels)
{
    // Each letter becomes a regional indicator counted from U+1F1E6 for A: J is 9 further on,
    // U+1F1EF, and P is 15 further on, U+1F1F5.
    EXPECT_EQ(flagEmojiForCountryCode("jp"), QString::fromUcs4(U"\U0001F1EF\U0001F1F5"));
    EXPECT_EQ(flag("A", "A"), QString::fromUcs4(U"\U0001F1E6\U0001F1E6"));
    for (const char *bad : {"", "J", "JPN", "J1", "1P", "ÄB", "J P"}) {
        EXPECT_TRUE(flagEmojiForCountryCode(QString::fromUtf8(bad)).isEmpty()) << bad;
    }
    EXPECT_EQ(exitCountryLabel("jp", "ja"), QString::fromUcs4(U"\U0001F1EF\U0001F1F5") + QStringLiteral(" 日本"));
    // A code without a table entry still has a flag; the code in capitals stands in for the name.
    EXPECT_EQ(exitCountryLabel("no", "en"), QString::fromUcs4(U"\U0001F1F3\U0001F1F4") + QStringLiteral(" NO"));
    EXPECT_EQ(exitCountryLabel("XYZ", "en"), QString());
}

TEST(ExitCountry, Phase)
{
    const IpInfo jp{QStringLiteral("1.2.3.4"), QStringLiteral("JP")};
    const IpInfo bad{QStringLiteral("1.2.3.4"), QStringLiteral("J1")};
    struct Case {
        bool connected;
        NetworkDetectionState state;
        bool foundWhileConnected;
        ExitCountryPhase phase;
    };
    // The first and fourth rows differ from the second in one flag each, which alone turns ready
    // into hidden or probing.
    const Case cases[] = {
        {false, {false, false, jp}, true, ExitCountryPhase::hidden},
        {true, {false, false, jp}, true, ExitCountryPhase::ready},
        {true, {false, false, bad}, true, ExitCountryPhase::hidden},
        // Just connected: the disconnected lookup's answer is still shown until the new one arrives.
        {true, {false, false, jp}, false, ExitCountryPhase::probing},
        {true, {true, true, std::nullopt}, false, ExitCountryPhase::probing},
        {true, {true, false, std::nullopt}, false, ExitCountryPhase::hidden},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(exitCountryPhase(c.connected, c.state, c.foundWhileConnected), c.phase)
            << c.state.toString().toStdString();
    }
}

} // namespace
} // namespace vesk
