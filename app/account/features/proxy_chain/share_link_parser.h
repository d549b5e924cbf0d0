#pragma once

#include "runtime/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace vesk::account {

// Turns share links ("ss://", "ssr://", "vmess://" in its base64 and its URL form, "vless://", "trojan://",
// "hysteria2://", "hy2://", "tuic://", "socks5://", "socks://", "http://", "https://") into node maps of the core's
// "proxies" list, keys in the order the core's documents use. Pure and total: a link that cannot be read gives no node,
// whatever its content.
class ShareLinkParser {
public:
    // One node per line that parses, in input order; blank lines and unknown schemes are skipped. A subscription body
    // (the base64 of such lines, wrapped or not) is read as its lines.
    static std::vector<Json> parseMany(const QString &text);
    // The node of one link, or nothing.
    static std::optional<Json> parse(const QString &link);

    // Base64 of either alphabet, with or without the trailing "=", as UTF-8 with malformed sequences replaced;
    // nothing when the text is not base64.
    static std::optional<QString> decodeBase64(const QString &text);
    // Percent-decoding of a URI component; nothing when a sequence is malformed or not UTF-8.
    static std::optional<QString> decodePercent(const QString &text, bool plusIsSpace = false);
};

} // namespace vesk::account
