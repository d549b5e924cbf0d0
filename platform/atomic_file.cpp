#include "platform/atomic_file.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::platform {
namespace {

constexpr QStringView temporarySuffix = u".tmp";
constexpr qsizetype temporaryRandomLength = 6;

struct Report {
    QMutex mutex;
    SaveFailureSink sink;
    bool told = false;
    // The first failure of the run while no sink was installed.
    std::optional<std::pair<QString, QString>> pending;
};

Report &report()
{
    static Report value;
    return value;
}

void tellOnce(const QString &path, const QString &why)
{
    Report &r = report();
    SaveFailureSink sink;
    {
        QMutexLocker lock(&r.mutex);
        if (r.told || r.pending) {
            return;
        }
        if (!r.sink) {
            r.pending.emplace(path, why);
            return;
        }
        r.told = true;
        sink = r.sink;
    }
    sink(path, why);
}

QString describe(const char *step, int code)
{
    return QStringLiteral("cannot %1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(strerror(code)));
}

class Temporary {
public:
    explicit Temporary(const QString &target)
    {
        QByteArray name = QFile::encodeName(target) + '.' + QByteArray(temporaryRandomLength, 'X') +
                          temporarySuffix.toString().toLatin1();
        fd = ::mkostemps(name.data(), int(temporarySuffix.size()), O_CLOEXEC);
        if (fd >= 0) {
            path = std::move(name);
        }
    }
    ~Temporary()
    {
        if (fd >= 0) {
            ::close(fd);
        }
        if (!path.isEmpty()) {
            ::unlink(path.constData());
        }
    }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    // Closes the descriptor; close reports write-back errors on some file systems, so its result counts too.
    bool close()
    {
        const int closing = std::exchange(fd, -1);
        return ::close(closing) == 0;
    }
    // The file now has its final name (or was linked there); nothing is left to remove.
    void keep() { path.clear(); }

    int fd = -1;
    QByteArray path;
};

bool writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            // A write that takes nothing and names no error would loop forever; a full device is the usual reason.
            errno = ENOSPC;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// The rename is durable only once the folder's entry is on the disk. Best effort: some file systems refuse to
// sync a folder, and the file itself is complete either way.
// Gives the written temporary the target's name only where no file has it: 0, or why not (EEXIST when taken). A hard
// link does it in one step, but file systems without hard links (FAT, exFAT, some network and FUSE mounts) refuse
// one; a rename that must not replace does the same there, and where even that is unknown the target is created
// exclusively and written again.
int createOnly(Temporary &temporary, const QByteArray &target, QByteArrayView bytes, const AtomicWriteOptions &options)
{
    if (::link(temporary.path.constData(), target.constData()) == 0) {
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        return errno;
    }
    if (::renameat2(AT_FDCWD, temporary.path.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
        temporary.keep();
        return 0;
    }
    if (errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS) {
        return errno;
    }
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.ownerOnly ? 0600 : 0644);
    if (fd < 0) {
        return errno;
    }
    const bool whole = writeAll(fd, bytes) && (!options.durable || ::fsync(fd) == 0);
    const int code = errno;
    if (::close(fd) != 0 || !whole) {
        // Half a file under the target's name would be taken for the file.
        ::unlink(target.constData());
        return whole ? EIO : code;
    }
    return 0;
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        static_cast<void>(::fsync(fd));
        ::close(fd);
    }
}

std::expected<void, AtomicWriteError> writeNow(const QString &path, QByteArrayView bytes,
                                               const AtomicWriteOptions &options)
{
    const auto failed = [](const char *step, int code) {
        return std::unexpected(AtomicWriteError{describe(step, code), code});
    };
    const QString folder = QFileInfo(path).absolutePath();
    if (options.createFolder && !QDir().mkpath(folder)) {
        const int code = errno != 0 ? errno : EACCES;
        return std::unexpected(AtomicWriteError{
            QStringLiteral("cannot create the folder %1: %2").arg(folder, QString::fromLocal8Bit(strerror(code))),
            code});
    }
    Temporary temporary(path);
    if (temporary.fd < 0) {
        return failed("create a temporary file", errno);
    }
    // Before the first byte: the content may be secret.
    if (::fchmod(temporary.fd, options.ownerOnly ? 0600 : 0644) != 0) {
        return failed("set the permissions", errno);
    }
    if (!writeAll(temporary.fd, bytes)) {
        return failed("write", errno);
    }
    if (options.durable && ::fsync(temporary.fd) != 0) {
        return failed("sync", errno);
    }
    struct stat written {};
    if (::fstat(temporary.fd, &written) != 0) {
        return failed("check the written size", errno);
    }
    if (written.st_size != bytes.size()) {
        return failed("write every byte", EIO);
    }
    if (!temporary.close()) {
        return failed("close", errno);
    }
    if (options.replace) {
        if (::rename(temporary.path.constData(), QFile::encodeName(path).constData()) != 0) {
            return failed("rename the temporary file over the target", errno);
        }
        temporary.keep();
    } else {
        // Fails when the name is taken, so of two writers creating the file one wins and the other keeps its.
        const int created = createOnly(temporary, QFile::encodeName(path), bytes, options);
        if (created != 0) {
            return failed("create the file", created);
        }
    }
    if (options.durable) {
        syncFolder(folder);
    }
    return {};
}

} // namespace

std::expected<void, AtomicWriteError> writeFileAtomically(const QString &path, QByteArrayView bytes,
                                                          const AtomicWriteOptions &options)
{
    auto written = writeNow(path, bytes, options);
    if (!written && options.userData && written.error().code != EEXIST) {
        qWarning().noquote() << "files:" << path << ":" << written.error().message;
        tellOnce(path, written.error().message);
    }
    return written;
}

bool isAtomicWriteTemporary(QStringView fileName)
{
    if (!fileName.endsWith(temporarySuffix)) {
        return false;
    }
    const qsizetype dot = fileName.size() - temporarySuffix.size() - temporaryRandomLength - 1;
    return dot > 0 && fileName[dot] == u'.';
}

void setSaveFailureSink(SaveFailureSink sink)
{
    Report &r = report();
    std::optional<std::pair<QString, QString>> pending;
    {
        QMutexLocker lock(&r.mutex);
        r.sink = std::move(sink);
        if (!r.sink || !r.pending) {
            return;
        }
        pending = std::exchange(r.pending, std::nullopt);
        r.told = true;
        sink = r.sink;
    }
    sink(pending->first, pending->second);
}

bool hasSaveFailureSink()
{
    Report &r = report();
    QMutexLocker lock(&r.mutex);
    return bool(r.sink);
}

void resetSaveFailureReportForTesting()
{
    Report &r = report();
    QMutexLocker lock(&r.mutex);
    r.told = false;
    r.pending.reset();
}

} // namespace vesk::platform
