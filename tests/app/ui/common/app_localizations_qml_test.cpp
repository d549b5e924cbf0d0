/*
 * Checks that translated texts follow a change of language, both in C++ and in a QML object that
 * was created once and kept. AppLocalizations::load switches the locale; the bindings of that
 * object must then yield the new texts by themselves. Expected values come partly from the built
 * catalog and partly from the table in the test. A second test calls a text that takes one
 * argument with two, and looks at what QML gets back.
 */
#include "app/l10n/app_localizations_fixture.h"
#include "common/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n/messages/message_lookup.h"
#include "l10n/messages/messages_all.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>
#include <stdexcept>
#include <utility>

// The localisations as QML sees them, through the client's QML module.
namespace vesk {
namespace {

using AppLocalizationsTest = test::AppLocalizationsFixture;
using test::locale;

// What a view shows in one locale: member texts taken from the built catalog where our own data fixes them,
// spelled out where the delivered catalog does.
struct ShownTexts {
    Locale locale;
    QString name;
    QString filled;  // daysAgo(3)
    QString fixed;   // loginToContinueAccount()
    QString runTime; // the language name looked up with the key "zh_CN"
    QString joined;  // domainLabel
};

// Reads a text straight from the catalog, past the members under test. An unknown locale or key
// gives an empty string instead of a failure.
QString catalogText(const QString &locale, const char *key)
{
    const auto *catalog = l10n::findExact(locale);
    return catalog == nullptr ? QString() : catalog->message(QString::fromLatin1(key)).value_or(QString());
}

// A QML view sees every locale switch through both property and method members, without being rebuilt; C++
// members follow the same switch.
TEST_F(AppLocalizationsTest, TextsFollowALocaleSwitchInCppAndQml)
{
    // The order matters, since each step must show a different "just now" text than the one
    // before. Japanese comes twice, but with other languages between. The second time it is ja_JP,
    // which uses the ja texts and still reports its own full name.
    const ShownTexts sequence[] = {
        {locale("zh", "CN"), "zh_CN", "3天前", "登录您的 Talmir 账户以继续", "中文简体", "域名: "},
        {locale("ja"), "ja", "3日前", "Talmir アカウントにログインして続行", "簡体字中国語", "ドメイン: "},
        {locale("en"), "en", "3 d ago", "Log in to your Talmir account to continue", "Simplified Chinese", "Domain: "},
        {locale("ru"), "ru", "3 дн назад", "Войдите в аккаунт Talmir, чтобы продолжить", "Упрощенный китайский",
         "Домен: "},
        {locale("ja", "JP"), "ja_JP", "3日前", "Talmir アカウントにログインして続行", "簡体字中国語", "ドメイン: "},
    };
    // A language has to be loaded before the QML object is created, because its bindings read
    // their texts at that moment.
    AppLocalizations::load(sequence[0].locale);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &w) { warnings += w; });
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import Vesk
        QtObject {
            property string simple: AppLocalizations.justNow
            property string renamed: AppLocalizations.deleteText
            property string filled: AppLocalizations.daysAgo(3)
            property string fixed: AppLocalizations.loginToContinueAccount()
            property string runTime: AppLocalizations.localizedMessage("zh_CN")
            property string joined: AppLocalizations.domainLabel
            property string name: AppLocalizations.localeName
        })",
                      QUrl(QStringLiteral("qrc:/l10n_test.qml")));
    std::unique_ptr<QObject> view(component.create());
    ASSERT_TRUE(view) << component.errorString().toStdString();

    int shown = 0;
    QString previous;
    for (const auto &step : sequence) {
        // Chinese is stored under its full name and the others under the language alone, so ja_JP
        // looks for the catalog "ja".
        const QString catalogName = step.locale.languageCode == "zh" ? "zh_CN" : step.locale.languageCode;
        if (l10n::findExact(catalogName) == nullptr) {
            continue; // a build setting left this catalog out
        }
        auto texts = AppLocalizations::load(step.locale);
        const std::string where = step.name.toStdString();
        const QString justNow = catalogText(catalogName, "justNow");
        // The catalog key is "delete", which is a keyword in C++, so the member carries the name
        // deleteText.
        const QString deleteText = catalogText(catalogName, "delete");
        EXPECT_EQ(texts->justNow(), justNow) << where;
        EXPECT_EQ(texts->deleteText(), deleteText) << where;
        EXPECT_EQ(texts->daysAgo(3), step.filled) << where;
        EXPECT_EQ(texts->loginToContinueAccount(), step.fixed) << where;
        EXPECT_EQ(l10n::localizedMessage("zh_CN"), step.runTime) << where;

        EXPECT_EQ(view->property("simple").toString(), justNow) << where;
        // If two neighbouring steps had the same text, a binding that did not update would go
        // unnoticed. As previous starts empty, this also catches a key that is missing in the
        // first catalog.
        EXPECT_NE(justNow, previous) << where;
        previous = justNow;
        EXPECT_EQ(view->property("renamed").toString(), deleteText) << where;
        EXPECT_EQ(view->property("filled").toString(), step.filled) << where;
        EXPECT_EQ(view->property("fixed").toString(), step.fixed) << where;
        EXPECT_EQ(view->property("runTime").toString(), step.runTime) << where;
        EXPECT_EQ(view->property("joined").toString(), step.joined) << where;
        EXPECT_EQ(view->property("name").toString(), step.name) << where;
        ++shown;
    }
    // Steps without a catalog are skipped, so this makes sure that at least one real switch
    // between two languages took place.
    EXPECT_GE(shown, 2);
    // The message after << is evaluated only on failure, so first() is not called on an empty
    // list.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.first().toString().toStdString();

    EXPECT_EQ(AppLocalizations::maybeOf(view.get()), AppLocalizations::maybeOf(view.get()));
    EXPECT_NE(AppLocalizations::maybeOf(view.get()), nullptr);
    // The engine itself was not created by QML and has no texts attached to it: maybeOf answers
    // with null, while of throws.
    EXPECT_EQ(AppLocalizations::maybeOf(&engine), nullptr);
    EXPECT_THROW(AppLocalizations::of(&engine), std::logic_error);
}

TEST_F(AppLocalizationsTest, QmlTemplateWithWrongArgumentCountIsAnError)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import Vesk
        QtObject {
            function tooMany() { return AppLocalizations.daysAgo(1, 2) }
            property string ok: AppLocalizations.cancelOrdersPartialFailed("1", "2")
        })",
                      QUrl(QStringLiteral("qrc:/l10n_test2.qml")));
    std::unique_ptr<QObject> view(component.create());
    ASSERT_TRUE(view) << component.errorString().toStdString();
    EXPECT_EQ(view->property("ok").toString(),
              "Some previous orders could not be cancelled (1/2). If a new order is rejected, contact support.");
    QVariant result;
    // A QML function without declared types returns its value as a QVariant, so the result has to
    // be received as one.
    QMetaObject::invokeMethod(view.get(), "tooMany", Q_RETURN_ARG(QVariant, result));
    EXPECT_FALSE(result.toString().contains("d ago"));
}
} // namespace
} // namespace vesk
