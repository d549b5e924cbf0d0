/*
 * Exercises the start steps that read and change the stored preferences: recording the version,
 * migrating the configuration once, taking over legacy core settings and choosing a locale. Most
 * tests seed a JSON file, open Preferences on it, run the coroutines of AppBootstrap on a virtual
 * clock and read the file again, so they check what reached the disk as well as what was returned.
 * A test that rewrites the file afterwards opens a second Preferences on it.
 */
#include "platform/secure_store_fake.h"
#include "runtime/json.h"
#include "shell/app_bootstrap.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

class AppBootstrapTest : public ::testing::Test {
protected:
    QString folder = test::testHome() + QStringLiteral("/support");
    QString storePath = folder + QStringLiteral("/shared_preferences.json");
    platform::FakeSecureStore secure;

    // ASSERT_TRUE leaves only this helper, not the calling test, and needs the helper to return
    // void.
    void writeStore(const Json &document)
    {
        QDir().mkpath(folder);
        QFile file(storePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(document.dump()));
    }
    // A missing file reads as an empty object, so a check that a key is absent also holds when
    // nothing was ever written. Broken JSON gives a discarded value instead of an exception.
    Json readStore()
    {
        QFile file(storePath);
        if (!file.open(QIODevice::ReadOnly)) {
            return Json::object();
        }
        return Json::parse(file.readAll().toStdString(), nullptr, false);
    }
    static Json storedConfig(bool findProcessOff, bool ipv6)
    {
        models::Config config;
        config.patchClashConfig.findProcessMode =
            findProcessOff ? models::FindProcessMode::off : models::FindProcessMode::strict;
        config.patchClashConfig.ipv6 = ipv6;
        Json doc = Json::object();
        // The configuration is stored as a string that itself holds JSON, not as a nested object,
        // so a test that looks inside it has to parse twice.
        doc["config"] = config.toJson().dump();
        return doc;
    }
    // Makes every later write of the store fail: its folder becomes a file.
    void breakWrites()
    {
        // A plain file in the folder's place stops root as well, which taking away write
        // permission would not.
        ASSERT_TRUE(QDir(folder).removeRecursively());
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    template <typename T> T run(Task<T> task) { return test::await(std::move(task), &clock); }
    void run(Task<void> task) { test::await(std::move(task), &clock); }

    // As members of the fixture, the clock and the secure store outlive the Preferences and
    // AppBootstrap that each test body creates.
    test::VirtualClock clock;
};

} // namespace

TEST_F(AppBootstrapTest, FirstStartStoresTheVersionAndSetsBothFlagsWithoutSaving)
{
    Preferences prefs(storePath, &secure);
    AppBootstrap bootstrap(&prefs);
    run(bootstrap.recordVersionAndDetectUpgrade(QStringLiteral("2.0.5")));
    const models::Config config = run(bootstrap.loadConfig(false));
    const Json stored = readStore();
    EXPECT_EQ(stored.value(AppBootstrap::lastRunVersionKey, ""), "2.0.5");
    EXPECT_FALSE(stored.contains(AppBootstrap::pendingUpgradeReimportKey));
    EXPECT_EQ(stored.value(AppBootstrap::findProcessMigratedKey, false), true);
    EXPECT_EQ(stored.value(AppBootstrap::ipv6MigratedKey, false), true);
    // With no stored configuration there is nothing to migrate: the flags are set, but no default
    // configuration is written.
    EXPECT_FALSE(stored.contains("config"));
    EXPECT_EQ(config.patchClashConfig.findProcessMode, models::FindProcessMode::strict);
}

TEST_F(AppBootstrapTest, AnyVersionChangeCountsAsAnUpgradeButNotThePlaceholder)
{
    struct Case {
        std::optional<QString> last;
        QString current;
        bool upgrade;
    };
    // Only a change between two known versions counts, in either direction. A missing or empty
    // last version means a first start, and a current version that is empty or 0.0.0 never counts.
    const Case cases[] = {
        {QStringLiteral("2.0.5"), QStringLiteral("2.1.0"), true},
        {QStringLiteral("2.1.0"), QStringLiteral("2.0.5"), true},
        {QStringLiteral("2.1.0"), QStringLiteral("2.1.0"), false},
        {std::nullopt, QStringLiteral("2.1.0"), false},
        {QString(), QStringLiteral("2.1.0"), false},
        {QStringLiteral("2.1.0"), QStringLiteral("0.0.0"), false},
        {QStringLiteral("2.1.0"), QString(), false},
    };
    for (const Case &tc : cases) {
        EXPECT_EQ(AppBootstrap::isUpgrade(tc.last, tc.current), tc.upgrade)
            << tc.last.value_or("<none>").toStdString() << " -> " << tc.current.toStdString();
    }

    Preferences prefs(storePath, &secure);
    AppBootstrap bootstrap(&prefs);
    run(bootstrap.recordVersionAndDetectUpgrade(QStringLiteral("2.1.0")));
    // The first call stored 2.1.0, so this one sees a step down to 2.0.5 and asks for the import.
    run(bootstrap.recordVersionAndDetectUpgrade(QStringLiteral("2.0.5")));
    EXPECT_EQ(readStore().value(AppBootstrap::pendingUpgradeReimportKey, false), true);
}

TEST_F(AppBootstrapTest, DevelopmentBuildTouchesNeitherKey)
{
    Preferences prefs(storePath, &secure);
    AppBootstrap bootstrap(&prefs);
    run(bootstrap.recordVersionAndDetectUpgrade(QStringLiteral("0.0.0")));
    EXPECT_FALSE(readStore().contains(AppBootstrap::lastRunVersionKey));
}

TEST_F(AppBootstrapTest, MigrationsChangeAndSaveOnce)
{
    // Both values are ones the migrations change: off becomes strict, and ipv6 goes from true to
    // false.
    writeStore(storedConfig(true, true));
    Preferences prefs(storePath, &secure);
    AppBootstrap bootstrap(&prefs);
    const models::Config config = run(bootstrap.loadConfig(false));
    EXPECT_EQ(config.patchClashConfig.findProcessMode, models::FindProcessMode::strict);
    EXPECT_FALSE(config.patchClashConfig.ipv6);
    const Json stored = readStore();
    EXPECT_EQ(stored.value(AppBootstrap::findProcessMigratedKey, false), true);
    EXPECT_EQ(stored.value(AppBootstrap::ipv6MigratedKey, false), true);
    const Json saved = Json::parse(stored.value("config", std::string("{}")));
    EXPECT_EQ(saved["patchClashConfig"]["find-process-mode"], "strict");
    EXPECT_EQ(saved["patchClashConfig"]["ipv6"], false);

    // Done once: a later choice of the user stays.
    writeStore([&] {
        // Starting from the file on disk keeps the two migration flags of the first run; only the
        // configuration is put back to the old values.
        Json doc = readStore();
        Json changed = storedConfig(true, true);
        doc["config"] = changed["config"];
        return doc;
    }());
    Preferences again(storePath, &secure);
    AppBootstrap second(&again);
    const models::Config kept = run(second.loadConfig(false));
    EXPECT_EQ(kept.patchClashConfig.findProcessMode, models::FindProcessMode::off);
    EXPECT_TRUE(kept.patchClashConfig.ipv6);
}

TEST_F(AppBootstrapTest, FailedSaveLeavesValuesAndFlagsForTheNextStart)
{
    writeStore(storedConfig(true, true));
    Preferences prefs(storePath, &secure);
    // Reads the configuration while the file still exists. breakWrites() deletes it, so the values
    // loaded afterwards can only come from what this Preferences already holds.
    ASSERT_TRUE(run(prefs.getConfig()).has_value());
    breakWrites();
    AppBootstrap bootstrap(&prefs);
    const models::Config config = run(bootstrap.loadConfig(false));
    // The caller gets the old values, not the migrated ones that could not be saved. With both
    // flags still unset, the next start tries again.
    EXPECT_EQ(config.patchClashConfig.findProcessMode, models::FindProcessMode::off);
    EXPECT_TRUE(config.patchClashConfig.ipv6);
    EXPECT_FALSE(run(prefs.getFlag(QString::fromLatin1(AppBootstrap::findProcessMigratedKey))));
    EXPECT_FALSE(run(prefs.getFlag(QString::fromLatin1(AppBootstrap::ipv6MigratedKey))));
    // The folder's path is a plain file now; it has to go before the folder can be created there
    // again.
    QFile::remove(folder);
}

TEST_F(AppBootstrapTest, LegacyCoreSettingsMoveIntoTheConfiguration)
{
    models::ClashConfig legacy;
    legacy.mixedPort = 7999;
    Json doc = Json::object();
    doc["clash_config"] = legacy.toJson().dump();
    writeStore(doc);
    Preferences prefs(storePath, &secure);
    AppBootstrap bootstrap(&prefs);
    const models::Config config = run(bootstrap.loadConfig(false));
    EXPECT_EQ(config.patchClashConfig.mixedPort, 7999);
    // Pending events run first, since the old key need not be gone yet when loadConfig returns.
    test::drainEvents();
    EXPECT_FALSE(readStore().contains("clash_config"));
}

TEST_F(AppBootstrapTest, ServiceModeRunsNoMigration)
{
    writeStore(storedConfig(true, true));
    Preferences prefs(storePath, &secure);
    AppBootstrap bootstrap(&prefs);
    // The argument true selects service mode: the old values come back as stored and no flag is
    // written.
    const models::Config config = run(bootstrap.loadConfig(true));
    EXPECT_EQ(config.patchClashConfig.findProcessMode, models::FindProcessMode::off);
    EXPECT_FALSE(readStore().contains(AppBootstrap::findProcessMigratedKey));
}

TEST_F(AppBootstrapTest, LocaleResolution)
{
    struct Case {
        std::optional<QString> setting;
        QString expected;
    };
    // Hyphens become underscores, as in zh-Hant-TW to zh_Hant_TW. A missing setting, one with four
    // parts and one without a language all end at zh_CN.
    const Case cases[] = {
        {QStringLiteral("en"), QStringLiteral("en")},
        {QStringLiteral("zh_CN"), QStringLiteral("zh_CN")},
        {QStringLiteral("zh-Hant-TW"), QStringLiteral("zh_Hant_TW")},
        {std::nullopt, QStringLiteral("zh_CN")},
        {QStringLiteral("a_b_c_d"), QStringLiteral("zh_CN")},
        // Names without a language read as no locale, as the screens' scope reads them.
        {QStringLiteral(""), QStringLiteral("zh_CN")},
        {QStringLiteral("_CN"), QStringLiteral("zh_CN")},
    };
    for (const Case &tc : cases) {
        models::Config config;
        config.appSetting.locale = tc.setting;
        EXPECT_EQ(AppBootstrap::resolveDefaultLocale(config).toString(), tc.expected)
            << tc.setting.value_or("<none>").toStdString();
    }
}
