/*
 * Implements the account's key-value storage on top of PreferencesStore. Each method fetches the
 * store anew, then hands it to readValue or writeValue with a small lambda for the typed access
 * and an Operation that describes a failure. A missing store is a failure in every method.
 */
#include "account/storage/shared_prefs_storage.h"

#include "state/preferences.h"

namespace vesk::account {
namespace {

// The message is decoded as UTF-8 and may hold any text; kind is decoded as Latin-1 and must stay
// within it.
struct Operation {
    const char *message;
    const char *kind;
};

constexpr Operation readString{"读取字符串失败", "read"};
constexpr Operation writeString{"保存字符串失败", "write"};
constexpr Operation readBool{"读取布尔值失败", "read"};
constexpr Operation writeBool{"保存布尔值失败", "write"};
constexpr Operation readInt{"读取整数失败", "read"};
constexpr Operation writeInt{"保存整数失败", "write"};
constexpr Operation removeKey{"删除键失败", "delete"};

template <typename T> Result<T> failed(const Operation &op, const QString &key)
{
    return Result<T>::failure(
        BoardStorageException::storageError(QString::fromUtf8(op.message), QString::fromLatin1(op.kind), key));
}

// Reads one kind of value: absent is none, present under another kind is a failure.
template <typename T, typename Get>
Result<std::optional<T>> readValue(PreferencesStore *store, const QString &key, const Operation &op, Get get)
{
    if (!store) {
        return failed<std::optional<T>>(op, key);
    }
    // Asked first because a getter's none cannot tell an absent key from a value of another kind.
    // A number read through getString thus fails, which scrubLegacySpPassword relies on to spot an
    // entry that is not text.
    if (!store->contains(key)) {
        return Result<std::optional<T>>::success(std::nullopt);
    }
    std::optional<T> value = get(*store);
    if (!value) {
        return failed<std::optional<T>>(op, key);
    }
    return Result<std::optional<T>>::success(std::move(value));
}

template <typename Set>
Result<bool> writeValue(PreferencesStore *store, const QString &key, const Operation &op, Set set)
{
    if (!store) {
        return failed<bool>(op, key);
    }
    // Only a missing store is a failure; a write the store refuses is a success holding false.
    return Result<bool>::success(set(*store));
}

} // namespace

SharedPrefsStorage::SharedPrefsStorage(std::function<PreferencesStore *()> store) : store(std::move(store)) {}

Task<Result<std::optional<QString>>> SharedPrefsStorage::getString(QString key)
{
    // The lambda may capture key by reference, since readValue calls it before returning.
    co_return readValue<QString>(store(), key, readString, [&](PreferencesStore &s) { return s.getString(key); });
}

Task<Result<bool>> SharedPrefsStorage::setString(QString key, QString value)
{
    co_return writeValue(store(), key, writeString, [&](PreferencesStore &s) { return s.setString(key, value); });
}

Task<Result<std::optional<bool>>> SharedPrefsStorage::getBool(QString key)
{
    co_return readValue<bool>(store(), key, readBool, [&](PreferencesStore &s) { return s.getBool(key); });
}

Task<Result<bool>> SharedPrefsStorage::setBool(QString key, bool value)
{
    co_return writeValue(store(), key, writeBool, [&](PreferencesStore &s) { return s.setBool(key, value); });
}

Task<Result<std::optional<qint64>>> SharedPrefsStorage::getInt(QString key)
{
    co_return readValue<qint64>(store(), key, readInt, [&](PreferencesStore &s) { return s.getInt(key); });
}

Task<Result<bool>> SharedPrefsStorage::setInt(QString key, qint64 value)
{
    co_return writeValue(store(), key, writeInt, [&](PreferencesStore &s) { return s.setInt(key, value); });
}

// Takes the write path, so a refused removal also shows as a success holding false, which
// clearAuthData checks for.
Task<Result<bool>> SharedPrefsStorage::remove(QString key)
{
    co_return writeValue(store(), key, removeKey, [&](PreferencesStore &s) { return s.remove(key); });
}

} // namespace vesk::account
