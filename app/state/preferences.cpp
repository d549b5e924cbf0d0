#include "state/preferences.h"

#include "common/app_path.h"
#include "common/app_theme_state.h"
#include "platform/atomic_file.h"
#include "platform/secure_store.h"
#include "runtime/clock.h"
#include "runtime/json_salvage.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>
#include <utility>

namespace vesk {

namespace {

std::string keyOf(const QString &key)
{
    return key.toStdString();
}

// Owner-only: the preferences and the copies of damaged ones hold the user's settings, subscription addresses
// among them.
std::expected<void, QString> writeAtomically(const QString &filePath, const QByteArray &bytes)
{
    auto written = platform::writeFileAtomically(filePath, bytes);
    if (!written) {
        return std::unexpected(written.error().message);
    }
    return {};
}

// A free name "<stem>.<UTC time>.corrupt" (with "-<n>" when taken) beside the preferences file.
QString corruptCopyPath(const QString &preferencesPath, const QString &stem)
{
    const QDir folder = QFileInfo(preferencesPath).absoluteDir();
    const QString stamp = Clock::instance().now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString copyPath = folder.filePath(QStringLiteral("%1.%2.corrupt").arg(stem, stamp));
    for (int n = 1; QFileInfo::exists(copyPath); ++n) {
        copyPath = folder.filePath(QStringLiteral("%1.%2-%3.corrupt").arg(stem, stamp).arg(n));
    }
    return copyPath;
}

Preferences *installedInstance = nullptr;

} // namespace

// ---- PreferencesStore

PreferencesStore::PreferencesStore(QString filePath, Json values) : path(std::move(filePath)), values(std::move(values))
{
}

bool PreferencesStore::isTemporaryName(const QString &fileName, const QString &targetName)
{
    // The name QSaveFile gave its temporary: the target's, a dot and six random letters or digits. A suffix a person
    // types ("backup", "bak001") has no capital; the few random ones without one are left, never a user's copy taken.
    static const QRegularExpression suffix(
        QRegularExpression::anchoredPattern(QStringLiteral("\\.(?=[A-Za-z0-9]*[A-Z])[A-Za-z0-9]{6}")));
    return fileName.size() == targetName.size() + 7 && fileName.startsWith(targetName) &&
           suffix.match(fileName.mid(targetName.size())).hasMatch();
}

std::unique_ptr<PreferencesStore> PreferencesStore::empty(const QString &filePath)
{
    return std::unique_ptr<PreferencesStore>(new PreferencesStore(filePath, Json::object()));
}

std::expected<std::unique_ptr<PreferencesStore>, QString> PreferencesStore::open(const QString &filePath)
{
    QFile file(filePath);
    if (!file.exists()) {
        return std::unique_ptr<PreferencesStore>(new PreferencesStore(filePath, Json::object()));
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(QStringLiteral("cannot read %1: %2").arg(filePath, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    auto document = json::parse(QByteArrayView(bytes));
    if (!document) {
        return std::unexpected(QStringLiteral("%1: %2").arg(filePath, document.error()));
    }
    if (!document->is_object()) {
        return std::unexpected(QStringLiteral("%1: the preferences are not a JSON object").arg(filePath));
    }
    return std::unique_ptr<PreferencesStore>(new PreferencesStore(filePath, std::move(*document)));
}

const Json *PreferencesStore::find(const QString &key) const
{
    const auto it = values.find(keyOf(key));
    return it == values.end() ? nullptr : &*it;
}

bool PreferencesStore::contains(const QString &key) const
{
    return find(key) != nullptr;
}

QStringList PreferencesStore::keys() const
{
    QStringList out;
    for (const auto &[key, value] : values.items()) {
        out.append(QString::fromStdString(key));
    }
    return out;
}

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    const Json *v = find(key);
    return v && v->is_string() ? std::optional(json::toQString(*v)) : std::nullopt;
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    const Json *v = find(key);
    return v && v->is_boolean() ? std::optional(v->get<bool>()) : std::nullopt;
}

std::optional<qint64> PreferencesStore::getInt(const QString &key) const
{
    const Json *v = find(key);
    return v && v->is_number_integer() ? std::optional(v->get<qint64>()) : std::nullopt;
}

std::optional<double> PreferencesStore::getDouble(const QString &key) const
{
    const Json *v = find(key);
    return v && v->is_number() ? std::optional(v->get<double>()) : std::nullopt;
}

std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const
{
    const Json *v = find(key);
    if (!v || !v->is_array()) {
        return std::nullopt;
    }
    QStringList out;
    for (const Json &item : *v) {
        if (!item.is_string()) {
            return std::nullopt;
        }
        out.append(json::toQString(item));
    }
    return out;
}

std::optional<Json> PreferencesStore::getJson(const QString &key) const
{
    const Json *v = find(key);
    return v ? std::optional(*v) : std::nullopt;
}

bool PreferencesStore::put(const QString &key, Json value)
{
    Json next = values;
    next[keyOf(key)] = std::move(value);
    if (!write(next)) {
        return false;
    }
    values = std::move(next);
    return true;
}

bool PreferencesStore::setString(const QString &key, const QString &value)
{
    return put(key, Json(value));
}

bool PreferencesStore::setBool(const QString &key, bool value)
{
    return put(key, Json(value));
}

bool PreferencesStore::setInt(const QString &key, qint64 value)
{
    return put(key, Json(value));
}

bool PreferencesStore::setDouble(const QString &key, double value)
{
    return put(key, Json(value));
}

bool PreferencesStore::setStringList(const QString &key, const QStringList &value)
{
    return put(key, json::fromStrings(value));
}

bool PreferencesStore::remove(const QString &key)
{
    if (!contains(key)) {
        return true;
    }
    Json next = values;
    next.erase(keyOf(key));
    if (!write(next)) {
        return false;
    }
    values = std::move(next);
    return true;
}

bool PreferencesStore::write(const Json &document) const
{
    const auto written = writeAtomically(path, json::dump(document, 2));
    if (!written) {
        qWarning().noquote() << "preferences: cannot write" << path << ":" << written.error();
    }
    return written.has_value();
}

// ---- Preferences

Preferences::Preferences(QString filePath, platform::SecureStore *secureStore)
    : path(std::move(filePath)), secureStore(secureStore)
{
}

Preferences &Preferences::instance()
{
    if (installedInstance) {
        return *installedInstance;
    }
    static Preferences preferences(AppPath::instance().preferencesFilePath());
    return preferences;
}

void Preferences::setInstance(Preferences *preferences)
{
    installedInstance = preferences;
}

PreferencesStore *Preferences::store()
{
    if (!opened) {
        opened = true;
        auto result = PreferencesStore::open(path);
        if (result) {
            storeValue = std::move(*result);
        } else if (!recoverDamagedStore(result.error())) {
            openErrorText = result.error();
            qWarning().noquote() << "preferences: the store could not be opened:" << openErrorText;
        }
    }
    return storeValue.get();
}

PreferencesStore *Preferences::storeIfIntact()
{
    if (!opened) {
        auto result = PreferencesStore::open(path);
        if (!result) {
            // Left unopened: the first store() after start-up's repair opens it then.
            return nullptr;
        }
        opened = true;
        storeValue = std::move(*result);
    }
    return storeValue.get();
}

bool Preferences::recoverDamagedStore(const QString &error)
{
    // A file that cannot be read is left to the start-up's own repair; one that reads but holds no JSON object is
    // damaged. Kept as it was, it would make every later write of this run vanish without a word.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return false;
    }
    file.close();
    const QString copyPath = corruptCopyPath(path, QFileInfo(path).completeBaseName());
    const auto written = writeAtomically(copyPath, bytes);
    if (!written) {
        // Until it is copied aside, nothing may replace it.
        qWarning().noquote() << "preferences: the damaged store could not be copied aside to" << copyPath << ":"
                             << written.error();
        return false;
    }
    storeValue = PreferencesStore::empty(path);
    corruptStoreCopy = copyPath;
    corruptStoreError = error;
    qWarning().noquote() << "preferences: the store is damaged (" << error << "); it was copied to" << copyPath
                         << "and the preferences start empty";
    return true;
}

QString Preferences::openError()
{
    store();
    return openErrorText;
}

platform::SecureStore &Preferences::secure() const
{
    return secureStore ? *secureStore : platform::SecureStore::instance();
}

Task<bool> Preferences::isInit()
{
    co_return store() != nullptr;
}

Preferences::Decoded Preferences::salvageConfig(const QString &text, QList<json::Loss> &losses)
{
    const QByteArray bytes = text.toUtf8();
    Json document = json::parseWhatReads(QByteArrayView(bytes), &losses);
    if (!document.is_object()) {
        losses.append(json::Loss{QString(), QStringLiteral("the stored configuration is not a JSON object")});
        document = Json::object();
    }
    json::Salvage salvage;
    auto config = models::Config::compatibleFromJson(document);
    losses.append(salvage.losses());
    if (!config) {
        // Nothing in a configuration is required, so this is not expected; the defaults are still a configuration.
        losses.append(json::Loss{QString(), config.error()});
        return Decoded{models::Config{}, Json::object()};
    }
    return Decoded{std::move(*config), std::move(document)};
}

std::expected<Preferences::Decoded, QString> Preferences::decodeConfig(const QString &text)
{
    auto document = json::parse(text);
    if (!document) {
        return std::unexpected(document.error());
    }
    if (!document->is_object()) {
        return std::unexpected(QStringLiteral("FormatException: the stored configuration is not a JSON object"));
    }
    auto config = models::Config::compatibleFromJson(*document);
    if (!config) {
        return std::unexpected(config.error());
    }
    return Decoded{std::move(*config), std::move(*document)};
}

namespace {

// The stored configuration as text: normally a text value; anything else is taken in its JSON form.
std::optional<QString> storedConfigText(const PreferencesStore &store)
{
    const auto value = store.getJson(QString::fromLatin1(Preferences::configKey));
    if (!value) {
        return std::nullopt;
    }
    return value->is_string() ? json::toQString(*value) : json::dumpString(*value);
}

// The clear-text password of the document's "dav", if it holds a non-empty one.
std::optional<QString> documentPassword(const Json &document)
{
    const auto dav = document.find("dav");
    if (dav == document.end() || !models::DAV::hasStoredPassword(*dav)) {
        return std::nullopt;
    }
    const Json &password = (*dav)["password"];
    if (!password.is_string() || password.get_ref<const std::string &>().empty()) {
        return std::nullopt;
    }
    return json::toQString(password);
}

} // namespace

bool Preferences::preserveUnreadableConfig(const QString &text)
{
    if (corruptCopy) {
        return true;
    }
    const QString copyPath = corruptCopyPath(path, QStringLiteral("config"));
    const auto written = writeAtomically(copyPath, text.toUtf8());
    if (!written) {
        qWarning().noquote() << "preferences: the unreadable configuration could not be copied aside to" << copyPath
                             << ":" << written.error() << "- it will not be replaced until it is";
        return false;
    }
    corruptCopy = copyPath;
    storedConfigSafe = true;
    qWarning().noquote() << "preferences: the stored configuration cannot be read; it was copied to" << copyPath;
    return true;
}

bool Preferences::mayReplaceStoredConfig()
{
    if (storedConfigSafe) {
        return true;
    }
    const auto text = storedConfigText(*storeValue);
    if (!text || decodeConfig(*text)) {
        storedConfigSafe = true;
        return true;
    }
    return preserveUnreadableConfig(*text);
}

bool Preferences::writeConfig(const models::Config &config, const std::optional<QString> &clearPassword)
{
    Json document = config.toJson();
    if (clearPassword && document.contains("dav") && document["dav"].is_object()) {
        document["dav"]["password"] = *clearPassword;
    }
    const bool written = storeValue->setString(QString::fromLatin1(configKey), json::dumpString(document));
    if (written) {
        storedConfigSafe = true;
    }
    return written;
}

Task<bool> Preferences::saveConfig(models::Config config)
{
    if (!store()) {
        co_return false;
    }
    if (!mayReplaceStoredConfig()) {
        co_return false;
    }
    std::optional<QString> clearPassword;
    bool passwordKept = true;
    if (config.dav && !(davPasswordUnknown && config.dav->password.isEmpty())) {
        const auto stored = secure().write(QString::fromLatin1(davPasswordSecureKey), config.dav->password);
        if (stored) {
            davPasswordUnknown = false;
        } else {
            // The secure store keeps what it had, and a document that still holds the earlier password keeps it; the
            // rest of the configuration is saved, and the caller learns that the password was not.
            passwordKept = false;
            qWarning().noquote() << "preferences: the WebDAV password could not be put in the secure store:"
                                 << stored.error();
            if (const auto text = storedConfigText(*storeValue)) {
                if (auto previous = json::parse(*text); previous && previous->is_object()) {
                    clearPassword = documentPassword(*previous);
                }
            }
        }
    }
    const bool written = writeConfig(config, clearPassword);
    co_return written &&passwordKept;
}

Task<std::optional<models::Config>> Preferences::getConfig()
{
    std::optional<models::Config> config = co_await readStoredConfig();
    if (!config || config->themeProps.themeMode != models::ThemeMode::system) {
        co_return config;
    }
    // The settings offer only light and dark: a "system" left by an older version is fixed to what the platform shows
    // now, so the page and the window agree, and stored that way.
    const bool dark = AppThemeState::instance().platformBrightness() == models::Brightness::dark;
    config->themeProps.themeMode = dark ? models::ThemeMode::dark : models::ThemeMode::light;
    try {
        co_await saveConfig(*config);
    } catch (...) {
        // The load has its result; the resolution is stored again at the next start.
    }
    co_return config;
}

Task<std::optional<models::Config>> Preferences::readStoredConfig()
{
    salvageLosses.clear();
    if (!store()) {
        co_return std::nullopt;
    }
    if (corruptStoreError) {
        // Reported like a damaged configuration, once: the configuration that was in the damaged file is gone.
        const QString error = *std::exchange(corruptStoreError, std::nullopt);
        throw std::runtime_error(
            QStringLiteral("%1 (the preferences were copied to %2)").arg(error, *corruptStoreCopy).toStdString());
    }
    const auto text = storedConfigText(*storeValue);
    if (!text) {
        co_return std::nullopt;
    }
    auto decoded = decodeConfig(*text);
    if (decoded) {
        storedConfigSafe = true;
    } else {
        // One bad value costs that value: the rest of the configuration (the profiles above all) is kept, and the
        // original stays beside the store for whoever wants to look at it.
        const QString error = decoded.error();
        const bool preserved = preserveUnreadableConfig(*text);
        decoded = salvageConfig(*text, salvageLosses);
        QStringList lost;
        for (const json::Loss &loss : salvageLosses) {
            lost.append(loss.text());
        }
        qWarning().noquote() << "preferences: the stored configuration does not read (" << error
                             << "); started from what reads, with defaults for:" << lost.join(QStringLiteral("; "))
                             << (preserved ? QStringLiteral("- the original was copied to ") + *corruptCopy
                                           : QStringLiteral("- the original could not be copied aside and will not "
                                                            "be replaced until it is"));
    }
    models::Config config = std::move(decoded->config);
    if (!config.dav) {
        co_return config;
    }
    if (const auto legacy = documentPassword(decoded->document)) {
        // An older version left the password in the clear: move it now, and rewrite the document only once the
        // secure store holds it.
        const auto moved = secure().write(QString::fromLatin1(davPasswordSecureKey), *legacy);
        if (moved) {
            writeConfig(config, std::nullopt);
        } else {
            qWarning().noquote() << "preferences: the WebDAV password could not be moved to the secure store:"
                                 << moved.error();
        }
        co_return config;
    }
    const auto password = secure().read(QString::fromLatin1(davPasswordSecureKey));
    if (!password) {
        qWarning().noquote() << "preferences: the WebDAV password could not be read from the secure store:"
                             << password.error();
    }
    // The record has no "unknown": it gets the empty text, which saveConfig will not write over the stored one.
    davPasswordUnknown = !password;
    config.dav->password = password ? password->value_or(QString()) : QString();
    co_return config;
}

Task<std::optional<models::ClashConfig>> Preferences::getClashConfig()
{
    if (!store()) {
        co_return std::nullopt;
    }
    const auto text = storeValue->getString(QString::fromLatin1(clashConfigKey));
    if (!text) {
        co_return std::nullopt;
    }
    auto document = json::parse(*text);
    if (!document) {
        throw std::runtime_error(document.error().toStdString());
    }
    if (!document->is_object()) {
        throw std::runtime_error("FormatException: the legacy core configuration is not a JSON object");
    }
    auto clash = models::ClashConfig::fromJson(*document);
    if (!clash) {
        throw std::runtime_error(clash.error().toStdString());
    }
    co_return std::move(*clash);
}

Task<void> Preferences::clearClashConfig()
{
    if (store()) {
        storeValue->remove(QString::fromLatin1(clashConfigKey));
    }
    co_return;
}

Task<void> Preferences::setStringValue(QString key, QString value)
{
    if (store()) {
        storeValue->setString(key, value);
    }
    co_return;
}

Task<void> Preferences::setFlag(QString key, bool value)
{
    if (store()) {
        storeValue->setBool(key, value);
    }
    co_return;
}

Task<std::optional<QString>> Preferences::getStringValue(QString key)
{
    co_return store() ? storeValue->getString(key) : std::nullopt;
}

Task<bool> Preferences::getFlag(QString key)
{
    co_return store() && storeValue->getBool(key).value_or(false);
}

} // namespace vesk
