/*
 * Supplies the profile key, loading or creating it once and answering from memory afterwards. The
 * first get() starts loadOrCreate(), which does the store and file work on a worker thread, and
 * callers arriving meanwhile wait on the same future. The search goes from the secure store to the
 * masked key file to a fresh random key. Whether the store was empty or unreadable decides if a
 * fresh key may be saved. The worker functions are const and hand back a Loaded value, which the
 * coroutine copies into the members after its await.
 */
#include "account/security/profile_key.h"

#include "account/security/profile_crypto.h"
#include "account/security/url_obfuscator.h"
#include "common/app_path.h"
#include "log/common_print.h"
#include "platform/atomic_file.h"
#include "platform/secure_store.h"
#include "runtime/launch.h"
#include "state/preferences.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace vesk::account {
namespace {

// Keeps the key file from reading as a key at a glance; the secure store is the real protection.
constexpr unsigned char keyFileMask[16] = {0xa7, 0x3c, 0x51, 0xe8, 0x0d, 0x96, 0x4b, 0xf2,
                                           0x6e, 0x19, 0xc4, 0x83, 0x2a, 0xd5, 0x70, 0x9f};

// XOR with the same mask undoes itself, so this one function both masks and unmasks.
QByteArray maskedKeyFile(QByteArray bytes)
{
    return xorRepeating(std::move(bytes), QByteArrayView(keyFileMask, sizeof keyFileMask));
}

std::atomic<ProfileKey *> installed{nullptr};
// The weaker store is named in the log once per process, however many keys end up there.
std::atomic<bool> weakerStoreReported{false};

} // namespace

ProfileKey::ProfileKey() = default;

ProfileKey::ProfileKey(Hooks hooks) : hooks(std::move(hooks)) {}

ProfileKey &ProfileKey::instance()
{
    // An installed key is only borrowed: whoever installs it must keep it alive until another
    // pointer or null replaces it.
    if (ProfileKey *key = installed.load()) {
        return *key;
    }
    static ProfileKey process;
    return process;
}

void ProfileKey::setInstance(ProfileKey *key)
{
    installed.store(key);
}

platform::SecureStore &ProfileKey::secure() const
{
    return hooks.secureStore ? *hooks.secureStore : platform::SecureStore::instance();
}

QByteArray ProfileKey::maskKeyFileText(const QByteArray &key)
{
    return maskedKeyFile(key).toBase64();
}

std::optional<QByteArray> ProfileKey::unmaskKeyFileText(const QByteArray &text)
{
    // Decoding is strict, so a line break at the end has to be trimmed first. A 16-byte key is 24
    // base64 characters; a text that decodes to another length is rejected.
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != ProfileCrypto::keyLength) {
        return std::nullopt;
    }
    return maskedKeyFile(*decoded);
}

Task<QByteArray> ProfileKey::get()
{
    if (cached) {
        co_return *cached;
    }
    if (!pending) {
        QFutureInterface<QByteArray> promise;
        promise.reportStarted();
        pending = promise.future();
        // The future is copied before the load starts because loadOrCreate() clears pending when
        // it ends. Awaiting through the member afterwards could find it empty.
        QFuture<QByteArray> shared = *pending;
        launch(QStringLiteral("profile-key"), loadOrCreate(promise));
        co_return co_await shared;
    }
    QFuture<QByteArray> shared = *pending;
    co_return co_await shared;
}

Task<void> ProfileKey::loadOrCreate(QFutureInterface<QByteArray> promise)
{
    // The legacy entry is deleted without being read, so its value is not carried over into the
    // new key.
    scrubLegacySpKey();
    Loaded loaded;
    try {
        // Secure store and key file are file I/O and cryptography: off the event loop.
        auto loading = QtConcurrent::run([this] { return loadOrCreateNow(); });
        loaded = co_await loading;
    } catch (...) {
        // Even the random generator failed: nothing can be encrypted this run.
        pending.reset();
        // Callers already waiting receive the exception through the future. Since pending is
        // cleared and cached is still empty, a later get() starts a new load instead of repeating
        // this failure.
        promise.reportException(QUnhandledException(std::current_exception()));
        promise.reportFinished();
        throw;
    }
    // The flag and the cached key are set before the result is reported, so a caller resumed from
    // get() sees the right isTemporary(). Before the load ends the flag is false and says nothing
    // about the key.
    temporary = loaded.temporary;
    if (loaded.temporary) {
        commonPrint().log(QStringLiteral("[profile_key] Keychain 读失败,本次用临时密钥且不写回,避免覆盖旧密钥"));
    }
    if (loaded.inKeyFile && !weakerStoreReported.exchange(true)) {
        commonPrint().log(QStringLiteral("[profile_key] 安全存储不可写,配置文件密钥暂存于本机掩码密钥文件 ") +
                          QString::fromLatin1(keyFileName) +
                          QStringLiteral(" (仅本用户可读;保护弱于安全存储,安全存储恢复后自动迁回)"));
    }
    cached = loaded.key;
    pending.reset();
    promise.reportResult(loaded.key);
    promise.reportFinished();
}

// Runs on the worker thread and therefore leaves the members alone. The result's two flags mean
// "temporary" and "held in the key file"; a fresh key that neither place accepts comes back with
// both false.
ProfileKey::Loaded ProfileKey::loadOrCreateNow() const
{
    const KeychainRead fromStore = readKeychainChecked();
    if (fromStore.key) {
        return {*fromStore.key, false, false};
    }
    if (const std::optional<QByteArray> fromFile = readFile()) {
        const bool moved = writeKeychain(*fromFile);
        // The file is deleted only once the secure store has accepted the key. After a refused
        // write the file remains the lasting copy, and the next run tries the move again.
        if (moved) {
            deleteFile();
        }
        return {*fromFile, false, !moved};
    }
    const QByteArray fresh = ProfileCrypto::randomBytes(ProfileCrypto::keyLength);
    // A failed read may hide a key that existing profiles are encrypted with. The fresh key is
    // therefore saved neither in the store nor in the file.
    if (fromStore.failed) {
        return {fresh, true, false};
    }
    if (writeKeychain(fresh)) {
        return {fresh, false, false};
    }
    // When the key file cannot be written either, the key lives in memory for this run only.
    return {fresh, false, writeFile(fresh)};
}

// Keeps "no entry" apart from "could not be read". A missing or empty entry leaves failed false,
// which allows a new key to be stored. An exception, an error result or a value that is not 16
// bytes of base64 sets it.
ProfileKey::KeychainRead ProfileKey::readKeychainChecked() const
{
    std::expected<std::optional<QString>, QString> stored;
    try {
        stored = secure().read(QString::fromLatin1(secureStoreKey));
    } catch (...) {
        return {std::nullopt, true};
    }
    if (!stored) {
        return {std::nullopt, true};
    }
    if (!*stored || (*stored)->isEmpty()) {
        return {std::nullopt, false};
    }
    const auto decoded = QByteArray::fromBase64Encoding((*stored)->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != ProfileCrypto::keyLength) {
        return {std::nullopt, true};
    }
    return {*decoded, false};
}

bool ProfileKey::writeKeychain(const QByteArray &key) const
{
    // An exception counts like an error result, so the caller can fall back to the key file.
    try {
        return secure().write(QString::fromLatin1(secureStoreKey), QString::fromLatin1(key.toBase64())).has_value();
    } catch (...) {
        return false;
    }
}

QString ProfileKey::keyFile() const
{
    if (!hooks.keyFilePath.isEmpty()) {
        return hooks.keyFilePath;
    }
    return AppPath::instance().homeDirPath() + u'/' + QString::fromLatin1(keyFileName);
}

std::optional<QByteArray> ProfileKey::readFile() const
{
    QFile file(keyFile());
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // A key file is 24 characters and a line break at most; anything far larger is not one.
    return unmaskKeyFileText(file.read(4096));
}

bool ProfileKey::writeFile(const QByteArray &key) const
{
    return platform::writeFileAtomically(keyFile(), maskKeyFileText(key)).has_value();
}

void ProfileKey::deleteFile() const
{
    // A key file that stays is harmless: it holds the same key as the secure store now.
    QFile::remove(keyFile());
}

void ProfileKey::scrubLegacySpKey()
{
    const QString key = QString::fromLatin1(legacyPreferencesKey);
    // A given hook replaces the preferences access entirely. Without a hook or a store, the entry
    // stays until a later load finds one.
    if (hooks.removeLegacyPreference) {
        hooks.removeLegacyPreference(key);
        return;
    }
    if (PreferencesStore *store = Preferences::instance().store(); store && store->contains(key)) {
        (void)store->remove(key);
    }
}

} // namespace vesk::account
