/*
 * Exercises the preferences layer against real files: a JSON key-value store and, on top of it,
 * the configuration document, kept as text under the "config" key while its WebDAV password goes
 * to a secure store. A typical test plants bytes on disk, builds a Preferences over the path,
 * awaits its calls and compares the results with the raw file and the fake secure store. A further
 * Preferences over the same path plays the part of a restart. Two rules run through the tests:
 * damaged data is copied aside before it is replaced, and a failed write leaves the earlier data
 * alone.
 */
#include "common/app_theme_state.h"
#include "platform/appearance.h"
#include "platform/secure_store_fake.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <sys/stat.h>

using namespace vesk;

namespace {

// Gives empty bytes both for an empty file and for one that cannot be opened, so an empty result
// alone does not tell which it was.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Masks off the file type and keeps the nine permission bits, so an owner-only file compares equal
// to 0600. When stat fails, the expectation reports the path and the test goes on.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 0777;
}

// Creates the parent folders first, since the store's folder may not exist yet. A failed
// ASSERT_TRUE ends just this function, not the calling test, so later checks then run against
// whatever is on disk.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Supplies a store path and a fake secure store, but no Preferences: each test builds its own, so
// that it can plant a file first and open the same path again later. All the Preferences of one
// test share the secure store, whose values therefore outlast a simulated restart.
class PreferencesTest : public ::testing::Test {
protected:
    QString storePath = test::testHome() + QStringLiteral("/support/shared_preferences.json");
    platform::FakeSecureStore secure;

    // A store file holding one "config" text.
    void storeConfigText(const QString &text)
    {
        // The document goes in as a JSON string inside a JSON file, so it is encoded twice. That
        // lets the inner text be damaged while the outer file still parses.
        Json file = Json::object();
        file["config"] = text;
        writeFile(storePath, json::dump(file));
    }
    // The stored configuration document, decoded.
    Json storedConfig() const
    {
        // Undoes both encodings: the file gives an object whose "config" is a string, and that
        // string is parsed again. A missing key or another kind of value throws, which fails the
        // test.
        const Json file = Json::parse(readFile(storePath).toStdString());
        return Json::parse(file.at("config").get<std::string>());
    }
    // The password is the one part that varies; address, user and file name stay the same, so two
    // such configurations differ in nothing else.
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
    // A file left readable by others (an older version, a copy) becomes owner-only at the first write.
    writeFile(storePath, "{}");
    // Starts the file at 0644, so that the 0600 expected below has to come from the store's writes
    // and not from how the file was created.
    ASSERT_TRUE(QFile::setPermissions(storePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup | QFileDevice::ReadOther));
    {
        auto store = PreferencesStore::open(storePath);
        ASSERT_TRUE(store);
        EXPECT_TRUE((*store)->setString("text", QString::fromUtf8("中文 \"quoted\"")));
        EXPECT_TRUE((*store)->setBool("flag", true));
        // 1LL << 40 is 1099511627776, which does not fit 32 bits, so narrowing anywhere on the way
        // to disk and back would show.
        EXPECT_TRUE((*store)->setInt("int", 1LL << 40));
        // 0.25 has an exact binary form, so the comparison after reopening needs no tolerance.
        EXPECT_TRUE((*store)->setDouble("real", 0.25));
        // The empty middle element would expose a list that is joined and split again with empty
        // parts dropped.
        EXPECT_TRUE((*store)->setStringList("list", {"a", "", "c"}));
        EXPECT_TRUE((*store)->setString("gone", "x"));
        EXPECT_TRUE((*store)->remove("gone"));
        // Removing a key that was never set counts as success.
        EXPECT_TRUE((*store)->remove("never"));
    }
    EXPECT_EQ(modeOf(storePath), 0600u);
    // The first store went out of scope with its block, so the values below can come from nowhere
    // but the file.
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
    // A whole number does read as a double, while 0.25 above does not read as an integer. 2 to the
    // power 40 fits a double exactly, so equality holds.
    EXPECT_EQ(s.getDouble("int"), double(1LL << 40));
}

// A change counts only once it is on disk: when the write fails, the setter returns false and the
// value in memory stays what it was, so memory and file do not drift apart.
TEST_F(PreferencesTest, FailedWriteKeepsFileAndMemoryAsTheyWere)
{
    auto opened = PreferencesStore::open(storePath);
    ASSERT_TRUE(opened);
    PreferencesStore &store = **opened;
    ASSERT_TRUE(store.setString("kept", "1"));
    const QByteArray before = readFile(storePath);

    // The store's folder becomes unwritable for the rename: a folder stands where the temporary file would land.
    const QString folder = QFileInfo(storePath).absolutePath();
    // The folder is removed with the store file in it, and a plain file takes its name. Nothing
    // can be created below a plain file, not even by root, whom permission bits would not stop.
    QDir(folder).removeRecursively();
    writeFile(folder, "not a folder");

    EXPECT_FALSE(store.setString("kept", "2"));
    EXPECT_FALSE(store.setBool("new", true));
    EXPECT_FALSE(store.remove("kept"));
    // Both the refused overwrite and the refused removal must leave "1" in place.
    EXPECT_EQ(store.getString("kept"), "1");
    EXPECT_FALSE(store.contains("new"));
    QFile::remove(folder);
    ASSERT_TRUE(QDir().mkpath(folder));
    // The same open store works again as soon as the folder exists, with no reopening. The added
    // key makes the file differ from the bytes taken earlier.
    EXPECT_TRUE(store.setBool("new", true));
    EXPECT_NE(readFile(storePath), before);
    test::clearCapturedQtMessages();
}

TEST_F(PreferencesTest, StoreThatCannotBeOpenedReadsNothingAndWritesNothing)
{
    // Not a file that can be read at all (a damaged one is recovered, below).
    ASSERT_TRUE(QDir().mkpath(storePath));
    // A directory stands at the store path itself, so it cannot be opened as a file. That is a
    // failed start and not damage, which is why no copy is expected below.
    Preferences preferences(storePath, &secure);
    EXPECT_FALSE(test::await(preferences.isInit()));
    EXPECT_FALSE(preferences.openError().isEmpty());
    EXPECT_EQ(test::await(preferences.getConfig()), std::nullopt);
    EXPECT_FALSE(test::await(preferences.saveConfig({})));
    EXPECT_FALSE(test::await(preferences.getFlag("developer_mode")));
    EXPECT_EQ(test::await(preferences.getStringValue("node_line_v1")), std::nullopt);
    // Flag and string writes have no result checked here; with no store behind them they must
    // still finish without throwing, and the calls are simply dropped.
    test::await(preferences.setFlag("developer_mode", true));
    test::await(preferences.setStringValue("node_line_v1", "x"));
    test::await(preferences.clearClashConfig());
    // The directory is still in place, so no write put a file there instead.
    EXPECT_TRUE(QFileInfo(storePath).isDir());
    EXPECT_FALSE(preferences.lastCorruptStoreCopy());
    test::clearCapturedQtMessages();
}

TEST_F(PreferencesTest, DamagedStoreIsCopiedAsideReportedAndStartsEmpty)
{
    test::VirtualClock clock;
    // The copy's name carries the UTC time, so a fixed clock makes it predictable: 4 March 2026 at
    // 05:06:07 gives 20260304T050607Z.
    clock.setWallClock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    const QString copyPath =
        QFileInfo(storePath).absolutePath() + QStringLiteral("/shared_preferences.20260304T050607Z.corrupt");
    // Four ways to be unusable as a store: broken syntax, an array where an object is needed, a
    // number beyond the range of a double (which ends near 1.8e308), and an empty file.
    for (const char *text : {"{ this is not json", "[1, 2]", "{\"config\": 1e500}", ""}) {
        // The clock gives the same time in each round and so the same copy name. The last round's
        // copy has to go, or the checks could meet it instead of the new one.
        QFile::remove(copyPath);
        writeFile(storePath, text);
        Preferences preferences(storePath, &secure);
        EXPECT_TRUE(test::await(preferences.isInit())) << text;
        EXPECT_EQ(preferences.lastCorruptStoreCopy(), copyPath);
        EXPECT_EQ(readFile(copyPath), QByteArray(text));
        EXPECT_EQ(modeOf(copyPath), 0600u);
        // Reported once, as a damaged configuration is, naming the copy.
        try {
            (void)test::await(preferences.getConfig());
            // Reached only if the first read does not throw; it records the failure and lets the
            // remaining texts run.
            ADD_FAILURE() << "read " << text;
        } catch (const std::runtime_error &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(copyPath)) << error.what();
        }
        // The second read no longer throws. It finds no configuration, because the store that took
        // over is empty and has no "config" key.
        EXPECT_EQ(test::await(preferences.getConfig()), std::nullopt);

        // Later writes are kept.
        test::await(preferences.setFlag("developer_mode", true));
        EXPECT_TRUE(test::await(preferences.saveConfig({})));
        EXPECT_EQ(modeOf(storePath), 0600u);
        Preferences reopened(storePath, &secure);
        EXPECT_TRUE(test::await(reopened.getFlag("developer_mode")));
        EXPECT_EQ(test::await(reopened.getConfig()), models::Config{});
        // The copy's path is remembered by the Preferences that made it. A later one opens a sound
        // file and has nothing to name, although the copy is still on disk.
        EXPECT_FALSE(reopened.lastCorruptStoreCopy());
    }
    test::clearCapturedQtMessages();
}

// A damaged file may be replaced only after its copy has succeeded. Here the copy fails, so
// opening fails too, later writes are dropped and the damaged bytes stay where they are.
TEST_F(PreferencesTest, DamagedStoreThatCannotBeCopiedAsideIsNotReplaced)
{
    // A file name so long that the copy's name is too long for the file system: the copy fails.
    const QString longPath =
        QFileInfo(storePath).absolutePath() + QLatin1Char('/') + QString(240, u'p') + QStringLiteral(".json");
    // The name has 240 letters plus ".json", 245 bytes, which fits the usual limit of 255. The
    // copy's name swaps ".json" for a stamp and ending such as ".20260304T050607Z.corrupt", 25
    // bytes, and comes to 265.
    writeFile(longPath, "{ damaged");
    Preferences preferences(longPath, &secure);
    EXPECT_FALSE(test::await(preferences.isInit()));
    EXPECT_FALSE(preferences.openError().isEmpty());
    EXPECT_FALSE(preferences.lastCorruptStoreCopy());
    test::await(preferences.setFlag("developer_mode", true));
    EXPECT_EQ(readFile(longPath), "{ damaged");
    test::clearCapturedQtMessages();
}

TEST_F(PreferencesTest, SmallKeysAndMissingKeys)
{
    // No store file was planted, and that is an ordinary first start, not a failure: opening
    // succeeds, a flag reads as false, and strings and the configuration read as none.
    Preferences preferences(storePath, &secure);
    EXPECT_TRUE(test::await(preferences.isInit()));
    EXPECT_FALSE(test::await(preferences.getFlag("never")));
    EXPECT_EQ(test::await(preferences.getStringValue("never")), std::nullopt);
    EXPECT_EQ(test::await(preferences.getConfig()), std::nullopt);
    test::await(preferences.setFlag("migrated_ipv6_default_off_v1", true));
    test::await(preferences.setStringValue("vesk_last_run_version", "1.2.3"));

    // A second object has none of the first one's memory, so finding the values shows that both
    // setters wrote them to the file.
    Preferences reopened(storePath, &secure);
    EXPECT_TRUE(test::await(reopened.getFlag("migrated_ipv6_default_off_v1")));
    EXPECT_EQ(test::await(reopened.getStringValue("vesk_last_run_version")), "1.2.3");
}

TEST_F(PreferencesTest, ConfigRoundTripKeepsTheWebDavPasswordOutOfTheDocument)
{
    models::Config config = configWithDav(QStringLiteral("s3cret"));
    config.currentProfileId = QStringLiteral("p1");
    // Dark is chosen because a stored "system" would be rewritten by the load and break the byte
    // comparison at the end.
    config.themeProps.themeMode = models::ThemeMode::dark;
    {
        Preferences preferences(storePath, &secure);
        ASSERT_TRUE(test::await(preferences.saveConfig(config)));
    }
    // Searches the raw bytes, so the password would be found under any key and not just in the
    // place the next check looks at.
    EXPECT_FALSE(readFile(storePath).contains("s3cret"));
    EXPECT_FALSE(storedConfig().at("dav").contains("password"));
    EXPECT_EQ(secure.values.value(Preferences::davPasswordSecureKey), "s3cret");

    const QByteArray before = readFile(storePath);
    Preferences preferences(storePath, &secure);
    const auto loaded = test::await(preferences.getConfig());
    ASSERT_TRUE(loaded);
    // The document holds no password, so full equality also shows that the load put it back from
    // the secure store.
    EXPECT_EQ(*loaded, config);
    // A theme mode other than "system" is neither changed nor rewritten by the load.
    EXPECT_EQ(readFile(storePath), before);
}

TEST_F(PreferencesTest, StoredSystemThemeModeLoadsAsThePlatformsAppearanceAndIsRewritten)
{
    // Answers with one fixed appearance, so the resolved mode does not depend on the machine that
    // runs the test.
    struct FixedAppearance : platform::AppearanceSource {
        platform::Appearance value;
        explicit FixedAppearance(platform::Appearance v) : value(v) {}
        platform::Appearance current() const override { return value; }
    };
    const struct {
        platform::Appearance platform;
        models::ThemeMode loaded;
        const char *stored;
    } cases[] = {
        {platform::Appearance::dark, models::ThemeMode::dark, "dark"},
        {platform::Appearance::light, models::ThemeMode::light, "light"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.stored);
        QFile::remove(storePath);
        // The source is shared by the whole process and must be set before the load, which asks it
        // what "system" means at that moment.
        AppThemeState::instance().setAppearanceSource(std::make_shared<FixedAppearance>(k.platform));
        models::Config config = configWithDav(QStringLiteral("pw"));
        config.themeProps.themeMode = models::ThemeMode::system;
        // Set so that the comparison with the expected configuration also covers a theme setting
        // that resolving the mode must leave alone.
        config.themeProps.pureBlack = true;
        {
            Preferences preferences(storePath, &secure);
            ASSERT_TRUE(test::await(preferences.saveConfig(config)));
        }
        Preferences preferences(storePath, &secure);
        const auto loaded = test::await(preferences.getConfig());
        ASSERT_TRUE(loaded);
        models::Config expected = config;
        expected.themeProps.themeMode = k.loaded;
        EXPECT_EQ(*loaded, expected);
        EXPECT_EQ(storedConfig().at("themeProps").at("themeMode"), k.stored);
        // The load itself rewrote the document. The loaded configuration holds the password by
        // then, so this second way of writing has to leave it out as well.
        EXPECT_FALSE(storedConfig().at("dav").contains("password"));

        // The next load finds the resolved mode and writes nothing.
        const QByteArray before = readFile(storePath);
        Preferences again(storePath, &secure);
        EXPECT_EQ(test::await(again.getConfig()), expected);
        EXPECT_EQ(readFile(storePath), before);
    }
    // Resets the shared source, which would otherwise go on serving this test's appearance to
    // later tests in the same process.
    AppThemeState::instance().setAppearanceSource(nullptr);
}

TEST_F(PreferencesTest, LegacyWebDavPasswordMovesToTheSecureStoreAtOnce)
{
    Json document = configWithDav(QString()).toJson();
    // Put into the JSON by hand, because a save through Preferences would send the password to the
    // secure store instead.
    document["dav"]["password"] = "legacy";
    storeConfigText(json::dumpString(document));

    Preferences preferences(storePath, &secure);
    const auto loaded = test::await(preferences.getConfig());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->dav->password, "legacy");
    // The load alone makes the move: no save is called, yet the secure store now has the password
    // and the document no longer does.
    EXPECT_EQ(secure.values.value(Preferences::davPasswordSecureKey), "legacy");
    EXPECT_FALSE(storedConfig().at("dav").contains("password"));
}

TEST_F(PreferencesTest, RefusedSecureStoreLeavesTheLegacyPasswordInTheDocument)
{
    Json document = configWithDav(QString()).toJson();
    document["dav"]["password"] = "legacy";
    storeConfigText(json::dumpString(document));
    // Refusing writes before the load makes the move fail. The document is then the one place that
    // holds the password, so it must not be removed there.
    secure.failWrites = true;

    Preferences preferences(storePath, &secure);
    const auto loaded = test::await(preferences.getConfig());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->dav->password, "legacy");
    EXPECT_EQ(storedConfig().at("dav").at("password"), "legacy");

    // A later save while the secure store still refuses does not lose it either; the save reports the refusal.
    models::Config changed = *loaded;
    changed.overrideDns = true;
    // False here means that the password did not reach the secure store, not that nothing was
    // saved: the changed DNS setting is on disk, as the next check shows.
    EXPECT_FALSE(test::await(preferences.saveConfig(changed)));
    EXPECT_EQ(storedConfig().at("overrideDns"), true);
    EXPECT_EQ(storedConfig().at("dav").at("password"), "legacy");

    // Once the secure store takes it, the document is written without it.
    secure.failWrites = false;
    // The same configuration is saved again. Finishing the move needs neither a reload nor a newly
    // typed password.
    ASSERT_TRUE(test::await(preferences.saveConfig(changed)));
    EXPECT_FALSE(storedConfig().at("dav").contains("password"));
    EXPECT_EQ(secure.values.value(Preferences::davPasswordSecureKey), "legacy");
    test::clearCapturedQtMessages();
}

TEST_F(PreferencesTest, SecureStoreFailuresNeverReplaceTheStoredPassword)
{
    const QString key = QString::fromLatin1(Preferences::davPasswordSecureKey);
    // Planted directly, with a text unlike "typed" and "new" below, so each check can tell which
    // password ended up in the store.
    secure.values.insert(key, QStringLiteral("stored"));
    Preferences preferences(storePath, &secure);

    // A password the secure store refuses: the save says so, the rest is saved, the stored password stays.
    secure.failWrites = true;
    models::Config config = configWithDav(QStringLiteral("typed"));
    config.overrideDns = true;
    EXPECT_FALSE(test::await(preferences.saveConfig(config)));
    EXPECT_EQ(secure.values.value(key), "stored");
    EXPECT_EQ(storedConfig().at("overrideDns"), true);
    // A newly typed password is not put into the document when the secure store refuses it. This
    // differs from a legacy password, which was already in the document and stays there until it
    // can be moved.
    EXPECT_FALSE(storedConfig().at("dav").contains("password"));
    EXPECT_FALSE(readFile(storePath).contains("typed"));
    secure.failWrites = false;

    // A password that cannot be read is unknown: saving the configuration back does not write it over.
    secure.failReads = true;
    const auto loaded = test::await(preferences.getConfig());
    // Reads and writes both work again before the save below, so what protects the stored password
    // is the remembered unknown state and not a failing store.
    secure.failReads = false;
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(preferences.isDavPasswordUnknown());
    // An unreadable password loads as an empty text, just as a missing one might. Writing that
    // empty text back would erase "stored", so isDavPasswordUnknown has to tell the cases apart.
    EXPECT_EQ(loaded->dav->password, QString());
    EXPECT_TRUE(test::await(preferences.saveConfig(*loaded)));
    EXPECT_EQ(secure.values.value(key), "stored");
    // A read that succeeds brings the real password back and clears the unknown mark.
    EXPECT_EQ(test::await(preferences.getConfig())->dav->password, "stored");
    EXPECT_FALSE(preferences.isDavPasswordUnknown());

    // A password given after all is stored.
    secure.failReads = true;
    (void)test::await(preferences.getConfig());
    secure.failReads = false;
    // The unknown mark holds back only the empty password left by a failed read. A password that
    // was really given replaces the stored one and clears the mark.
    EXPECT_TRUE(test::await(preferences.saveConfig(configWithDav(QStringLiteral("new")))));
    EXPECT_EQ(secure.values.value(key), "new");
    EXPECT_FALSE(preferences.isDavPasswordUnknown());
    test::clearCapturedQtMessages();
}

TEST_F(PreferencesTest, UnreadableConfigIsCopiedAsideBeforeAnythingReplacesIt)
{
    test::VirtualClock clock;
    clock.setWallClock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    const QString copyPath = QFileInfo(storePath).absolutePath() + QStringLiteral("/config.20260304T050607Z.corrupt");
    // Some of these are not JSON, some are JSON of the wrong shape, and some are objects whose
    // single setting cannot be used. The 1e500 lies inside the config text, so the store file
    // around it still parses; the damage is to the configuration alone and the copy is named
    // "config", not after the store.
    const char *texts[] = {"null",
                           "[]",
                           "{\"profiles\": 5}",
                           "{\"appSetting\": {\"recoveryStrategy\": \"fast\"}}",
                           "{broken",
                           "{\"appSetting\": {\"testUrl\": 1e500}}"};
    for (const char *text : texts) {
        QFile::remove(copyPath);
        storeConfigText(QString::fromUtf8(text));
        Preferences preferences(storePath, &secure);
        // Nothing in these reads: the client starts from the defaults.
        EXPECT_EQ(test::await(preferences.getConfig()), models::Config{}) << text;
        EXPECT_FALSE(preferences.configReadWhole());
        EXPECT_EQ(preferences.lastCorruptCopy(), copyPath);
        EXPECT_EQ(readFile(copyPath), QByteArray(text));
        EXPECT_EQ(modeOf(copyPath), 0600u);
        // The stored value itself is left as it was until a save replaces it.
        const Json file = Json::parse(readFile(storePath).toStdString());
        EXPECT_EQ(file.at("config"), text);
        EXPECT_TRUE(test::await(preferences.saveConfig({})));
        // The save replaced the damaged text, so the copy is now the one place that holds it and
        // must not have been touched.
        EXPECT_EQ(readFile(copyPath), QByteArray(text));
    }
    test::clearCapturedQtMessages();
}

// A configuration that does not read as a whole costs what is damaged, not everything beside it: each damage below
// gives the client its defaults for that value, and the profiles, the current profile and the other settings stay.
TEST_F(PreferencesTest, DamagedConfigKeepsWhatReadsAndDefaultsTheRest)
{
    test::VirtualClock clock;
    // The order of the keys matters. The cut and overflow cases below lose whatever follows the
    // damage, so their expectations rely on appSetting coming first, appRoutingRules coming last,
    // and the dumped text keeping this order.
    const Json intactDocument = Json::parse(R"({
        "appSetting": {"locale": "en", "autoRun": true},
        "profiles": [
            {"id": "a", "label": "A", "url": "https://a.example/sub", "autoUpdateDuration": 86400000000,
             "selectedMap": {"Proxy": "HK", "Auto": "JP"}},
            {"id": "b", "autoUpdateDuration": 3600000000}
        ],
        "currentProfileId": "a",
        "networkProps": {"bypassDomain": ["a.example", "b.example", "c.example"]},
        "windowProps": {"width": 800, "height": 600},
        "patchClashConfig": {"mixed-port": 7899, "tun": {"enable": true, "device": "t0"}},
        "appRoutingRules": {"app.exe": "DIRECT"}
    })");
    const auto intactRead = models::Config::compatibleFromJson(intactDocument);
    ASSERT_TRUE(intactRead) << intactRead.error().toStdString();
    // The baseline is itself read from the intact document, so each expectation is this result
    // less what the damage costs.
    const models::Config intact = *intactRead;
    ASSERT_EQ(intact.profiles.size(), 2);
    const QString intactText = json::dumpString(intactDocument);
    // Damages the parsed document and dumps it again, which suits damage that JSON can still
    // express, such as a wrong type. The result is a Json string, because "config" holds text and
    // not a nested object.
    const auto edited = [&](const std::function<void(Json &)> &edit) {
        Json document = intactDocument;
        edit(document);
        return Json(json::dumpString(document).toStdString());
    };
    // Edits the text itself, for damage that a parsed document could not carry, such as 1e500. The
    // searched part must match the compact dump, with no space after the colon; the expectation
    // catches one that does not occur.
    const auto replaced = [&](const char *from, const char *to) {
        QString text = intactText;
        EXPECT_TRUE(text.contains(QString::fromUtf8(from))) << from;
        return Json(text.replace(QString::fromUtf8(from), QString::fromUtf8(to)).toStdString());
    };
    // Keeps the text up to and including the marker, like a write that was interrupted. With the
    // marker "mixed-port":78 the port 7899 ends after two digits, and 78 looks like a valid number
    // although it is the wrong one.
    const auto cutAt = [&](const char *marker) {
        const qsizetype at = intactText.indexOf(QString::fromUtf8(marker));
        EXPECT_GT(at, 0) << marker;
        return Json(intactText.left(at + qsizetype(std::strlen(marker))).toStdString());
    };
    // 300 arrays inside one another are well-formed JSON but deeper than the configuration reader
    // accepts, so that one rule is dropped and its neighbour stays.
    const std::string deep = std::string(300, '[') + std::string(300, ']');

    // One kind of damage and its cost. The expect function starts from a copy of the intact
    // configuration and takes away what should be lost, so anything it does not mention must
    // survive.
    const struct Case {
        const char *what;
        // The value stored under "config": normally a text.
        Json stored;
        std::function<void(models::Config &)> expect;
    } cases[] = {
        {"config a number", Json(5), [](models::Config &c) { c = {}; }},
        {"config a text that is no object", Json("5"), [](models::Config &c) { c = {}; }},
        {"config cut short inside the core settings' port", cutAt(R"("mixed-port":78)"),
         [](models::Config &c) {
             // The port may have been longer: it is left out with what follows.
             c.patchClashConfig = {};
             c.appRoutingRules = {};
         }},
        {"config cut short inside a profile", cutAt(R"("label":"A","url":"https://a.ex)"),
         [&](models::Config &c) {
             // The profile lacks its required duration: lost with everything after it.
             c = {};
             // appSetting stands before the profiles in the text, so it is read before the cut and
             // is the one part that survives.
             c.appSetting = intactRead->appSetting;
         }},
        {"a boolean of the wrong type two levels down", edited([](Json &d) { d["appSetting"]["autoRun"] = "yes"; }),
         [](models::Config &c) { c.appSetting.autoRun = false; }},
        {"a list element of the wrong type three levels down",
         edited([](Json &d) { d["networkProps"]["bypassDomain"][1] = 5; }),
         [](models::Config &c) { c.networkProps.bypassDomain.removeAt(1); }},
        {"a profile's selected node of the wrong type",
         edited([](Json &d) { d["profiles"][0]["selectedMap"]["Auto"] = 5; }),
         [](models::Config &c) { c.profiles[0].selectedMap.remove(QStringLiteral("Auto")); }},
        {"profiles a text", edited([](Json &d) { d["profiles"] = "a,b"; }),
         [](models::Config &c) { c.profiles.clear(); }},
        {"a profile with an id of the wrong type", edited([](Json &d) { d["profiles"][1]["id"] = 2; }),
         [](models::Config &c) { c.profiles.removeLast(); }},
        {"a label of the wrong type", edited([](Json &d) { d["profiles"][0]["label"] = Json::array(); }),
         [](models::Config &c) { c.profiles[0].label.reset(); }},
        {"an unknown setting name", edited([](Json &d) { d["appSetting"]["recoveryStrategy"] = "fast"; }),
         [](models::Config &) {}},
        {"a routing rule nested too deep",
         replaced(R"("app.exe":"DIRECT")", (R"("app.exe":"DIRECT","deep":)" + deep).c_str()), [](models::Config &) {}},
        {"a number too large for any field", replaced(R"("width":800)", R"("width":1e500)"),
         [](models::Config &c) {
             // Nothing after it reads.
             c.windowProps = {};
             // 1e500 stops the parser itself, so the loss runs to the end of the text. In the last
             // case 1e30 is a valid double that is too large just for the port, and the port alone
             // takes its default.
             c.patchClashConfig = {};
             c.appRoutingRules = {};
         }},
        {"a whole number too large for its field", edited([](Json &d) { d["patchClashConfig"]["mixed-port"] = 1e30; }),
         [](models::Config &c) { c.patchClashConfig.mixedPort = models::ClashConfig{}.mixedPort; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the whole folder, copies included, so that no case can pass on a store or a copy
        // left by an earlier one.
        QDir(QFileInfo(storePath).absolutePath()).removeRecursively();
        Json file = Json::object();
        file["config"] = c.stored;
        writeFile(storePath, json::dump(file));
        models::Config expected = intact;
        c.expect(expected);

        Preferences preferences(storePath, &secure);
        const auto read = test::await(preferences.getConfig());
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, expected);
        // The result can equal the intact configuration and still not be a whole read, as with the
        // unknown setting name. The loss therefore has to be reported separately from the values.
        EXPECT_FALSE(preferences.configReadWhole());
        EXPECT_FALSE(preferences.lastConfigLosses().isEmpty());
        ASSERT_TRUE(preferences.lastCorruptCopy());
        // A text is copied as its own bytes, without JSON quotes. Another kind of value, such as
        // the number 5, has no text of its own and is copied as its dump.
        const QByteArray original =
            c.stored.is_string() ? QByteArray::fromStdString(c.stored.get<std::string>()) : json::dump(c.stored);
        EXPECT_EQ(readFile(*preferences.lastCorruptCopy()), original);

        // What was kept is saved whole, and reads whole from then on.
        ASSERT_TRUE(test::await(preferences.saveConfig(*read)));
        Preferences again(storePath, &secure);
        EXPECT_EQ(test::await(again.getConfig()), expected);
        EXPECT_TRUE(again.configReadWhole());
    }

    // Keys this version does not know are no damage: nothing is copied aside or lost.
    QDir(QFileInfo(storePath).absolutePath()).removeRecursively();
    Json file = Json::object();
    // One unknown key sits at the top level and one inside a profile, so both depths are shown to
    // be ignored.
    file["config"] = edited([](Json &d) {
        d["futureSetting"] = Json{{"x", Json::array({1, 2})}};
        d["profiles"][0]["futureField"] = true;
    });
    writeFile(storePath, json::dump(file));
    Preferences preferences(storePath, &secure);
    EXPECT_EQ(test::await(preferences.getConfig()), intact);
    EXPECT_TRUE(preferences.configReadWhole());
    EXPECT_FALSE(preferences.lastCorruptCopy());
    test::clearCapturedQtMessages();
}

TEST_F(PreferencesTest, ConfigStoredAsAnotherKindOfValueIsCopiedAsideInItsJsonForm)
{
    test::VirtualClock clock;
    writeFile(storePath, R"({"config": [1, "two"]})");
    Preferences preferences(storePath, &secure);
    EXPECT_EQ(test::await(preferences.getConfig()), models::Config{});
    ASSERT_TRUE(preferences.lastCorruptCopy());
    // The copy is the value dumped again, not a slice of the file: the space after the comma in
    // the planted text is gone.
    EXPECT_EQ(readFile(*preferences.lastCorruptCopy()), R"([1,"two"])");
    test::clearCapturedQtMessages();
}

TEST_F(PreferencesTest, ConfigThatCannotBeCopiedAsideIsNeitherLostNorReplaced)
{
    test::VirtualClock clock;
    storeConfigText(QStringLiteral("{\"profiles\": 1}"));
    Preferences preferences(storePath, &secure);
    // Opens the store while its folder still stands, so that the failures below come from copying
    // and saving and not from a failed start.
    ASSERT_TRUE(test::await(preferences.isInit()));
    const QByteArray stored = readFile(storePath);

    // The folder is taken away while the client runs: nothing can be copied aside.
    const QString folder = QFileInfo(storePath).absolutePath();
    // Moved and not deleted, so the original file can be put back and compared. The plain file
    // that takes the folder's name keeps the folder from simply being created again.
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".away")));
    writeFile(folder, "not a folder");
    // The store was read at opening, so the damaged configuration is still known and gives the
    // defaults although its file is out of reach.
    EXPECT_EQ(test::await(preferences.getConfig()), models::Config{});
    EXPECT_FALSE(preferences.configReadWhole());
    EXPECT_FALSE(test::await(preferences.saveConfig({})));
    // A copy that failed is not recorded as made, so no path is offered to a file that does not
    // exist.
    EXPECT_FALSE(preferences.lastCorruptCopy());

    QFile::remove(folder);
    ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".away"), folder));
    EXPECT_EQ(readFile(storePath), stored);
    // No read comes between, so the copy that failed earlier is still owed: this save makes it
    // first and then replaces the damaged text.
    ASSERT_TRUE(test::await(preferences.saveConfig({})));
    ASSERT_TRUE(preferences.lastCorruptCopy());
    EXPECT_EQ(readFile(*preferences.lastCorruptCopy()), "{\"profiles\": 1}");
    test::clearCapturedQtMessages();
}

TEST_F(PreferencesTest, SavingOverAnUnreadConfigCopiesItAsideFirst)
{
    test::VirtualClock clock;
    storeConfigText(QStringLiteral("{\"profiles\": \"lost?\"}"));
    Preferences preferences(storePath, &secure);
    // There is no getConfig before this, so the save itself has to notice that the stored text
    // does not read whole and copy it before writing.
    ASSERT_TRUE(test::await(preferences.saveConfig({})));
    ASSERT_TRUE(preferences.lastCorruptCopy());
    EXPECT_EQ(readFile(*preferences.lastCorruptCopy()), "{\"profiles\": \"lost?\"}");
    EXPECT_EQ(test::await(preferences.getConfig()), models::Config{});
    test::clearCapturedQtMessages();
}

TEST_F(PreferencesTest, LegacyCoreConfigIsReadAndCleared)
{
    Json file = Json::object();
    // These core settings lie under a key of their own, again as JSON text inside the JSON file.
    file["clash_config"] = "{\"mixed-port\": 7899}";
    writeFile(storePath, json::dump(file));
    Preferences preferences(storePath, &secure);
    const auto legacy = test::await(preferences.getClashConfig());
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->mixedPort, 7899);
    test::await(preferences.clearClashConfig());
    EXPECT_EQ(test::await(preferences.getClashConfig()), std::nullopt);
    // Looks for the key's name in the raw bytes, so clearing must remove the entry and not just
    // set it to null or an empty text.
    EXPECT_FALSE(readFile(storePath).contains("clash_config"));

    file["clash_config"] = "[]";
    writeFile(storePath, json::dump(file));
    // The first object has already read and cleared its store, so the rewritten file needs a new
    // one to be seen.
    Preferences broken(storePath, &secure);
    // Damage is handled differently here than in the main configuration: an array in place of the
    // object gives no defaults but throws to the caller, who has to catch it.
    EXPECT_THROW((void)test::await(broken.getClashConfig()), std::runtime_error);
}
