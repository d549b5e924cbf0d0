#pragma once

#include "runtime/task.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// Whether the machine has IPv6 that reaches the internet, so the core is not told to use IPv6 on a network
// without it.
class Ipv6Probe {
public:
    struct Hooks {
        // Every address of every interface; none when the interfaces cannot be listed.
        std::function<std::optional<QList<QHostAddress>>()> listAddresses;
        // Where the fallback sends its one byte: a documentation address, so nothing ever receives it.
        QHostAddress udpTarget = QHostAddress(QStringLiteral("2001:db8::1"));
        quint16 udpPort = 53;
    };

    static Ipv6Probe &instance();
    // The machine's interfaces and the documentation target.
    static Hooks systemHooks();

    explicit Ipv6Probe(Hooks hooks = systemHooks());

    // True when an interface holds a global unicast address (2000::/3). Only when the interfaces cannot be listed,
    // a UDP datagram to the target decides: true when the system accepted the byte. Never fails.
    Task<bool> hasUsableIpv6();
    // The system-independent half: whether any address is global unicast IPv6.
    static bool hasGlobalUnicast(const QList<QHostAddress> &addresses);
    // The fallback alone.
    bool udpSendSucceeds() const;

private:
    Hooks hooks;
};

// Properties of a network interface by which the local address is chosen: Wi-Fi first, then interfaces with IPv4.
bool isWifiInterface(const QString &name);
bool includesIPv4(const QList<QHostAddress> &addresses);

// An interface's name and its addresses without loopback and link-local ones.
struct LocalInterface {
    QString name;
    QList<QHostAddress> addresses;
};
// The local address by those properties: Wi-Fi interfaces first, then those with an IPv4 address; the first
// interface with an address gives its first address, IPv4 before IPv6; "" without any.
QString pickLocalIpAddress(QList<LocalInterface> interfaces);

} // namespace vesk
