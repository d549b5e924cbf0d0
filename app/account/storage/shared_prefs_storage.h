#pragma once

#include "account/storage/storage_interface.h"

#include <functional>

namespace vesk {
class PreferencesStore;
}

namespace vesk::account {

// The account storage over the client's preferences store. A value of another kind than the one asked for, a
// store that could not be opened and a write that did not reach the disk's store are failures, never exceptions.
class SharedPrefsStorage final : public StorageInterface {
public:
    // The opened store, looked up on each call (none while it could not be opened).
    explicit SharedPrefsStorage(std::function<PreferencesStore *()> store);

    Task<Result<std::optional<QString>>> getString(QString key) override;
    Task<Result<bool>> setString(QString key, QString value) override;
    Task<Result<std::optional<bool>>> getBool(QString key) override;
    Task<Result<bool>> setBool(QString key, bool value) override;
    Task<Result<std::optional<qint64>>> getInt(QString key) override;
    Task<Result<bool>> setInt(QString key, qint64 value) override;
    Task<Result<bool>> remove(QString key) override;

    // The preferences store under this storage now (none while it could not be opened).
    PreferencesStore *preferences() const { return store ? store() : nullptr; }

private:
    std::function<PreferencesStore *()> store;
};

} // namespace vesk::account
