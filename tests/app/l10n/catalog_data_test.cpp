// Checks the built catalogs against the delivered catalog data and the rules every text follows.
#include <gtest/gtest.h>

#include "l10n/messages/message_lookup.h"
#include "l10n/messages/messages_all.h"

#include <QFile>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace vesk::l10n {
namespace {

// The catalogs this build carries (the locale list is a build setting); zh_CN and en are always among them.
const QStringList builtLocales = [] {
    // Filled once during static initialization and constant afterwards; the tests loop over it, so
    // a catalog added to the build is checked without changes to the loops.
    QStringList names;
    for (const auto &loader : deferredLibraries()) {
        names.append(QString::fromUtf16(loader.name.data(), static_cast<qsizetype>(loader.name.size())));
    }
    return names;
}();

// The two Russian texts that we give in place of the catalog's faulty ones.
const std::set<std::pair<QString, QString>> mended{{"subscriptionExpiringInDaysDetail", "ru"},
                                                   {"subscriptionValidDetail", "ru"}};

// Throws instead of returning null, so a missing catalog fails the test with its name and the
// callers can use the reference directly.
const MessageLookup &catalog(const QString &locale)
{
    const MessageLookup *found = findExact(locale);
    if (found == nullptr) {
        throw std::runtime_error("no catalog " + locale.toStdString());
    }
    return *found;
}

// Goes from key to index to text. A misspelled key throws with its name, so it cannot pass as an
// empty text.
QString text(const QString &locale, const char *key)
{
    const auto index = keyIndex(QString::fromLatin1(key));
    if (!index) {
        throw std::runtime_error(std::string("no key ") + key);
    }
    return catalog(locale).text(*index);
}

// The way back from an index to its key, mostly for failure messages. The index is not checked and
// must lie within messageKeys().
QString keyName(int index)
{
    const auto key = messageKeys()[static_cast<size_t>(index)].key;
    return QString::fromUtf16(key.data(), static_cast<qsizetype>(key.size()));
}

// The delivered catalog in the source tree (the test main sets VESK_SOURCE_DIR).
QString deliveredCatalogPath()
{
    // With the variable unset the path begins at "/app", and the existence check of the test that
    // opens it stops there.
    return qEnvironmentVariable("VESK_SOURCE_DIR") + QStringLiteral("/app/l10n/data/catalog.json");
}

TEST(CatalogData, EveryCatalogHoldsEveryKey)
{
    // How many keys there are is the delivered catalog's business (checked against it below).
    ASSERT_FALSE(messageKeys().empty());
    ASSERT_TRUE(builtLocales.contains("en") && builtLocales.contains("zh_CN"));
    for (const auto &locale : builtLocales) {
        const auto &messages = catalog(locale);
        EXPECT_EQ(messages.localeName(), locale);
        // Equal sizes are required before the loop, as keyName() is asked for each index of the
        // catalog.
        ASSERT_EQ(static_cast<size_t>(messages.size()), messageKeys().size());
        for (int i = 0; i < messages.size(); ++i) {
            EXPECT_FALSE(messages.text(i).trimmed().isEmpty())
                << locale.toStdString() << " " << keyName(i).toStdString();
            // The lookup by name and the lookup by index have to end at the same text.
            EXPECT_EQ(messages.message(keyName(i)), messages.text(i));
        }
    }
}

// Every text the delivered data fixes reaches the product unchanged, under the same key, kind and number; the
// two mended Russian texts are the only exception.
TEST(CatalogData, DeliveredTextsAppearUnchanged)
{
    const QString path = deliveredCatalogPath();
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto data = nlohmann::json::parse(file.readAll().toStdString());
    const auto &entries = data.at("keys");
    // Required before the loop, which uses one index for both the delivered entries and the built
    // keys.
    ASSERT_EQ(entries.size(), messageKeys().size());
    std::map<QString, int> compared;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto &entry = entries[i];
        const auto &key = messageKeys()[i];
        const auto name = QString::fromStdString(entry.at("key").get<std::string>());
        // The order counts as well: entry i must be key i. The test stops at the first shift,
        // since each later comparison would pair the wrong texts.
        ASSERT_EQ(keyName(static_cast<int>(i)), name);
        EXPECT_EQ(key.kind == MessageKind::Template, entry.at("kind") == "template") << name.toStdString();
        EXPECT_EQ(key.hasMember, entry.at("member").get<bool>()) << name.toStdString();
        // Only templates carry a number and parameters; the placeholder count has to equal the
        // length of the delivered parameter list.
        if (key.kind == MessageKind::Template) {
            // Appended in place: g++ 12 at -O3 takes "m" + a temporary for an overlapping copy (GCC bug 105329).
            std::string number = "m";
            number += std::to_string(key.templateNumber);
            EXPECT_EQ(number, entry.at("m").get<std::string>());
            EXPECT_EQ(static_cast<size_t>(key.placeholderCount), entry.at("params").size());
        }
        for (const auto &locale : builtLocales) {
            const auto &given = entry.at("text").at(locale.toStdString());
            // Null means that the delivered data holds no text for this locale. There is nothing
            // to compare and the text is not counted.
            if (given.is_null()) {
                continue;
            }
            const auto built = catalog(locale).text(static_cast<int>(i)).toStdString();
            // A mended text has to differ from the delivered one. Should the delivered data be
            // corrected to the same wording, this fails and shows that the exception is no longer
            // needed.
            if (mended.contains({name, locale})) {
                EXPECT_NE(built, given.get<std::string>()) << name.toStdString();
            } else {
                EXPECT_EQ(built, given.get<std::string>()) << name.toStdString() << "/" << locale.toStdString();
                ++compared[locale];
            }
        }
    }
    // The counts guard the loop itself: a delivered text that turned into null would be passed
    // over silently above but lower its total here. Russian expects 108 - 2 = 106, because the two
    // mended texts are not counted. A catalog for a further locale needs its own entry, or at()
    // throws.
    const std::map<QString, int> givenTexts{{"zh_CN", 584}, {"en", 844}, {"ja", 105}, {"ru", 108 - 2}};
    for (const auto &locale : builtLocales) {
        EXPECT_EQ(compared[locale], givenTexts.at(locale)) << locale.toStdString();
    }
}

// The delivered Russian texts said the plan "expired" in N days while it is still valid.
TEST(CatalogData, MendedRussianTextsSayThePlanStillRuns)
{
    if (!builtLocales.contains("ru")) {
        GTEST_SKIP() << "this build carries no Russian catalog";
    }
    // These are the raw templates, so {0} is still in place of the number.
    EXPECT_EQ(text("ru", "subscriptionExpiringInDaysDetail"),
              "План истекает через {0} дней, пожалуйста продлите вовремя");
    EXPECT_EQ(text("ru", "subscriptionValidDetail"), "Подписка истекает через {0} дней");
}

// Collects the numbers found in a text and compares them with 0 to placeholderCount - 1. A count
// of 2 wants exactly {0} and {1}, in whatever order the language puts them; a count of 0 wants
// none.
TEST(CatalogData, PlaceholdersOnlyInTemplatesEachOnce)
{
    const QRegularExpression placeholder(QStringLiteral("\\{(\\d+)\\}"));
    for (const auto &locale : builtLocales) {
        for (int i = 0; i < catalog(locale).size(); ++i) {
            const auto &key = messageKeys()[static_cast<size_t>(i)];
            // A multiset, so that a placeholder used twice is noticed: two {0} give two entries
            // where one is wanted, which a plain set would hide.
            std::multiset<int> found;
            for (const auto &m : placeholder.globalMatch(catalog(locale).text(i))) {
                found.insert(m.captured(1).toInt());
            }
            std::multiset<int> want;
            for (int n = 0; n < key.placeholderCount; ++n) {
                want.insert(n);
            }
            EXPECT_EQ(found, want) << keyName(i).toStdString() << "/" << locale.toStdString();
        }
    }
}

// Blanks at the ends are easily lost or added in translation and hard to see on the screen. Both
// ends of each text are checked, the listed exceptions for one blank and the rest for none.
TEST(CatalogData, BlanksAtTheEnds)
{
    const std::set<QString> trailingBlank{"domainLabel", "noAccountYet", "orderNumberLabel", "timeLabel"};
    for (const auto &locale : builtLocales) {
        for (int i = 0; i < catalog(locale).size(); ++i) {
            const QString key = keyName(i);
            const QString &t = catalog(locale).text(i);
            // The reader puts these right after a number: with a blank in English and Russian, and in
            // Japanese for entries only.
            const bool leading =
                (key == "entries" && locale != "zh_CN") || (key == "ago" && locale != "zh_CN" && locale != "ja");
            const std::string where = key.toStdString() + "/" + locale.toStdString();
            if (trailingBlank.contains(key)) {
                // Exactly one plain blank: the last character is one, and the character before it
                // is no white space of whatever kind.
                EXPECT_TRUE(t.endsWith(u' ') && !t.endsWith(u"  ") && !t.at(t.size() - 2).isSpace()) << where;
            } else {
                EXPECT_FALSE(t.back().isSpace()) << where;
            }
            if (leading) {
                EXPECT_TRUE(t.front() == u' ' && !t.at(1).isSpace()) << where;
            } else {
                EXPECT_FALSE(t.front().isSpace()) << where;
            }
        }
    }
    // Compared literally as well, so the rule for leading blanks is tied to one known text.
    EXPECT_EQ(text("en", "ago"), " ago");
}

TEST(CatalogData, LineStructure)
{
    // Line counts of the texts with more than one line. A key that is not listed must have a
    // single line, so a stray line break elsewhere fails too.
    const std::map<QString, int> lines{
        {"appRoutingEmpty", 2},        {"captchaGateBody", 2},
        {"cancelOrderWarning", 3},     {"onlineSupportSupportedFormats", 2},
        {"subFormatErrorGuide", 5},    {"netCheckHelp", 7},
        {"recentPendingOrderBody", 5}, {"upgradeFailedDetail", 2},
    };
    for (const auto &locale : builtLocales) {
        for (int i = 0; i < catalog(locale).size(); ++i) {
            const auto it = lines.find(keyName(i));
            const int want = it == lines.end() ? 1 : it->second;
            EXPECT_EQ(catalog(locale).text(i).split(u'\n').size(), want)
                << keyName(i).toStdString() << "/" << locale.toStdString();
        }
        // Paragraphs are separated by one empty line.
        EXPECT_TRUE(text(locale, "cancelOrderWarning").split(u'\n').at(1).isEmpty());
        // Five lines with the second and the fourth empty, so three paragraphs.
        const auto body = text(locale, "recentPendingOrderBody").split(u'\n');
        EXPECT_TRUE(body.at(1).isEmpty() && body.at(3).isEmpty());
        // Four items beginning "· "; continuation lines after the first and the fourth begin with two blanks.
        const auto help = text(locale, "netCheckHelp").split(u'\n');
        const bool item[] = {true, false, true, true, true, false, false};
        for (int n = 0; n < 7; ++n) {
            EXPECT_TRUE(help.at(n).startsWith(item[n] ? u"· " : u"  ")) << locale.toStdString() << " line " << n;
        }
    }
}

TEST(CatalogData, TextsThatMustBeEqualOrDiffer)
{
    using Pair = std::pair<const char *, const char *>;
    // Different keys with the same wording in each built catalog. Changing one text of a pair
    // means changing the other in the same language.
    const Pair both[] = {
        {"passwordMismatch", "passwordsDoNotMatch"},
        {"pleaseEnterValidEmail", "pleaseEnterValidEmailAddress"},
        {"pleaseEnterEmailVerificationCode", "pleaseEnterVerificationCode"},
        {"confirmNewPassword", "mineConfirmNewPassword"},
        {"newPassword", "mineNewPassword"},
        {"password", "vuzuziPassword"},
        {"subscriptionExpired", "vuzuziSubscriptionExpired"},
        {"subscriptionTrafficExhausted", "vuzuziTrafficExhausted"},
    };
    for (const auto &locale : builtLocales) {
        for (const auto &[a, b] : both) {
            EXPECT_EQ(text(locale, a), text(locale, b)) << a << "/" << locale.toStdString();
        }
        EXPECT_EQ(text(locale, "unlockReasonHttpStatus"), "HTTP {0}");
        // The two node hints must not read like the hint to renew, or the user could not tell the
        // cases apart.
        EXPECT_NE(text(locale, "hintNodeBanned"), text(locale, "hintNodeGoRenew"));
        EXPECT_NE(text(locale, "hintNodeExpired"), text(locale, "hintNodeGoRenew"));
    }
    // Equal in English but different in Chinese; the next list is the reverse. Both directions are
    // checked, so such keys cannot be merged into one even though one language makes them look the
    // same.
    const Pair enOnly[] = {{"minePasswordMismatch", "passwordMismatch"},
                           {"pleaseEnterEmail", "pleaseEnterEmailAddress"},
                           {"vuzuziAccountBanned", "subscriptionBannedLabel"}};
    const Pair zhOnly[] = {{"onlineSupport", "onlineSupportTitle"},
                           {"vuzuziPurchasePlan", "vuzuziPurchaseSubscription"}};
    for (const auto &[a, b] : enOnly) {
        EXPECT_EQ(text("en", a), text("en", b)) << a;
        EXPECT_NE(text("zh_CN", a), text("zh_CN", b)) << a;
    }
    for (const auto &[a, b] : zhOnly) {
        EXPECT_EQ(text("zh_CN", a), text("zh_CN", b)) << a;
        EXPECT_NE(text("en", a), text("en", b)) << a;
    }
}

// A text copied over untranslated reads exactly as its source: only the texts listed here may.
TEST(CatalogData, TranslatedTextsDifferFromTheirSources)
{
    // Japanese is compared with Chinese only, since the two can rightly share a word, as "save"
    // does.
    if (builtLocales.contains("ja")) {
        int sameFixed = 0;
        QStringList sameTemplates;
        for (int i = 0; i < catalog("ja").size(); ++i) {
            if (catalog("ja").text(i) != catalog("zh_CN").text(i)) {
                continue;
            }
            if (messageKeys()[static_cast<size_t>(i)].kind == MessageKind::Template) {
                sameTemplates.append(keyName(i));
            } else {
                ++sameFixed;
            }
        }
        // Fixed texts are only counted, while templates are listed by name in key order. One more
        // Japanese text left as a copy of the Chinese raises the count to 18 and fails; a new text
        // that is rightly the same needs this number raised.
        EXPECT_EQ(sameFixed, 17);
        EXPECT_EQ(sameTemplates, (QStringList{"exitCountry", "trafficRateLabel", "unlockReasonHttpStatus"}));
        EXPECT_EQ(text("ja", "save"), text("zh_CN", "save"));
    }
    if (builtLocales.contains("ru")) {
        // Keys whose Russian text may equal a source. The others must differ from both the English
        // and the Chinese text, which finds copies from either side.
        const std::set<QString> latin{"action_tun",
                                      "tun",
                                      "url",
                                      "logcat",
                                      "unlockServiceBahamut",
                                      "unlockServiceBilibiliHkMcTw",
                                      "ipcidr",
                                      "unlockReasonHttpStatus"};
        for (int i = 0; i < catalog("ru").size(); ++i) {
            const QString &ru = catalog("ru").text(i);
            if (!latin.contains(keyName(i))) {
                EXPECT_NE(ru, catalog("en").text(i)) << keyName(i).toStdString();
                EXPECT_NE(ru, catalog("zh_CN").text(i)) << keyName(i).toStdString();
            }
        }
        EXPECT_EQ(text("ru", "ipcidr"), "IPCIDR");
    }
}

// A text that asks in Chinese (a dialog's question before Cancel and Confirm) asks in the texts we wrote too: the
// Russian reset question once read as an order to reset.
TEST(CatalogData, QuestionsStayQuestions)
{
    // Looks at the end after trimming and accepts both the ASCII question mark and the full-width
    // one, as Chinese and Japanese texts may use the latter.
    const auto asks = [](const QString &t) {
        const QString end = t.trimmed();
        return end.endsWith(u'?') || end.endsWith(u'\uFF1F');
    };
    // Chinese decides which keys are questions; only those are looked at in the other languages.
    // The rule does not work backwards: a text that asks only in translation passes.
    for (int i = 0; i < catalog("zh_CN").size(); ++i) {
        if (!asks(catalog("zh_CN").text(i))) {
            continue;
        }
        for (const auto &locale : builtLocales) {
            // The English texts of the delivered catalog are kept as they are, odd ones too.
            if (locale != u"zh_CN" && locale != u"en") {
                EXPECT_TRUE(asks(catalog(locale).text(i))) << keyName(i).toStdString() << "/" << locale.toStdString()
                                                           << ": " << catalog(locale).text(i).toStdString();
            }
        }
    }
}

// Some texts name another label in quotation marks. The label is fetched by its own key and
// searched for with its quotes, so renaming the label without the sentence that mentions it fails
// here. The quotes differ by language, and in English also by text.
TEST(CatalogData, LabelsQuotedByOtherTexts)
{
    EXPECT_TRUE(
        text("zh_CN", "mineResetSubscriptionConfirmBody").contains("「" + text("zh_CN", "mineLoginDevices") + "」"));
    EXPECT_TRUE(text("en", "mineResetSubscriptionConfirmBody").contains('"' + text("en", "mineLoginDevices") + '"'));
    EXPECT_TRUE(text("zh_CN", "noCustomNodesHint").contains("「" + text("zh_CN", "addYourNode") + "」"));
    EXPECT_TRUE(text("en", "noCustomNodesHint").contains("‘" + text("en", "addYourNode") + "’"));
    if (builtLocales.contains("ja")) {
        EXPECT_TRUE(
            text("ja", "mineResetSubscriptionConfirmBody").contains("「" + text("ja", "mineLoginDevices") + "」"));
        EXPECT_TRUE(text("ja", "noCustomNodesHint").contains("「" + text("ja", "addYourNode") + "」"));
    }
}

TEST(CatalogData, FragmentsAndWebTextsAndFixedNames)
{
    // Closing marks in ASCII and full-width form, since the Chinese and Japanese texts may end in
    // either.
    const QString closing = QStringLiteral(".,:;!?。，：；！？…");
    for (const auto &locale : builtLocales) {
        // None of these may close with punctuation, in whatever language.
        for (const char *key : {"amountDue", "balanceApplied", "balanceRemainingLabel", "deviceUnit",
                                "openPaymentFailed", "withdrawableAmountLabel", "vuzuziHandlingFee",
                                "vuzuziOrderCreationFailed", "vuzuziValidationFailed", "status"}) {
            EXPECT_FALSE(closing.contains(text(locale, key).back())) << key << "/" << locale.toStdString();
        }
        for (const char *key :
             {"loadingCustomerService", "loadFailedCheckNetwork", "loadTimeoutCheckNetwork", "onlineSupportTitle"}) {
            const QString t = text(locale, key);
            // Characters with a meaning of their own in a script string or in HTML: a quote ends
            // the string, a backslash starts an escape, a line break cuts a literal, and < and &
            // begin markup.
            for (const QChar c : {u'\'', u'\\', u'\n', u'<', u'&'}) {
                EXPECT_FALSE(t.contains(c)) << key << "/" << locale.toStdString();
            }
        }
        // Names and numbers that have to survive translation letter for letter. A text passes when
        // it contains each listed piece, wherever the language puts it, so the wording around the
        // pieces stays free.
        const std::pair<const char *, QStringList> names[] = {
            {"subDecryptKeyMismatch", {"Vesk.php", "$encryptKey", "XOR_KEY"}},
            {"subFormatErrorGuide", {"Vesk.php", "?flag=vesk", "$encryptKey", "XOR_KEY"}},
            {"subRespBase64Generic", {"Vesk.php", "VESK_FLAG", "$flag"}},
            {"enableLoopbackNotFound", {"EnableLoopback.exe"}},
            {"passwordMin8Chars", {"8"}},
            {"pleaseEnterAtLeast8CharsPassword", {"8"}},
            {"mineNewPasswordHint", {"8"}},
            {"minePasswordTooShort", {"8"}},
            {"passwordMinLength", {"6"}},
            {"verificationCode6Digits", {"6"}},
        };
        for (const auto &[key, required] : names) {
            for (const auto &name : required) {
                EXPECT_TRUE(text(locale, key).contains(name)) << key << "/" << locale.toStdString();
            }
        }
    }
    // Cuts the example out of the English text by the length of its lead-in, and then expects the
    // Chinese text to show the same example. The lead-in itself is not compared, so when its
    // English wording changes, this literal has to change with it.
    const QString example = text("en", "domainHintExample").mid(QStringLiteral("Domain, e.g. ").size());
    EXPECT_EQ(text("zh_CN", "domainHintExample"), "域名,如 " + example);
}

} // namespace
} // namespace vesk::l10n
