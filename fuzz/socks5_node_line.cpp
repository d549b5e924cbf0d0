// Addresses and entry lines that the remote configuration and the settings hand over: SOCKS5 proxy URLs, and the
// "node_lines" list (as JSON, and one line as stored), each line then applied to a small running configuration.

#include "common/socks5_url.h"
#include "runtime/json.h"
#include "state/node_line.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

const vesk::Json &sampleConfig()
{
    static const vesk::Json config = vesk::Json::parse(R"({"proxies": [
        {"name": "a", "type": "ss", "server": "a.example.com", "port": 443},
        {"name": "b", "type": "vmess", "server": "10.0.0.1", "port": 443, "tls": true, "servername": "b.example.com"},
        {"name": "c", "type": "trojan", "server": "c.example.com", "port": 443, "sni": ""},
        {"name": "d", "type": "wireguard", "server": "d.example.com"},
        "not a map"
    ]})");
    return config;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);

    if (const auto url = vesk::parseSocks5Url(text))
        (void)url->portNumber();
    (void)vesk::parseSocks5UrlWithPort(text);

    const QString host = text.trimmed().toLower();
    (void)vesk::isIpLiteral(host);
    (void)vesk::isValidLineHost(host);
    QList<vesk::NodeLine> lines;
    if (const auto line = vesk::NodeLine::decode(text))
        lines.append(*line);
    if (const auto document = vesk::json::parse(QByteArrayView(bytes))) {
        const auto it = document->is_object() ? document->find("node_lines") : document->end();
        lines += vesk::parseNodeLines(it != document->end() ? *it : *document);
    }
    for (const auto &line : lines) {
        (void)vesk::NodeLine::decode(line.encode());
        vesk::Json config = sampleConfig();
        (void)vesk::applyNodeLine(config, line, [](const vesk::Json &) { return false; });
    }
    return 0;
}
