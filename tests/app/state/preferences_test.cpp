#include "common/preferences.h"
#include "platform/secure_store_fake.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class PreferencesTest : public ::testing::Test {
protected:
    QString storePath = test::testHome() + QStringLiteral("/support/shared_preferences.json");
    platform::FakeSecureStore secure;

    // A store file holding one "config" text.
    void storeConfigText(const QString &text)
    {
        Json file = Json::object();
        file["config"] = text;
        writeFile(storePath, json::dump(file));
    }
    // The stored configuration document, decoded.
    Json storedConfig() const
    {
        const Json file = Json::parse(readFile(storePath).toStdString());
        return Json::parse(file.at("config").get<std::string>());
    }
    models::Config configWithDav(const QString &password) const
    {
        models::Config config;
        config.dav = models::DAV{.uri = QStringLiteral("https://dav.example"),
                                 .user = QStringLiteral("me"),
                                 .password = password,
                                 .fileName = QStringLiteral("backup.zip")};
        return config;
    }
};

} // namespace

TEST_F(PreferencesTest, StoreKeepsEveryKindOfValueAcrossReopening)
{
    {
        auto store = PreferencesStore::open(storePath);
        ASSERT_TRUE(store);
        EXPECT_TRUE((*store)->setString("text", QString::fromUtf8("中文 \"quoted\"")));
        EXPECT_TRUE((*store)->setBool("flag", true));
        EXPECT_TRUE((*store)->setInt("int", 1LL << 40));
        EXPECT_TRUE((*store)->setDouble("real", 0.25));
        EXPECT_TRUE((*store)->setStringList("list", {"a", "", "c"}));
        EXPECT_TRUE((*store)->setString("gone", "x"));
        EXPECT_TRUE((*store)->remove("gone"));
        EXPECT_TRUE((*store)->remove("never"));
    }
    auto store = PreferencesStore::open(storePath);
    ASSERT_TRUE(store);
    const PreferencesStore &s = **store;
    EXPECT_EQ(s.getString("text"), QString::fromUtf8("中文 \"quoted\""));
    EXPECT_EQ(s.getBool("flag"), true);
    EXPECT_EQ(s.getInt("int"), 1LL << 40);
    EXPECT_EQ(s.getDouble("real"), 0.25);
    EXPECT_EQ(s.getStringList("list"), (QStringList{"a", "", "c"}));
    EXPECT_FALSE(s.contains("gone"));
    // Asking for another kind of value than the one stored gives none.
    EXPECT_EQ(s.getBool("text"), std::nullopt);
    EXPECT_EQ(s.getInt("real"), std::nullopt);
    EXPECT_EQ(s.getString("list"), std::nullopt);
    EXPECT_EQ(s.getStringList("text"), std::nullopt);
    EXPECT_EQ(s.getDouble("int"), double(1LL << 40));
}

TEST_F(PreferencesTest, FailedWriteKeepsFileAndMemoryAsTheyWere)
{
    auto opened = PreferencesStore::open(storePath);
    ASSERT_TRUE(opened);
    PreferencesStore &store = **opened;
    ASSERT_TRUE(store.setString("kept", "1"));
    const QByteArray before = readFile(storePath);

    // The store's folder becomes unwritable for the rename: a folder stands where the temporary file would land.
    const QString folder = QFileInfo(storePath).absolutePath();
    QDir(folder).removeRecursively();
    writeFile(folder, "not a folder");

    EXPECT_FALSE(store.setString("kept", "2"));
    EXPECT_FALSE(store.setBool("new", true));
    EXPECT_FALSE(store.remove("kept"));
    EXPECT_EQ(store.getString("kept"), "1");
    EXPECT_FALSE(store.contains("new"));
    QFile::remove(folder);
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(store.setBool("new", true));
    EXPECT_NE(readFile(storePath), before);
    test::clearCapturedQtMessages();
}

TEST_F(PreferencesTest, StoreThatCannotBeOpenedReadsNothingAndWritesNothing)
{
    writeFile(storePath, "{ this is not json");
    Preferences preferences(storePath, &secure);
    EXPECT_FALSE(test::await(preferences.isInit()));
    EXPECT_FALSE(preferences.openError().isEmpty());
    EXPECT_EQ(test::await(preferences.getConfig()), std::nullopt);
    EXPECT_FALSE(test::await(preferences.saveConfig({})));
    EXPECT_FALSE(test::await(preferences.getFlag("developer_mode")));
    EXPECT_EQ(test::await(preferences.getStringValue("node_line_v1")), std::nullopt);
    test::await(preferences.setFlag("developer_mode", true));
    test::await(preferences.setStringValue("node_line_v1", "x"));
    test::await(preferences.clearClashConfig());
    EXPECT_EQ(readFile(storePath), "{ this is not json");
    test::clearCapturedQtMessages();
}

TEST_F(PreferencesTest, SmallKeysAndMissingKeys)
{
    Preferences preferences(storePath, &secure);
    EXPECT_TRUE(test::await(preferences.isInit()));
    EXPECT_FALSE(test::await(preferences.getFlag("never")));
    EXPECT_EQ(test::await(preferences.getStringValue("never")), std::nullopt);
    EXPECT_EQ(test::await(preferences.getConfig()), std::nullopt);
    test::await(preferences.setFlag("migrated_ipv6_default_off_v1", true));
    test::await(preferences.setStringValue("vesk_last_run_version", "1.2.3"));

    Preferences reopened(storePath, &secure);
    EXPECT_TRUE(test::await(reopened.getFlag("migrated_ipv6_default_off_v1")));
    EXPECT_EQ(test::await(reopened.getStringValue("vesk_last_run_version")), "1.2.3");
}

TEST_F(PreferencesTest, ConfigRoundTripKeepsTheWebDavPasswordOutOfTheDocument)
{
    models::Config config = configWithDav(QStringLiteral("s3cret"));
    config.currentProfileId = QStringLiteral("p1");
    config.themeProps.themeMode = models::ThemeMode::system;
    {
        Preferences preferences(storePath, &secure);
        ASSERT_TRUE(test::await(preferences.saveConfig(config)));
    }
    EXPECT_FALSE(readFile(storePath).contains("s3cret"));
    EXPECT_FALSE(storedConfig().at("dav").contains("password"));
    EXPECT_EQ(secure.values.value(Preferences::davPasswordSecureKey), "s3cret");

    const QByteArray before = readFile(storePath);
    Preferences preferences(storePath, &secure);
    const auto loaded = test::await(preferences.getConfig());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, config);
    // "system" is resolved where the theme is built: the load neither changes nor rewrites it.
    EXPECT_EQ(loaded->themeProps.themeMode, models::ThemeMode::system);
    EXPECT_EQ(readFile(storePath), before);
}

TEST_F(PreferencesTest, LegacyWebDavPasswordMovesToTheSecureStoreAtOnce)
{
    Json document = configWithDav(QString()).toJson();
    document["dav"]["password"] = "legacy";
    storeConfigText(json::dumpString(document));

    Preferences preferences(storePath, &secure);
    const auto loaded = test::await(preferences.getConfig());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->dav->password, "legacy");
    EXPECT_EQ(secure.values.value(Preferences::davPasswordSecureKey), "legacy");
    EXPECT_FALSE(storedConfig().at("dav").contains("password"));
}

TEST_F(PreferencesTest, RefusedSecureStoreLeavesTheLegacyPasswordInTheDocument)
{
    Json document = configWithDav(QString()).toJson();
    document["dav"]["password"] = "legacy";
    storeConfigText(json::dumpString(document));
    secure.failWrites = true;

    Preferences preferences(storePath, &secure);
    const auto loaded = test::await(preferences.getConfig());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->dav->password, "legacy");
    EXPECT_EQ(storedConfig().at("dav").at("password"), "legacy");

    // A later save while the secure store still refuses does not lose it either.
    models::Config changed = *loaded;
    changed.overrideDns = true;
    ASSERT_TRUE(test::await(preferences.saveConfig(changed)));
    EXPECT_EQ(storedConfig().at("overrideDns"), true);
    EXPECT_EQ(storedConfig().at("dav").at("password"), "legacy");

    // Once the secure store takes it, the document is written without it.
    secure.failWrites = false;
    ASSERT_TRUE(test::await(preferences.saveConfig(changed)));
    EXPECT_FALSE(storedConfig().at("dav").contains("password"));
    EXPECT_EQ(secure.values.value(Preferences::davPasswordSecureKey), "legacy");
    test::clearCapturedQtMessages();
}

TEST_F(PreferencesTest, UnreadableConfigIsCopiedAsideBeforeAnythingReplacesIt)
{
    test::VirtualClock clock;
    clock.setWallClock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    const QString copyPath = QFileInfo(storePath).absolutePath() + QStringLiteral("/config.20260304T050607Z.corrupt");
    const char *texts[] = {"null", "[]", "{\"profiles\": 5}", "{\"appSetting\": {\"recoveryStrategy\": \"fast\"}}",
                           "{broken"};
    for (const char *text : texts) {
        QFile::remove(copyPath);
        storeConfigText(QString::fromUtf8(text));
        Preferences preferences(storePath, &secure);
        try {
            (void)test::await(preferences.getConfig());
            ADD_FAILURE() << "read " << text;
        } catch (const std::runtime_error &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(copyPath)) << error.what();
        }
        EXPECT_EQ(preferences.lastCorruptCopy(), copyPath);
        EXPECT_EQ(readFile(copyPath), QByteArray(text));
        // The stored value itself is left as it was until a save replaces it.
        const Json file = Json::parse(readFile(storePath).toStdString());
        EXPECT_EQ(file.at("config"), text);
        EXPECT_TRUE(test::await(preferences.saveConfig({})));
        EXPECT_EQ(readFile(copyPath), QByteArray(text));
    }
    test::clearCapturedQtMessages();
}

TEST_F(PreferencesTest, SavingOverAnUnreadConfigCopiesItAsideFirst)
{
    test::VirtualClock clock;
    storeConfigText(QStringLiteral("{\"profiles\": \"lost?\"}"));
    Preferences preferences(storePath, &secure);
    ASSERT_TRUE(test::await(preferences.saveConfig({})));
    ASSERT_TRUE(preferences.lastCorruptCopy());
    EXPECT_EQ(readFile(*preferences.lastCorruptCopy()), "{\"profiles\": \"lost?\"}");
    EXPECT_EQ(test::await(preferences.getConfig()), models::Config{});
    test::clearCapturedQtMessages();
}

TEST_F(PreferencesTest, LegacyCoreConfigIsReadAndCleared)
{
    Json file = Json::object();
    file["clash_config"] = "{\"mixed-port\": 7899}";
    writeFile(storePath, json::dump(file));
    Preferences preferences(storePath, &secure);
    const auto legacy = test::await(preferences.getClashConfig());
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->mixedPort, 7899);
    test::await(preferences.clearClashConfig());
    EXPECT_EQ(test::await(preferences.getClashConfig()), std::nullopt);
    EXPECT_FALSE(readFile(storePath).contains("clash_config"));

    file["clash_config"] = "[]";
    writeFile(storePath, json::dump(file));
    Preferences broken(storePath, &secure);
    EXPECT_THROW((void)test::await(broken.getClashConfig()), std::runtime_error);
}
