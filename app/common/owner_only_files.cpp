#include "common/owner_only_files.h"

#include "log/file_logger.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace vesk {
namespace {

const FileLogger runtimeLogger(QStringLiteral("owner_only_files"));

// Names tried in the shared temporary folder before the home folder's.
constexpr int kTemporaryRuntimeAttempts = 8;

std::optional<struct stat> linkStat(const std::string &path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info;
}

bool ownedByMe(const struct stat &info)
{
    return info.st_uid == ::geteuid();
}

// Owner-only: nothing for the group or the others.
void tightenEntry(const std::string &path, const struct stat &info)
{
    const mode_t mode = info.st_mode & 07777;
    const mode_t wanted = S_ISDIR(info.st_mode) ? mode_t(0700) : (mode & 0700);
    if (mode != wanted) {
        ::chmod(path.c_str(), wanted);
    }
}

void tightenBelow(const std::string &folder, int depth)
{
    // Deeper than any folder the client makes: a loop of bind mounts must not recurse for ever.
    if (depth > 32) {
        return;
    }
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) {
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        const std::string path = folder + '/' + entry->d_name;
        const auto info = linkStat(path);
        if (!info || S_ISLNK(info->st_mode) || !ownedByMe(*info)) {
            continue;
        }
        tightenEntry(path, *info);
        if (S_ISDIR(info->st_mode)) {
            tightenBelow(path, depth + 1);
        }
    }
    ::closedir(dir);
}

// A folder of this user that no one else may write into (so no one else can replace what is in it).
bool isPrivateBase(const std::string &path)
{
    const auto info = linkStat(path);
    return info && S_ISDIR(info->st_mode) && ownedByMe(*info) && (info->st_mode & 022) == 0;
}

// The folder at `path`, created 0700 when missing; none unless it is a real folder of this user.
std::optional<QString> ownFolder(const QString &path)
{
    const std::string native = QFile::encodeName(path).toStdString();
    if (::mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    const auto info = linkStat(native);
    if (!info || !S_ISDIR(info->st_mode) || !ownedByMe(*info)) {
        return std::nullopt;
    }
    if ((info->st_mode & 077) != 0 && ::chmod(native.c_str(), 0700) != 0) {
        return std::nullopt;
    }
    return path;
}

} // namespace

unsigned OwnerOnlyFiles::restrictNewFiles()
{
    return ::umask(077);
}

bool OwnerOnlyFiles::tightenTree(const QString &root)
{
    if (root.isEmpty()) {
        return false;
    }
    const QString clean = QDir::cleanPath(QDir(root).absolutePath());
    for (const QString &shared : {QDir::rootPath(), QDir::homePath(), QDir::tempPath()}) {
        if (clean == QDir::cleanPath(shared)) {
            return false;
        }
    }
    const std::string native = QFile::encodeName(clean).toStdString();
    const auto info = linkStat(native);
    if (!info || !S_ISDIR(info->st_mode) || !ownedByMe(*info) || (info->st_mode & S_ISVTX) != 0) {
        return false;
    }
    tightenEntry(native, *info);
    tightenBelow(native, 0);
    return true;
}

std::optional<QString> OwnerOnlyFiles::privateRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) &&
        isPrivateBase(QFile::encodeName(runtime).toStdString())) {
        return ownFolder(QDir(runtime).filePath(QStringLiteral("vesk")));
    }
    for (const QString &candidate : temporaryRuntimeCandidates()) {
        if (const std::optional<QString> folder = ownFolder(candidate)) {
            return folder;
        }
    }
    return homeRuntimeFolder();
}

QStringList OwnerOnlyFiles::temporaryRuntimeCandidates()
{
    const QString base = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/vesk-") + QString::number(::geteuid());
    QStringList folders{base};
    for (int attempt = 1; attempt < kTemporaryRuntimeAttempts; ++attempt) {
        folders.append(base + QLatin1Char('-') + QString::number(attempt));
    }
    return folders;
}

QString OwnerOnlyFiles::homeRuntimePath()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral(".vesk-runtime"));
}

std::optional<QString> OwnerOnlyFiles::homeRuntimeFolder()
{
    const QString home = QDir::homePath();
    std::optional<QString> folder;
    // The home itself may be a link (to another disk); what counts is that no one else can write in it.
    struct stat info {};
    if (QDir::isAbsolutePath(home) && ::stat(QFile::encodeName(home).constData(), &info) == 0 &&
        S_ISDIR(info.st_mode) && ownedByMe(info) && (info.st_mode & 022) == 0) {
        folder = ownFolder(homeRuntimePath());
    }
    // Someone else holding every name in the shared temporary folder would otherwise switch link hand-over and the
    // boot diagnostics off without a word; each outcome is told once.
    static std::mutex reportedLock;
    static bool reportedOnce = false;
    static std::optional<QString> reported;
    const std::lock_guard guard(reportedLock);
    if (!reportedOnce || reported != folder) {
        reportedOnce = true;
        reported = folder;
        const QString why = QStringLiteral("XDG_RUNTIME_DIR 不可用, 且临时目录中的 vesk-") +
                            QString::number(::geteuid()) +
                            QStringLiteral(" 及其备用目录都不属于本用户 (可能被他人抢占)");
        if (folder) {
            runtimeLogger.warning(why + QStringLiteral(", 改用主目录下的 ") + *folder);
        } else {
            runtimeLogger.error(why + QStringLiteral(", 主目录下也无法建立私有目录: 链接转交与启动诊断停用"));
        }
    }
    return folder;
}

bool OwnerOnlyFiles::isOwnPlainFile(const QString &path)
{
    const auto info = linkStat(QFile::encodeName(path).toStdString());
    return info && S_ISREG(info->st_mode) && ownedByMe(*info);
}

} // namespace vesk
