/*
 * Checks node lines, each a display name with a host that takes the place of the server address in
 * a config's proxies. Lines are read from JSON with trimming and validation, and applyNodeLine
 * writes the chosen host into the proxies while keeping the original server name where TLS,
 * transport or plugin options need it. The notifier tests then select a line, store it in the
 * preferences and count how often the profile is applied again. Those tests install a fake
 * controller and their own preferences globally and take them out afterwards.
 */
#include "platform/secure_store_fake.h"
#include "state/global_state.h"
#include "state/node_line.h"
#include "state/preferences.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

Json js(const char *text)
{
    return Json::parse(text);
}

Json line(const QString &name, const QString &host)
{
    Json j = Json::object();
    j["name"] = name;
    j["host"] = host;
    return j;
}

} // namespace

TEST(NodeLine, HostAcceptance)
{
    // This breaks two DNS limits at once: 253 characters for a name and 63 for a single label.
    const QString longHost = QString(250, u'a') + QStringLiteral(".com"); // 254 characters
    // A name needs at least one dot, and its last label must not be all digits: "example.123"
    // fails where "123.example9" passes. IPv4 parts may not exceed 255 or start with a spare zero,
    // and the same range holds for the IPv4 tail of an IPv6 address. Ports, users, paths and zone
    // suffixes are refused.
    const struct {
        QString host;
        bool valid;
    } cases[] = {
        {"example", false},
        {"example.com:443", false},
        {"user@example.com", false},
        {"example.com/path", false},
        {"256.1.1.1", false},
        {"01.2.3.4", false},
        {"fe80::1%eth0", false},
        {longHost, false},
        {"", false},
        {"1.2.3", false},
        {"example.123", false},
        {"-bad.com", false},
        {"1.2.3.4", true},
        {"2001:db8::1", true},
        {"::ffff:1.2.3.4", true},
        {"::ffff:1.2.3.999", false},
        {"a.b", true},
        {"cdn-1.example.co.uk", true},
        {"123.example9", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isValidLineHost(c.host), c.valid) << c.host.toStdString();
    }
}

TEST(NodeLine, ReadingLinesTrimsCutsAndRejects)
{
    const auto read = NodeLine::fromJson(
        line(QStringLiteral("  ") + QString(40, u'n') + QStringLiteral(" "), QStringLiteral("  CDN.Example.COM ")));
    ASSERT_TRUE(read);
    // Trimming leaves 40 letters, which are cut to 32. Too long a name is shortened, not rejected,
    // while the host is trimmed and lowercased.
    EXPECT_EQ(read->name, QString(32, u'n'));
    EXPECT_EQ(read->host, "cdn.example.com");
    // 32 characters counted as code points, not UTF-16 units.
    const QString emoji = QString::fromUtf8("😀").repeated(40);
    // Each emoji takes two UTF-16 units, so 32 of them fill 64. A cut at 32 units would leave only
    // 16.
    EXPECT_EQ(NodeLine::fromJson(line(emoji, "a.com"))->name, QString::fromUtf8("😀").repeated(32));

    EXPECT_FALSE(NodeLine::fromJson(js(R"({"name": " ", "host": "a.com"})")));
    EXPECT_FALSE(NodeLine::fromJson(js(R"({"host": "a.com"})")));
    EXPECT_FALSE(NodeLine::fromJson(js(R"(["a", "a.com"])")));
    EXPECT_EQ(NodeLine::fromJson(js(R"({"name": 7, "host": "a.com"})"))->name, "7");
    EXPECT_FALSE(NodeLine::decode(QStringLiteral("{broken")));
    // The field weight is not part of a line, but its number overflows a double, so the text fails
    // to parse as a whole.
    EXPECT_FALSE(NodeLine::decode(QStringLiteral(R"({"name": "HK", "host": "a.com", "weight": 1e500})")));
    EXPECT_FALSE(NodeLine::decode(QString()));
    const NodeLine l{"HK", "hk.example.com"};
    EXPECT_EQ(NodeLine::decode(l.encode()), l);
    EXPECT_EQ(l.toString(), QString::fromUtf8("NodeLine(HK → hk.example.com)"));
}

TEST(NodeLine, RemoteListKeepsTwentyDistinctHosts)
{
    Json list = Json::array();
    // This takes h0 before the loop offers it as L0, so the first entry for a host must win.
    list.push_back(line("dup", "h0.example.com"));
    for (int i = 0; i < 25; ++i) {
        list.push_back(line(QStringLiteral("L%1").arg(i), QStringLiteral("h%1.example.com").arg(i)));
        if (i == 3) {
            // One repeated host and one invalid host, placed well before the limit, show that
            // rejected entries take no place among the twenty.
            list.push_back(line("again", "h1.example.com"));
            list.push_back(line("bad", "bad host"));
        }
    }
    const QList<NodeLine> lines = parseNodeLines(list);
    // The result is "dup" followed by L1 to L19, as L0 repeats the host of "dup". L20 to L24 are
    // past the limit.
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.first(), (NodeLine{"dup", "h0.example.com"}));
    EXPECT_EQ(lines[1].name, "L1");
    EXPECT_EQ(lines.last().name, "L19");
    EXPECT_TRUE(parseNodeLines(js(R"({"a": 1})")).isEmpty());
}

TEST(NodeLine, ApplyRewritesServersAndKeepsIdentities)
{
    Json config = js(R"({"proxies": [
        {"name": "vm", "type": "VMess", "server": " node.example.com ", "network": "ws"},
        {"name": "tr", "type": "trojan", "server": "t.example.com", "sni": "keep.example.com"},
        {"name": "ip", "type": "vless", "server": "8.8.8.8", "network": "ws"},
        {"name": "hp", "type": "http", "server": "h.example.com", "network": "http"},
        {"name": "hs", "type": "http", "server": "h.example.com", "tls": true},
        {"name": "h2", "type": "vless", "server": "x.example.com", "network": "h2", "h2-opts": {"host": []}},
        {"name": "wsh", "type": "vmess", "server": "w.example.com", "network": "ws",
         "ws-opts": {"headers": {"HOST": " ", "X": "1"}}},
        {"name": "ss", "type": "ss", "server": "s.example.com", "plugin": "OBFS", "plugin-opts": {"mode": "tls"}},
        {"name": "snell", "type": "snell", "server": "n.example.com", "obfs-opts": {"mode": "http"}},
        {"name": "ssr", "type": "ssr", "server": "r.example.com", "obfs": "tls1.2_ticket_auth", "obfs-param": ""},
        {"name": "wg", "type": "wireguard", "server": "wg.example.com"},
        {"name": "__vesk_api_fallback__", "type": "socks5", "server": "127.0.0.1"},
        {"name": "noserver", "type": "vmess"},
        "not a map"
    ]})");
    const NodeLine target{"HK", "line.example.net"};
    // value() throws on anything but an object, so the predicate can only be given entries that
    // are maps; "not a map" has to be sorted out before it.
    const int count = applyNodeLine(
        config, target, [](const Json &node) { return node.value("name", std::string()) == "__vesk_api_fallback__"; });
    // Of the 14 entries four stay as they are: the wireguard node, the one the predicate excludes,
    // the one without a server and the one that is no map.
    EXPECT_EQ(count, 10);
    const Json &p = config["proxies"];
    EXPECT_EQ(p[0]["server"], "line.example.net");
    // The old server name is trimmed before it is kept. The type is matched whatever its case, and
    // the missing ws-opts and headers are created.
    EXPECT_EQ(p[0]["servername"], "node.example.com");
    EXPECT_EQ(p[0]["ws-opts"]["headers"]["Host"], "node.example.com");
    EXPECT_EQ(p[1]["sni"], "keep.example.com");
    EXPECT_EQ(p[1]["server"], "line.example.net");
    // An IP address is no host name worth keeping, so only the server changes and no servername or
    // Host is added.
    EXPECT_EQ(p[2], js(R"({"name": "ip", "type": "vless", "server": "line.example.net", "network": "ws"})"));
    // Without tls this http proxy gets no sni, while the next one, with tls set, does. The Host
    // header of http-opts is a list, unlike the plain string in ws-opts.
    EXPECT_FALSE(p[3].contains("sni"));
    EXPECT_EQ(p[3]["http-opts"]["headers"]["Host"], js(R"(["h.example.com"])"));
    EXPECT_EQ(p[4]["sni"], "h.example.com");
    EXPECT_EQ(p[5]["h2-opts"]["host"], js(R"(["x.example.com"])"));
    // The header is found whatever its case and its blank value is filled in place, so no second
    // Host key appears beside it.
    EXPECT_EQ(p[6]["ws-opts"]["headers"], js(R"({"HOST": "w.example.com", "X": "1"})"));
    EXPECT_EQ(p[7]["plugin-opts"], js(R"({"mode": "tls", "host": "s.example.com"})"));
    EXPECT_EQ(p[8]["obfs-opts"]["host"], "n.example.com");
    EXPECT_EQ(p[9]["obfs-param"], "r.example.com");
    EXPECT_EQ(p[10]["server"], "wg.example.com");
    EXPECT_EQ(p[11]["server"], "127.0.0.1");

    // A proxies value that is not a list is left alone and counts as 0.
    Json noProxies = js(R"({"proxies": {}})");
    EXPECT_EQ(applyNodeLine(noProxies, target, nullptr), 0);
}

namespace {

class NodeLineNotifierTest : public ::testing::Test {
protected:
    struct Controller : AppControllerInterface {
        int applied = 0;
        void setupClashConfigDebounce() override {}
        void applyProfileInBackground(bool silence) override
        {
            // Changing the line must apply the profile silently, and the count shows how often
            // that happened.
            EXPECT_TRUE(silence);
            ++applied;
        }
    } controller;
    platform::FakeSecureStore secure;
    Preferences preferences{test::testHome() + QStringLiteral("/prefs.json"), &secure};

    void SetUp() override
    {
        Preferences::setInstance(&preferences);
        globalState().setAppController(&controller);
    }
    void TearDown() override
    {
        // Both globals point at members of this fixture, so they are cleared before those members
        // are destroyed.
        globalState().setAppController(nullptr);
        Preferences::setInstance(nullptr);
        test::clearCapturedQtMessages();
    }
    std::optional<QString> stored() { return preferences.store()->getString(NodeLineNotifier::preferenceKey); }
};

} // namespace

TEST_F(NodeLineNotifierTest, SelectionIsStoredAndReadBackAfterARestart)
{
    const NodeLine hk{"HK", "hk.example.com"};
    {
        // The scope stands for one run of the app: the container and its state end here, and the
        // next container can know the line only from the preferences.
        ProviderContainer c;
        EXPECT_EQ(c.read(nodeLineProvider), std::nullopt);
        test::await(c.read(nodeLineProvider.notifier()).select(hk));
        test::await(c.read(nodeLineProvider.notifier()).select(hk)); // same: nothing
        EXPECT_EQ(controller.applied, 1);
        EXPECT_EQ(stored(), hk.encode());
    }
    ProviderContainer restarted;
    EXPECT_EQ(restarted.read(nodeLineProvider), hk);
    EXPECT_EQ(test::await(NodeLineNotifier::readSelected()), hk);
    test::await(restarted.read(nodeLineProvider.notifier()).select(std::nullopt));
    // Clearing the selection writes an empty string and does not remove the key; it reads back as
    // no line.
    EXPECT_EQ(stored(), QString());
    EXPECT_EQ(test::await(NodeLineNotifier::readSelected()), std::nullopt);
}

TEST_F(NodeLineNotifierTest, ReconcileFollowsTheOfferedLines)
{
    ProviderContainer c;
    auto &notifier = c.read(nodeLineProvider.notifier());
    test::await(notifier.select(NodeLine{"HK", "hk.example.com"}));
    // The select above already applied the profile once, so the count starts again for reconcile
    // alone.
    controller.applied = 0;

    // Lines are matched by host. A new name for the same host is taken over and stored, but the
    // servers stay the same, so nothing is applied again.
    test::await(notifier.reconcile({{"Hong Kong", "hk.example.com"}, {"JP", "jp.example.com"}}));
    EXPECT_EQ(c.read(nodeLineProvider), (NodeLine{"Hong Kong", "hk.example.com"}));
    EXPECT_EQ(stored(), (NodeLine{"Hong Kong", "hk.example.com"}).encode());
    EXPECT_EQ(controller.applied, 0);

    // The selected host is no longer offered, so the selection is cleared, and the profile has to
    // be applied once to stop using that host.
    test::await(notifier.reconcile({{"JP", "jp.example.com"}}));
    EXPECT_EQ(c.read(nodeLineProvider), std::nullopt);
    EXPECT_EQ(stored(), QString());
    EXPECT_EQ(controller.applied, 1);
}
