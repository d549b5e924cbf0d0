#include "common/socks5_url.h"

#include <QByteArray>

namespace vesk {

std::optional<quint16> Socks5Url::portNumber() const
{
    bool ok = false;
    const int value = port.toInt(&ok);
    if (!ok || value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<quint16>(value);
}

namespace {

QString percentDecoded(const QString &text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// portGiven: whether the address names its port.
std::optional<Socks5Url> parse(const QString &url, bool &portGiven)
{
    portGiven = false;
    QString rest = url.trimmed();
    const QString lower = rest.toLower();
    Socks5Url parsed;
    // The scheme is matched on the lower-cased copy but cut from the original, which keeps the
    // case of the credentials.
    if (lower.startsWith(QLatin1String("socks5h://"))) {
        parsed.remoteDns = true;
        rest = rest.mid(10);
    } else if (lower.startsWith(QLatin1String("socks5://"))) {
        rest = rest.mid(9);
    } else {
        return std::nullopt;
    }
    QString address = rest;
    // The last @ ends the credentials: "u:p@ss@h:1" gives password "p@ss" and host "h".
    if (const auto at = rest.lastIndexOf(QLatin1Char('@')); at >= 0) {
        const QString userInfo = rest.left(at);
        address = rest.mid(at + 1);
        // Split before decoding, so that %3A inside a username is not taken for the separator.
        if (const auto colon = userInfo.indexOf(QLatin1Char(':')); colon >= 0) {
            parsed.username = percentDecoded(userInfo.left(colon));
            parsed.password = percentDecoded(userInfo.mid(colon + 1));
        }
    }
    parsed.port = QStringLiteral("1080");
    // Brackets shield an IPv6 address's own colons: "[::1]:1085" gives host "::1" and port "1085".
    if (address.startsWith(QLatin1Char('['))) {
        const auto close = address.indexOf(QLatin1Char(']'));
        if (close < 0) {
            parsed.host = address;
        } else {
            parsed.host = address.mid(1, close - 1);
            if (address.mid(close + 1).startsWith(QLatin1Char(':'))) {
                parsed.port = address.mid(close + 2);
                portGiven = true;
            }
        }
    } else if (const auto colon = address.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        parsed.host = address.left(colon);
        parsed.port = address.mid(colon + 1);
        portGiven = true;
    } else {
        parsed.host = address;
    }
    return parsed;
}

} // namespace

std::optional<Socks5Url> parseSocks5Url(const QString &url)
{
    bool portGiven = false;
    return parse(url, portGiven);
}

std::optional<Socks5Url> parseSocks5UrlWithPort(const QString &url)
{
    bool portGiven = false;
    auto parsed = parse(url, portGiven);
    // The default 1080 looks like a given port in the result, so only the flag can tell them
    // apart.
    if (!portGiven)
        return std::nullopt;
    return parsed;
}

} // namespace vesk
