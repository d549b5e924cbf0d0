#pragma once

#include <QString>

#include <optional>

namespace vesk::platform {

// Who listens on a loopback TCP port, so that a secret is only ever sent to a listener of the expected account.
// On Windows this would ask which service owns the port; that side is not built here.
class ListenerOwner {
public:
    virtual ~ListenerOwner() = default;

    // The user id that owns the listening socket at `port` that a client of 127.0.0.1 may reach (on 127.0.0.1, on
    // every address, or on an IPv6 socket that takes IPv4 too); none when nothing listens there. When several
    // sockets listen, a non-root owner wins.
    virtual std::optional<uint> ownerOf(quint16 port) = 0;

    static ListenerOwner &instance();
    // Installs a lookup for the whole process (tests); nullptr restores the default. Not owned.
    static void setInstance(ListenerOwner *owner);
};

// Reads the kernel's socket tables (/proc/net/tcp and /proc/net/tcp6).
class ProcListenerOwner final : public ListenerOwner {
public:
    explicit ProcListenerOwner(QString procRoot = QStringLiteral("/proc")) : procRoot(std::move(procRoot)) {}
    std::optional<uint> ownerOf(quint16 port) override;

private:
    QString procRoot;
};

} // namespace vesk::platform
