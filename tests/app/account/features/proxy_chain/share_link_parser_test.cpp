#include "account/features/proxy_chain/share_link_parser.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <random>

namespace vesk::account {
namespace {

struct LinkCase {
    const char *label;
    const char *link;
    // The whole node, keys in order, compact JSON.
    const char *node;
};

// One row per scheme and per form the readers tell apart.
const LinkCase linkCases[] = {
    {"ss SIP002 url-safe base64 without padding", "ss://YWVzLTI1Ni1nY206cGEgc3M@1.2.3.4:8388#Tokyo%20One",
     R"({"name":"Tokyo One","type":"ss","server":"1.2.3.4","port":8388,"cipher":"aes-256-gcm","password":"pa ss","udp":true})"},
    {"ss 2022 user part only percent-decoded", "ss://2022-blake3-aes-128-gcm:a%2Bb%3D@h.example.com:443/",
     R"({"name":"SS h.example.com","type":"ss","server":"h.example.com","port":443,"cipher":"2022-blake3-aes-128-gcm","password":"a+b=","udp":true})"},
    {"ss legacy with fragment outside the encoding",
     "ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpzZWNyZXRAMS4yLjMuNDo4Mzg4#Legacy",
     R"({"name":"Legacy","type":"ss","server":"1.2.3.4","port":8388,"cipher":"chacha20-ietf-poly1305","password":"secret","udp":true})"},
    {"ss obfs-local plugin with its SIP003 spellings",
     "ss://YWVzLTI1Ni1nY206cGEgc3M@1.2.3.4:8388/?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Dcdn.example.com#P",
     R"({"name":"P","type":"ss","server":"1.2.3.4","port":8388,"cipher":"aes-256-gcm","password":"pa ss","udp":true,"plugin":"obfs","plugin-opts":{"mode":"http","host":"cdn.example.com"}})"},
    {"ss v2ray-plugin gets websocket and tls", "ss://YWVzLTI1Ni1nY206cGEgc3M@1.2.3.4:8388?plugin=v2ray-plugin%3Btls",
     R"({"name":"SS 1.2.3.4","type":"ss","server":"1.2.3.4","port":8388,"cipher":"aes-256-gcm","password":"pa ss","udp":true,"plugin":"v2ray-plugin","plugin-opts":{"tls":true,"mode":"websocket"}})"},
    {"vmess ws with boolean tls and a port that is no number",
     "vmess://"
     "eyJ2IjogIjIiLCAicHMiOiAiVk0gSlAiLCAiYWRkIjogImpwLmV4YW1wbGUuY29tIiwgInBvcnQiOiAiODQ0M3giLCAiaWQiOiAidXVpZC0xIiwg"
     "ImFpZCI6ICIyIiwgIm5ldCI6ICJ3cyIsICJwYXRoIjogIiIsICJob3N0IjogImNkbi5leGFtcGxlLmNvbSIsICJ0bHMiOiB0cnVlfQ==",
     R"({"name":"VM JP","type":"vmess","server":"jp.example.com","port":443,"uuid":"uuid-1","alterId":2,"cipher":"auto","udp":true,"network":"ws","tls":true,"servername":"cdn.example.com","ws-opts":{"path":"/","headers":{"Host":"cdn.example.com"}}})"},
    {"vmess grpc url-safe, numeric port, no name",
     "vmess://"
     "eyJhZGQiOiAiZy5leGFtcGxlLmNvbSIsICJwb3J0IjogNDQzLCAiaWQiOiAidTIiLCAibmV0IjogImdycGMiLCAicGF0aCI6ICJzdmMiLCAidGxz"
     "IjogIiIsICJzY3kiOiAiYWVzLTEyOC1nY20ifQ",
     R"({"name":"VMess g.example.com","type":"vmess","server":"g.example.com","port":443,"uuid":"u2","alterId":0,"cipher":"aes-128-gcm","udp":true,"network":"grpc","grpc-opts":{"grpc-service-name":"svc"}})"},
    {"vless reality with every parameter",
     "vless://id-1@r.example.com:443?security=reality&sni=www.apple.com&fp=chrome&pbk=PUB&sid=ab&flow=xtls-rprx-"
     "vision#R",
     R"({"name":"R","type":"vless","server":"r.example.com","port":443,"uuid":"id-1","udp":true,"network":"tcp","flow":"xtls-rprx-vision","tls":true,"servername":"www.apple.com","client-fingerprint":"chrome","reality-opts":{"public-key":"PUB","short-id":"ab"}})"},
    {"vless reality without key has an empty map", "vless://id-1@r.example.com:443?security=reality",
     R"({"name":"VLESS r.example.com","type":"vless","server":"r.example.com","port":443,"uuid":"id-1","udp":true,"network":"tcp","tls":true,"reality-opts":{}})"},
    {"vless ws without tls keeps fingerprint, drops sni",
     "vless://id-2@[2001:db8::1]:8080?type=ws&host=cdn.example.com&sni=x&fp=ff",
     R"({"name":"VLESS 2001:db8::1","type":"vless","server":"2001:db8::1","port":8080,"uuid":"id-2","udp":true,"network":"ws","client-fingerprint":"ff","ws-opts":{"path":"/","headers":{"Host":"cdn.example.com"}}})"},
    {"vless grpc without service name", "vless://id-3@g.example.com:443?type=grpc&security=tls",
     R"({"name":"VLESS g.example.com","type":"vless","server":"g.example.com","port":443,"uuid":"id-3","udp":true,"network":"grpc","tls":true,"grpc-opts":{"grpc-service-name":""}})"},
    {"trojan with allowInsecure", "trojan://p%40ss@t.example.com:443?sni=s.example.com&allowInsecure=1#T%20",
     R"({"name":"T","type":"trojan","server":"t.example.com","port":443,"password":"p@ss","udp":true,"sni":"s.example.com","skip-cert-verify":true})"},
    {"trojan without allowInsecure and empty fragment", "trojan://pw@t.example.com:443?allowInsecure=0#",
     R"({"name":"Trojan t.example.com","type":"trojan","server":"t.example.com","port":443,"password":"pw","udp":true})"},
    {"hy2 scheme and every parameter",
     "hy2://auth@h.example.com:8443/?sni=s&obfs=salamander&obfs-password=op&up=10&down=50&insecure=true#H",
     R"({"name":"H","type":"hysteria2","server":"h.example.com","port":8443,"password":"auth","sni":"s","obfs":"salamander","obfs-password":"op","up":"10","down":"50","skip-cert-verify":true})"},
    {"hysteria2 in capitals", "HYSTERIA2://auth@h.example.com:8443",
     R"({"name":"Hysteria2 h.example.com","type":"hysteria2","server":"h.example.com","port":8443,"password":"auth"})"},
    {"tuic with alpn list",
     "tuic://uu-id:p%20w@q.example.com:443?sni=s&congestion_control=bbr&udp_relay_mode=native&alpn=h3,spdy#Q",
     R"({"name":"Q","type":"tuic","server":"q.example.com","port":443,"uuid":"uu-id","password":"p w","udp":true,"sni":"s","congestion-controller":"bbr","udp-relay-mode":"native","alpn":["h3","spdy"]})"},
    {"tuic without password", "tuic://uu-id@q.example.com:443",
     R"({"name":"TUIC q.example.com","type":"tuic","server":"q.example.com","port":443,"uuid":"uu-id","password":"","udp":true})"},
    {"socks scheme, base64 credentials", "socks://YWxpY2U6d29uZGVy@1.2.3.4:1080",
     R"({"name":"SOCKS5 1.2.3.4","type":"socks5","server":"1.2.3.4","port":1080,"udp":true,"username":"alice","password":"wonder"})"},
    {"socks5 user part without colon is the user name", "socks5://anVzdG5hbWU@1.2.3.4:1080#S",
     R"({"name":"S","type":"socks5","server":"1.2.3.4","port":1080,"udp":true,"username":"anVzdG5hbWU"})"},
    {"socks5 without credentials, ipv6 with trailing slash", "socks5://[::1]:1080/",
     R"({"name":"SOCKS5 ::1","type":"socks5","server":"::1","port":1080,"udp":true})"},
    {"http plain credentials", "http://u%201:p%3A2@p.example.com:3128",
     R"({"name":"HTTP p.example.com","type":"http","server":"p.example.com","port":3128,"username":"u 1","password":"p:2"})"},
    {"https adds tls", "https://p.example.com:443#Web",
     R"({"name":"Web","type":"http","server":"p.example.com","port":443,"tls":true})"},
};

TEST(ShareLinkParser, ReadsEachScheme)
{
    for (const LinkCase &c : linkCases) {
        const auto node = ShareLinkParser::parse(QString::fromUtf8(c.link));
        ASSERT_TRUE(node.has_value()) << c.label;
        EXPECT_EQ(node->dump(), c.node) << c.label;
    }
}

TEST(ShareLinkParser, LinksItCannotReadGiveNoNode)
{
    const char *bad[] = {
        "",
        "   ",
        "no scheme here",
        "wireguard://key@1.2.3.4:51820",
        "socks5://1.2.3.4",                 // no port
        "socks5://1.2.3.4:",                // empty port
        "http://p.example.com:80a",         // port not a number
        "trojan://t.example.com:443",       // no password part
        "vless://r.example.com:443",        // no uuid part
        "hy2://h.example.com:443",          // no auth part
        "tuic://q.example.com:443",         // no user part
        "ss://@1.2.3.4:8388",               // empty user part has no cipher
        "ss://!!!@1.2.3.4:8388",            // user part not base64
        "ss://bm9jb2xvbg@1.2.3.4:8388",     // decodes without ":"
        "ss://notbase64?",                  // legacy body not base64
        "vmess://eyJhZGQiOiAiYSJ9#name",    // fragment breaks the encoding
        "vmess://WyJub3QiLCAib2JqZWN0Il0=", // a list, not an object
        "vmess://%%%%",
        "socks5://[::1:1080", // bracket never closed
        "socks5://u:p@[::1]", // bracket without port
    };
    for (const char *link : bad) {
        EXPECT_FALSE(ShareLinkParser::parse(QString::fromUtf8(link)).has_value()) << link;
    }
}

QString vmessLinkOf(const std::string &document)
{
    return QStringLiteral("vmess://") + QString::fromLatin1(QByteArray::fromStdString(document).toBase64());
}

TEST(ShareLinkParser, VmessFieldsThatAreNeitherTextNorNumberRefuseTheLink)
{
    // A field nested this deep took the whole client down once: the parser wrote it out as text, one call per level.
    const auto nestedPort = [](std::size_t depth) {
        return R"({"port":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    struct Case {
        const char *what;
        std::string document;
        const char *node; // nullptr: no node
    };
    const Case cases[] = {
        // Generators write numbers and flags unquoted: those are read in their text form.
        {"numbers and a boolean", R"({"add":"v.example.com","port":8443,"id":"u1","aid":1,"tls":true,"net":"tcp"})",
         R"({"name":"VMess v.example.com","type":"vmess","server":"v.example.com","port":8443,"uuid":"u1","alterId":1,"cipher":"auto","udp":true,"network":"tcp","tls":true})"},
        {"port in a list", R"({"add":"v.example.com","port":[443],"id":"u1"})", nullptr},
        {"name as an object", R"({"ps":{"zh":"节点"},"add":"v.example.com","port":443,"id":"u1"})", nullptr},
        {"tls in a list", R"({"add":"v.example.com","port":443,"id":"u1","tls":[true]})", nullptr},
        {"ws path as an object", R"({"add":"v.example.com","port":443,"id":"u1","net":"ws","path":{}})", nullptr},
        {"port nested 8,000 levels", nestedPort(8'000), nullptr},
        {"port nested 100,000 levels", nestedPort(100'000), nullptr},
    };
    for (const Case &c : cases) {
        const auto node = ShareLinkParser::parse(vmessLinkOf(c.document));
        if (!c.node) {
            EXPECT_FALSE(node.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE(node.has_value()) << c.what;
        EXPECT_EQ(node->dump(), c.node) << c.what;
    }
}

TEST(ShareLinkParser, ParseManyKeepsOrderAndSkipsWhatItCannotRead)
{
    const QString text = QStringLiteral("\r\n  socks5://1.2.3.4:1080#A  \r\r\n"
                                        "ftp://x.example.com:21\n"
                                        "\n\n"
                                        "trojan://pw@t.example.com:443#B\r"
                                        "https://p.example.com:443#C");
    const std::vector<Json> nodes = ShareLinkParser::parseMany(text);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]["name"], "A");
    EXPECT_EQ(nodes[1]["name"], "B");
    EXPECT_EQ(nodes[2]["name"], "C");
    EXPECT_TRUE(ShareLinkParser::parseMany(QStringLiteral("\n\r\n")).empty());
}

TEST(ShareLinkParser, NamesFallBackWhenTheFragmentCannotBeDecoded)
{
    // A broken percent sequence keeps the fragment as typed rather than losing the node.
    const auto node = ShareLinkParser::parse(QStringLiteral("socks5://1.2.3.4:1080#50%zz"));
    ASSERT_TRUE(node);
    EXPECT_EQ((*node)["name"], "50%zz");
    const auto invalidUtf8 = ShareLinkParser::parse(QStringLiteral("socks5://1.2.3.4:1080#%C3%28"));
    ASSERT_TRUE(invalidUtf8);
    EXPECT_EQ((*invalidUtf8)["name"], "%C3%28");
}

TEST(ShareLinkParser, InsecureFlagStaysOnItsOwnNode)
{
    const std::vector<Json> nodes = ShareLinkParser::parseMany(
        QStringLiteral("trojan://a@one.example.com:443?allowInsecure=true\ntrojan://b@two.example.com:443\n"
                       "hy2://c@three.example.com:443?insecure=1\nhy2://d@four.example.com:443"));
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0].value("skip-cert-verify", false), true);
    EXPECT_FALSE(nodes[1].contains("skip-cert-verify"));
    EXPECT_EQ(nodes[2].value("skip-cert-verify", false), true);
    EXPECT_FALSE(nodes[3].contains("skip-cert-verify"));
}

TEST(ShareLinkParser, Base64AcceptsBothAlphabetsAndMissingPadding)
{
    EXPECT_EQ(ShareLinkParser::decodeBase64(QStringLiteral("Pz8_")), QStringLiteral("???"));
    EXPECT_EQ(ShareLinkParser::decodeBase64(QStringLiteral("Pz8/")), QStringLiteral("???"));
    EXPECT_EQ(ShareLinkParser::decodeBase64(QStringLiteral(" YWI ")), QStringLiteral("ab"));
    EXPECT_EQ(ShareLinkParser::decodeBase64(QStringLiteral("/w")), QStringLiteral("\uFFFD")); // malformed UTF-8
    EXPECT_FALSE(ShareLinkParser::decodeBase64(QStringLiteral("a*b=")));
    EXPECT_FALSE(ShareLinkParser::decodeBase64(QStringLiteral("日本")));
}

// Mutates the table's links at random (seeded, so every run sees the same inputs) and feeds them to the parser,
// which must come back every time; under the sanitizers this also catches reads past the end.
TEST(ShareLinkParser, SurvivesMutatedLinks)
{
    std::mt19937 random(20261215);
    const QString alphabet = QStringLiteral("@:/?#&=%[];+-_.\r\n 0123456789abcdefABCDEF\u00e9\u4e2d\U0001F517");
    QElapsedTimer elapsed;
    elapsed.start();
    int runs = 0;
    for (; runs < 40000 && elapsed.elapsed() < 4000; ++runs) {
        QString link = QString::fromUtf8(linkCases[random() % std::size(linkCases)].link);
        const int edits = 1 + int(random() % 6);
        for (int e = 0; e < edits && !link.isEmpty(); ++e) {
            const qsizetype at = qsizetype(random() % quint32(link.size()));
            switch (random() % 5) {
            case 0:
                link.remove(at, 1 + qsizetype(random() % 8));
                break;
            case 1:
                link.insert(at, alphabet[qsizetype(random() % quint32(alphabet.size()))]);
                break;
            case 2:
                link[at] = alphabet[qsizetype(random() % quint32(alphabet.size()))];
                break;
            case 3:
                link.truncate(at);
                break;
            default:
                link += link.mid(at);
                break;
            }
        }
        const auto node = ShareLinkParser::parse(link);
        if (node) {
            ASSERT_TRUE(node->is_object());
            ASSERT_TRUE((*node)["port"].is_number_integer()) << link.toStdString();
        }
        ShareLinkParser::parseMany(link + u'\n' + link);
    }
    EXPECT_GT(runs, 1000);
}

} // namespace
} // namespace vesk::account
