#include "service/hub/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesk::helper {
namespace {

std::string failure(const char *what, const std::string &path, int code)
{
    return std::string("cannot ") + what + " " + path + ": " + std::strerror(code);
}

// The rename is only durable once the folder's entry is: without this a power cut may bring back the old file, or
// none. A folder that cannot be synced leaves the file in place all the same.
void syncFolderOf(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

std::string stagedFileName(const std::string &path)
{
    return path + ".new";
}

bool writeAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            // Nothing taken and no error named: a full device, and a loop that would never end.
            errno = ENOSPC;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> stageFile(const std::string &path, std::string_view content, mode_t mode, bool rootOwned)
{
    const std::string staged = stagedFileName(path);
    // A leftover of an earlier failure, or a link planted in its place: O_EXCL below never follows either.
    ::unlink(staged.c_str());
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return failure("create", staged, errno);
    const auto fail = [&](const char *what) {
        const int code = errno;
        ::close(fd);
        ::unlink(staged.c_str());
        return failure(what, staged, code);
    };
    if (rootOwned && ::fchown(fd, 0, 0) != 0)
        return fail("give root");
    // The mode again: the process's umask narrowed the one given to open.
    if (::fchmod(fd, mode) != 0)
        return fail("set the mode of");
    if (!writeAll(fd, content))
        return fail("write");
    if (::fsync(fd) != 0)
        return fail("sync");
    struct stat written {};
    if (::fstat(fd, &written) != 0)
        return fail("check the size of");
    if (static_cast<std::size_t>(written.st_size) != content.size()) {
        errno = EIO;
        return fail("write every byte of");
    }
    // close reports write-back errors on some file systems.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(staged.c_str());
        return failure("close", staged, code);
    }
    return std::nullopt;
}

std::optional<std::string> commitStagedFile(const std::string &path)
{
    const std::string staged = stagedFileName(path);
    if (::rename(staged.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(staged.c_str());
        return failure("put in place", path, code);
    }
    syncFolderOf(path);
    return std::nullopt;
}

std::optional<std::string> writeFileAtomically(const std::string &path, std::string_view content, mode_t mode)
{
    if (auto staged = stageFile(path, content, mode, false))
        return staged;
    return commitStagedFile(path);
}

} // namespace vesk::helper
