/*
 * Checks how locale names are normalised, reduced to their language, matched against the catalogs
 * and turned into Locale values and back. A setting's text goes through Locale::fromSetting and
 * toString, and canonicalLocaleName then settles separator and case, as the last test does in one
 * chain. The cases are tables of input and expected result, with the input printed on failure.
 */
#include <gtest/gtest.h>

#include "l10n/locale_name.h"

namespace vesk::l10n {
namespace {

// A hyphen becomes an underscore and a two-letter region goes to upper case; a script such as Hans
// and a lone "EN" keep their case.
TEST(LocaleName, CanonicalForm)
{
    const std::pair<QString, QString> cases[] = {
        {"zh-cn", "zh_CN"},
        {"zh_cn", "zh_CN"},
        {"en-us", "en_US"},
        {"en_US", "en_US"},
        {"zh_Hans", "zh_Hans"},
        {"zh", "zh"},
        {"EN", "EN"},
        {"abcd", "abcd"},
        {"english", "english"},
        {"fil-ph", "fil_PH"},
        {"es-419", "es_419"},
        {"zh_Hans_CN", "zh_Hans_CN"},
        {"", ""},
    };
    for (const auto &[name, canonical] : cases) {
        EXPECT_EQ(canonicalLocaleName(name), canonical) << name.toStdString();
    }
}

// The result is in lower case and ends before the first separator of either kind: "ZH-cn" gives
// "zh".
TEST(LocaleName, LanguagePart)
{
    const std::pair<QString, QString> cases[] = {
        {"zh_CN", "zh"},   {"ZH-cn", "zh"},        {"EN", "en"}, {"fil", "fil"},
        {"fil_PH", "fil"}, {"english", "english"}, {"e", "e"},   {"zh_Hans_CN", "zh"},
    };
    for (const auto &[name, language] : cases) {
        EXPECT_EQ(languagePart(name), language) << name.toStdString();
    }
}

// "en_US" falls back to the catalog "en". "zh_TW" finds nothing, as the list has no plain "zh" and
// zh_CN must not stand in for it.
TEST(LocaleName, ResolutionAgainstTheFourCatalogs)
{
    const QStringList catalogs{"en", "ja", "ru", "zh_CN"};
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"zh_CN", "zh_CN"},
        {"zh-cn", "zh_CN"},
        {"zh_cn", "zh_CN"},
        {"en", "en"},
        {"en_US", "en"},
        {"en-GB", "en"},
        {"EN", "en"},
        {"ja_JP", "ja"},
        {"ru", "ru"},
        {"zh", std::nullopt},
        {"zh_TW", std::nullopt},
        {"zh_HK", std::nullopt},
        {"zh_Hans_CN", std::nullopt},
        {"de", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[name, resolved] : cases) {
        EXPECT_EQ(resolveLocaleName(name, catalogs), resolved) << name.toStdString();
    }
}

// An empty country is not the same as none: with script Hans, "" gives "zh" and drops the script,
// while nullopt gives "zh_Hans".
TEST(LocaleName, TextFormOfALocale)
{
    EXPECT_EQ((Locale{"zh", std::nullopt, "CN"}).toString(), "zh_CN");
    EXPECT_EQ((Locale{"en", std::nullopt, std::nullopt}).toString(), "en");
    EXPECT_EQ((Locale{"en", std::nullopt, ""}).toString(), "en");
    EXPECT_EQ((Locale{"zh", "Hans", "CN"}).toString(), "zh_Hans_CN");
    EXPECT_EQ((Locale{"zh", "Hans", ""}).toString(), "zh");
    EXPECT_EQ((Locale{"zh", "Hans", std::nullopt}).toString(), "zh_Hans");
}

TEST(LocaleName, ParsesSettingTexts)
{
    EXPECT_EQ(Locale::parse(u"zh_CN"), (Locale{"zh", std::nullopt, "CN"}));
    EXPECT_EQ(Locale::parse(u"zh-cn"), (Locale{"zh", std::nullopt, "cn"}));
    EXPECT_EQ(Locale::parse(u"en"), (Locale{"en", std::nullopt, std::nullopt}));
    EXPECT_EQ(Locale::parse(u"zh_Hans_CN"), (Locale{"zh", "Hans", "CN"}));
    EXPECT_EQ(Locale::parse(u"zh_Hans"), (Locale{"zh", "Hans", std::nullopt}));
    // Refused are empty or blank texts, a fourth part, digits in language or script, an inner
    // blank and a foreign separator.
    for (const QString bad : {"", "  ", "zh_CN_x_y", "1x", "zh_C N", "zh_Hanz9_CN", "zh/CN"}) {
        EXPECT_EQ(Locale::parse(bad), std::nullopt) << bad.toStdString();
    }
}

TEST(LocaleName, SettingDefaultsToSimplifiedChinese)
{
    EXPECT_EQ(Locale::fromSetting(u"").toString(), "zh_CN");
    EXPECT_EQ(Locale::fromSetting(u"not a locale").toString(), "zh_CN");
    EXPECT_EQ(Locale::fromSetting(u"en").toString(), "en");
    // Parsing keeps the case, so "zh-cn" becomes "zh_CN" only after canonicalLocaleName.
    EXPECT_EQ(canonicalLocaleName(Locale::fromSetting(u"zh-cn").toString()), "zh_CN");
}

} // namespace
} // namespace vesk::l10n
