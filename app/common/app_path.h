#pragma once

#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace vesk {

// Where the client's files live. Computes paths only; what it may create is the download-folder
// fallback ($HOME/Downloads) and, through the platform's folder facility, the home folder itself.
class AppPath {
public:
    // The platform's folder facility; a provider that has no answer gives none.
    struct Folders {
        std::function<std::optional<QString>()> applicationSupport;
        std::function<std::optional<QString>()> downloads;
        std::function<QString()> executablePath;
        std::function<QString()> temporary;
    };

    // The process-wide instance, resolved from the platform on first use.
    static AppPath &instance();
    static Folders platformFolders();

    explicit AppPath(const Folders &folders);

    QString homeDirPath() const { return home; }
    QString downloadDirPath() const { return download; }
    QString profilesPath() const;
    // Paths built from a profile id: the id must match ^[0-9A-Za-z_-]{1,64}$ and the result must lie inside the
    // profiles folder; anything else is refused with an error text.
    std::expected<QString, QString> getProfilePath(const QString &id) const;
    std::expected<QString, QString> getProvidersDirPath(const QString &id) const;
    QString sharedProxyProvidersDir() const;
    QString getSharedProxyProviderPath(const QString &url) const;
    QString getSharedRuleProviderPath(const QString &url) const;
    QString preferencesFilePath() const;
    QString sharedPreferencesPath() const { return preferencesFilePath(); }
    QString lockFilePath() const;
    QString executableDirPath() const { return executableDir; }
    QString corePath() const;
    QString helperPath() const;

    // Profile ids come from stored data: every path built from one checks it here first. Besides the pattern, the
    // name of the shared providers folder is refused, so that no profile's provider folder can be that folder.
    static std::expected<void, QString> checkProfileId(const QString &id);
    static bool isValidProfileId(const QString &id) { return checkProfileId(id).has_value(); }

private:
    std::expected<QString, QString> insideProfiles(const QString &id, const QString &relative) const;

    QString home;
    QString download;
    QString executableDir;
};

} // namespace vesk
