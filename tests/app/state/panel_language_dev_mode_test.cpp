/*
 * Checks two pieces of app state: the mapping from a locale name to the panel's content language,
 * and the developer mode switch, which is kept through Preferences in a JSON file. The switch test
 * installs a Preferences object as the shared instance, drives the notifier through a provider
 * container and reads the raw file to see what was written. A second Preferences over the same
 * path plays the part of a restart.
 */
#include "common/panel_language.h"
#include "platform/secure_store_fake.h"
#include "state/dev_mode.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vesk;

TEST(PanelLanguage, FollowsTheLocale)
{
    // Case and separator do not matter: "ZH_hans" gives zh-CN and "zh-Hant-SG" gives zh-TW.
    // Japanese and the empty locale fall back to en-US.
    const struct {
        const char *locale;
        const char *language;
    } cases[] = {
        {"zh_CN", "zh-CN"},   {"zh", "zh-CN"},         {"zh_TW", "zh-TW"},   {"zh_HK", "zh-TW"},
        {"zh_Hant", "zh-TW"}, {"zh-Hant-SG", "zh-TW"}, {"ZH_hans", "zh-CN"}, {"ru", "ru-RU"},
        {"ru_UA", "ru-RU"},   {"ja", "en-US"},         {"en", "en-US"},      {"", "en-US"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(panelContentLanguage(QString::fromLatin1(c.locale)), c.language) << c.locale;
    }
}

namespace {

class DevModeTest : public ::testing::Test {
protected:
    platform::FakeSecureStore secure;
    QString path = test::testHome() + QStringLiteral("/prefs.json");
    // Declared last because its initialiser uses path and secure; it is also destroyed first,
    // before the store it points to.
    std::unique_ptr<Preferences> preferences = std::make_unique<Preferences>(path, &secure);

    void SetUp() override { Preferences::setInstance(preferences.get()); }
    // Clears the shared pointer while the object it names is still alive.
    void TearDown() override { Preferences::setInstance(nullptr); }
    QByteArray file() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(DevModeTest, EnableAndDisableWriteOnlyRealChangesAndSurviveARestart)
{
    {
        ProviderContainer c;
        EXPECT_FALSE(c.read(devModeProvider));
        auto &notifier = c.read(devModeProvider.notifier());
        test::await(notifier.disable()); // already off: nothing written
        EXPECT_TRUE(file().isEmpty());
        test::await(notifier.enable());
        EXPECT_TRUE(c.read(devModeProvider));
        const QByteArray afterFirst = file();
        EXPECT_TRUE(afterFirst.contains("\"developer_mode\": true"));
        QFile::remove(path); // a second write would show as a new file
        test::await(notifier.enable());
        EXPECT_FALSE(QFile::exists(path));
        QFile restore(path);
        ASSERT_TRUE(restore.open(QIODevice::WriteOnly));
        // The end of the block closes this file and flushes its bytes before the next Preferences
        // is built.
        restore.write(afterFirst);
    }
    // A restart: new preferences over the same file, a new container.
    preferences = std::make_unique<Preferences>(path, &secure);
    // The assignment above destroyed the object the instance pointed to, so the new one must be
    // installed before a provider reads.
    Preferences::setInstance(preferences.get());
    ProviderContainer restarted;
    EXPECT_TRUE(restarted.read(devModeProvider));
    test::await(restarted.read(devModeProvider.notifier()).disable());
    EXPECT_FALSE(restarted.read(devModeProvider));
    EXPECT_TRUE(file().contains("\"developer_mode\": false"));
}
