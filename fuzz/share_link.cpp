// Share links as the user pastes them: one link, or many lines of them, of every scheme the parser knows.

#include "account/features/proxy_chain/share_link_parser.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using vesk::account::ShareLinkParser;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const auto &node : ShareLinkParser::parseMany(text))
        (void)vesk::json::dump(node);
    if (const auto node = ShareLinkParser::parse(text.trimmed()))
        (void)vesk::json::dump(*node);
    (void)ShareLinkParser::decodeBase64(text);
    (void)ShareLinkParser::decodePercent(text, size % 2 == 0);
    return 0;
}
