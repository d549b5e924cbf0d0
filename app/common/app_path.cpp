#include "common/app_path.h"

#include "common/core_executable.h"
#include "common/string_extension.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace vesk {
namespace {

// The providers folder that every profile shares; never a profile id.
constexpr QLatin1StringView sharedProvidersFolder("_shared");

QString join(std::initializer_list<QString> parts)
{
    QString out;
    for (const QString &p : parts) {
        if (!out.isEmpty() && !out.endsWith(u'/')) {
            out.append(u'/');
        }
        out.append(p);
    }
    return out;
}

std::optional<QString> nonEmpty(const QString &path)
{
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

std::optional<QString> ask(const std::function<std::optional<QString>()> &provider)
{
    try {
        return provider ? provider() : std::nullopt;
    } catch (...) {
        // A provider failure counts as "no answer"; resolution moves on to the next source.
        return std::nullopt;
    }
}

QString resolveDownloadDir(const AppPath::Folders &folders)
{
    if (auto platform = ask(folders.downloads)) {
        return *platform;
    }
    const QString homeEnv = qEnvironmentVariable("HOME");
    if (!homeEnv.isEmpty()) {
        const QString downloads = join({homeEnv, QStringLiteral("Downloads")});
        if (QFileInfo(downloads).isDir()) {
            return downloads;
        }
        if (QDir().mkpath(downloads)) {
            return downloads;
        }
        if (QFileInfo(homeEnv).isDir()) {
            return homeEnv;
        }
    }
    if (auto support = ask(folders.applicationSupport)) {
        return *support;
    }
    return folders.temporary();
}

} // namespace

AppPath::Folders AppPath::platformFolders()
{
    Folders f;
    // On Linux the per-user application-support folder is the XDG application-data folder. Like the platform's own
    // facility it is created when missing: on a first start the lock file must be creatable in it. Should that fail,
    // it is still the answer: the fallback, the system temporary folder, is shared with every user here.
    f.applicationSupport = [] {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
        }
        return nonEmpty(folder);
    };
    f.downloads = [] { return nonEmpty(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)); };
    f.executablePath = [] { return QCoreApplication::applicationFilePath(); };
    f.temporary = [] { return QDir::tempPath(); };
    return f;
}

AppPath &AppPath::instance()
{
    static AppPath path(platformFolders());
    return path;
}

AppPath::AppPath(const Folders &folders)
{
    home = ask(folders.applicationSupport).value_or(folders.temporary());
    download = resolveDownloadDir(folders);
    const QString exe = folders.executablePath ? folders.executablePath() : QString();
    executableDir = QFileInfo(QFileInfo(exe).canonicalFilePath().isEmpty() ? exe : QFileInfo(exe).canonicalFilePath())
                        .absolutePath();
}

QString AppPath::profilesPath() const
{
    return join({home, QStringLiteral("profiles")});
}

std::expected<void, QString> AppPath::checkProfileId(const QString &id)
{
    // Anchored to the whole text: "$" alone would also accept a trailing line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z_-]{1,64}")));
    if (!pattern.match(id).hasMatch()) {
        return std::unexpected(QStringLiteral("Invalid profile id: must be 1 to 64 letters, digits, '_' or '-'"));
    }
    if (id == sharedProvidersFolder) {
        return std::unexpected(QStringLiteral("Invalid profile id: \"%1\" is reserved").arg(id));
    }
    return {};
}

std::expected<QString, QString> AppPath::insideProfiles(const QString &id, const QString &relative) const
{
    if (auto valid = checkProfileId(id); !valid) {
        return std::unexpected(valid.error());
    }
    const QString root = QDir::cleanPath(profilesPath());
    const QString path = QDir::cleanPath(join({root, relative}));
    if (!path.startsWith(root + u'/')) {
        return std::unexpected(QStringLiteral("Profile path lies outside the profiles folder"));
    }
    return path;
}

std::expected<QString, QString> AppPath::getProfilePath(const QString &id) const
{
    return insideProfiles(id, id + QStringLiteral(".yaml"));
}

std::expected<QString, QString> AppPath::getProvidersDirPath(const QString &id) const
{
    return insideProfiles(id, join({QStringLiteral("providers"), id}));
}

QString AppPath::sharedProxyProvidersDir() const
{
    return join({profilesPath(), QStringLiteral("providers"), sharedProvidersFolder, QStringLiteral("proxies")});
}

QString AppPath::getSharedProxyProviderPath(const QString &url) const
{
    return join({sharedProxyProvidersDir(), toMd5(url)});
}

QString AppPath::getSharedRuleProviderPath(const QString &url) const
{
    return join(
        {profilesPath(), QStringLiteral("providers"), sharedProvidersFolder, QStringLiteral("rules"), toMd5(url)});
}

QString AppPath::preferencesFilePath() const
{
    return join({home, QStringLiteral("shared_preferences.json")});
}

QString AppPath::lockFilePath() const
{
    return join({home, QStringLiteral("Vesk.lock")});
}

QString AppPath::corePath() const
{
    return join({executableDir, coreExecutableName()});
}

QString AppPath::helperPath() const
{
#ifdef Q_OS_WIN
    return join({executableDir, QStringLiteral("VeskHelperService.exe")});
#else
    // Executables carry no extension here; the build names the helper program exactly so.
    return join({executableDir, QStringLiteral("VeskHelperService")});
#endif
}

} // namespace vesk
