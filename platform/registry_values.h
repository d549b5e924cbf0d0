#pragma once

#include <QString>

#include <optional>

namespace vesk::platform {

// Text values under a key of the current user's registry hive (HKEY_CURRENT_USER). Failures are reported as
// false; callers that do not care may ignore them.
class RegistryValues {
public:
    virtual ~RegistryValues() = default;

    // Creates the key when needed and writes the value (REG_SZ).
    virtual bool setString(const QString &key, const QString &name, const QString &value) = 0;
    // Deletes the value; a missing key or value is not an error.
    virtual bool deleteValue(const QString &key, const QString &name) = 0;
    virtual std::optional<QString> readString(const QString &key, const QString &name) = 0;

    static RegistryValues &instance();
    // Installs a store for the whole process (tests); nullptr restores the default. Not owned.
    static void setInstance(RegistryValues *values);
};

// Linux stand-in: one owner-only JSON file of keys and their values, replaced atomically on every change.
class JsonFileRegistryValues final : public RegistryValues {
public:
    explicit JsonFileRegistryValues(QString filePath);

    bool setString(const QString &key, const QString &name, const QString &value) override;
    bool deleteValue(const QString &key, const QString &name) override;
    std::optional<QString> readString(const QString &key, const QString &name) override;

    QString filePath() const { return path; }
    // The user's application-data folder + "/registry.json".
    static QString defaultFilePath();

private:
    QString path;
};

} // namespace vesk::platform
