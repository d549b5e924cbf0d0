#pragma once

#include "account/common/result.h"
#include "runtime/task.h"

#include <QString>

#include <optional>

namespace vesk::account {

// A key-value store whose operations never throw: every failure is a Failure of a BoardStorageException.
class StorageInterface {
public:
    virtual ~StorageInterface() = default;

    virtual Task<Result<std::optional<QString>>> getString(QString key) = 0;
    virtual Task<Result<bool>> setString(QString key, QString value) = 0;
    virtual Task<Result<std::optional<bool>>> getBool(QString key) = 0;
    virtual Task<Result<bool>> setBool(QString key, bool value) = 0;
    virtual Task<Result<std::optional<qint64>>> getInt(QString key) = 0;
    virtual Task<Result<bool>> setInt(QString key, qint64 value) = 0;
    virtual Task<Result<bool>> remove(QString key) = 0;
};

} // namespace vesk::account
