/*
 * Checks the chain that keeps profile files encrypted on disk, from the cipher format through the
 * 16-byte key to the file reader and writer. ProfileKey loads or makes the key, preferring the
 * secure store and falling back to a masked key file, and EncryptedProfileFiles asks it for that
 * key when it has to encrypt or decrypt. Writes to one path are queued and replace the target
 * through a temporary file. The fixtures keep one fake store and one home folder for the length of
 * a test, so building a second ProfileKey on them plays the part of the next run.
 */
#include "account/security/encrypted_profile_files.h"
#include "account/security/profile_crypto.h"
#include "account/security/profile_key.h"

#include "platform/secure_store_fake.h"
#include "runtime/exceptions.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <stdexcept>

namespace vesk::account {
namespace {

using test::await;

const QByteArray key16 = QByteArrayLiteral("0123456789abcdef");

// Builds a file in the older format, which the tests need to read but get from no encrypt call:
// magic, version byte 1, a 16-byte IV, then AES-128-CBC output. The key must be 16 bytes, as
// OpenSSL reads that many from the pointer.
QByteArray version1File(const QByteArray &plain, const QByteArray &key)
{
    const QByteArray iv(16, '\x07');
    // CBC padding adds 1 to 16 bytes, so the buffer needs a whole extra block; the resize below
    // cuts it to what was really written.
    QByteArray out(plain.size() + 16, '\0');
    int a = 0, b = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                       reinterpret_cast<const unsigned char *>(iv.data()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &a,
                      reinterpret_cast<const unsigned char *>(plain.data()), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + a, &b);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(a + b);
    return QByteArrayLiteral("VESK") + char(1) + iv + out;
}

TEST(ProfileCrypto, Version2RoundTripWithFreshNonces)
{
    const QByteArray plain = QByteArrayLiteral("proxies: []\n代理: 是\n");
    const QByteArray a = ProfileCrypto::encrypt(plain, key16);
    const QByteArray b = ProfileCrypto::encrypt(plain, key16);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(QByteArrayLiteral("VESK\x02")));
    // Magic and version take 5 bytes, the nonce 12 and the tag 16, with cipher text as long as the
    // plain text. An empty text therefore gives 33 bytes, the shortest valid version 2 file.
    EXPECT_EQ(a.size(), 5 + 12 + plain.size() + 16);
    EXPECT_EQ(ProfileCrypto::tryDecrypt(a, key16), plain);
    EXPECT_EQ(ProfileCrypto::tryDecrypt(b, key16), plain);
    EXPECT_EQ(ProfileCrypto::tryDecrypt(ProfileCrypto::encrypt(QByteArray(), key16), key16), QByteArray());
}

TEST(ProfileCrypto, UndecryptableFilesTable)
{
    const QByteArray good = ProfileCrypto::encrypt(QByteArrayLiteral("content"), key16);
    QByteArray tagFlipped = good;
    tagFlipped[tagFlipped.size() - 1] = char(tagFlipped.back() ^ 1);
    QByteArray cipherFlipped = good;
    // Index 17 is the first cipher text byte, right after the 5-byte header and the 12-byte nonce.
    cipherFlipped[17] = char(cipherFlipped[17] ^ 0x80);
    QByteArray version3 = good;
    version3[4] = 3;
    const QByteArray v1 = version1File(QByteArrayLiteral("one block"), key16);
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // The length rows sit just past a limit. 32 bytes is one short of the smallest version 2 file.
    // For version 1 the header and IV take 21 bytes: 17 more is not a multiple of the 16-byte
    // block, and a cut at 36 leaves 15, less than one block.
    const Case cases[] = {
        {"32-byte version 2", ProfileCrypto::encrypt(QByteArray(), key16).left(32)},
        {"truncated", good.left(good.size() - 3)},
        {"tag bit flipped", tagFlipped},
        {"cipher text bit flipped", cipherFlipped},
        {"version 3", version3},
        {"magic only", QByteArrayLiteral("VESK")},
        {"version 1 with 17 bytes of cipher text", v1.left(21) + QByteArray(17, 'x')},
        {"version 1 too short", v1.left(36)},
        {"another key", good},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In the last row the bytes are intact and the key alone is wrong; the result must look
        // the same as for damaged data, an empty optional and no exception.
        const QByteArray keyUsed = QByteArray(c.name) == "another key" ? QByteArrayLiteral("fedcba9876543210") : key16;
        EXPECT_EQ(ProfileCrypto::tryDecrypt(c.bytes, keyUsed), std::nullopt);
    }
}

TEST(ProfileCrypto, Version1FilesAreRead)
{
    const QByteArray v1 = version1File(QByteArrayLiteral("one block"), key16);
    // Nine characters pad to one block of 16, so 5 + 16 + 16 = 37. The 100-byte text below pads to
    // 112 and covers several blocks.
    EXPECT_EQ(v1.size(), 37);
    EXPECT_EQ(ProfileCrypto::tryDecrypt(v1, key16), QByteArrayLiteral("one block"));
    const QByteArray longer = version1File(QByteArray(100, 'y'), key16);
    EXPECT_EQ(ProfileCrypto::tryDecrypt(longer, key16), QByteArray(100, 'y'));
}

// Bad data and a bad key length are reported differently: bytes that are not an encrypted file
// give an empty optional, while a key of 15 or 17 bytes throws std::invalid_argument, in both
// directions.
TEST(ProfileCrypto, PlainBytesAndKeyLength)
{
    EXPECT_FALSE(ProfileCrypto::isEncrypted(QByteArrayLiteral("VES")));
    EXPECT_FALSE(ProfileCrypto::isEncrypted(QByteArrayLiteral("mixed-port: 7890")));
    EXPECT_EQ(ProfileCrypto::tryDecrypt(QByteArrayLiteral("VES"), key16), std::nullopt);
    try {
        ProfileCrypto::encrypt(QByteArrayLiteral("x"), QByteArray(15, 'k'));
        FAIL() << "a 15-byte key was taken";
    } catch (const std::invalid_argument &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("profile key 必须 16 字节，实际 15"));
    }
    EXPECT_THROW(ProfileCrypto::tryDecrypt(ProfileCrypto::encrypt("x", key16), QByteArray(17, 'k')),
                 std::invalid_argument);
}

// Gives a ProfileKey its surroundings: a fake store that counts writes, a key file in the test
// home and a list of removed legacy preferences. The hooks point into the fixture, so a key made
// from them must not outlive the test.
class ProfileKeyTest : public ::testing::Test {
protected:
    ProfileKey::Hooks hooks()
    {
        ProfileKey::Hooks h;
        h.secureStore = &secure;
        h.keyFilePath = keyFile;
        h.removeLegacyPreference = [this](const QString &k) { removedLegacy << k; };
        return h;
    }
    // ASSERT_TRUE needs a function returning void and leaves this helper alone, not the test that
    // called it.
    void writeKeyFile(const QByteArray &text)
    {
        QFile f(keyFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    const QString secureKey = QString::fromLatin1(ProfileKey::secureStoreKey);
    platform::FakeSecureStore secure;
    QString keyFile = QDir(test::testHome()).filePath(QStringLiteral(".vesk_pfk"));
    QStringList removedLegacy;
};

TEST_F(ProfileKeyTest, NewKeyGoesToTheSecureStoreAndIsSharedByEarlyCallers)
{
    ProfileKey key(hooks());
    Task<QByteArray> a = key.get();
    // Asked for before the first call was awaited. Both must join one load; two separate loads
    // could generate two keys, and whatever was encrypted with the losing one would become
    // unreadable. The single store write below confirms it.
    Task<QByteArray> b = key.get();
    const QByteArray ka = await(std::move(a));
    EXPECT_EQ(await(std::move(b)), ka);
    EXPECT_EQ(ka.size(), 16);
    EXPECT_EQ(secure.values.value(secureKey), QString::fromLatin1(ka.toBase64()));
    EXPECT_EQ(secure.writes, 1);
    EXPECT_FALSE(QFileInfo::exists(keyFile));
    EXPECT_FALSE(key.isTemporary());
    EXPECT_EQ(removedLegacy, QStringList{QStringLiteral("vesk_profile_file_key_v2")});
    // A later run reads the same key.
    ProfileKey next(hooks());
    EXPECT_EQ(await(next.get()), ka);
}

// An entry without text counts as no key, so a new one replaces it. A value that has text but
// decodes to the wrong length is left alone, as the next test shows.
TEST_F(ProfileKeyTest, EmptyStoredValueMakesAndStoresANewKey)
{
    secure.values.insert(secureKey, QString());
    ProfileKey key(hooks());
    const QByteArray k = await(key.get());
    EXPECT_EQ(secure.values.value(secureKey), QString::fromLatin1(k.toBase64()));
}

// When the store cannot say which key is in use, a new key must not be saved: it would overwrite
// the one that existing files were encrypted with. The run gets a key held in memory, and
// isTemporary tells callers so.
TEST_F(ProfileKeyTest, UnreadableStoreGivesATemporaryKeyWrittenNowhere)
{
    for (const bool storeFails : {true, false}) {
        SCOPED_TRACE(storeFails ? "store read fails" : "stored value decodes to 15 bytes");
        // Both rounds share the fixture's store, so its values, failure switch and write count are
        // set again for each.
        secure.values.clear();
        secure.failReads = storeFails;
        const QString wrongLength = QString::fromLatin1(QByteArray(15, 'k').toBase64());
        if (!storeFails)
            secure.values.insert(secureKey, wrongLength);
        secure.writes = 0;
        ProfileKey key(hooks());
        EXPECT_EQ(await(key.get()).size(), 16);
        EXPECT_TRUE(key.isTemporary());
        EXPECT_EQ(secure.writes, 0);
        EXPECT_FALSE(QFileInfo::exists(keyFile));
        if (!storeFails) {
            // The unusable value stays as found and is not replaced by the temporary key.
            EXPECT_EQ(secure.values.value(secureKey), wrongLength);
        }
        secure.failReads = false;
    }
}

TEST_F(ProfileKeyTest, RefusedSecureStoreFallsBackToAnOwnerOnlyMaskedKeyFile)
{
    secure.failWrites = true;
    ProfileKey key(hooks());
    const QByteArray k = await(key.get());
    ASSERT_TRUE(QFileInfo::exists(keyFile));
    // Masks out the owner's bits and requires that no group or other read or write bit is left.
    EXPECT_EQ(QFileInfo(keyFile).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    QFile f(keyFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The text differs from plain base64 of the key, so it has to be read back through
    // unmaskKeyFileText.
    EXPECT_NE(text, k.toBase64());
    EXPECT_EQ(ProfileKey::unmaskKeyFileText(text), k);

    // Next run: the store works again; the key moves into it and the file goes.
    secure.failWrites = false;
    ProfileKey next(hooks());
    EXPECT_EQ(await(next.get()), k);
    EXPECT_EQ(secure.values.value(secureKey), QString::fromLatin1(k.toBase64()));
    EXPECT_FALSE(QFileInfo::exists(keyFile));
}

TEST_F(ProfileKeyTest, KeyFileWithALineBreakIsAccepted)
{
    const QByteArray k = QByteArrayLiteral("ABCDEFGHIJKLMNOP");
    writeKeyFile(ProfileKey::maskKeyFileText(k) + "\n");
    ProfileKey key(hooks());
    EXPECT_EQ(await(key.get()), k);
}

// Unlike an unusable value in the store, an unusable key file does not lead to a temporary key: a
// new key is generated and saved in the store.
TEST_F(ProfileKeyTest, UnusableKeyFileIsIgnored)
{
    writeKeyFile(QByteArrayLiteral("not base64 at all!"));
    ProfileKey key(hooks());
    const QByteArray k = await(key.get());
    EXPECT_EQ(k.size(), 16);
    EXPECT_EQ(secure.values.value(secureKey), QString::fromLatin1(k.toBase64()));
}

// Adds file helpers to the key fixture. They go to the disk directly, past EncryptedProfileFiles,
// so a test can see the stored bytes and plant broken ones.
class ProfileFilesTest : public ProfileKeyTest {
protected:
    QString pathOf(const char *name) const { return QDir(test::testHome()).filePath(QString::fromLatin1(name)); }
    // A file that cannot be opened gives empty bytes, the same as an empty file; where the
    // difference matters, tests check existence separately.
    static QByteArray contentOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void put(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Lists temporary files directly in the test home, hidden ones included. An empty list means
    // the writer renamed or removed what it created.
    QStringList leftovers() const
    {
        return QDir(test::testHome()).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden);
    }
};

TEST_F(ProfileFilesTest, WrittenEncryptedAndReadBack)
{
    ProfileKey key(hooks());
    EncryptedProfileFiles files(&key);
    const QString path = pathOf("1.yaml");
    await(files.writeAsString(path, QStringLiteral("proxies:\n  - name: 节点\n")));
    const QByteArray onDisk = contentOf(path);
    EXPECT_TRUE(ProfileCrypto::isEncrypted(onDisk));
    // The magic alone would not show that the body was encrypted, so a word of the plain text is
    // searched for too.
    EXPECT_FALSE(onDisk.contains("proxies"));
    EXPECT_EQ(await(files.readAsString(path)), QStringLiteral("proxies:\n  - name: 节点\n"));
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_EQ(files.pendingWrites(), 0);
}

// A writer dropped while its write is still on a worker (a store let go mid-save): the write ends on its own and
// touches nothing of the writer that is gone.
TEST_F(ProfileFilesTest, AWriteOutlivesTheWriterThatStartedIt)
{
    ProfileKey key(hooks());
    const QString path = pathOf("1.yaml");
    // The task is created inside the inner block but awaited after it, so it lives in an optional
    // outside; the writer is destroyed at the closing brace.
    std::optional<Task<void>> writing;
    {
        auto files = std::make_unique<EncryptedProfileFiles>(&key);
        // Past the size handled in place, so the write waits on a worker when the writer goes.
        writing.emplace(files->writeAsString(path, QStringLiteral("# padding\n").repeated(200000)));
    }
    await(std::move(*writing));
    EXPECT_TRUE(ProfileCrypto::isEncrypted(contentOf(path)));
    EXPECT_TRUE(leftovers().isEmpty());
}

// A subscription's file is megabytes to encrypt, write, read and decrypt: the event loop goes on meanwhile. An
// event posted as each step starts is handled before the step ends (the key is loaded first, so that its own load
// is not what lets the event through).
TEST_F(ProfileFilesTest, TheEventLoopRunsWhileAFileIsWrittenOrRead)
{
    ProfileKey key(hooks());
    EncryptedProfileFiles files(&key);
    await(key.get());
    // A file past the size that is handled in place (about 1.8 MB).
    const QString path = pathOf("large.yaml");
    const QString text = QStringLiteral("proxies:\n") + QStringLiteral("  - {name: 节点, type: ss}\n").repeated(60000);
    // Runs a step and tells whether the event loop turned before the step ended. The queued call
    // can run only when control returns to the loop, so a step that blocks the thread throughout
    // gives false.
    const auto handledDuring = [](auto step) {
        bool handled = false;
        QObject context;
        QMetaObject::invokeMethod(
            &context, [&handled] { handled = true; }, Qt::QueuedConnection);
        bool handledBeforeTheEnd = false;
        // The flag is sampled inside the coroutine, straight after the step. Sampling after the
        // outer await would prove nothing, because the loop may have handled the event by then for
        // other reasons.
        auto watching = [&]() -> Task<void> {
            Task<void> stepping = step();
            co_await stepping;
            handledBeforeTheEnd = handled;
        };
        await(watching());
        return handledBeforeTheEnd;
    };
    EXPECT_TRUE(handledDuring([&] { return files.writeAsString(path, text); })) << "writing";
    QString read;
    EXPECT_TRUE(handledDuring([&]() -> Task<void> {
        Task<QString> reading = files.readAsString(path);
        read = co_await reading;
    })) << "reading";
    EXPECT_EQ(read, text);
}

// The key is loaded on demand: content without the magic is returned as it is, so reading it
// causes no store access. Three bytes, shorter than the magic itself, must also pass as plain.
TEST_F(ProfileFilesTest, PlainFilesAreReadWithoutTouchingTheSecureStore)
{
    ProfileKey key(hooks());
    EncryptedProfileFiles files(&key);
    const QString path = pathOf("plain.yaml");
    put(path, QByteArrayLiteral("mixed-port: 7890\n"));
    EXPECT_EQ(await(files.readAsString(path)), QStringLiteral("mixed-port: 7890\n"));
    put(path, QByteArrayLiteral("VES"));
    EXPECT_EQ(await(files.readAsBytes(path)), QByteArrayLiteral("VES"));
    EXPECT_EQ(secure.reads, 0);
    EXPECT_FALSE(key.isLoaded());
}

// Separates the two kinds of failure. Content that cannot be decrypted or is not UTF-8 raises
// FormatException, while a file that cannot be read raises ProfileFileException.
TEST_F(ProfileFilesTest, UndecryptableAndUnreadableFiles)
{
    ProfileKey key(hooks());
    EncryptedProfileFiles files(&key);
    const QString path = pathOf("2.yaml");
    put(path, ProfileCrypto::encrypt(QByteArrayLiteral("x"), QByteArrayLiteral("fedcba9876543210")));
    try {
        await(files.readAsString(path));
        FAIL() << "a file under another key was read";
    } catch (const FormatException &e) {
        EXPECT_EQ(e.message(), EncryptedProfileIo::decryptFailedMessage());
    }
    // A failed decryption leaves the file in place; moving it aside is a separate call.
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_THROW(await(files.readAsString(pathOf("missing.yaml"))), ProfileFileException);
    put(path, QByteArrayLiteral("\xff\xfe not UTF-8"));
    EXPECT_THROW(await(files.readAsString(path)), FormatException);
}

TEST_F(ProfileFilesTest, FailedWriteKeepsThePreviousFileAndLeavesNoTemporary)
{
    ProfileKey key(hooks());
    EncryptedProfileFiles files(&key);
    const QString path = pathOf("3.yaml");
    await(files.writeAsString(path, QStringLiteral("version one")));
    const QByteArray before = contentOf(path);
    // A directory where the target is makes the rename fail after the temporary file was written.
    const QString dirTarget = pathOf("dir.yaml");
    QDir().mkpath(dirTarget + QStringLiteral("/inside"));
    EXPECT_THROW(await(files.writeAsString(dirTarget, QStringLiteral("x"))), ProfileFileException);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u',').toStdString();
    // A truncated file written raw is refused on reading, and a later good write still goes through.
    EXPECT_EQ(contentOf(path), before);
    await(files.writeRawBytes(path, before.left(before.size() - 5)));
    EXPECT_THROW(await(files.readAsString(path)), FormatException);
    // Raw writing stores the bytes without encrypting them: these are already encrypted, and a
    // second pass would not read back as the original text.
    await(files.writeRawBytes(path, before));
    EXPECT_EQ(await(files.readAsString(path)), QStringLiteral("version one"));
}

TEST_F(ProfileFilesTest, WritesToOnePathLandInIssueOrderAndAFailureDoesNotBlockTheNext)
{
    ProfileKey key(hooks());
    EncryptedProfileFiles files(&key);
    const QString path = pathOf("4.yaml");
    // The first write waits for the key's first load; the others queue behind it.
    Task<void> first = files.writeAsString(path, QStringLiteral("first"));
    Task<void> second = files.writeAsString(path, QStringLiteral("second"));
    Task<void> third = files.writeAsString(path, QStringLiteral("third"));
    // Three writes are waiting, yet the count is 1: writes queued on the same path count once. The
    // count is back at 0 when the queue has drained, after a failure too.
    EXPECT_EQ(files.pendingWrites(), 1);
    await(std::move(first));
    await(std::move(second));
    await(std::move(third));
    EXPECT_EQ(await(files.readAsString(path)), QStringLiteral("third"));
    EXPECT_EQ(files.pendingWrites(), 0);

    // A failing write (into a missing folder) does not hold up the next one to the same path.
    const QString nowhere = pathOf("no-such-folder/5.yaml");
    EXPECT_THROW(await(files.writeRawBytes(nowhere, QByteArrayLiteral("a"))), ProfileFileException);
    EXPECT_EQ(files.pendingWrites(), 0);
    QDir().mkpath(pathOf("no-such-folder"));
    await(files.writeRawBytes(nowhere, QByteArrayLiteral("b")));
    EXPECT_EQ(contentOf(nowhere), QByteArrayLiteral("b"));
}

// Text past the size handled in place is encoded on a worker: the file, the queue's order and a failure's report are
// those of a small one.
TEST_F(ProfileFilesTest, LargeTextIsWrittenLikeSmallTextInIssueOrder)
{
    ProfileKey key(hooks());
    EncryptedProfileFiles files(&key);
    // Loads the key first, so the writes below are ordered by the queue itself and not by a shared
    // wait for the key.
    await(key.get());
    // About 1.3 million characters, past the size handled in place whether counted in characters or bytes.
    const QString large =
        QStringLiteral("proxies:\n") + QStringLiteral("  - {name: 节点 🚀, type: ss}\n").repeated(50000);
    const QString path = pathOf("large.yaml");
    await(files.writeAsString(path, large));
    EXPECT_EQ(await(files.readAsBytes(path)), large.toUtf8());

    // A small write issued right after a large one still lands last.
    Task<void> first = files.writeAsString(path, large);
    Task<void> second = files.writeAsString(path, QStringLiteral("small"));
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(await(files.readAsString(path)), QStringLiteral("small"));
    EXPECT_EQ(files.pendingWrites(), 0);

    const QString nowhere = pathOf("no-such-folder/6.yaml");
    // Returns the error text of a write that cannot succeed, or "written" if it went through.
    // Small and large text take different routes, and comparing the two results shows that callers
    // get the same report from both.
    const auto failure = [&](const QString &text) {
        try {
            await(files.writeAsString(nowhere, text));
        } catch (const ProfileFileException &e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("written");
    };
    const QString small = failure(QStringLiteral("x"));
    EXPECT_TRUE(small.contains(nowhere)) << small.toStdString();
    EXPECT_EQ(failure(large), small);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u',').toStdString();
}

// Under a temporary key, profiles are still written, since they can be downloaded again. User data
// would be lost when the run ends, so that write is refused.
TEST_F(ProfileFilesTest, TemporaryKeyRunKeepsUserDataOffDiskAndItsProfilesDoNotSurvive)
{
    const QString profile = pathOf("6.yaml");
    const QString chain = pathOf("proxy_chain.json");
    {
        secure.failReads = true;
        ProfileKey key(hooks());
        EncryptedProfileFiles files(&key);
        await(files.writeAsString(profile, QStringLiteral("downloaded")));
        EXPECT_EQ(await(files.readAsString(profile)), QStringLiteral("downloaded"));
        // The refusal is a false result, not an exception; a caller that ignores it would take the
        // data as saved.
        EXPECT_FALSE(await(files.writeUserDataAsString(chain, QStringLiteral("{\"nodes\":[]}"))));
        EXPECT_FALSE(QFileInfo::exists(chain));
    }
    secure.failReads = false;
    // The store can be read again but holds no key, because the temporary one was not saved. This
    // run makes a new key and stores it, which is why the old profile cannot be decrypted while
    // user data is accepted.
    ProfileKey nextRun(hooks());
    EncryptedProfileFiles files(&nextRun);
    // The profile written under the temporary key reads as undecryptable: the subscription is fetched again.
    EXPECT_THROW(await(files.readAsString(profile)), FormatException);
    EXPECT_TRUE(await(files.writeUserDataAsString(chain, QStringLiteral("{\"nodes\":[]}"))));
    EXPECT_EQ(await(files.readAsString(chain)), QStringLiteral("{\"nodes\":[]}"));
}

TEST_F(ProfileFilesTest, UndecryptableChainFileIsMovedAsideKeepingOlderCopies)
{
    const QString chain = pathOf("proxy_chain.json");
    put(chain, QByteArrayLiteral("VESK\x02 broken"));
    const auto first = EncryptedProfileFiles::moveAsideCorrupt(chain);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, chain + QStringLiteral(".corrupt"));
    EXPECT_FALSE(QFileInfo::exists(chain));
    put(chain, QByteArrayLiteral("VESK\x02 broken again"));
    const auto second = EncryptedProfileFiles::moveAsideCorrupt(chain);
    ASSERT_TRUE(second.has_value());
    // The first copy already has the plain .corrupt name, so the second gets another name with the
    // same ending. Reusing the name would destroy the earlier copy, whose content is checked
    // below.
    EXPECT_NE(*second, *first);
    EXPECT_TRUE(second->endsWith(QStringLiteral(".corrupt")));
    EXPECT_EQ(contentOf(*first), QByteArrayLiteral("VESK\x02 broken"));
    // The file was moved, not copied, so nothing is left at the path and the result is empty.
    EXPECT_FALSE(EncryptedProfileFiles::moveAsideCorrupt(chain).has_value());
}

} // namespace
} // namespace vesk::account
