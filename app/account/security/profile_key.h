#pragma once

#include "runtime/task.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

namespace vesk::platform {
class SecureStore;
}

namespace vesk::account {

// The installation's 16-byte profile key. It lives in the per-user secure store; only when the secure store
// refuses a new key is it written to a masked key file in the home folder (owner-only), which is reported once in
// the log as the weaker store and moved into the secure store as soon as that accepts it. When the secure store
// cannot be read, the run uses a temporary key that is written nowhere, so a stored key that becomes readable
// again is never overwritten.
class ProfileKey {
public:
    static constexpr const char *secureStoreKey = "vesk_profile_file_key_v3";
    static constexpr const char *legacyPreferencesKey = "vesk_profile_file_key_v2";
    static constexpr const char *keyFileName = ".vesk_pfk";

    struct Hooks {
        // None means the process-wide secure store.
        platform::SecureStore *secureStore = nullptr;
        // The key file's path; empty means the client's home folder and ".vesk_pfk".
        QString keyFilePath;
        // Removes the legacy preferences entry; errors are the hook's to swallow.
        std::function<void(const QString &key)> removeLegacyPreference;
    };

    ProfileKey();
    explicit ProfileKey(Hooks hooks);

    // The process's key.
    static ProfileKey &instance();
    // Installs a key source for the whole process (tests); none restores the default. Not owned.
    static void setInstance(ProfileKey *key);

    // The key; callers during the first load share one load and one key.
    Task<QByteArray> get();

    // Whether this run's key is a temporary one (the secure store could not be read). Data the user wrote
    // themselves must not be encrypted under it.
    bool isTemporary() const { return temporary; }
    // Whether the key is loaded.
    bool isLoaded() const { return cached.has_value(); }

    // The key file's text for a key and back; none when the text is not a masked key of 16 bytes.
    static QByteArray maskKeyFileText(const QByteArray &key);
    static std::optional<QByteArray> unmaskKeyFileText(const QByteArray &text);

private:
    struct KeychainRead {
        std::optional<QByteArray> key;
        bool failed = false;
    };
    // What a load found; made off the event loop.
    struct Loaded {
        QByteArray key;
        bool temporary = false;
        bool inKeyFile = false;
    };

    Task<void> loadOrCreate(QFutureInterface<QByteArray> promise);
    Loaded loadOrCreateNow() const;
    KeychainRead readKeychainChecked() const;
    bool writeKeychain(const QByteArray &key) const;
    QString keyFile() const;
    std::optional<QByteArray> readFile() const;
    bool writeFile(const QByteArray &key) const;
    void deleteFile() const;
    void scrubLegacySpKey();
    platform::SecureStore &secure() const;

    Hooks hooks;
    std::optional<QByteArray> cached;
    std::optional<QFuture<QByteArray>> pending;
    bool temporary = false;
};

} // namespace vesk::account
