/*
 * Keeps named secrets in a JSON file, each sealed with AES-256-GCM under a random key that lives
 * in a second file of the same folder. A write gets or creates the key, loads the values, seals
 * the new one and saves the whole file; a read takes the reverse path and never creates a key. The
 * entry's name is bound into the seal, so a value opens only under the name it was written for.
 * Reading, writing and removing hold the object's mutex throughout, and the private helpers rely
 * on that instead of locking themselves.
 */
#include "platform/secure_store.h"

#include "platform/atomic_file.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <cerrno>
#include <memory>

namespace vesk::platform {
namespace {

// The key length is what AES-256 takes, 12 bytes is the nonce length GCM assumes when none is set,
// and 16 is its full tag. The last two also fix the stored layout, so changing them makes existing
// values unreadable.
constexpr int keyLength = 32;
constexpr int nonceLength = 12;
constexpr int tagLength = 16;

// The atomic covers only the pointer. The store it points to is not owned, so whoever installs one
// keeps it alive while it can be used.
std::atomic<SecureStore *> installed{nullptr};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Returns nonce, ciphertext and tag joined in that order. GCM does not pad, so the result is 28
// bytes longer than the input: a 5-byte value becomes 33 bytes.
std::expected<QByteArray, QString> seal(const QByteArray &key, const QByteArray &aad, const QByteArray &plain)
{
    QByteArray nonce(nonceLength, '\0');
    // Each call needs a fresh nonce, because repeating one under the same key breaks GCM. Sealing
    // the same value twice therefore gives different bytes.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), nonceLength) != 1) {
        return std::unexpected(QStringLiteral("no random source"));
    }
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out(plain.size(), '\0');
    QByteArray tag(tagLength, '\0');
    int len = 0;
    int finalLen = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *n = reinterpret_cast<const unsigned char *>(nonce.constData());
    // The order of the calls matters: the update with a null output feeds the name in as
    // associated data and must come before the plaintext, and the tag exists only after the final
    // step. The chain stops at the first failure, a null context included.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, n) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(aad.constData()),
                          int(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                          reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + len, &finalLen) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagLength, tag.data()) != 1) {
        return std::unexpected(QStringLiteral("encryption failed"));
    }
    return nonce + out + tag;
}

std::expected<QByteArray, QString> openSealed(const QByteArray &key, const QByteArray &aad, const QByteArray &sealed)
{
    // The smallest valid input is 28 bytes, which is a sealed empty value; 27 bytes cannot hold
    // both nonce and tag.
    if (sealed.size() < nonceLength + tagLength) {
        return std::unexpected(QStringLiteral("stored value is damaged"));
    }
    const QByteArray nonce = sealed.left(nonceLength);
    const QByteArray cipher = sealed.mid(nonceLength, sealed.size() - nonceLength - tagLength);
    QByteArray tag = sealed.right(tagLength);
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out(cipher.size(), '\0');
    int len = 0;
    int finalLen = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *n = reinterpret_cast<const unsigned char *>(nonce.constData());
    // The tag is checked in the final step, so the decrypted bytes count for nothing until it
    // succeeds and are returned only after it. A wrong key, a changed byte and a different entry
    // name all end in the same error.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, n) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(aad.constData()),
                          int(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                          reinterpret_cast<const unsigned char *>(cipher.constData()), int(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagLength, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + len, &finalLen) != 1) {
        return std::unexpected(QStringLiteral("stored value does not authenticate"));
    }
    return out;
}

} // namespace

SecureStore &SecureStore::instance()
{
    if (SecureStore *store = installed.load()) {
        return *store;
    }
    // Created on the first call that finds no installed store, and kept from then on.
    static FileSecureStore fileStore(FileSecureStore::defaultFolder());
    return fileStore;
}

void SecureStore::setInstance(SecureStore *store)
{
    installed.store(store);
}

FileSecureStore::FileSecureStore(QString folder) : folder(std::move(folder)) {}

QString FileSecureStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/secure-store");
}

QString FileSecureStore::storeFilePath() const
{
    return folder + QStringLiteral("/secure_store.json");
}

QString FileSecureStore::keyFilePath() const
{
    return folder + QStringLiteral("/secure_store.key");
}

std::expected<QByteArray, QString> FileSecureStore::loadKey(bool create)
{
    QFile existing(keyFilePath());
    // An existing key file is never replaced, even with `create` set: a key that is unreadable or
    // of the wrong length is an error, since a new one could not open the values already sealed.
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly)) {
            return std::unexpected(QStringLiteral("key file cannot be read"));
        }
        const QByteArray key = existing.readAll();
        if (key.size() != keyLength) {
            return std::unexpected(QStringLiteral("key file is damaged"));
        }
        return key;
    }
    if (!create) {
        return std::unexpected(QStringLiteral("no key file"));
    }
    // This must come before the new key is written. Once a key file exists, later calls return
    // above and the leftover values would stay in the store file. If they cannot be moved, no key
    // is made.
    if (auto setAside = setAsideOrphanedValues(); !setAside) {
        return std::unexpected(setAside.error());
    }
    // The folder is narrowed to its owner before the key is placed in it, as mkpath alone leaves
    // the permissions to the process defaults.
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        return std::unexpected(QStringLiteral("store folder cannot be created"));
    }
    QByteArray key(keyLength, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), keyLength) != 1) {
        return std::unexpected(QStringLiteral("no random source"));
    }
    // Create-only: of two processes creating the key at once, one wins and the other reads its key.
    if (auto written = writeFileAtomically(keyFilePath(), key, {.replace = false}); !written) {
        // The second call passes false, so it ends by reading the other process's key or with an
        // error and cannot recurse further.
        if (written.error().code == EEXIST) {
            return loadKey(false);
        }
        return std::unexpected(QStringLiteral("key file cannot be written: ") + written.error().message);
    }
    return key;
}

std::expected<void, QString> FileSecureStore::setAsideOrphanedValues()
{
    // Values sealed under a key that is gone can never be opened again, but a new key would leave them in the file
    // next to new ones, failing every read without a word. Keep them aside instead (the key may yet be restored).
    const QString storePath = storeFilePath();
    if (!QFileInfo::exists(storePath)) {
        return {};
    }
    // Only a file that was read and found empty may stay. One that cannot be read or parsed might
    // still hold values, so it is moved aside too.
    if (auto values = loadValues(); values && values->isEmpty()) {
        return {};
    }
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = storePath + QStringLiteral(".orphaned-") + stamp;
    // QFile::rename does not overwrite, so a free name is needed. A second move within the same
    // second gets the suffix -1, the next one -2.
    for (int n = 1; QFileInfo::exists(aside); ++n) {
        aside = storePath + QStringLiteral(".orphaned-%1-%2").arg(stamp).arg(n);
    }
    if (!QFile::rename(storePath, aside)) {
        return std::unexpected(QStringLiteral("store file without its key cannot be moved aside"));
    }
    qWarning().noquote() << "secure store: the key file is missing; the values it sealed cannot be read any more and "
                            "were moved to"
                         << aside;
    return {};
}

std::expected<QJsonObject, QString> FileSecureStore::loadValues() const
{
    QFile file(storeFilePath());
    if (!file.exists()) {
        return QJsonObject();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(QStringLiteral("store file cannot be read"));
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // Reporting damage instead of an empty object keeps a later write from saving over the file.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::unexpected(QStringLiteral("store file is damaged"));
    }
    return doc.object();
}

std::expected<void, QString> FileSecureStore::saveValues(const QJsonObject &values) const
{
    if (auto written = writeFileAtomically(storeFilePath(), QJsonDocument(values).toJson(QJsonDocument::Compact));
        !written) {
        return std::unexpected(QStringLiteral("store file cannot be written: ") + written.error().message);
    }
    return {};
}

std::expected<std::optional<QString>, QString> FileSecureStore::read(const QString &key)
{
    QMutexLocker lock(&mutex);
    auto values = loadValues();
    if (!values) {
        return std::unexpected(values.error());
    }
    const QJsonValue stored = values->value(key);
    // A missing entry is a success without a value, distinct from an error. It is settled before
    // the key is loaded, so asking for an unknown name works even when no key file exists.
    if (!stored.isString()) {
        return std::optional<QString>();
    }
    auto secret = loadKey(false);
    if (!secret) {
        return std::unexpected(secret.error());
    }
    // The associated data must be the same UTF-8 bytes of the name that write passed to seal.
    auto plain = openSealed(*secret, key.toUtf8(), QByteArray::fromBase64(stored.toString().toLatin1()));
    if (!plain) {
        return std::unexpected(plain.error());
    }
    return std::optional<QString>(QString::fromUtf8(*plain));
}

std::expected<void, QString> FileSecureStore::write(const QString &key, const QString &value)
{
    QMutexLocker lock(&mutex);
    // The key comes before the values because creating one may move the store file aside. Values
    // loaded earlier would be the orphaned ones, and saving would bring them back next to the new
    // entry.
    auto secret = loadKey(true);
    if (!secret) {
        return std::unexpected(secret.error());
    }
    auto values = loadValues();
    if (!values) {
        return std::unexpected(values.error());
    }
    auto sealed = seal(*secret, key.toUtf8(), value.toUtf8());
    if (!sealed) {
        return std::unexpected(sealed.error());
    }
    // Sealed bytes are arbitrary binary, which a JSON string cannot carry, hence Base64. An older
    // value of the same name is replaced.
    values->insert(key, QString::fromLatin1(sealed->toBase64()));
    return saveValues(*values);
}

std::expected<void, QString> FileSecureStore::remove(const QString &key)
{
    QMutexLocker lock(&mutex);
    auto values = loadValues();
    if (!values) {
        return std::unexpected(values.error());
    }
    // An absent entry counts as removed, and the file is not rewritten. Removal never loads the
    // key, so entries can be dropped even when it is gone.
    if (!values->contains(key)) {
        return {};
    }
    values->remove(key);
    return saveValues(*values);
}

} // namespace vesk::platform
