/*
 * Keeps secrets in an in-memory hash and lets a test seed them, inspect them or force failures
 * through public fields. The operations take the mutex before touching those fields, but direct
 * access does not, so set or read them while no other thread is calling.
 */
#pragma once

#include "platform/secure_store.h"

#include <QHash>
#include <QMutex>

namespace vesk::platform {

// In-memory store for tests; each operation can be made to fail.
class FakeSecureStore final : public SecureStore {
public:
    std::expected<std::optional<QString>, QString> read(const QString &key) override
    {
        QMutexLocker lock(&mutex);
        ++reads;
        if (failReads) {
            return std::unexpected(QStringLiteral("read failed"));
        }
        // A missing key gives an empty optional; a key stored with an empty string gives an
        // optional holding that string.
        return values.contains(key) ? std::optional<QString>(values.value(key)) : std::nullopt;
    }
    std::expected<void, QString> write(const QString &key, const QString &value) override
    {
        QMutexLocker lock(&mutex);
        ++writes;
        if (failWrites) {
            return std::unexpected(QStringLiteral("write failed"));
        }
        values.insert(key, value);
        return {};
    }
    std::expected<void, QString> remove(const QString &key) override
    {
        QMutexLocker lock(&mutex);
        // Removal shares the write failure switch, but is not counted in writes.
        if (failWrites) {
            return std::unexpected(QStringLiteral("remove failed"));
        }
        values.remove(key);
        return {};
    }

    QHash<QString, QString> values;
    bool failReads = false;
    bool failWrites = false;
    int reads = 0;
    int writes = 0;

private:
    QMutex mutex;
};

} // namespace vesk::platform
