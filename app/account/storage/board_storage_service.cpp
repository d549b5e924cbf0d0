/*
 * Stores the sign-in form's fields, the signed-in e-mail and the user and subscription records in
 * a key-value StorageInterface, and the remembered password in the secure store. Records pass
 * through saveRecord and readRecord, which turn them into masked JSON text and back. A password is
 * looked for in the secure store, then in memory, then in the legacy entry, which is moved over
 * when found. storageProvider must be set before storageServiceProvider is first read, because
 * createStorageService throws without a storage.
 */
#include "account/storage/board_storage_service.h"

#include "account/security/url_obfuscator.h"
#include "platform/secure_store.h"
#include "runtime/launch.h"

#include <stdexcept>

namespace vesk::account {
namespace {

constexpr const char *obfuscatedPrefix = "obf:";

// Keeps stored records out of plain sight; no secret (the records carry no clear URL or token).
constexpr unsigned char recordMask[16] = {0x5a, 0x13, 0xc7, 0x29, 0x8e, 0x61, 0xb4, 0x0f,
                                          0x3d, 0xe2, 0x76, 0x98, 0x1b, 0xa5, 0x44, 0xd0};

// Serves both directions, since XOR with the same mask undoes itself. The mask must stay as it is:
// with other bytes the records already stored could no longer be read.
QByteArray maskedRecord(QByteArray bytes)
{
    return xorRepeating(std::move(bytes), QByteArrayView(recordMask, sizeof recordMask));
}

QString keyName(const char *name)
{
    return QString::fromLatin1(name);
}

// Three outcomes: a storage failure is passed on as it came, an absent entry is a success holding
// none, and text that does not yield a T is parseFailure. The storage is held by reference and
// must outlive the task.
template <typename T>
Task<Result<std::optional<T>>> readRecord(StorageInterface &storage, QString storageKey,
                                          BoardParseException parseFailure)
{
    const Result<std::optional<QString>> stored = co_await storage.getString(storageKey);
    if (stored.isFailure()) {
        co_return Result<std::optional<T>>::failure(stored.exceptionPtr());
    }
    if (!stored.data()) {
        co_return Result<std::optional<T>>::success(std::nullopt);
    }
    const QString text = BoardStorageService::deobfuscate(*stored.data()).value_or(*stored.data());
    const auto document = json::parse(text);
    if (!document || !document->is_object()) {
        co_return Result<std::optional<T>>::failure(parseFailure);
    }
    auto record = T::fromJson(*document);
    if (!record) {
        co_return Result<std::optional<T>>::failure(parseFailure);
    }
    co_return Result<std::optional<T>>::success(std::move(*record));
}

template <typename T>
Task<Result<bool>> saveRecord(StorageInterface &storage, QString storageKey, T record, QString failureMessage)
{
    QString stored;
    // Only turning the record into text is guarded here; the write that follows reports through
    // its own Result.
    try {
        stored = BoardStorageService::obfuscate(json::dumpString(record.toJson()));
    } catch (const std::exception &) {
        co_return Result<bool>::failure(
            BoardStorageException::storageError(failureMessage, QStringLiteral("write"), storageKey));
    }
    co_return co_await storage.setString(storageKey, stored);
}

} // namespace

BoardStorageService::BoardStorageService(std::shared_ptr<StorageInterface> storage, platform::SecureStore *secureStore)
    : store(std::move(storage)), secureStore(secureStore)
{
}

// Resolved at each call, so building the service does not touch the process-wide store.
platform::SecureStore &BoardStorageService::secure() const
{
    return secureStore ? *secureStore : platform::SecureStore::instance();
}

QString BoardStorageService::obfuscate(const QString &text)
{
    return QString::fromLatin1(obfuscatedPrefix) + QString::fromLatin1(maskedRecord(text.toUtf8()).toBase64());
}

std::optional<QString> BoardStorageService::deobfuscate(const QString &stored)
{
    if (!stored.startsWith(QLatin1String(obfuscatedPrefix))) {
        return std::nullopt;
    }
    const QString body = stored.mid(int(qstrlen(obfuscatedPrefix)));
    const QByteArray latin = body.toLatin1();
    // toLatin1 replaces characters it cannot hold, so a text that does not survive the round trip
    // is refused rather than decoded in altered form.
    if (QString::fromLatin1(latin) != body) {
        return std::nullopt;
    }
    // Without the abort option Qt skips illegal characters and would return wrong bytes for a
    // damaged text instead of an error.
    const auto decoded = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return strictUtf8(maskedRecord(*decoded));
}

// True only when the secure store took the password. The memory copy is then dropped, so it cannot
// later stand in for a password that has since been removed.
bool BoardStorageService::writeSecurePassword(const QString &password)
{
    if (secure().write(keyName(savedPasswordSecureKey), password)) {
        passwordInMemory.reset();
        return true;
    }
    // Never written under a mask instead: the password is remembered for this run only.
    passwordInMemory = password;
    return false;
}

Task<Result<bool>> BoardStorageService::saveCredentials(QString email, QString password, bool rememberPassword)
{
    // Neither result stops the steps after it: the password is dealt with even when the e-mail or
    // the flag could not be written.
    const Result<bool> emailWritten = co_await store->setString(keyName(savedEmailKey), email);
    const Result<bool> flagWritten = co_await store->setBool(keyName(rememberPasswordKey), rememberPassword);
    if (rememberPassword) {
        writeSecurePassword(password);
    } else {
        passwordInMemory.reset();
        // A refused delete leaves the old password where it was; the flag, now off, keeps it from being offered.
        (void)secure().remove(keyName(savedPasswordSecureKey));
    }
    // Done in both cases: a legacy copy left behind would be found by getSavedPassword and bring
    // back a password the user chose not to keep.
    co_await writePwdFallback(std::nullopt);
    const bool ok = emailWritten.isSuccess() && emailWritten.data() && flagWritten.isSuccess() && flagWritten.data();
    // A refused write is a success holding false, not a failure, so callers must look at the value
    // as well.
    co_return Result<bool>::success(ok);
}

Task<bool> BoardStorageService::getRememberPassword()
{
    const Result<std::optional<bool>> flag = co_await store->getBool(keyName(rememberPasswordKey));
    co_return flag.isSuccess() && flag.data().value_or(false);
}

Task<std::optional<QString>> BoardStorageService::getSavedPassword()
{
    const auto stored = secure().read(keyName(savedPasswordSecureKey));
    // A failed read, a missing entry and an empty password are treated alike: the search goes on
    // to the next source.
    if (stored && *stored && !(*stored)->isEmpty()) {
        co_return **stored;
    }
    if (passwordInMemory) {
        co_return passwordInMemory;
    }
    const std::optional<QString> legacy = co_await readPwdFallback();
    if (!legacy) {
        co_return std::nullopt;
    }
    // The legacy copy goes only once the secure store holds the password; otherwise it stays where it was (no
    // worse than before) and the password is kept in memory for the run.
    if (writeSecurePassword(*legacy)) {
        co_await writePwdFallback(std::nullopt);
    }
    co_return legacy;
}

// A storage failure is flattened to none here, whereas getUserEmail hands the Result through to
// its caller.
Task<std::optional<QString>> BoardStorageService::getSavedEmail()
{
    const Result<std::optional<QString>> email = co_await store->getString(keyName(savedEmailKey));
    co_return email.isSuccess() ? email.data() : std::nullopt;
}

Task<Result<bool>> BoardStorageService::saveUserEmail(QString email)
{
    co_return co_await store->setString(keyName(userEmailKey), email);
}

Task<Result<std::optional<QString>>> BoardStorageService::getUserEmail()
{
    co_return co_await store->getString(keyName(userEmailKey));
}

Task<Result<bool>> BoardStorageService::saveDomainUser(DomainUser user)
{
    co_return co_await saveRecord(*store, keyName(domainUserKey), std::move(user),
                                  QStringLiteral("保存领域用户信息失败"));
}

Task<Result<std::optional<DomainUser>>> BoardStorageService::getDomainUser()
{
    co_return co_await readRecord<DomainUser>(*store, keyName(domainUserKey), BoardParseException::domainUser());
}

Task<Result<bool>> BoardStorageService::saveDomainSubscription(DomainSubscription subscription)
{
    co_return co_await saveRecord(*store, keyName(domainSubscriptionKey), std::move(subscription),
                                  QStringLiteral("保存领域订阅信息失败"));
}

Task<Result<std::optional<DomainSubscription>>> BoardStorageService::getDomainSubscription()
{
    co_return co_await readRecord<DomainSubscription>(*store, keyName(domainSubscriptionKey),
                                                      BoardParseException::domainSubscription());
}

Task<Result<bool>> BoardStorageService::clearAuthData()
{
    // The store answers on the event loop's thread without waiting, so issuing the five one after the other and
    // collecting them is the same as running them side by side; none depends on another.
    bool allRemoved = true;
    for (const char *name :
         {userEmailKey, legacyUserInfoKey, legacySubscriptionInfoKey, domainUserKey, domainSubscriptionKey}) {
        const Result<bool> removed = co_await store->remove(keyName(name));
        // The removal is awaited before the results are combined, so one failure does not keep the
        // later keys from being removed.
        allRemoved = allRemoved && removed.isSuccess() && removed.data();
    }
    co_return Result<bool>::success(allRemoved);
}

// Accepts only the masked form. Unlike readRecord it does not fall back to the raw text, so an
// entry without the prefix counts as no password.
Task<std::optional<QString>> BoardStorageService::readPwdFallback()
{
    const Result<std::optional<QString>> stored = co_await store->getString(keyName(legacyObfuscatedPasswordKey));
    if (stored.isFailure() || !stored.data() || stored.data()->isEmpty()) {
        co_return std::nullopt;
    }
    const std::optional<QString> password = deobfuscate(*stored.data());
    if (!password || password->isEmpty()) {
        co_return std::nullopt;
    }
    co_return password;
}

Task<void> BoardStorageService::writePwdFallback(std::optional<QString> password)
{
    // Only ever removes: a password is never written to the preferences again.
    if (!password) {
        (void)co_await store->remove(keyName(legacyObfuscatedPasswordKey));
    }
}

// The clear-text entry is dropped without being moved: getSavedPassword does not read this key, so
// a password held only here has to be typed again.
Task<void> BoardStorageService::scrubLegacySpPassword()
{
    const Result<std::optional<QString>> legacy = co_await store->getString(keyName(legacyPlainPasswordKey));
    // A value of another kind reads as a failure, but it is a legacy entry all the same.
    if (legacy.isFailure() || legacy.data()) {
        (void)co_await store->remove(keyName(legacyPlainPasswordKey));
    }
}

// Throws instead of returning null because the service's methods use the storage without checking
// it.
std::shared_ptr<StorageInterface> requireStorage(Ref &ref)
{
    std::shared_ptr<StorageInterface> storage = ref.watch(storageProvider);
    if (!storage) {
        throw std::logic_error("Bad state: storageProvider 未注入：启动时须先用偏好存储创建 SharedPrefsStorage "
                               "并覆盖 storageProvider，再启动界面");
    }
    return storage;
}

std::shared_ptr<BoardStorageService> createStorageService(Ref &ref)
{
    auto service = std::make_shared<BoardStorageService>(requireStorage(ref));
    // The scrub is not awaited, so the service is handed out at once. The order does not matter,
    // as no other method of the service uses that entry.
    launch(QStringLiteral("legacy password scrub"), service->scrubLegacySpPassword());
    return service;
}

// Starts as a null pointer, which is what makes requireStorage throw until a storage has been set.
const StateProvider<std::shared_ptr<StorageInterface>> storageProvider{std::shared_ptr<StorageInterface>()};

// Kept alive because a refused password exists only in the service's memory; a service dropped and
// rebuilt would have forgotten it.
const Provider<std::shared_ptr<BoardStorageService>> storageServiceProvider{createStorageService, Lifetime::KeepAlive};

} // namespace vesk::account
