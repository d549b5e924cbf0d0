/*
 * Decides whether IPv6 is usable and picks the local address to show. The probe judges the listed
 * interface addresses and turns to a one-byte UDP send only when no list could be had. The choice
 * of local address is a separate, pure function over the interfaces it is given.
 */
#include "common/ipv6_probe.h"

#include <QNetworkInterface>
#include <QUdpSocket>

#include <algorithm>

namespace vesk {

Ipv6Probe &Ipv6Probe::instance()
{
    static Ipv6Probe probe;
    return probe;
}

Ipv6Probe::Hooks Ipv6Probe::systemHooks()
{
    Hooks hooks;
    hooks.listAddresses = []() -> std::optional<QList<QHostAddress>> {
        // Qt reports a failed listing as no interfaces at all; a working machine always has at least loopback.
        const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
        if (addresses.isEmpty()) {
            return std::nullopt;
        }
        return addresses;
    };
    return hooks;
}

Ipv6Probe::Ipv6Probe(Hooks hooks) : hooks(std::move(hooks)) {}

bool Ipv6Probe::hasGlobalUnicast(const QList<QHostAddress> &addresses)
{
    return std::any_of(addresses.begin(), addresses.end(), [](const QHostAddress &address) {
        if (address.protocol() != QAbstractSocket::IPv6Protocol) {
            return false;
        }
        const quint8 first = address.toIPv6Address()[0];
        // These first bytes are those whose top three bits are 001. Link-local fe80:: (0xFE),
        // unique local fd00:: (0xFD) and loopback ::1 (0x00) fall outside.
        return first >= 0x20 && first <= 0x3F;
    });
}

bool Ipv6Probe::udpSendSucceeds() const
{
    QUdpSocket socket;
    // Port 0 lets the system choose a free port.
    if (!socket.bind(QHostAddress::AnyIPv6, 0)) {
        return false;
    }
    // UDP brings no acknowledgement, so the result tells only that the local system took the byte,
    // not that it arrived.
    const qint64 written = socket.writeDatagram(QByteArray(1, '\0'), hooks.udpTarget, hooks.udpPort);
    socket.close();
    return written >= 1;
}

Task<bool> Ipv6Probe::hasUsableIpv6()
{
    std::optional<QList<QHostAddress>> addresses;
    try {
        addresses = hooks.listAddresses ? hooks.listAddresses() : std::nullopt;
    } catch (const std::exception &) {
        // A listing that throws counts as one that failed: the fallback decides.
        addresses.reset();
    }
    // An empty list that was obtained is still an answer: it gives false without trying the
    // fallback.
    if (addresses) {
        co_return hasGlobalUnicast(*addresses);
    }
    co_return udpSendSucceeds();
}

bool isWifiInterface(const QString &name)
{
    const QString lower = name.toLower();
    // The last two names must match whole, while "wlan0" or "Wi-Fi 2" match by containment.
    return lower.contains(u"wlan") || lower.contains(u"wi-fi") || lower == u"en0" || lower == u"eth0";
}

bool includesIPv4(const QList<QHostAddress> &addresses)
{
    return std::any_of(addresses.begin(), addresses.end(),
                       [](const QHostAddress &a) { return a.protocol() == QAbstractSocket::IPv4Protocol; });
}

QString pickLocalIpAddress(QList<LocalInterface> interfaces)
{
    // Being stable, the sort keeps the given order among equals. With eth1 (IPv4), wlan0 (IPv6
    // only) and tun0 (IPv6 only), the order becomes wlan0, eth1, tun0.
    std::ranges::stable_sort(interfaces, [](const LocalInterface &a, const LocalInterface &b) {
        const bool wifiA = isWifiInterface(a.name);
        const bool wifiB = isWifiInterface(b.name);
        if (wifiA != wifiB) {
            return wifiA;
        }
        return includesIPv4(a.addresses) && !includesIPv4(b.addresses);
    });
    for (LocalInterface &candidate : interfaces) {
        if (candidate.addresses.isEmpty()) {
            continue;
        }
        std::ranges::stable_sort(candidate.addresses, [](const QHostAddress &a, const QHostAddress &b) {
            return a.protocol() == QHostAddress::IPv4Protocol && b.protocol() != QHostAddress::IPv4Protocol;
        });
        return candidate.addresses.front().toString();
    }
    return QString();
}

} // namespace vesk
