/*
 * Keeps registry-style text values in one JSON file: an object of keys, each holding an object of
 * value names and strings. Nothing is cached, so a read loads the file anew, and a change loads
 * it, alters the copy in memory and writes the whole file back.
 */
#include "platform/registry_values.h"

#include "platform/atomic_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <expected>

namespace vesk::platform {

namespace {

RegistryValues *installedValues = nullptr;

// A missing file is an empty registry; an unreadable or malformed one is an error, so that a change never
// replaces values it could not read.
std::expected<QJsonObject, QString> load(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return QJsonObject{};
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(file.errorString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON whose top level is not an object, such as [], is refused like a syntax error.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(QStringLiteral("malformed registry file"));
    return document.object();
}

bool save(const QString &path, const QJsonObject &root)
{
    return writeFileAtomically(path, QJsonDocument(root).toJson(QJsonDocument::Indented)).has_value();
}

} // namespace

RegistryValues &RegistryValues::instance()
{
    // Built on the first call even when another store is installed; this only fixes the path and
    // touches no file.
    static JsonFileRegistryValues fallback(JsonFileRegistryValues::defaultFilePath());
    return installedValues ? *installedValues : fallback;
}

void RegistryValues::setInstance(RegistryValues *values)
{
    installedValues = values;
}

JsonFileRegistryValues::JsonFileRegistryValues(QString filePath) : path(std::move(filePath)) {}

QString JsonFileRegistryValues::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/registry.json");
}

bool JsonFileRegistryValues::setString(const QString &key, const QString &name, const QString &value)
{
    auto root = load(path);
    if (!root)
        return false;
    // A missing key yields an empty object, so the insert below creates it. The key is one flat
    // member name and is not split at its backslashes. QJsonObject is a value, hence the changed
    // copy has to be put back into the root.
    QJsonObject values = root->value(key).toObject();
    values.insert(name, value);
    root->insert(key, values);
    return save(path, *root);
}

bool JsonFileRegistryValues::deleteValue(const QString &key, const QString &name)
{
    auto root = load(path);
    if (!root)
        return false;
    // Returning before the save means that deleting something absent neither rewrites nor creates
    // the file.
    if (!root->contains(key) || !root->value(key).toObject().contains(name))
        return true;
    QJsonObject values = root->value(key).toObject();
    values.remove(name);
    // The key stays, with an empty object, after its last value is gone.
    root->insert(key, values);
    return save(path, *root);
}

std::optional<QString> JsonFileRegistryValues::readString(const QString &key, const QString &name)
{
    const auto root = load(path);
    if (!root)
        return std::nullopt;
    const QJsonValue value = root->value(key).toObject().value(name);
    // A stored empty string is returned as such; none covers a missing value, one of another type
    // and, above, a file that failed to load.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace vesk::platform
