/*
 * Checks the recommended-app avatars and tiles through plain calls, then the language menu and the
 * first-connect hint through a fixture that adds a preferences store in a temporary folder. The
 * models read provider state from the container and write back to the config or the store, so the
 * tests change one side and look at the other. The last test puts the widgets on a QML page and
 * sends a real click through the window. The tile opener and the root container are static state,
 * which is why the tests that install their own clear it again.
 */
#include "ui/account/shared/first_connect_hint.h"
#include "ui/account/shared/language_selector.h"
#include "ui/account/shared/recommend_apps_section.h"

#include "app/state/state_fixture.h"
#include "app/ui/views/qml_page.h"
#include "app/ui/views/settings/view_fixture.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/preferences.h"
#include "support/test_kit.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

// The recommended apps, the language selector and the first-connect hint of the account home and login screens.
namespace vesk::account {
namespace home_widgets_test {

TEST(RecommendApps, LetterAvatars)
{
    // Blanks are trimmed before the first letter is taken and upper-cased; otherwise the letter
    // here would be a space.
    const AppAvatar a = appAvatar(QStringLiteral("  telegram "), true);
    EXPECT_EQ(a.letter, QStringLiteral("T"));
    // Stable for one name, whatever the surrounding blanks and on every run.
    EXPECT_EQ(appAvatarHue(QStringLiteral("telegram")), 2);
    EXPECT_EQ(appAvatar(QStringLiteral("telegram"), true).disc, a.disc);
    EXPECT_NE(appAvatar(QStringLiteral("Shadowrocket"), true).disc, a.disc);
    // The two themes swap the contrast: a dark disc (0.30) under a pale letter (0.85) becomes a
    // pale disc (0.86) under a dark letter (0.28).
    EXPECT_NEAR(a.disc.lightnessF(), 0.30, 0.01);
    EXPECT_NEAR(a.letterColor.lightnessF(), 0.85, 0.01);
    const AppAvatar light = appAvatar(QStringLiteral("telegram"), false);
    EXPECT_NEAR(light.disc.lightnessF(), 0.86, 0.01);
    EXPECT_NEAR(light.letterColor.lightnessF(), 0.28, 0.01);
    EXPECT_EQ(light.disc.hslHue(), a.disc.hslHue());

    // A surrogate-pair emoji stays whole; an empty name has no letter (the apps icon is shown).
    EXPECT_EQ(appAvatar(QStringLiteral("🚀 Rocket"), false).letter, QStringLiteral("🚀"));
    // Upper-casing can lengthen the text, so the letter is a string and not one character.
    EXPECT_EQ(appAvatar(QStringLiteral("ß"), false).letter, QStringLiteral("SS"));
    EXPECT_TRUE(appAvatar(QStringLiteral("   "), false).letter.isEmpty());
}

TEST(RecommendApps, OnlyWebAddressesOpen)
{
    const std::vector<std::pair<const char *, bool>> cases = {
        {"https://example.com/app.apk", true},
        {"HTTP://Example.com", true},
        {" https://example.com ", true},
        {"itms-apps://apps.apple.com/app/id1", false},
        {"market://details?id=x", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"", false},
    };
    QStringList opened;
    // The opener is static and this one holds a reference to the local list, so it must be removed
    // before the test returns.
    RecommendAppTiles::setOpener([&opened](const QString &url) {
        opened << url;
        return true;
    });
    RecommendAppTiles tiles;
    for (const auto &[url, openable] : cases) {
        EXPECT_EQ(isOpenableAppUrl(QString::fromUtf8(url)), openable) << url;
        // Refused addresses are passed too: the tiles must filter by themselves, whether or not a
        // caller asked isOpenableAppUrl first.
        tiles.open(QString::fromUtf8(url));
    }
    RecommendAppTiles::setOpener({});
    // The third address arrives without its blanks, while the second keeps its capitals.
    EXPECT_EQ(opened, (QStringList{QStringLiteral("https://example.com/app.apk"), QStringLiteral("HTTP://Example.com"),
                                   QStringLiteral("https://example.com")}));
}

class HomeWidgets : public test::ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a store
        // without a folder.
        ASSERT_TRUE(dir.isValid());
        prefs = PreferencesStore::empty(dir.filePath(QStringLiteral("prefs.json")));
    }
    std::optional<QString> locale() { return c.read(appSettingProvider).locale; }
    // Captures the fixture, so a model holding this source must not outlive the test.
    FirstConnectHintModel::StoreSource source()
    {
        return [this] { return prefs.get(); };
    }
    // Empty means the key was never written, which the tests tell apart from a stored false.
    std::optional<bool> done() const { return prefs->getBool(QString::fromLatin1(FirstConnectHintModel::doneKey)); }

    // Declared before the store, so it is destroyed after it and the folder outlasts the store.
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
};

TEST_F(HomeWidgets, TheLanguageMenuMarksAndSwitches)
{
    LanguageSelectorModel model(c);
    // Collects every marked code instead of the first, so that two marks at once would show up.
    const auto marked = [&model] {
        QStringList out;
        for (const QVariant &e : model.entries()) {
            if (e.toMap().value(QStringLiteral("current")).toBool())
                out << e.toMap().value(QStringLiteral("code")).toString();
        }
        return out;
    };
    QStringList codes;
    for (const QVariant &e : model.entries())
        codes << e.toMap().value(QStringLiteral("code")).toString();
    EXPECT_EQ(codes,
              (QStringList{QStringLiteral("zh_CN"), QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ru")}));
    EXPECT_TRUE(marked().isEmpty());

    updateConfig([](models::Config &config) { config.appSetting.locale = QStringLiteral("ja"); });
    EXPECT_EQ(marked(), QStringList{QStringLiteral("ja")});

    // Kept as a reference: a copy would stay at its first value and the check for 0 could not
    // fail.
    int &writes = count(appSettingProvider);
    // Neither the language already in use nor a code the menu does not offer may touch the
    // setting.
    model.choose(QStringLiteral("ja"));
    model.choose(QStringLiteral("de"));
    EXPECT_EQ(writes, 0);
    model.choose(QStringLiteral("ru"));
    EXPECT_EQ(locale(), QStringLiteral("ru"));
    EXPECT_EQ(marked(), QStringList{QStringLiteral("ru")});

    // A locale set elsewhere that is not on the menu must clear the old mark.
    updateConfig([](models::Config &config) { config.appSetting.locale = QStringLiteral("fr"); });
    EXPECT_TRUE(marked().isEmpty());
}

TEST_F(HomeWidgets, TheHintShowsUntilTheFirstConnection)
{
    {
        FirstConnectHintModel hint(c, source());
        EXPECT_TRUE(hint.shown());
        EXPECT_EQ(done(), std::nullopt);
        notifier(runTimeProvider).setState(1000);
        EXPECT_FALSE(hint.shown());
        EXPECT_EQ(done(), true);
        // Disconnecting empties the run time again, yet the hint must not come back.
        notifier(runTimeProvider).setState(std::nullopt);
        EXPECT_FALSE(hint.shown());
    }
    // Never again after a restart.
    FirstConnectHintModel again(c, source());
    // The run time is empty here, so only the flag in the store can keep the new model hidden.
    EXPECT_FALSE(again.shown());
}

TEST_F(HomeWidgets, TheHintStaysHiddenWhenAlreadyConnectedOrUnreadable)
{
    // Set before the model exists, so the model has to look at the current value and not wait for
    // a change.
    notifier(runTimeProvider).setState(5000);
    FirstConnectHintModel connected(c, source());
    EXPECT_FALSE(connected.shown());
    EXPECT_EQ(done(), true);

    // Cleared so that the null store is the only reason left to hide.
    notifier(runTimeProvider).setState(std::nullopt);
    FirstConnectHintModel noStore(c, [] { return static_cast<PreferencesStore *>(nullptr); });
    EXPECT_FALSE(noStore.shown());
}

// A hint made in QML outside the running client (a skin's home on its own) must not throw out of the engine.
TEST_F(HomeWidgets, TheHintStaysHiddenWithoutTheAppState)
{
    ProviderContainer::setRoot(nullptr);
    FirstConnectHintModel hint;
    EXPECT_FALSE(hint.shown());
    hint.dismiss();
    EXPECT_FALSE(hint.shown());
}

TEST_F(HomeWidgets, TappingTheBubbleDismissesIt)
{
    ProviderContainer::setRoot(&c);
    // Declared before the engine and so destroyed after it: a context property does not own its
    // object.
    FirstConnectHintModel hint(c, source());
    ASSERT_TRUE(hint.shown());
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("hintModel"), &hint);
    test::openPageInWindowWithoutWarnings(
        engine,
        "import QtQuick\nimport Vesk\nItem { anchors.fill: parent\n"
        "  FirstConnectHint { x: 100; y: 120; model: hintModel; Rectangle { width: 120; height: 120 } }\n"
        "  LanguageSelector { x: 10; y: 10 }\n"
        "  RecommendAppsSection { y: 300; width: 400; dark: true; apps: [\n"
        "    {name: 'Alpha', logo: '', url: 'https://example.com'},\n"
        "    {name: '🚀', logo: '', url: 'market://x'},\n"
        "    {name: '', logo: '', url: ''}] }\n"
        "}",
        {420, 500}, clock, [&](QQuickWindow &window, QObject &root) {
            auto *bubble = root.findChild<QQuickItem *>(QStringLiteral("firstConnectBubble"));
            ASSERT_NE(bubble, nullptr);
            EXPECT_TRUE(bubble->isVisible());
            // The click takes window coordinates, so the centre is mapped out of the bubble's own.
            const QPointF centre = bubble->mapToScene(QPointF(bubble->width() / 2, bubble->height() / 2));
            QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
            test::drainEvents();
            EXPECT_FALSE(bubble->isVisible());
        });
    EXPECT_EQ(done(), true);
    // The root points at a member of this fixture and must not stay set once the test ends.
    ProviderContainer::setRoot(nullptr);
}

} // namespace home_widgets_test
} // namespace vesk::account
