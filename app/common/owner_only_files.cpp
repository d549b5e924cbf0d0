#include "common/owner_only_files.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vesk {
namespace {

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
    return ownFolder(QDir(QDir::tempPath()).filePath(QStringLiteral("vesk-") + QString::number(::geteuid())));
}

bool OwnerOnlyFiles::isOwnPlainFile(const QString &path)
{
    const auto info = linkStat(QFile::encodeName(path).toStdString());
    return info && S_ISREG(info->st_mode) && ownedByMe(*info);
}

} // namespace vesk
