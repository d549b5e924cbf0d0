// scrubForLog on a realistic mix of log lines: the core's debug stream, URLs with tokens, e-mail
// addresses, IPv4 and IPv6 addresses, and plain application lines. Goal: 100,000 lines/s on one core.
#include "log/log_sanitizer.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

QStringList sampleLines()
{
    return {
        QStringLiteral("2026-12-14T09:05:03.123 [DEBUG  ] [CORE] [TCP] 192.168.1.23:53211 --> www.google.com:443 "
                       "match RuleSet(proxy) using 香港 01 [Trojan]"),
        QStringLiteral("2026-12-14T09:05:03.124 [INFO   ] [CORE] [UDP] 10.0.0.5:5353 --> 224.0.0.251:5353 match "
                       "GeoIP(LAN) using DIRECT"),
        QStringLiteral("2026-12-14T09:05:03.125 [DEBUG  ] [CORE] [DNS] resolve api.example.com from udp://8.8.8.8:53"),
        QStringLiteral("2026-12-14T09:05:03.126 [DEBUG  ] [CORE] [TCP] dial 日本 02 (match DomainSuffix(example.org)) "
                       "127.0.0.1:51234 --> img.example.org:443 error: connect failed"),
        QStringLiteral(
            "2026-12-14T09:05:03.127 [APP    ] [Talmir] [sub] GET "
            "https://panel.example.com/api/v1/client/subscribe?token=8f14e45fceea167a5a36dedd4bea2543&flag=meta"),
        QStringLiteral(
            "2026-12-14T09:05:03.128 [INFO   ] [Talmir] [auth_service] login ok for user alice.smith@example.com"),
        QStringLiteral(
            "2026-12-14T09:05:03.129 [DEBUG  ] [CORE] [TCP] [2001:db8::1]:443 --> [fe80::1c2:3ff:fe4d:5e6f]:8080 "
            "match IPCIDR6 using Proxy"),
        QStringLiteral(
            "2026-12-14T09:05:03.130 [APP    ] [Talmir] [dial] core ready, controller port 51234, mode rule"),
        QStringLiteral("2026-12-14T09:05:03.131 [WARNING] [SDK] request failed: SocketException: Connection refused "
                       "(OS Error: errno = 111), address = 203.0.113.7, port = 443"),
        QStringLiteral(
            "2026-12-14T09:05:03.132 [INFO   ] [Talmir] [profile] applied profile 3 with 128 nodes in 42 ms"),
        QStringLiteral("2026-12-14T09:05:03.133 [DEBUG  ] [CORE] [Sniffer] Sniff TCP [192.168.1.23:53212] --> "
                       "[104.16.12.34:443] success, replace domain [cdn.example.net]"),
        QStringLiteral("2026-12-14T09:05:03.134 [APP    ] [Talmir] [http] POST "
                       "https://203.0.113.9:8443/api/v1/passport/auth/login "
                       "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N"),
    };
}

void BM_ScrubForLog(benchmark::State &state)
{
    const QStringList lines = sampleLines();
    qsizetype i = 0;
    for (auto _ : state) {
        QString out = vesk::scrubForLog(lines[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % lines.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items_per_second = lines per second");
}
BENCHMARK(BM_ScrubForLog);

} // namespace
