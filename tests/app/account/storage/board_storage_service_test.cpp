/*
 * Tests two layers of account storage: SharedPrefsStorage, which maps typed values onto a
 * preferences store, and BoardStorageService, which keeps records and credentials on top of such a
 * storage and a secure store. The service tests put an in-memory storage with failing keys and a
 * fake secure store underneath, and look straight into both to see what was written where. Since a
 * service may also hold a password in memory, a second service over the same two stores plays the
 * next run of the program. The last test builds the service through its provider.
 */
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"

#include "platform/secure_store_fake.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QVariant>

namespace vesk::account {
namespace {

using test::await;

// A storage whose operations fail on demand, over an in-memory map.
class FlakyStorage final : public StorageInterface {
public:
    QHash<QString, QVariant> values;
    // Keys whose reads, writes and removals end in a storage failure. The check comes before the
    // map is touched, so such a key fails whether or not it holds a value. Reading integers does
    // not look here.
    QSet<QString> failingKeys;
    // The keys passed to remove, in order and with repeats, including those whose removal then
    // failed.
    QStringList removed;

    // The key is taken by value because a coroutine keeps its own copy of such a parameter; with a
    // reference, the caller's temporary could be gone before the body runs.
    Task<Result<std::optional<QString>>> getString(QString key) override
    {
        if (failingKeys.contains(key))
            co_return fail<std::optional<QString>>(key, "read");
        // A missing key is a success without a value. The service has to tell this apart from a
        // failed read.
        co_return Result<std::optional<QString>>::success(
            values.contains(key) ? std::optional(values.value(key).toString()) : std::nullopt);
    }
    Task<Result<bool>> setString(QString key, QString value) override { co_return put(key, value); }
    Task<Result<std::optional<bool>>> getBool(QString key) override
    {
        if (failingKeys.contains(key))
            co_return fail<std::optional<bool>>(key, "read");
        co_return Result<std::optional<bool>>::success(values.contains(key) ? std::optional(values.value(key).toBool())
                                                                            : std::nullopt);
    }
    Task<Result<bool>> setBool(QString key, bool value) override { co_return put(key, value); }
    Task<Result<std::optional<qint64>>> getInt(QString) override
    {
        // Answers "no value" for any key, even one written through setInt, so this storage cannot
        // be used to test reading integers back.
        co_return Result<std::optional<qint64>>::success(std::nullopt);
    }
    Task<Result<bool>> setInt(QString key, qint64 value) override { co_return put(key, value); }
    Task<Result<bool>> remove(QString key) override
    {
        // Noted before the failure check, so that a test can count attempts and not just
        // successes.
        removed << key;
        if (failingKeys.contains(key))
            co_return fail<bool>(key, "delete");
        values.remove(key);
        co_return Result<bool>::success(true);
    }

private:
    // T occurs only in the return type, so callers have to name it. The operation and key travel
    // in the exception, as they do in the real storage.
    template <typename T> static Result<T> fail(const QString &key, const char *op)
    {
        return Result<T>::failure(
            BoardStorageException::storageError(QStringLiteral("failed"), QString::fromLatin1(op), key));
    }
    // The one write path behind the three setters. A failing key leaves the value it had before
    // untouched.
    Result<bool> put(const QString &key, const QVariant &value)
    {
        if (failingKeys.contains(key))
            return fail<bool>(key, "write");
        values.insert(key, value);
        return Result<bool>::success(true);
    }
};

class SharedPrefsStorageTest : public ::testing::Test {
protected:
    // Gives each test an empty store tied to a file in the test home folder.
    void SetUp() override
    {
        path = QDir(test::testHome()).filePath(QStringLiteral("prefs.json"));
        prefs = PreferencesStore::empty(path);
    }
    QString path;
    // The fixture owns the store and the storages under test only get a raw pointer through a
    // callback, so they must not be used after the fixture is gone.
    std::unique_ptr<PreferencesStore> prefs;
};

TEST_F(SharedPrefsStorageTest, ValuesOfEachKindRoundTrip)
{
    SharedPrefsStorage storage([this] { return prefs.get(); });
    EXPECT_TRUE(await(storage.setString(QStringLiteral("s"), QStringLiteral("text"))).data());
    EXPECT_TRUE(await(storage.setBool(QStringLiteral("b"), true)).data());
    EXPECT_TRUE(await(storage.setInt(QStringLiteral("i"), 7)).data());
    EXPECT_EQ(await(storage.getString(QStringLiteral("s"))).data(), QStringLiteral("text"));
    EXPECT_EQ(await(storage.getBool(QStringLiteral("b"))).data(), true);
    EXPECT_EQ(await(storage.getInt(QStringLiteral("i"))).data(), 7);
    EXPECT_EQ(await(storage.getString(QStringLiteral("absent"))).data(), std::nullopt);
    EXPECT_TRUE(await(storage.remove(QStringLiteral("s"))).data());
    // A removed key reads just like one that was never set: success without a value.
    EXPECT_EQ(await(storage.getString(QStringLiteral("s"))).data(), std::nullopt);
}

TEST_F(SharedPrefsStorageTest, FailuresCarryTheirMessageOperationAndKey)
{
    SharedPrefsStorage storage([this] { return prefs.get(); });
    // Written past the storage under test, so that the failing reads below are the only thing it
    // does.
    ASSERT_TRUE(prefs->setString(QStringLiteral("k"), QStringLiteral("text")));
    // A value of another kind than asked for.
    const auto wrongKind = await(storage.getBool(QStringLiteral("k")));
    ASSERT_TRUE(wrongKind.isFailure());
    // A cast to a reference throws std::bad_cast when the exception has another type, which also
    // fails the test.
    const auto &e = dynamic_cast<const BoardStorageException &>(wrongKind.exception());
    EXPECT_EQ(e.code(), QStringLiteral("STORAGE_ERROR"));
    EXPECT_EQ(e.message(), QStringLiteral("读取布尔值失败"));
    EXPECT_EQ(e.operation(), QStringLiteral("read"));
    EXPECT_EQ(e.key(), QStringLiteral("k"));
    EXPECT_EQ(await(storage.getInt(QStringLiteral("k"))).exception().message(), QStringLiteral("读取整数失败"));

    // No store at all: every operation fails with its own texts.
    SharedPrefsStorage closed([] { return nullptr; });
    struct Case {
        Result<bool> result;
        const char *message;
        const char *operation;
    };
    // The calls run while the table is being built, so the loop only compares finished results.
    // Each message is different, which shows that no operation borrows the text of another.
    const Case cases[] = {
        {await(closed.setString(QStringLiteral("k"), QString())), "保存字符串失败", "write"},
        {await(closed.setBool(QStringLiteral("k"), true)), "保存布尔值失败", "write"},
        {await(closed.setInt(QStringLiteral("k"), 1)), "保存整数失败", "write"},
        {await(closed.remove(QStringLiteral("k"))), "删除键失败", "delete"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(c.result.isFailure());
        const auto &failure = dynamic_cast<const BoardStorageException &>(c.result.exception());
        // The messages hold Chinese characters and need UTF-8; the operation names are plain
        // ASCII.
        EXPECT_EQ(failure.message(), QString::fromUtf8(c.message));
        EXPECT_EQ(failure.operation(), QString::fromLatin1(c.operation));
    }
    // The read has another result type than the table's Result<bool>, so it is checked on its own.
    EXPECT_EQ(await(closed.getString(QStringLiteral("k"))).exception().message(), QStringLiteral("读取字符串失败"));
}

TEST_F(SharedPrefsStorageTest, WriteThatDoesNotReachTheDiskAnswersFalse)
{
    // The store's file sits in a folder that is a file: every write fails.
    QFile blocker(QDir(test::testHome()).filePath(QStringLiteral("blocked")));
    // Opening for writing creates the file, which then stands where a folder would be needed.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto broken = PreferencesStore::empty(blocker.fileName() + QStringLiteral("/prefs.json"));
    SharedPrefsStorage storage([&] { return broken.get(); });
    const auto written = await(storage.setString(QStringLiteral("k"), QStringLiteral("v")));
    // A write that does not reach the disk is a success holding false, while a missing store is a
    // failure. Callers have to check both.
    ASSERT_TRUE(written.isSuccess());
    EXPECT_FALSE(written.data());
}

// A good record for the round trip, and the base that the reading table spoils one field at a
// time. Fields not set here keep their defaults.
DomainUser sampleUser()
{
    DomainUser user;
    user.email = QStringLiteral("user@example.com");
    user.uuid = QStringLiteral("uuid-1");
    user.avatarUrl = QStringLiteral("https://a/b.png");
    user.transferLimit = 1000;
    return user;
}

// The token sits both in its own field and inside the URL, so a leak of either one shows up when a
// test searches the stored text for it.
DomainSubscription sampleSubscription()
{
    DomainSubscription sub;
    sub.subscribeUrl = QStringLiteral("https://sub.example.com/s?token=SECRET-TOKEN");
    sub.email = QStringLiteral("user@example.com");
    sub.uuid = QStringLiteral("uuid-1");
    sub.planId = 3;
    sub.token = QStringLiteral("SECRET-TOKEN");
    return sub;
}

// The storage is shared with the service, but the secure store is passed as a plain pointer. It
// must stay declared before the service, so that it is built earlier and destroyed later.
class StorageServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<FlakyStorage> storage = std::make_shared<FlakyStorage>();
    platform::FakeSecureStore secure;
    BoardStorageService service{storage, &secure};
    const QString pwdKey = QString::fromLatin1(BoardStorageService::savedPasswordSecureKey);
    const QString legacyKey = QString::fromLatin1(BoardStorageService::legacyObfuscatedPasswordKey);
};

TEST_F(StorageServiceTest, RecordsAreStoredObfuscatedAndReadBack)
{
    ASSERT_TRUE(await(service.saveDomainUser(sampleUser())).data());
    ASSERT_TRUE(await(service.saveDomainSubscription(sampleSubscription())).data());
    const QString storedUser = storage->values.value(QStringLiteral("vuzuzi_domain_user")).toString();
    const QString storedSub = storage->values.value(QStringLiteral("vuzuzi_domain_subscription")).toString();
    EXPECT_TRUE(storedUser.startsWith(QStringLiteral("obf:")));
    EXPECT_FALSE(storedUser.contains(QStringLiteral("example.com")));
    EXPECT_FALSE(BoardStorageService::deobfuscate(storedSub)->contains(QStringLiteral("SECRET-TOKEN")));
    EXPECT_EQ(await(service.getDomainUser()).data(), sampleUser());
    EXPECT_EQ(await(service.getDomainSubscription()).data(), sampleSubscription());
}

TEST_F(StorageServiceTest, StoredRecordReadingTable)
{
    // The parseFailure and present flags exclude each other; with both false, the entry is simply
    // not there.
    struct Case {
        const char *name;
        std::optional<QString> stored;
        bool parseFailure;
        bool present;
    };
    const QString userJson = json::dumpString(sampleUser().toJson());
    // A stored record an older client or a damaged file left: one field changed from a good one.
    const auto userWith = [](const char *key, const Json &value) {
        Json user = sampleUser().toJson();
        user[key] = value;
        return json::dumpString(user);
    };
    // A wrong or missing required field fails the whole record, while a bad date is dropped and
    // the rest kept. Text without the prefix is read as plain JSON; text with it has to decode
    // first.
    const Case cases[] = {
        {"obfuscated JSON that is not an object", BoardStorageService::obfuscate(QStringLiteral("[1]")), true, false},
        {"required number given as text", userWith("transferLimit", "10"), true, false},
        {"required number beyond any integer", userWith("transferLimit", 1e308), true, false},
        {"required text given as a number", userWith("email", 5), true, false},
        {"date of another kind reads as none", userWith("expiredAt", true), false, true},
        {"date beyond any calendar reads as none", userWith("createdAt", 1e300), false, true},
        {"nothing stored", std::nullopt, false, false},
        {"plain JSON without the prefix", userJson, false, true},
        {"prefix with text that is not base64", QStringLiteral("obf:%%%not base64%%%"), true, false},
        {"JSON that is not an object", QStringLiteral("[1,2]"), true, false},
        {"missing required field", QStringLiteral("{\"uuid\":\"x\"}"), true, false},
        {"not JSON", QStringLiteral("garbage"), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first, or the row with nothing stored would read the record of the row before
        // it.
        storage->values.remove(QStringLiteral("vuzuzi_domain_user"));
        if (c.stored)
            storage->values.insert(QStringLiteral("vuzuzi_domain_user"), *c.stored);
        const auto read = await(service.getDomainUser());
        if (c.parseFailure) {
            ASSERT_TRUE(read.isFailure());
            const auto &e = dynamic_cast<const BoardParseException &>(read.exception());
            EXPECT_EQ(e.code(), QStringLiteral("PARSE_ERROR"));
            EXPECT_EQ(e.message(), QStringLiteral("解析领域用户信息失败"));
            EXPECT_EQ(e.dataType(), QStringLiteral("DomainUser"));
            // The unreadable entry stays until the next save.
            EXPECT_TRUE(storage->values.contains(QStringLiteral("vuzuzi_domain_user")));
        } else {
            ASSERT_TRUE(read.isSuccess());
            EXPECT_EQ(read.data().has_value(), c.present);
        }
    }
    // A storage that cannot be read keeps its own error code and is not reported as a parse
    // failure.
    storage->failingKeys << QStringLiteral("vuzuzi_domain_subscription");
    const auto failed = await(service.getDomainSubscription());
    ASSERT_TRUE(failed.isFailure());
    EXPECT_EQ(failed.exception().code(), QStringLiteral("STORAGE_ERROR"));
}

TEST_F(StorageServiceTest, SaveCredentialsAnswersForEmailAndFlagOnly)
{
    EXPECT_TRUE(await(service.saveCredentials(QStringLiteral("a@b.c"), QStringLiteral("pw"), true)).data());
    // The password goes to the secure store, while the email and the flag go to the ordinary
    // storage.
    EXPECT_EQ(secure.values.value(pwdKey), QStringLiteral("pw"));
    EXPECT_EQ(await(service.getSavedEmail()), QStringLiteral("a@b.c"));
    EXPECT_TRUE(await(service.getRememberPassword()));

    // Only the flag's key fails. The call still succeeds, but its value turns false because one of
    // the two writes was lost.
    storage->failingKeys << QStringLiteral("vuzuzi_remember_password");
    const auto flagFailed = await(service.saveCredentials(QStringLiteral("a@b.c"), QStringLiteral("pw"), true));
    ASSERT_TRUE(flagFailed.isSuccess());
    EXPECT_FALSE(flagFailed.data());
    // An unreadable flag counts as off.
    EXPECT_FALSE(await(service.getRememberPassword()));
}

TEST_F(StorageServiceTest, ForgettingThePasswordDeletesIt)
{
    await(service.saveCredentials(QStringLiteral("a@b.c"), QStringLiteral("pw"), true));
    // With the flag off, the password is deleted and not replaced by the empty one passed in.
    await(service.saveCredentials(QStringLiteral("a@b.c"), QString(), false));
    EXPECT_FALSE(secure.values.contains(pwdKey));
    // The same service held the password a moment ago, so this also shows that no copy in its
    // memory survives.
    EXPECT_EQ(await(service.getSavedPassword()), std::nullopt);
}

TEST_F(StorageServiceTest, FlagStoredAsTextReadsAsOff)
{
    auto prefs = PreferencesStore::empty(QDir(test::testHome()).filePath(QStringLiteral("p.json")));
    // Text stored where a boolean is expected makes the read fail, and the service turns that
    // failure into "off".
    prefs->setString(QStringLiteral("vuzuzi_remember_password"), QStringLiteral("true"));
    BoardStorageService overPrefs(std::make_shared<SharedPrefsStorage>([&] { return prefs.get(); }), &secure);
    EXPECT_FALSE(await(overPrefs.getRememberPassword()));
}

TEST_F(StorageServiceTest, RefusedSecureStoreKeepsThePasswordInMemoryOnly)
{
    secure.failWrites = true;
    // The answer covers the email and the flag, so it stays true although the secure store refused
    // the password.
    EXPECT_TRUE(await(service.saveCredentials(QStringLiteral("a@b.c"), QStringLiteral("pw"), true)).data());
    // The secure store has nothing, so this value can only come from the service's own memory.
    EXPECT_EQ(await(service.getSavedPassword()), QStringLiteral("pw"));
    // Nothing of it reached the preferences, in any form.
    for (auto it = storage->values.cbegin(); it != storage->values.cend(); ++it) {
        EXPECT_FALSE(it.value().toString().contains(QStringLiteral("pw"))) << it.key().toStdString();
        EXPECT_NE(it.key(), legacyKey);
    }
    // A new run (a new service) does not know it.
    BoardStorageService nextRun(storage, &secure);
    EXPECT_EQ(await(nextRun.getSavedPassword()), std::nullopt);
}

TEST_F(StorageServiceTest, LegacyObfuscatedPasswordMovesIntoTheSecureStore)
{
    storage->values.insert(legacyKey, BoardStorageService::obfuscate(QStringLiteral("old-pw")));
    // Reading is what triggers the move: the old copy is decoded, handed to the secure store and
    // then removed from the ordinary storage.
    EXPECT_EQ(await(service.getSavedPassword()), QStringLiteral("old-pw"));
    EXPECT_EQ(secure.values.value(pwdKey), QStringLiteral("old-pw"));
    EXPECT_FALSE(storage->values.contains(legacyKey));
}

TEST_F(StorageServiceTest, LegacyPasswordStaysWhileTheSecureStoreRefusesIt)
{
    storage->values.insert(legacyKey, BoardStorageService::obfuscate(QStringLiteral("old-pw")));
    secure.failWrites = true;
    // The old copy may go only once the secure store has taken the password. Deleting it earlier
    // would lose the one copy that outlives this run.
    EXPECT_EQ(await(service.getSavedPassword()), QStringLiteral("old-pw"));
    EXPECT_TRUE(storage->values.contains(legacyKey));
    secure.failWrites = false;
    // A new service has nothing in memory, so it must read the old copy again and can now finish
    // the move.
    BoardStorageService later(storage, &secure);
    EXPECT_EQ(await(later.getSavedPassword()), QStringLiteral("old-pw"));
    EXPECT_FALSE(storage->values.contains(legacyKey));
}

TEST_F(StorageServiceTest, UnreadableSecureStoreFallsBackToTheLegacyCopyOrNothing)
{
    secure.failReads = true;
    EXPECT_EQ(await(service.getSavedPassword()), std::nullopt);
    // This text has the prefix but does not decode. It reads as "no password" and not as an error,
    // so a damaged entry does not stop the caller.
    storage->values.insert(legacyKey, QStringLiteral("obf:!!"));
    EXPECT_EQ(await(service.getSavedPassword()), std::nullopt);
}

TEST_F(StorageServiceTest, ClearAuthDataTriesEveryKeyAndReportsOneFailure)
{
    storage->values.insert(QStringLiteral("vuzuzi_saved_email"), QStringLiteral("keep@me"));
    // One key out of five fails. The other four must still be tried, which the count of removals
    // below confirms.
    storage->failingKeys << QStringLiteral("vuzuzi_user_info");
    const auto cleared = await(service.clearAuthData());
    ASSERT_TRUE(cleared.isSuccess());
    EXPECT_FALSE(cleared.data());
    EXPECT_EQ(storage->removed.size(), 5);
    // The saved email is no sign-in data and has to outlive clearing.
    EXPECT_TRUE(storage->values.contains(QStringLiteral("vuzuzi_saved_email")));
    storage->failingKeys.clear();
    EXPECT_TRUE(await(service.clearAuthData()).data());
}

TEST(StorageProviders, ServiceNeedsTheStorageAndScrubsTheLegacyPassword)
{
    ProviderContainer container;
    // The storage has to be set before the service is read; there is no default to fall back on,
    // and the read throws.
    EXPECT_THROW(container.read(storageServiceProvider), std::logic_error);

    auto storage = std::make_shared<FlakyStorage>();
    storage->values.insert(QStringLiteral("vuzuzi_saved_password"), QStringLiteral("clear"));
    ProviderContainer wired;
    wired.read(storageProvider.notifier()).setState(storage);
    // Building the service through its provider also starts the removal of a password stored in
    // clear text.
    const auto service = wired.read(storageServiceProvider);
    ASSERT_TRUE(service);
    // The removal is not finished when the read returns; it completes while pending events are
    // handled, so the check has to wait for them.
    test::drainEvents();
    EXPECT_FALSE(storage->values.contains(QStringLiteral("vuzuzi_saved_password")));
}

} // namespace
} // namespace vesk::account
