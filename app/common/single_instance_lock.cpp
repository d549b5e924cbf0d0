#include "common/single_instance_lock.h"

#include "common/app_path.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vesk {

SingleInstanceLock &SingleInstanceLock::instance()
{
    // Never destroyed: the lock must stay held until the process itself ends.
    static auto *lock = new SingleInstanceLock([] { return AppPath::instance().lockFilePath(); });
    return *lock;
}

SingleInstanceLock::SingleInstanceLock(std::function<QString()> lockFilePath) : pathProvider(std::move(lockFilePath)) {}

SingleInstanceLock::~SingleInstanceLock()
{
    if (fd >= 0) {
        ::close(fd);
    }
}

bool SingleInstanceLock::acquire()
{
    if (fd >= 0) {
        return true;
    }
    QString path;
    try {
        path = pathProvider();
    } catch (...) {
        // No path, no lock: the caller treats false as "cannot run".
        return false;
    }
    if (path.isEmpty()) {
        return false;
    }
    // Close-on-exec keeps the lock out of the processes the client starts (the core may outlive it).
    const int handle = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (handle < 0) {
        return false;
    }
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        ::close(handle);
        return false;
    }
    fd = handle;
    return true;
}

} // namespace vesk
