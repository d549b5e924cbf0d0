#pragma once

#include <QString>

#include <functional>

namespace vesk {

// One client per user: an exclusive lock on the lock file, held until the process ends. The operating
// system drops it with the process, so a crashed client never blocks the next one.
class SingleInstanceLock {
public:
    // The process-wide lock on AppPath's lock file.
    static SingleInstanceLock &instance();

    explicit SingleInstanceLock(std::function<QString()> lockFilePath);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    // True when this process holds the lock (now or from an earlier call); false when another process holds it
    // or the file cannot be opened or locked.
    bool acquire();
    bool isHeld() const { return fd >= 0; }

private:
    std::function<QString()> pathProvider;
    int fd = -1;
};

} // namespace vesk
