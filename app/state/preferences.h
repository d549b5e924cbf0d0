#pragma once

#include "models/clash_config.h"
#include "models/config.h"
#include "runtime/json.h"
#include "runtime/json_salvage.h"
#include "runtime/task.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <memory>
#include <optional>

namespace vesk {

namespace platform {
class SecureStore;
}

// The per-user key-value store: one JSON object in a file, holding texts, flags, integers, reals and lists of
// texts by key. Every write replaces the whole file atomically; when a write fails the file and the values in
// memory both keep their previous state. Single-threaded (the UI event loop).
class PreferencesStore {
public:
    // A missing file is an empty store; a file that cannot be read or is not a JSON object is an error.
    static std::expected<std::unique_ptr<PreferencesStore>, QString> open(const QString &filePath);
    // An empty store over `filePath`, whatever the file holds: its first write replaces the file.
    static std::unique_ptr<PreferencesStore> empty(const QString &filePath);

    QString filePath() const { return path; }
    // Whether a file name is one of the temporaries a write of the file named `targetName` makes beside it
    // ("<target>.XXXXXX"). A write cut off by a killed process leaves it behind, with the preferences in it.
    static bool isTemporaryName(const QString &fileName, const QString &targetName);
    bool contains(const QString &key) const;
    QStringList keys() const;

    // None when the key is missing or holds another kind of value.
    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    // The value as stored, whatever its kind.
    std::optional<Json> getJson(const QString &key) const;

    // True when the value is stored on disk.
    bool setString(const QString &key, const QString &value);
    bool setBool(const QString &key, bool value);
    bool setInt(const QString &key, qint64 value);
    bool setDouble(const QString &key, double value);
    bool setStringList(const QString &key, const QStringList &value);
    // True when the key is gone from disk (also when it was never there).
    bool remove(const QString &key);

private:
    explicit PreferencesStore(QString filePath, Json values);
    bool put(const QString &key, Json value);
    bool write(const Json &document) const;
    const Json *find(const QString &key) const;

    QString path;
    Json values;
};

// The client's access to its preferences: the whole configuration under "config", the legacy "clash_config",
// and the small text and flag keys of other parts of the client. The store is opened on first use; when it cannot
// be opened every read gives none (false for a flag) and every write does nothing. A damaged file (readable, but not
// a JSON object) is first copied aside ("<file name without extension>.<UTC time>.corrupt", owner-only) and the store
// starts empty; the next getConfig reports that with an error naming the copy.
//
// The configuration document never holds the WebDAV password: it lives in the secure store. A document that still
// holds one (older versions) has it moved there when it is read, and is saved again without it. When the secure
// store cannot be read, the password is unknown: getConfig gives the empty text, and saving that empty text leaves
// the stored password alone.
class Preferences {
public:
    static constexpr auto configKey = "config";
    static constexpr auto clashConfigKey = "clash_config";
    // Where the secure store keeps the WebDAV password.
    static constexpr auto davPasswordSecureKey = "vesk_dav_password_v1";

    // secureStore: none uses the process-wide secure store.
    explicit Preferences(QString filePath, platform::SecureStore *secureStore = nullptr);

    // The process's instance: the preferences file of the client's home folder, unless one was installed.
    static Preferences &instance();
    // Installs an instance for the whole process (tests); none restores the default. Not owned.
    static void setInstance(Preferences *preferences);

    // The open store, none when it could not be opened. Parts of the client that keep keys of their own use it
    // directly.
    PreferencesStore *store();
    // The store as it is on disk, none when it does not open; nothing is repaired. Start-up repairs a damaged file
    // with its own recorded steps, and whoever reads before it (the crash reporter) must not do that first.
    PreferencesStore *storeIfIntact();
    // Why the store could not be opened (empty when it was).
    QString openError();

    Task<bool> isInit();
    // False when the store is missing or the write failed, and also when the secure store refused the WebDAV
    // password: the rest is saved then, and the secure store keeps the password it had.
    Task<bool> saveConfig(models::Config config);
    // None when the store is missing or holds no configuration. A stored "system" theme mode comes back as the
    // platform's light or dark appearance, and the configuration is saved so. A stored value that does not read as a
    // whole is first copied aside (a file named "config.<UTC time>.corrupt" beside the store), then read for what still
    // reads: a value of the wrong type, cut short or nested too deep gives its default (a profile that cannot be
    // read is left out of the list) and the rest is kept. Until the original is copied aside no save replaces it.
    Task<std::optional<models::Config>> getConfig();
    Task<std::optional<models::ClashConfig>> getClashConfig();
    Task<void> clearClashConfig();
    Task<void> setStringValue(QString key, QString value);
    Task<void> setFlag(QString key, bool value);
    Task<std::optional<QString>> getStringValue(QString key);
    Task<bool> getFlag(QString key);

    // Where the last unreadable configuration was copied, if one was.
    std::optional<QString> lastCorruptCopy() const { return corruptCopy; }
    // What the last getConfig left at its default because it did not read; empty when everything read.
    const QList<json::Loss> &lastConfigLosses() const { return salvageLosses; }
    // The configuration read this run is the whole stored one: nothing was left out, and the store file itself was
    // not found damaged.
    bool configReadWhole() const { return !corruptCopy && !corruptStoreCopy && salvageLosses.isEmpty(); }
    // Where the damaged preferences file was copied, if it was.
    std::optional<QString> lastCorruptStoreCopy() const { return corruptStoreCopy; }
    // The last getConfig could not read the WebDAV password from the secure store (and no save has put one since).
    bool isDavPasswordUnknown() const { return davPasswordUnknown; }

private:
    // getConfig without the theme-mode resolution.
    Task<std::optional<models::Config>> readStoredConfig();
    struct Decoded {
        models::Config config;
        Json document;
    };
    // Decodes a stored configuration text; the error is the reading's error text.
    static std::expected<Decoded, QString> decodeConfig(const QString &text);
    // Decodes what reads of a text that does not decode; what did not read is added to `losses`.
    static Decoded salvageConfig(const QString &text, QList<json::Loss> &losses);
    // Copies the unreadable stored configuration aside once; false when that failed.
    bool preserveUnreadableConfig(const QString &text);
    // Copies a damaged preferences file aside and opens an empty store over it; false when it cannot be read or
    // copied (the store then stays missing).
    bool recoverDamagedStore(const QString &error);
    // True when the stored configuration may be replaced: it reads, or it has been copied aside.
    bool mayReplaceStoredConfig();
    bool writeConfig(const models::Config &config, const std::optional<QString> &clearPassword);
    platform::SecureStore &secure() const;

    QString path;
    platform::SecureStore *secureStore;
    bool opened = false;
    std::unique_ptr<PreferencesStore> storeValue;
    QString openErrorText;
    // The stored configuration was read successfully, copied aside, or replaced during this run.
    bool storedConfigSafe = false;
    std::optional<QString> corruptCopy;
    std::optional<QString> corruptStoreCopy;
    QList<json::Loss> salvageLosses;
    // Why the damaged preferences file could not be read, until getConfig has reported it.
    std::optional<QString> corruptStoreError;
    bool davPasswordUnknown = false;
};

} // namespace vesk
