/*
 * Covers the file-backed secret store and the fake that stands in for it in tests. The real store
 * keeps two files in one folder, the sealed values and the key that opens them, and the tests
 * damage, swap or delete one of them between calls to see which operations fail and which recover.
 * Results have two layers: an error means the store could not answer, while a successful read
 * holding nullopt means there is no such entry. The fake is then forced to fail and installed as
 * the shared instance.
 */
#include "platform/secure_store.h"
#include "platform/secure_store_fake.h"

#include "support/test_kit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace vesk::platform {
namespace {

// Returns only the permission bits, without the file type. If stat fails, the expectation is
// recorded and the zeroed struct gives 0, which matches none of the modes compared here.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 0777;
}

class FileSecureStoreTest : public ::testing::Test {
protected:
    QString folder = test::testHome() + QStringLiteral("/store");
};

TEST_F(FileSecureStoreTest, RoundTripAcrossInstancesOwnerOnlyAndNotInClear)
{
    const QString secret = QStringLiteral("0123456789ab:0123456789abcdef0123456789abcdef");
    {
        FileSecureStore store(folder);
        // Nothing has been written yet, and this is still a successful read: value() would fail on
        // an error, so the missing entry is the nullopt inside.
        EXPECT_EQ(store.read(QStringLiteral("k")).value(), std::nullopt);
        ASSERT_TRUE(store.write(QStringLiteral("k"), secret).has_value());
        ASSERT_TRUE(store.write(QStringLiteral("other"), QStringLiteral("密码")).has_value());
        EXPECT_EQ(modeOf(store.storeFilePath()), 0600u);
        EXPECT_EQ(modeOf(store.keyFilePath()), 0600u);
        EXPECT_EQ(modeOf(folder), 0700u);
        QFile raw(store.storeFilePath());
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        // The search is for the start of the secret, so even a partly readable value would be
        // found.
        EXPECT_FALSE(raw.readAll().contains("0123456789ab"));
    }
    // A new object shares no memory with the first, so what it returns can come only from the two
    // files.
    FileSecureStore again(folder);
    EXPECT_EQ(again.read(QStringLiteral("k")).value(), secret);
    EXPECT_EQ(again.read(QStringLiteral("other")).value(), QStringLiteral("密码"));
    ASSERT_TRUE(again.remove(QStringLiteral("k")).has_value());
    EXPECT_EQ(again.read(QStringLiteral("k")).value(), std::nullopt);
    // Removing an entry that was never there succeeds, so callers need not check first.
    EXPECT_TRUE(again.remove(QStringLiteral("never")).has_value());
}

TEST_F(FileSecureStoreTest, TamperingAndLostKeyAreErrors)
{
    FileSecureStore store(folder);
    ASSERT_TRUE(store.write(QStringLiteral("a"), QStringLiteral("one")).has_value());
    ASSERT_TRUE(store.write(QStringLiteral("b"), QStringLiteral("two")).has_value());

    // A value moved under another key does not authenticate (the key name is bound in).
    QFile file(store.storeFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject values = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    // The store file is a JSON object from entry name to sealed value. After this, both a and b
    // hold the text sealed for a: b must fail, while a still opens.
    values.insert(QStringLiteral("b"), values.value(QStringLiteral("a")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(values).toJson());
    file.close();
    EXPECT_FALSE(store.read(QStringLiteral("b")).has_value());
    EXPECT_EQ(store.read(QStringLiteral("a")).value(), QStringLiteral("one"));

    // A replaced key file cannot open what the old key sealed.
    QFile::remove(store.keyFilePath());
    QFile key(store.keyFilePath());
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    // The key file exists but holds other bytes, so this is the case of a wrong key. A missing key
    // takes another path, tested below.
    key.write(QByteArray(32, 'x'));
    key.close();
    EXPECT_FALSE(store.read(QStringLiteral("a")).has_value());

    // A damaged store file is an error, never an empty store silently overwritten.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{not json");
    file.close();
    EXPECT_FALSE(store.read(QStringLiteral("a")).has_value());
    EXPECT_FALSE(store.write(QStringLiteral("c"), QStringLiteral("3")).has_value());
}

TEST_F(FileSecureStoreTest, LostKeyMovesTheSealedValuesAsideOnceBeforeANewKeyIsMade)
{
    FileSecureStore store(folder);
    ASSERT_TRUE(store.write(QStringLiteral("a"), QStringLiteral("one")).has_value());
    QFile sealedFile(store.storeFilePath());
    ASSERT_TRUE(sealedFile.open(QIODevice::ReadOnly));
    // Kept to compare byte for byte with the file that is moved aside later.
    const QByteArray sealed = sealedFile.readAll();
    sealedFile.close();
    ASSERT_TRUE(QFile::remove(store.keyFilePath()));
    // Lines are counted further down, so messages from earlier steps must not be in the capture.
    test::clearCapturedQtMessages();

    // Reading makes no key and moves nothing.
    EXPECT_FALSE(store.read(QStringLiteral("a")).has_value());
    EXPECT_FALSE(QFileInfo::exists(store.keyFilePath()));
    const QStringList pattern{QStringLiteral("secure_store.json.orphaned-*")};
    EXPECT_TRUE(QDir(folder).entryList(pattern).isEmpty());

    // Filters the captured messages anew on each call, so the count can be taken again after a
    // later write.
    const auto movedLines = [] { return test::capturedQtMessages().filter(QStringLiteral("were moved to")).size(); };
    // A write needs a key. With the old one gone, the sealed file is first renamed to an orphaned
    // name, and only then are a new key and a new store made, so the old values are not
    // overwritten.
    ASSERT_TRUE(store.write(QStringLiteral("b"), QStringLiteral("two")).has_value());
    const QStringList aside = QDir(folder).entryList(pattern);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(folder).filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), sealed);
    EXPECT_EQ(modeOf(kept.fileName()), 0600u);
    EXPECT_EQ(movedLines(), 1);
    EXPECT_EQ(store.read(QStringLiteral("b")).value(), QStringLiteral("two"));
    // Before the write this read was an error, because a sealed value was there without its key.
    // Now the new store has no such entry, so it succeeds with nullopt.
    EXPECT_EQ(store.read(QStringLiteral("a")).value(), std::nullopt);

    // The new key stays: later writes move nothing and log nothing more.
    ASSERT_TRUE(store.write(QStringLiteral("c"), QStringLiteral("three")).has_value());
    EXPECT_EQ(QDir(folder).entryList(pattern).size(), 1);
    EXPECT_EQ(movedLines(), 1);
    test::clearCapturedQtMessages();
}

TEST(FakeSecureStore, CanBeMadeToFail)
{
    FakeSecureStore fake;
    ASSERT_TRUE(fake.write(QStringLiteral("k"), QStringLiteral("v")).has_value());
    fake.failReads = true;
    EXPECT_FALSE(fake.read(QStringLiteral("k")).has_value());
    fake.failWrites = true;
    EXPECT_FALSE(fake.write(QStringLiteral("k"), QStringLiteral("w")).has_value());
    EXPECT_EQ(fake.values.value(QStringLiteral("k")), QStringLiteral("v"));
    // The counter takes in the refused write as well: one that stored v and one that failed.
    EXPECT_EQ(fake.writes, 2);

    SecureStore::setInstance(&fake);
    EXPECT_EQ(&SecureStore::instance(), &fake);
    // The fake lives on this test's stack, so it has to be taken out again before the test ends,
    // or the shared instance would point at a dead object. Passing null brings back a different
    // store.
    SecureStore::setInstance(nullptr);
    EXPECT_NE(&SecureStore::instance(), &fake);
}

} // namespace
} // namespace vesk::platform
