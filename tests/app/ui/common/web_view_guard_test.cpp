/*
 * Runs tables of hosts and addresses through the two predicates behind the web view guard.
 * isLocalNetworkHost judges a bare host, and webRequestAllowed judges a whole URL by its scheme,
 * its host and the optional origin of the page itself. The last test covers guardWebProfile, which
 * reports by its return value whether a guard was put in place.
 */
#include "ui/common/web_view_guard.h"

#include <gtest/gtest.h>

// What a web view showing outside content may reach: nothing on this machine or the networks behind it, whatever
// way the address is written.
namespace vesk {
namespace {

TEST(WebViewGuard, HostsOfThisMachineAndItsNetworks)
{
    for (const char *local : {"localhost",
                              "LOCALHOST.",
                              "chat.localhost",
                              "127.0.0.1",
                              "127.5.6.7",
                              "0.0.0.0",
                              "10.1.2.3",
                              "172.16.0.1",
                              "172.31.255.255",
                              "192.168.1.1",
                              "169.254.169.254",
                              "100.64.0.1",
                              "224.0.0.251",
                              "255.255.255.255",
                              "::1",
                              "[::1]",
                              "::",
                              "fd00::1",
                              "fe80::1",
                              "ff02::1",
                              "::ffff:127.0.0.1",
                              "[::ffff:7f00:1]",
                              "::ffff:10.0.0.1",
                              ""}) {
        EXPECT_TRUE(isLocalNetworkHost(QString::fromLatin1(local))) << local;
    }
    for (const char *remote : {"example.com", "8.8.8.8", "172.32.0.1", "100.128.0.1", "11.0.0.1", "2001:4860::8888",
                               "[2606:4700::1111]", "127.0.0.1.example.com", "localhost.example.com"}) {
        EXPECT_FALSE(isLocalNetworkHost(QString::fromLatin1(remote))) << remote;
    }
}

TEST(WebViewGuard, RequestsByAddressAndTheOwnPageOnly)
{
    // An own origin lifts the ban on local hosts for exactly that origin. The scheme, host and
    // port all count.
    const std::optional<QString> own = QStringLiteral("http://localhost:4000");
    const struct {
        const char *url;
        std::optional<QString> ownOrigin;
        bool allowed;
    } cases[] = {
        {"https://img.example/shot.png", std::nullopt, true},
        {"http://img.example/shot.png", std::nullopt, true},
        {"wss://chat.example/socket", std::nullopt, true},
        {"data:image/png;base64,iVBORw0KGgo=", std::nullopt, true},
        {"about:blank", std::nullopt, true},
        {"blob:https://chat.example/5b7c", std::nullopt, true},
        {"https://127.0.0.1:9/x.png", std::nullopt, false},
        {"http://127.0.0.1:47890/start", std::nullopt, false},
        {"https://[::1]:443/", std::nullopt, false},
        {"ws://localhost:1/", std::nullopt, false},
        {"http://192.168.0.1/", std::nullopt, false},
        {"file:///etc/passwd", std::nullopt, false},
        {"qrc:/qt/qml/Vesk/ui/Main.qml", std::nullopt, false},
        {"ftp://files.example/a", std::nullopt, false},
        {"http://localhost:4000/page?x=1", own, true},
        {"HTTP://LOCALHOST:4000/", own, true},
        {"ws://localhost:4000/live", own, true},
        {"http://localhost:4001/", own, false},
        {"https://localhost:4000/", own, false},
        {"http://127.0.0.1:4000/", own, false},
        {"https://chat.example/widget", own, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(webRequestAllowed(QUrl(QString::fromLatin1(c.url)), c.ownOrigin), c.allowed) << c.url;
    }
}

TEST(WebViewGuard, NothingIsGuardedWithoutAProfileOrARule)
{
    QObject profile;
    // A usable rule does not help without a profile, and the next line shows the reverse: a real
    // object with an empty rule. Both must return false so that a caller does not believe a guard
    // is active.
    EXPECT_FALSE(guardWebProfile(nullptr, {[](const QUrl &) { return true; }, false}));
    EXPECT_FALSE(guardWebProfile(&profile, {})) << "a guard that decides nothing is none";
}

} // namespace
} // namespace vesk
