/*
 * Checks how a flag and a region label are derived from a proxy node's free-form name. Names are
 * matched against country keywords and two-letter codes; further helpers add the flag to the name
 * or build a label from a country code.
 */
#include "common/node_flag.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Builds the expected flag from a country code. A flag consists of two regional indicator symbols,
// each offset from U+1F1E6 by the letter's place in the alphabet: H is 7 and gives U+1F1ED, K is
// 10 and gives U+1F1F0. The last check of the keyword test spells these out, so `flagFromCode` is
// not verified only against itself.
QString flag(const char *code)
{
    return flagFromCode(QString::fromLatin1(code));
}

TEST(NodeFlagTest, KeywordsInTableOrder)
{
    // The pairs mark the borders of the matching. A two-letter code may touch digits or brackets
    // but not another letter, so `HK01` matches while `HKG-01` and `HKUS 1` do not. Latin keywords
    // are case-sensitive, as `Russia` and `russia` show.
    struct Case {
        const char *name;
        const char *code; // "" for no flag
    } cases[] = {
        {"香港 01", "HK"},   {"日本东京", "JP"}, {"美西 01", "US"},  {"HKG-01", ""},   {"HK-01", "HK"},
        {"[HK]01", "HK"},    {"HK01", "HK"},     {"Russia 1", "RU"}, {"russia 1", ""}, {"USA1", "US"},
        {"UK London", "GB"}, {"Node 1", ""},     {"", ""},           {"澳门 x", "MO"}, {"澳洲 1", "AU"},
        {"HKUS 1", ""},      {"新加坡SG", "SG"}, {"x-TW", "TW"},     {"Tokyo", "JP"},  {"tokyo", ""},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(nodeFlag(name), flag(c.code)) << c.name;
    }
    // "USA1": the two-letter rule rejects "US" here, but the plain keyword "USA" matches.
    EXPECT_EQ(flag("HK"), QString::fromUcs4(U"\U0001F1ED\U0001F1F0"));
}

TEST(NodeFlagTest, NamesWithAFlagGetNoSecond)
{
    // The name has a flag for one country and a keyword for another. The existing flag wins, so
    // applying `withNodeFlag` again does not pile up flags.
    const QString flagged = flag("JP") + QStringLiteral(" 香港 01");
    EXPECT_EQ(nodeFlag(flagged), QString());
    EXPECT_EQ(withNodeFlag(flagged), flagged);
    EXPECT_EQ(withNodeFlag(QStringLiteral("HK 1")), flag("HK") + QStringLiteral(" HK 1"));
    EXPECT_EQ(withNodeFlag(QStringLiteral("Node")), QStringLiteral("Node"));
}

TEST(NodeFlagTest, RegionLabels)
{
    // The label keeps the flag and the Chinese region name and drops the code and the number.
    EXPECT_EQ(nodeRegionLabel(QStringLiteral("SG 新加坡 01")), flag("SG") + QStringLiteral(" 新加坡"));
    // With no keyword to match, a name that already has a flag is returned whole.
    const QString onlyFlag = flag("FI") + QStringLiteral(" node");
    EXPECT_EQ(nodeRegionLabel(onlyFlag), onlyFlag);
    // A flagged name is still matched against the keywords first.
    EXPECT_EQ(nodeRegionLabel(flag("FI") + QStringLiteral(" HK")), flag("HK") + QStringLiteral(" 香港"));
    EXPECT_EQ(nodeRegionLabel(QStringLiteral("Node 1")), QString());
    EXPECT_EQ(locationLabel(QStringLiteral("GB")), flag("GB") + QStringLiteral(" 英国"));
    // The code is upper-cased but not mapped to GB, so the flag is built from the letters U and K
    // although the country name is the same.
    EXPECT_EQ(locationLabel(QStringLiteral("uk")), flag("UK") + QStringLiteral(" 英国"));
    EXPECT_EQ(locationLabel(QStringLiteral("XYZ")), QStringLiteral("XYZ"));
    EXPECT_EQ(locationLabel(QString()), QString());
    // An unknown code comes back in upper case instead of a name.
    EXPECT_EQ(countryNameZh(QStringLiteral("zz")), QStringLiteral("ZZ"));
    EXPECT_EQ(countryNameZh(QStringLiteral("kz")), QStringLiteral("哈萨克斯坦"));
    EXPECT_EQ(flagFromCode(QStringLiteral("1A")), QString());
}

} // namespace
} // namespace vesk
