/*
 * Checks how texts are chosen and filled at run time: which catalog a locale name leads to, what
 * is shown when there is none, and how arguments enter a template. Loading changes state shared by
 * the whole process, namely the current locale, the registered catalogs and the current instance,
 * so the fixture resets it around each test. Within a test the order of loads matters, because
 * instances made earlier follow the latest load as well. Where the set of catalogs depends on the
 * build, the tests ask for a catalog first or walk the list of those present.
 */
#include "app/l10n/app_localizations_fixture.h"
#include "common/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n/messages/message_lookup.h"
#include "l10n/messages/messages_all.h"

#include <QMetaObject>
#include <QMetaProperty>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vesk {
namespace {

using AppLocalizationsTest = test::AppLocalizationsFixture;
using test::locale;

// An instance made directly, without load(), can already give texts, while asking for the shared
// current one throws instead of returning nothing. Reading defaults must not create the registry
// either.
TEST_F(AppLocalizationsTest, BeforeAnyLoadMembersGiveEnglishDefaultsAndCurrentIsAnError)
{
    AppLocalizations texts;
    EXPECT_EQ(texts.justNow(), "Just now");
    EXPECT_EQ(texts.daysAgo(3), "3 d ago");
    EXPECT_EQ(texts.localeName(), "");
    EXPECT_THROW(AppLocalizations::current(), std::logic_error);
    EXPECT_THROW(appLocalizations(), std::logic_error);
    EXPECT_FALSE(l10n::registryExists());
}

TEST_F(AppLocalizationsTest, ChineseAndEnglishCatalogs)
{
    // The Chinese texts are compared before English is loaded, since this instance would give
    // English ones afterwards.
    auto zh = AppLocalizations::load(locale("zh", "CN"));
    EXPECT_EQ(zh->localeName(), "zh_CN");
    EXPECT_EQ(zh->justNow(), "刚刚");
    EXPECT_EQ(zh->daysAgo(3), "3天前");
    EXPECT_EQ(zh->loginToContinueAccount(), "登录您的 Talmir 账户以继续");

    auto en = AppLocalizations::load(locale("en"));
    EXPECT_EQ(en->localeName(), "en");
    EXPECT_EQ(en->daysAgo(3), "3 d ago");
    EXPECT_EQ(en->loginToContinueAccount(), "Log in to your Talmir account to continue");
    EXPECT_EQ(en->networkDiagReportTitle(), "=== Talmir Network Diagnostic Report ===");
}

TEST_F(AppLocalizationsTest, SettingNamesReachTheirCatalogs)
{
    // A setting spelled in lower case with a hyphen must come out as "zh_CN", the exact name its
    // catalog is registered under.
    AppLocalizations::load(*Locale::parse(u"zh-cn"));
    EXPECT_EQ(l10n::currentLocaleName(), "zh_CN");
    EXPECT_EQ(appLocalizations().justNow(), "刚刚");

    // The full name en_US stays the current locale although the texts come from the catalog "en",
    // so the locale name and the catalog name may differ.
    AppLocalizations::load(locale("en", "US"));
    EXPECT_EQ(l10n::currentLocaleName(), "en_US");
    EXPECT_EQ(l10n::registeredCatalogNames(), (QStringList{"zh_CN", "en"}));
    EXPECT_EQ(appLocalizations().justNow(), "Just now");
}

TEST_F(AppLocalizationsTest, UnsupportedLocalesGiveEnglishDefaultsAndKeepTheirName)
{
    // Loaded first so that a match that is too loose would show up as Chinese text in the loop.
    AppLocalizations::load(locale("zh", "CN"));
    // Three near misses of zh_CN (no country, another country, an added script) and one language
    // without a catalog. The country comes before the script in the helper's arguments.
    const Locale unsupported[] = {locale("zh"), locale("zh", "TW"), locale("zh", "CN", "Hans"), locale("de")};
    for (const auto &l : unsupported) {
        EXPECT_FALSE(l10n::initializeMessages(l.toString())) << l.toString().toStdString();
        auto texts = AppLocalizations::load(l);
        EXPECT_EQ(texts->localeName(), l.toString());
        EXPECT_EQ(texts->justNow(), "Just now") << l.toString().toStdString();
        EXPECT_EQ(texts->daysAgo(3), "3 d ago");
    }
    // The catalog loaded earlier stays registered but is not used for these names.
    EXPECT_EQ(l10n::registeredCatalogNames(), QStringList{"zh_CN"});
}

// Support is decided by language alone: zh_TW counts as supported here although, as the test above
// shows, it gets the English defaults.
TEST_F(AppLocalizationsTest, DelegateSupportsByLanguageAndNeverReloads)
{
    const AppLocalizationDelegate delegate;
    for (const auto &l : {locale("zh"), locale("zh", "TW"), locale("zh", "CN", "Hans"), locale("ja", "JP"),
                          locale("en", "US"), locale("ru")}) {
        EXPECT_TRUE(delegate.isSupported(l)) << l.toString().toStdString();
    }
    EXPECT_FALSE(delegate.isSupported(locale("de")));
    EXPECT_FALSE(delegate.shouldReload(AppLocalizationDelegate{}));
    const auto supported = AppLocalizationDelegate::supportedLocales();
    // Stops the test on a wrong size before positions 0 and 3 are read.
    ASSERT_EQ(supported.size(), 4);
    EXPECT_EQ(supported.at(0).toString(), "en");
    EXPECT_EQ(supported.at(3).toString(), "zh_CN");
    EXPECT_EQ(delegate.load(locale("en"))->localeName(), "en");
}

TEST_F(AppLocalizationsTest, EveryInstanceFollowsTheLatestLoad)
{
    auto first = AppLocalizations::load(locale("zh", "CN"));
    AppLocalizations &global = appLocalizations();
    const auto before = l10n::registeredCatalogNames();
    // Loading the same locale twice gives a new object but must not register its catalog a second
    // time.
    auto again = AppLocalizations::load(locale("zh", "CN"));
    EXPECT_EQ(l10n::registeredCatalogNames(), before);
    EXPECT_NE(first.get(), again.get());
    EXPECT_EQ(AppLocalizations::current(), again);

    AppLocalizations::load(locale("en"));
    // `first` was loaded for zh_CN and still switches to English, because the texts depend on the
    // latest load and not on the instance.
    EXPECT_EQ(first->justNow(), "Just now");
    // The address must survive a language change, or references kept by callers would dangle.
    EXPECT_EQ(&appLocalizations(), &global);
    EXPECT_EQ(global.justNow(), "Just now");
}

TEST_F(AppLocalizationsTest, RunTimeLookups)
{
    // With nothing loaded the key itself comes back. "zh_CN" is a message key here, the name of a
    // language to display, and does not select a catalog.
    EXPECT_EQ(l10n::localizedMessage("zh_CN"), "zh_CN");
    AppLocalizations::load(locale("zh", "CN"));
    EXPECT_EQ(l10n::localizedMessage("zh_CN"), "中文简体");
    EXPECT_EQ(l10n::localizedMessage("ja"), "日语");
    // An unknown key comes back untouched, its braces included.
    EXPECT_EQ(l10n::localizedMessage("not a key {0}"), "not a key {0}");
    EXPECT_EQ(l10n::localizedMessage("rule"), appLocalizations().rule());
    AppLocalizations::load(locale("en"));
    EXPECT_EQ(l10n::localizedMessage("zh_CN"), "Simplified Chinese");
    EXPECT_EQ(l10n::localizedMessage("ja"), "Japanese");
}

TEST_F(AppLocalizationsTest, TemplatesAreFilledInOnePass)
{
    // Arguments are not scanned again. Filling {0} with "{1}" and then replacing {1} in the result
    // would give "%1/%1" instead of "{1}/%1".
    EXPECT_EQ(l10n::fillTemplate(u"{0}/{1}", {"{1}", "%1"}), "{1}/%1");
    EXPECT_EQ(l10n::fillTemplate(u"{1} before {0}", {"a", "b"}), "b before a");
    // A number without an argument, a name in braces and a lone brace are all left as they stand.
    EXPECT_EQ(l10n::fillTemplate(u"{0} {2} {x} {", {"a"}), "a {2} {x} {");

    // "de" has no catalog, so the same rules are checked on the built-in defaults too.
    for (const auto &l : {locale("en"), locale("zh", "CN"), locale("de")}) {
        auto texts = AppLocalizations::load(l);
        EXPECT_EQ(texts->unlockReasonHttpStatus(""), "HTTP ");
        EXPECT_EQ(texts->emptyTip("{0} %1 {1}"),
                  l.languageCode == "zh" ? "{0} %1 {1}不能为空" : "{0} %1 {1} cannot be empty");
        // The number must appear as one run of digits; group separators, as in 1,234,567, would
        // break the match.
        EXPECT_EQ(texts->subRespTooShort(1234567).count("1234567"), 1);
    }
    auto en = AppLocalizations::load(locale("en"));
    // English names the amount before the minutes although the minutes are the first argument, so
    // this catches arguments filled in by order of appearance.
    EXPECT_TRUE(en->recentPendingOrderBody("5", "12.00").startsWith("You placed an order of ¥12.00 5 min ago"));
    EXPECT_EQ(en->cancelOrdersPartialFailed("2", "3").count("(2/3)"), 1);
    EXPECT_EQ(en->nodeUnavailableFallback(QVariant(42)), "That node isn't reachable right now, still using 42");
    // Far below the 32-bit minimum of -2147483648, so a narrowing on the way to the text would
    // change the digits.
    EXPECT_EQ(en->daysAgo(-1234567890123), "-1234567890123 d ago");
    auto zh = AppLocalizations::load(locale("zh", "CN"));
    EXPECT_TRUE(zh->recentPendingOrderBody("5", "12.00").startsWith("你在 5 分钟前下过一笔 ¥12.00 的订单"));
    EXPECT_EQ(zh->cancelOrdersPartialFailed("2", "3").count("（2/3）"), 1);
}

TEST_F(AppLocalizationsTest, CatalogDispatcherFindsOnlyExactNames)
{
    EXPECT_NE(l10n::findExact(u"zh_CN"), nullptr);
    EXPECT_NE(l10n::findExact(u"en"), nullptr);
    // findExact() does no normalizing: a hyphen or another letter case finds nothing. Falling back
    // from en_GB to "en" is the work of findGeneratedMessagesFor().
    EXPECT_EQ(l10n::findExact(u"zh-CN"), nullptr);
    EXPECT_EQ(l10n::findExact(u"EN"), nullptr);
    EXPECT_EQ(l10n::findGeneratedMessagesFor("en_GB"), l10n::findExact(u"en"));
    EXPECT_EQ(l10n::findExact(u"en")->localeName(), "en");
    EXPECT_EQ(&l10n::findExact(u"en")->text(0), &l10n::findExact(u"en")->text(0)); // made once, kept
}

// What a screen reads is its own key's text: every text property (QML's name; C++ calls the same member) gives the
// English text before any language is loaded and then the loaded catalog's text, in every catalog of the build.
TEST_F(AppLocalizationsTest, EveryTextPropertyReadsItsOwnKeyInEveryCatalog)
{
    const QMetaObject &meta = AppLocalizations::staticMetaObject;
    std::vector<std::pair<QByteArray, int>> properties; // member name, key index
    const auto keys = l10n::messageKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        // Such a key has no property to read.
        if (!keys[i].hasMember) {
            continue;
        }
        const QString key = QString::fromUtf16(keys[i].key.data(), static_cast<qsizetype>(keys[i].key.size()));
        // `delete` is a C++ keyword and cannot name a member, so this one key has a property of
        // another name.
        const QByteArray name = key == "delete" ? QByteArray("deleteText") : key.toLatin1();
        const int index = meta.indexOfProperty(name.constData());
        ASSERT_GE(index, 0) << name.constData();
        // A template's property is the script function that fills it; the template tests call those.
        const bool text = meta.property(index).metaType() == QMetaType::fromType<QString>();
        EXPECT_EQ(text, keys[i].kind == l10n::MessageKind::Simple) << name.constData();
        if (text) {
            properties.emplace_back(name, static_cast<int>(i));
        }
    }
    // With an empty list the loops below would pass without comparing anything.
    ASSERT_FALSE(properties.empty());

    // Never loaded itself and used to the end, so each catalog in turn has to reach an instance
    // that already exists.
    AppLocalizations texts;
    const l10n::MessageLookup *english = l10n::findExact(u"en");
    ASSERT_NE(english, nullptr);
    for (const auto &[name, index] : properties) {
        EXPECT_EQ(texts.property(name.constData()).toString(), english->text(index)) << name.constData();
    }
    for (const auto &loader : l10n::deferredLibraries()) {
        const QString catalog = QString::fromUtf16(loader.name.data(), static_cast<qsizetype>(loader.name.size()));
        // "zh_CN" splits into "zh" and "CN"; "en" leaves the country empty, and it is then left
        // out of the locale instead of being passed as an empty string.
        const auto language = catalog.section(u'_', 0, 0);
        const auto country = catalog.section(u'_', 1, 1);
        AppLocalizations::load(country.isEmpty() ? locale(language.toLatin1().constData())
                                                 : locale(language.toLatin1().constData(), country));
        const l10n::MessageLookup *messages = l10n::findExact(catalog);
        ASSERT_NE(messages, nullptr) << catalog.toStdString();
        for (const auto &[name, index] : properties) {
            EXPECT_EQ(texts.property(name.constData()).toString(), messages->text(index))
                << name.constData() << "/" << catalog.toStdString();
        }
    }
}

using Expectations = std::vector<std::pair<QString, QString>>; // what a member gave, what it must give

// Must be called after Japanese has been loaded, since localizedMessage() reads the current locale
// and not `ja`. Of the order text only the first line is compared; "JA" shows that keys are
// matched by exact case.
Expectations japanese(const AppLocalizations &ja)
{
    return {
        {ja.daysAgo(3), "3日前"},
        {ja.hoursAgo(3), "3時間前"},
        {ja.minutesAgo(3), "3分前"},
        {ja.networkDiagReportTitle(), "=== Talmir ネットワーク診断レポート ==="},
        {ja.recentPendingOrderBody("5", "30").section(u'\n', 0, 0),
         "5 分前に ¥30 の注文があり、まだ入金が確認されていません。"},
        {ja.upgradeFailedDetail("E"), "アップグレードに失敗しました: E\nサポートにお問い合わせください"},
        {ja.savedNodeName("A"), "A を保存しました"},
        {l10n::localizedMessage("ja"), "日本語"},
        {l10n::localizedMessage("JA"), "JA"},
    };
}

// Needs Russian as the current locale for the two lookups at the end, just as the Japanese list
// needs its own.
Expectations russian(const AppLocalizations &ru)
{
    return {
        {ru.daysAgo(3), "3 дн назад"},
        {ru.subscriptionValidDetail(3), "Подписка истекает через 3 дней"},
        {ru.subscriptionExpiringInDaysDetail(3), "План истекает через 3 дней, пожалуйста продлите вовремя"},
        {ru.loginToContinueAccount(), "Войдите в аккаунт Talmir, чтобы продолжить"},
        {ru.recentPendingOrderBody("5", "30").section(u'\n', 0, 0),
         "5 мин назад вы оформили заказ на ¥30, оплата ещё не поступила."},
        {ru.upgradeFailedDetail("E"), "Ошибка обновления: E\nОбратитесь в поддержку"},
        {l10n::localizedMessage("ru"), "Русский"},
        {l10n::localizedMessage("en"), "Английский"},
    };
}

// The members fill the Japanese and Russian templates with the argument where each language puts it.
TEST_F(AppLocalizationsTest, JapaneseAndRussianMembers)
{
    // Holds functions and not finished lists, because the texts may be fetched only after the load
    // in the loop.
    const std::pair<Locale, Expectations (*)(const AppLocalizations &)> cases[] = {
        {locale("ja", "JP"), japanese},
        {locale("ru"), russian},
    };
    int checked = 0;
    for (const auto &[l, expectations] : cases) {
        // Looks up by language alone: ja_JP is served by the catalog "ja".
        if (l10n::findExact(l.languageCode) == nullptr) {
            continue; // a build setting left this catalog out
        }
        const auto texts = AppLocalizations::load(l);
        for (const auto &[got, want] : expectations(*texts)) {
            EXPECT_EQ(got, want) << l.toString().toStdString();
        }
        ++checked;
    }
    // Reports a skip when neither catalog is built in, so that a run without comparisons does not
    // count as a pass.
    if (checked == 0) {
        GTEST_SKIP() << "this build carries neither a Japanese nor a Russian catalog";
    }
}

} // namespace
} // namespace vesk
