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

// Links in the shapes real subscriptions carry, each read the way the core reads it unless a comment says why not.
const LinkCase
    providerCases
        [] =
            {
                {"trojan over ws with its TLS fields",
                 "trojan://"
                 "pw@t.example.com:443?security=tls&type=ws&host=cdn.example.com&path=%2Fws%3Fed%3D2048&sni=cdn."
                 "example."
                 "com&alpn=h2%2Chttp%2F1.1&fp=chrome#TW",
                 R"({"name":"TW","type":"trojan","server":"t.example.com","port":443,"password":"pw","udp":true,"sni":"cdn.example.com","client-fingerprint":"chrome","alpn":["h2","http/1.1"],"network":"ws","ws-opts":{"path":"/ws?ed=2048","headers":{"Host":"cdn.example.com"}}})"},
                {"trojan over grpc, an at sign in the password",
                 "trojan://p@ss@t.example.com:443?type=grpc&serviceName=svc&sni=s.example.com&allowInsecure=1#TG",
                 R"({"name":"TG","type":"trojan","server":"t.example.com","port":443,"password":"p@ss","udp":true,"sni":"s.example.com","skip-cert-verify":true,"network":"grpc","grpc-opts":{"grpc-service-name":"svc"}})"},
                {"trojan with an at sign in a query value", "trojan://pw@t.example.com:443?type=ws&path=/ray@v2#TQ",
                 R"({"name":"TQ","type":"trojan","server":"t.example.com","port":443,"password":"pw","udp":true,"network":"ws","ws-opts":{"path":"/ray@v2","headers":{}}})"},
                {"trojan alpn over plain tcp", "trojan://pw@t.example.com:443?type=tcp&alpn=http%2F1.1#TT",
                 R"({"name":"TT","type":"trojan","server":"t.example.com","port":443,"password":"pw","udp":true,"alpn":["http/1.1"],"network":"tcp"})"},
                {"vless id with an at sign", "vless://a@b@v.example.com:443?security=tls&sni=v.example.com#VA",
                 R"({"name":"VA","type":"vless","server":"v.example.com","port":443,"uuid":"a@b","udp":true,"network":"tcp","tls":true,"servername":"v.example.com"})"},
                {"vless percent-encoded id, reality with alpn",
                 "vless://"
                 "b831381d%2D6324%2D4d53%2Dad4f%2D8cda48b30811@v.example.com:443?security=reality&pbk=PUB&sid=ab&fp="
                 "chrome&sni=www.example.com&alpn=h2#VR",
                 R"({"name":"VR","type":"vless","server":"v.example.com","port":443,"uuid":"b831381d-6324-4d53-ad4f-8cda48b30811","udp":true,"network":"tcp","tls":true,"servername":"www.example.com","client-fingerprint":"chrome","alpn":["h2"],"reality-opts":{"public-key":"PUB","short-id":"ab"}})"},
                {"vless http transport is the core's h2",
                 "vless://id@v.example.com:443?type=http&security=tls&host=h.example.com&path=%2Fh2&alpn=h2#VH2",
                 R"({"name":"VH2","type":"vless","server":"v.example.com","port":443,"uuid":"id","udp":true,"network":"h2","tls":true,"alpn":["h2"],"h2-opts":{"host":["h.example.com"],"path":"/h2"}})"},
                {"vless tcp with the http header type",
                 "vless://id@v.example.com:80?type=tcp&headerType=http&host=a.example.com&path=%2Fp#VT",
                 R"({"name":"VT","type":"vless","server":"v.example.com","port":80,"uuid":"id","udp":true,"network":"http","http-opts":{"path":["/p"],"headers":{"Host":["a.example.com"]}}})"},
                {"vless ws ignores a header type", "vless://id@v.example.com:80?type=ws&headerType=http",
                 R"({"name":"VLESS v.example.com","type":"vless","server":"v.example.com","port":80,"uuid":"id","udp":true,"network":"ws","ws-opts":{"path":"/","headers":{}}})"},
                {"vmess document with the http header type",
                 "vmess://"
                 "eyJ2IjogIjIiLCAicHMiOiAiVkgiLCAiYWRkIjogInYuZXhhbXBsZS5jb20iLCAicG9ydCI6ICI4MCIsICJpZCI6ICJ1MSIsICJha"
                 "WQiOiAiMCIs"
                 "ICJuZXQiOiAidGNwIiwgInR5cGUiOiAiaHR0cCIsICJob3N0IjogImEuZXhhbXBsZS5jb20sYi5leGFtcGxlLmNvbSIsICJwYXRoI"
                 "jogIi9wIiwg"
                 "InRscyI6ICIifQ==",
                 R"({"name":"VH","type":"vmess","server":"v.example.com","port":80,"uuid":"u1","alterId":0,"cipher":"auto","udp":true,"network":"http","http-opts":{"path":["/p"],"headers":{"Host":["a.example.com","b.example.com"]}}})"},
                {"vmess document over h2 with alpn",
                 "vmess://"
                 "eyJ2IjogIjIiLCAicHMiOiAiVjIiLCAiYWRkIjogInYuZXhhbXBsZS5jb20iLCAicG9ydCI6IDQ0MywgImlkIjogInUxIiwgIm5ld"
                 "CI6ICJoMiIs"
                 "ICJob3N0IjogImguZXhhbXBsZS5jb20iLCAicGF0aCI6ICIvaDIiLCAidGxzIjogInRscyIsICJzbmkiOiAicy5leGFtcGxlLmNvb"
                 "SIsICJhbHBu"
                 "IjogImgyIn0=",
                 R"({"name":"V2","type":"vmess","server":"v.example.com","port":443,"uuid":"u1","alterId":0,"cipher":"auto","udp":true,"network":"h2","tls":true,"servername":"s.example.com","alpn":["h2"],"h2-opts":{"host":["h.example.com"],"path":"/h2"}})"},
                {"vmess URL form over ws",
                 "vmess://"
                 "b831381d-6324-4d53-ad4f-8cda48b30811@v.example.com:443?encryption=auto&security=tls&sni=v.example."
                 "com&"
                 "alpn=h2%2Chttp%2F1.1&fp=chrome&type=ws&host=v.example.com&path=%2Fvm#VURL",
                 R"({"name":"VURL","type":"vmess","server":"v.example.com","port":443,"uuid":"b831381d-6324-4d53-ad4f-8cda48b30811","alterId":0,"cipher":"auto","udp":true,"network":"ws","tls":true,"servername":"v.example.com","client-fingerprint":"chrome","alpn":["h2","http/1.1"],"ws-opts":{"path":"/vm","headers":{"Host":"v.example.com"}}})"},
                {"vmess URL form over grpc without tls",
                 "vmess://u1@g.example.com:8080?type=grpc&serviceName=svc&encryption=none",
                 R"({"name":"VMess g.example.com","type":"vmess","server":"g.example.com","port":8080,"uuid":"u1","alterId":0,"cipher":"none","udp":true,"network":"grpc","grpc-opts":{"grpc-service-name":"svc"}})"},
                {"hysteria2 auth with at signs",
                 "hysteria2://user@mail.com:pa@ss@h.example.com:443?sni=h.example.com#HA",
                 R"({"name":"HA","type":"hysteria2","server":"h.example.com","port":443,"password":"user@mail.com:pa@ss","sni":"h.example.com"})"},
                {"hysteria2 without a port", "hysteria2://auth@h.example.com/?sni=h.example.com#NoPort",
                 R"({"name":"NoPort","type":"hysteria2","server":"h.example.com","port":443,"password":"auth","sni":"h.example.com"})"},
                {"hysteria2 bracketed IPv6 without a port", "hy2://auth@[2001:db8::2]",
                 R"({"name":"Hysteria2 2001:db8::2","type":"hysteria2","server":"2001:db8::2","port":443,"password":"auth"})"},
                {"hy2 with a path after the port", "hy2://auth@h.example.com:8443/hy2?obfs=salamander&obfs-password=op#Path", R"({"name":"Path","type":"hysteria2","server":"h.example.com","port":8443,"password":"auth","obfs":"salamander","obfs-password":"op"})"},
                {"hysteria2 pinned certificate with insecure and alpn",
                 "hysteria2://auth@h.example.com:443?insecure=1&pinSHA256=PIN&alpn=h3#Pin",
                 R"({"name":"Pin","type":"hysteria2","server":"h.example.com","port":443,"password":"auth","skip-cert-verify":true,"alpn":["h3"],"fingerprint":"PIN"})"},
                {"tuic password with an at sign", "tuic://uu-id:p@ss@q.example.com:443?congestion_control=bbr#QA",
                 R"({"name":"QA","type":"tuic","server":"q.example.com","port":443,"uuid":"uu-id","password":"p@ss","udp":true,"congestion-controller":"bbr"})"},
                {"ssr with every parameter",
                 "ssr://"
                 "c3NyLmV4YW1wbGUuY29tOjgzODg6YXV0aF9hZXMxMjhfbWQ1OmFlcy0yNTYtY2ZiOnRsczEuMl90aWNrZXRfYXV0aDpjR0VnYzNNL"
                 "z9vYmZzcGFy"
                 "YW09WTJSdUxtVjRZVzF3YkdVdVkyOXQmcHJvdG9wYXJhbT1NVHBoWW1NJnJlbWFya3M9VTFOU0lPaUtndWVDdVEmZ3JvdXA9Wnc",
                 R"({"name":"SSR 节点","type":"ssr","server":"ssr.example.com","port":8388,"cipher":"aes-256-cfb","password":"pa ss","obfs":"tls1.2_ticket_auth","protocol":"auth_aes128_md5","udp":true,"obfs-param":"cdn.example.com","protocol-param":"1:abc"})"},
                // The core refuses this one: it splits the whole text at every colon.
                {"ssr with an IPv6 host and no parameters",
                 "ssr://MjAwMTpkYjg6OjM6NDQzOm9yaWdpbjpjaGFjaGEyMC1pZXRmOnBsYWluOmNIYw",
                 R"({"name":"SSR 2001:db8::3","type":"ssr","server":"2001:db8::3","port":443,"cipher":"chacha20-ietf","password":"pw","obfs":"plain","protocol":"origin","udp":true})"},
};

const char pin[] = "2D:71:16:42:B7:26:B0:44:01:62:7C:A9:FB:AC:32:F5:C8:53:0F:B1:90:3C:C4:DB:02:25:87:17:92:1A:48:81";

QString withPin(const char *text)
{
    return QString::fromUtf8(text).replace(QStringLiteral("PIN"), QString::fromLatin1(pin));
}

TEST(ShareLinkParser, ReadsWhatProvidersSend)
{
    for (const LinkCase &c : providerCases) {
        const auto node = ShareLinkParser::parse(withPin(c.link));
        if (!node) {
            ADD_FAILURE() << "no node: " << c.label;
            continue;
        }
        EXPECT_EQ(node->dump(), withPin(c.node).toStdString()) << c.label;
    }
}

// Stricter than the core, which takes these and hands the core a node that cannot work.
TEST(ShareLinkParser, RefusesLinksThatCannotWork)
{
    const char *bad[] = {
        "hy2://auth@h.example.com:443?insecure=1&pinSHA256=deadbeef", // a pin of 4 bytes
        "hy2://auth@h.example.com:443?pinSHA256="                     // 64 characters, not all hexadecimal
        "zz711642B726B04401627CA9FBAC32F5C8530FB1903CC4DB02258717921A4881",
        "hy2://auth@h.example.com:443,20000-30000", // port ranges: the core's "ports", not read here
        "hy2://h.example.com",                      // no auth part
        "ssr://cy5leGFtcGxlLmNvbTpvcmlnaW46Y2hhY2hhMjAtaWV0ZjpwbGFpbjpjSGMvP3JlbWFya3M9ZUE", // five fields
        "ssr://!!!",
        "ssr://aDoxOm9yaWdpbjphZXMtMjU2LWNmYjpwbGFpbjohISE", // password not base64
        "vmess://u1@v.example.com",                          // URL form without a port
        "vless://id@v.example.com:443abc",
    };
    for (const char *link : bad) {
        EXPECT_FALSE(ShareLinkParser::parse(QString::fromUtf8(link)).has_value()) << link;
    }
}

TEST(ShareLinkParser, ParseManyReadsAPastedSubscriptionBody)
{
    const QString body = QStringLiteral("dm1lc3M6Ly9leUoySWpvZ0lqSWlMQ0FpY0hNaU9pQWlWa2dpTENBaVlXUmtJam9nSW5ZdVpYaGhiWE"
                                        "JzWlM1amIyMGlMQ0FpY0c5eWRDSTZJQ0k0"
                                        "TUNJc0lDSnBaQ0k2SUNKMU1TSXNJQ0poYVdRaU9pQWlNQ0lzSUNKdVpYUWlPaUFpZEdOd0lpd2dJbl"
                                        "I1Y0dVaU9pQWlhSFIwY0NJc0lDSm9iM04w"
                                        "SWpvZ0ltRXVaWGhoYlhCc1pTNWpiMjBzWWk1bGVHRnRjR3hsTG1OdmJTSXNJQ0p3WVhSb0lqb2dJaT"
                                        "l3SWl3Z0luUnNjeUk2SUNJaWZRPT0KdHJv"
                                        "amFuOi8vcHdAdC5leGFtcGxlLmNvbTo0NDM/"
                                        "dHlwZT1ncnBjJnNlcnZpY2VOYW1lPXN2YyNCDQpzczovL1lXVnpMVEV5T0MxblkyMDZjSGNAcy5l"
                                        "eGFtcGxlLmNvbTo4Mzg4I0MK");
    QString wrapped;
    for (qsizetype i = 0; i < body.size(); i += 76) {
        wrapped += body.mid(i, 76) + QStringLiteral("\r\n");
    }
    for (const QString &text : {body, QStringLiteral("\n  ") + body + QStringLiteral("  \n"), wrapped}) {
        const std::vector<Json> nodes = ShareLinkParser::parseMany(text);
        ASSERT_EQ(nodes.size(), 3u) << text.toStdString();
        EXPECT_EQ(nodes[0]["name"], "VH");
        EXPECT_EQ(nodes[1]["name"], "B");
        EXPECT_EQ(nodes[2]["name"], "C");
    }
    // Base64 that holds no link, and links beside base64, are not a body.
    EXPECT_TRUE(ShareLinkParser::parseMany(QStringLiteral("aGVsbG8gd29ybGQ=")).empty());
    EXPECT_EQ(ShareLinkParser::parseMany(QStringLiteral("socks5://1.2.3.4:1080#A\n") + body).size(), 1u);
}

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
        const std::size_t pick = random() % (std::size(linkCases) + std::size(providerCases));
        QString link = QString::fromUtf8(pick < std::size(linkCases) ? linkCases[pick].link
                                                                     : providerCases[pick - std::size(linkCases)].link);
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
