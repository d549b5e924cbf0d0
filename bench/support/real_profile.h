#pragma once

// A subscription shaped like the largest real ones the client meets: 5,000 nodes of the usual kinds (shadowsocks
// through a merge key, vmess over websocket, trojan, vless with reality), region and service groups that list them,
// a DNS section with its filters and hosts, rule providers and 50,000 rules. The size caps of the download and of
// the YAML conversion are measured against it.

#include <string>

namespace vesk::bench {

inline std::string realShapedProfile(int nodes = 5000, int rules = 50000)
{
    static const char *const regions[] = {"HK", "JP", "SG", "US", "TW", "KR", "DE", "GB"};
    constexpr int regionCount = 8;
    const auto nodeName = [](int i) {
        return std::string("🇺🇳 ") + regions[i % regionCount] + " " + std::to_string(i) + " | IEPL 1x";
    };
    std::string y;
    y.reserve(size_t(nodes) * 300 + size_t(rules) * 48 + (1 << 16));
    y += "mixed-port: 7890\nallow-lan: false\nbind-address: '*'\nmode: rule\nlog-level: info\nipv6: true\n"
         "unified-delay: true\ntcp-concurrent: true\nfind-process-mode: strict\nglobal-client-fingerprint: chrome\n";
    y += "profile:\n  store-selected: true\n  store-fake-ip: true\n";
    y += "sniffer:\n  enable: true\n  sniff:\n    HTTP: {ports: [80, 8080-8880], override-destination: true}\n"
         "    TLS: {ports: [443, 8443]}\n    QUIC: {ports: [443, 8443]}\n  skip-domain: ['Mijia Cloud', "
         "'+.push.apple.com']\n";
    y += "dns:\n  enable: true\n  listen: 0.0.0.0:1053\n  ipv6: true\n  enhanced-mode: fake-ip\n"
         "  fake-ip-range: 198.18.0.1/16\n  fake-ip-filter: ['*.lan', '*.local', 'time.*.com', 'ntp.*.com', "
         "'+.msftconnecttest.com', '+.msftncsi.com', localhost.ptlogin2.qq.com]\n"
         "  default-nameserver: [223.5.5.5, 119.29.29.29]\n"
         "  nameserver: ['https://doh.pub/dns-query', 'https://dns.alidns.com/dns-query']\n"
         "  fallback: ['https://1.1.1.1/dns-query', 'tls://8.8.4.4:853']\n"
         "  fallback-filter: {geoip: true, geoip-code: CN, ipcidr: [240.0.0.0/4], domain: ['+.google.com', "
         "'+.youtube.com']}\n"
         "  nameserver-policy: {'geosite:cn': [223.5.5.5], '+.corp.example': [10.0.0.53]}\n";
    y += "hosts:\n";
    for (int i = 0; i < 50; ++i) {
        y += "  'host" + std::to_string(i) + ".example.internal': 10.1." + std::to_string(i) + ".1\n";
    }
    y += "x-ss: &ss {type: ss, cipher: aes-128-gcm, udp: true, tfo: false}\n";
    y += "proxies:\n";
    for (int i = 0; i < nodes; ++i) {
        const std::string n = std::to_string(i);
        const std::string server = "n" + n + ".edge" + std::to_string(i % 97) + ".example.net";
        switch (i % 4) {
        case 0:
            y += "  - {<<: *ss, name: \"" + nodeName(i) + "\", server: " + server +
                 ", port: " + std::to_string(10000 + i % 50000) + ", password: \"pw-" + n + "-8f3a91c2\"}\n";
            break;
        case 1:
            y += "  - name: \"" + nodeName(i) + "\"\n    type: vmess\n    server: " + server +
                 "\n    port: 443\n    uuid: 7f0c1e52-1d3a-4c55-9d44-" + std::to_string(100000000000 + i) +
                 "\n    alterId: 0\n    cipher: auto\n    udp: true\n    tls: true\n    skip-cert-verify: false\n"
                 "    servername: cdn.example.net\n    network: ws\n    ws-opts:\n      path: /ray?ed=2048\n"
                 "      headers: {Host: cdn.example.net}\n";
            break;
        case 2:
            y += "  - {name: \"" + nodeName(i) + "\", type: trojan, server: " + server +
                 ", port: 443, password: 0b6d1c2e-" + n + ", udp: true, sni: " + server +
                 ", skip-cert-verify: false, alpn: [h2, http/1.1]}\n";
            break;
        default:
            y += "  - name: \"" + nodeName(i) + "\"\n    type: vless\n    server: " + server +
                 "\n    port: 443\n    uuid: 2c9a4f5e-77b1-4e0b-a1c4-" + std::to_string(200000000000 + i) +
                 "\n    network: tcp\n    tls: true\n    udp: true\n    flow: xtls-rprx-vision\n"
                 "    servername: www.example.com\n    client-fingerprint: chrome\n    reality-opts:\n"
                 "      public-key: J9KDw0tq0V8kTWmUv0pYXB4w0yWOx2qVb8nO1Hr3fQk\n      short-id: 6ba85179e30d4fc2\n";
        }
    }
    const auto allNodes = [&](std::string &out, int region) {
        bool first = true;
        for (int i = 0; i < nodes; ++i) {
            if (region >= 0 && i % regionCount != region) {
                continue;
            }
            out += (first ? "\"" : ", \"") + nodeName(i) + "\"";
            first = false;
        }
    };
    y += "proxy-groups:\n";
    y += "  - {name: Proxy, type: select, proxies: [Auto, Fallback";
    for (int r = 0; r < regionCount; ++r) {
        y += std::string(", ") + regions[r] + "-Auto";
    }
    y += ", DIRECT]}\n  - {name: Auto, type: url-test, url: 'https://probe.test/generate_204', interval: 300, "
         "tolerance: 50, proxies: [";
    allNodes(y, -1);
    y += "]}\n  - {name: Fallback, type: fallback, url: 'https://probe.test/generate_204', interval: 300, proxies: [";
    allNodes(y, -1);
    y += "]}\n  - {name: Manual, type: select, proxies: [";
    allNodes(y, -1);
    y += "]}\n";
    for (int r = 0; r < regionCount; ++r) {
        y += std::string("  - {name: ") + regions[r] +
             "-Auto, type: url-test, url: 'https://probe.test/generate_204', interval: 300, proxies: [";
        allNodes(y, r);
        y += "]}\n";
    }
    for (const char *service : {"Streaming", "AI", "Telegram", "Apple", "Microsoft", "Games"}) {
        y += std::string("  - {name: ") + service + ", type: select, proxies: [Proxy, Auto, DIRECT";
        for (int r = 0; r < regionCount; ++r) {
            y += std::string(", ") + regions[r] + "-Auto";
        }
        y += "]}\n";
    }
    y += "rule-providers:\n";
    for (const char *set : {"reject", "proxy", "direct", "private", "gfw", "telegramcidr", "cncidr", "applications"}) {
        y += std::string("  ") + set + ": {type: http, behavior: domain, url: 'https://rules.example.org/" + set +
             ".txt', path: ./ruleset/" + set + ".yaml, interval: 86400}\n";
    }
    y += "rules:\n";
    static const char *const targets[] = {"Proxy", "DIRECT", "Streaming", "AI", "Telegram", "REJECT"};
    for (int i = 0; i < rules - 1; ++i) {
        const std::string n = std::to_string(i);
        const char *target = targets[i % 6];
        switch (i % 5) {
        case 0:
            y += "  - DOMAIN-SUFFIX,site" + n + ".example.com," + target + "\n";
            break;
        case 1:
            y += "  - DOMAIN-KEYWORD,keyword" + n + "," + target + "\n";
            break;
        case 2:
            y += "  - IP-CIDR," + std::to_string(10 + i % 200) + "." + std::to_string(i % 250) + ".0.0/16," + target +
                 ",no-resolve\n";
            break;
        case 3:
            y += "  - DOMAIN,www." + n + ".cdn.example.org," + target + "\n";
            break;
        default:
            y += "  - RULE-SET,proxy," + std::string(target) + "\n";
        }
    }
    y += "  - MATCH,Proxy\n";
    return y;
}

} // namespace vesk::bench
