#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>

#include <expected>
#include <optional>

namespace vesk::platform {

// A per-user store for secrets (tokens, passwords, listener credentials). On Windows it is protected by
// the data-protection API; here by an owner-only encrypted file. Implementations are safe to call from
// any thread.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    // None when the key holds nothing; an error text when the store cannot be read.
    virtual std::expected<std::optional<QString>, QString> read(const QString &key) = 0;
    virtual std::expected<void, QString> write(const QString &key, const QString &value) = 0;
    virtual std::expected<void, QString> remove(const QString &key) = 0;

    // The process-wide store (the file store in the user's data folder unless one was installed).
    static SecureStore &instance();
    // Installs a store for the whole process (tests); nullptr restores the default. Not owned.
    static void setInstance(SecureStore *store);
};

// Linux stand-in: one JSON file of values, each encrypted with AES-256-GCM (the key name as associated
// data) under a random per-user key kept in its own file. Folder 0700, both files 0600; files are replaced
// atomically. When the key file is lost, the values sealed under it are moved aside (to "secure_store.json.orphaned-"
// and the UTC time) before a new key is made.
class FileSecureStore final : public SecureStore {
public:
    // folder: where "secure_store.json" and "secure_store.key" live; created when missing.
    explicit FileSecureStore(QString folder);

    std::expected<std::optional<QString>, QString> read(const QString &key) override;
    std::expected<void, QString> write(const QString &key, const QString &value) override;
    std::expected<void, QString> remove(const QString &key) override;

    QString storeFilePath() const;
    QString keyFilePath() const;
    // The default folder: the user's application-data folder + "/secure-store".
    static QString defaultFolder();

private:
    std::expected<QByteArray, QString> loadKey(bool create);
    // Before a new key is made: moves a store file that still holds values sealed under the lost key aside.
    std::expected<void, QString> setAsideOrphanedValues();
    std::expected<QJsonObject, QString> loadValues() const;
    std::expected<void, QString> saveValues(const QJsonObject &values) const;

    QString folder;
    QMutex mutex;
};

} // namespace vesk::platform
