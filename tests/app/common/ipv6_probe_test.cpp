#include "common/ipv6_probe.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QUdpSocket>

#include <stdexcept>

namespace vesk {
namespace {

QList<QHostAddress> addressesOf(const QStringList &texts)
{
    QList<QHostAddress> addresses;
    for (const QString &text : texts) {
        addresses.append(QHostAddress(text));
    }
    return addresses;
}

// Only a global unicast address (2000::/3) counts; link-local, unique-local, IPv4 and the edges of the range
// around it do not.
TEST(Ipv6Probe, GlobalUnicastDecidesFromTheListing)
{
    struct Case {
        QStringList addresses;
        bool usable;
    };
    const Case cases[] = {
        {{QStringLiteral("fe80::1"), QStringLiteral("fd00::1")}, false},
        {{QStringLiteral("fe80::1"), QStringLiteral("2400:cb00::1")}, true},
        {{QStringLiteral("2001:db8::5")}, true},
        {{QStringLiteral("3fff:ffff::1")}, true},
        {{QStringLiteral("1fff:ffff::1")}, false},
        {{QStringLiteral("4000::1")}, false},
        {{QStringLiteral("::1"), QStringLiteral("192.168.1.10"), QStringLiteral("32.1.2.3")}, false},
        {{QStringLiteral("::ffff:8.8.8.8")}, false},
        {{}, false},
    };
    for (const Case &c : cases) {
        Ipv6Probe::Hooks hooks;
        hooks.listAddresses = [&] { return std::optional(addressesOf(c.addresses)); };
        // A listing that answered decides alone: the fallback would send to a port nobody listens on.
        hooks.udpTarget = QHostAddress(QStringLiteral("::1"));
        hooks.udpPort = 9;
        Ipv6Probe probe(hooks);
        EXPECT_EQ(test::await(probe.hasUsableIpv6()), c.usable) << c.addresses.join(u' ').toStdString();
    }
}

// A listing that fails (none, or a throw) falls back to the one-byte send, which decides; an unreachable
// target answers false rather than failing.
TEST(Ipv6Probe, FailedListingFallsBackToTheUdpSend)
{
    QUdpSocket receiver;
    const bool loopbackV6 = receiver.bind(QHostAddress(QStringLiteral("::1")), 0);
    for (const bool throws : {false, true}) {
        Ipv6Probe::Hooks hooks;
        hooks.listAddresses = [throws]() -> std::optional<QList<QHostAddress>> {
            if (throws) {
                throw std::runtime_error("no interfaces");
            }
            return std::nullopt;
        };
        hooks.udpTarget = QHostAddress(QStringLiteral("::1"));
        hooks.udpPort = receiver.localPort();
        if (loopbackV6) {
            EXPECT_TRUE(test::await(Ipv6Probe(hooks).hasUsableIpv6())) << throws;
        }
        // A target the system refuses: the send fails and the answer is false.
        hooks.udpTarget = QHostAddress(QStringLiteral("::1"));
        hooks.udpPort = 0; // the kernel refuses a datagram to port 0
        EXPECT_FALSE(test::await(Ipv6Probe(hooks).hasUsableIpv6())) << throws;
    }
}

TEST(NetworkInterfaceExt, WifiNamesAndIpv4)
{
    struct Case {
        QString name;
        bool wifi;
    };
    const Case names[] = {
        {QStringLiteral("wlan0"), true},
        {QStringLiteral("WLAN 2"), true},
        {QStringLiteral("Wi-Fi"), true},
        {QStringLiteral("my wi-fi adapter"), true},
        {QStringLiteral("en0"), true},
        {QStringLiteral("ETH0"), true},
        {QStringLiteral("eth1"), false},
        {QStringLiteral("en01"), false},
        {QStringLiteral("wifi"), false},
        {QStringLiteral("Ethernet"), false},
        {QString(), false},
    };
    for (const Case &c : names) {
        EXPECT_EQ(isWifiInterface(c.name), c.wifi) << c.name.toStdString();
    }
    EXPECT_TRUE(includesIPv4(addressesOf({QStringLiteral("fe80::1"), QStringLiteral("10.0.0.2")})));
    EXPECT_FALSE(includesIPv4(addressesOf({QStringLiteral("2400::1"), QStringLiteral("::ffff:8.8.8.8")})));
    EXPECT_FALSE(includesIPv4({}));
}

// The local address: Wi-Fi first, then interfaces with IPv4, the listing's order among equals; the chosen
// interface's IPv4 address before its IPv6 one; interfaces without addresses are passed over.
TEST(NetworkInterfaceExt, LocalAddressOrdersInterfacesByThem)
{
    const auto v6only = LocalInterface{QStringLiteral("tun0"), addressesOf({QStringLiteral("2400::7")})};
    const auto wired = LocalInterface{QStringLiteral("enp3s0"), addressesOf({QStringLiteral("10.0.0.2")})};
    const auto wifi = LocalInterface{QStringLiteral("wlan0"),
                                     addressesOf({QStringLiteral("2400::9"), QStringLiteral("192.168.1.5")})};
    const auto emptyWifi = LocalInterface{QStringLiteral("Wi-Fi 2"), {}};
    EXPECT_EQ(pickLocalIpAddress({v6only, wired, wifi}), QStringLiteral("192.168.1.5"));
    EXPECT_EQ(pickLocalIpAddress({v6only, wired}), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(pickLocalIpAddress({emptyWifi, v6only}), QStringLiteral("2400::7"));
    EXPECT_EQ(pickLocalIpAddress({emptyWifi}), QString());
    EXPECT_EQ(pickLocalIpAddress({}), QString());
}

} // namespace
} // namespace vesk
