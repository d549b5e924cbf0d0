#include "shell/locale_scope.h"

#include "app/state/state_fixture.h"
#include "app/ui/views/qml_page.h"
#include "common/app_localizations.h"
#include "l10n/messages/message_lookup.h"
#include "l10n/messages/messages_all.h"
#include "state/config_providers.h"
#include "ui/views/settings/tools_model.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

// The screens' localisation scope: the locale setting reaches every text on screen at once, whoever writes it.
namespace vesk {
namespace {

TEST(LocaleScope, TheSettingResolvesToASupportedLocale)
{
    struct Case {
        std::optional<QString> setting;
        QString loaded;
    };
    const Case cases[] = {
        {std::nullopt, "zh_CN"}, {"zh_CN", "zh_CN"}, {"zh-cn", "zh_CN"}, {"zh_TW", "zh_CN"}, {"en", "en"},
        {"en_US", "en"},         {"ja_JP", "ja"},    {"ru", "ru"},       {"de", "en"},       {"", "zh_CN"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LocaleScope::resolve(c.setting).toString(), c.loaded) << c.setting.value_or("(unset)").toStdString();
    }
}

QString catalogText(const QString &locale, const char *key)
{
    const auto *catalog = l10n::findExact(locale);
    return catalog == nullptr ? QString() : catalog->message(QString::fromLatin1(key)).value_or(QString());
}

QQuickItem *shownItem(QQuickItem *root, const QString &name)
{
    if (!root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = shownItem(child, name))
            return found;
    }
    return nullptr;
}

void clickAtCentre(QQuickWindow &window, QQuickItem *item)
{
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

class LocaleScopeLive : public test::StateFixture {
protected:
    void SetUp() override
    {
        StateFixture::SetUp();
        AppLocalizations::load(Locale::fromSetting(u"zh_CN"));
        ProviderContainer::setRoot(&c);
    }
    void TearDown() override
    {
        ProviderContainer::setRoot(nullptr);
        StateFixture::TearDown();
    }
    void settle()
    {
        for (int i = 0; i < 40; ++i) {
            clock.advance(std::chrono::milliseconds(20));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    test::VirtualClock clock;
};

// The globe menu as a person uses it: one click opens it, one click on a language changes the texts on screen at once;
// a language set elsewhere (the settings) shows the same way.
TEST_F(LocaleScopeLive, APickedLanguageShowsAtOnceAndTheMenuCloses)
{
    LocaleScope scope(c);
    scope.start();
    QQmlEngine engine;
    test::openPageInWindowWithoutWarnings(
        engine,
        "import QtQuick\nimport QtQuick.Controls\nimport Vesk\n"
        "Item { anchors.fill: parent\n"
        "  LanguageSelector { objectName: \"globe\"; x: 10; y: 10 }\n"
        "  Label { objectName: \"title\"; y: 300; text: AppLocalizations.language }\n"
        "}",
        QSize(420, 500), clock, [&](QQuickWindow &window, QObject &root) {
            auto *title = root.findChild<QQuickItem *>(QStringLiteral("title"));
            auto *globe = root.findChild<QQuickItem *>(QStringLiteral("globe"));
            ASSERT_TRUE(title && globe);
            EXPECT_EQ(title->property("text").toString(), catalogText("zh_CN", "language"));

            clickAtCentre(window, globe);
            settle();
            QQuickItem *english = shownItem(window.contentItem(), QStringLiteral("language_en"));
            ASSERT_NE(english, nullptr) << "one click opens the menu";
            clickAtCentre(window, english);
            settle();
            EXPECT_EQ(c.read(appSettingProvider).locale, QStringLiteral("en"));
            EXPECT_EQ(title->property("text").toString(), catalogText("en", "language"));
            // The menu's fade-out runs on the screen's own clock.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return shownItem(window.contentItem(), QStringLiteral("language_en")) == nullptr; }, 3000))
                << "the pick closes the menu";

            updateConfig([](models::Config &config) { config.appSetting.locale = QStringLiteral("ja"); });
            settle();
            EXPECT_EQ(title->property("text").toString(), catalogText("ja", "language"));
        });
}

// The settings' language row as the running client builds it: the scope follows the setting first, so the row reads
// each language's name, and the default's, from the catalog just picked, and names the picked language in it.
TEST_F(LocaleScopeLive, TheLanguageRowNamesTheLanguagesInThePickedOne)
{
    LocaleScope scope(c);
    scope.start();
    ToolsModel tools(&c, ToolsModel::Hooks{});
    const QStringList options{QString(), "en", "ja", "ru", "zh_CN"};
    for (const QString picked : {"ja", "ru", "en"}) {
        if (l10n::findExact(picked) == nullptr) {
            continue; // a build setting left this catalog out
        }
        SCOPED_TRACE(picked.toStdString());
        tools.changeLocale(options.indexOf(picked));
        QStringList want{catalogText(picked, "defaultText")};
        for (const QString &option : options.mid(1)) {
            want << catalogText(picked, option.toLatin1().constData());
        }
        EXPECT_EQ(tools.localeTexts(), want);
        EXPECT_EQ(tools.localeSubtitle(), catalogText(picked, picked.toLatin1().constData()));
        EXPECT_EQ(appLocalizations().language(), catalogText(picked, "language"));
    }
}

} // namespace
} // namespace vesk
