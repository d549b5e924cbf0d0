#pragma once

#include <QString>

#include <optional>

namespace vesk {

// A SOCKS5 proxy address as the settings and the remote configuration write it:
// "socks5://user:pass@host:port" or "socks5h://…", IPv6 hosts in brackets.
// The panel SDK's fallback route, the panel racing and the subscription download all read proxy
// addresses through this one parser, so a URL means the same thing everywhere.
struct Socks5Url {
    QString host;
    // The text after the host's colon, as written ("1080" when none); `portNumber` checks it.
    QString port;
    std::optional<QString> username;
    std::optional<QString> password;
    // socks5h: names are resolved by the proxy.
    bool remoteDns = false;

    // The port as a number, or none when it is not a whole number in 1..65535.
    std::optional<quint16> portNumber() const;
    bool operator==(const Socks5Url &) const = default;
};

// None for any scheme other than socks5:// and socks5h:// (case-insensitive, surrounding blanks ignored).
// The last "@" separates the user information, whose name and password are percent-decoded; a user
// information without ":" carries no credentials.
std::optional<Socks5Url> parseSocks5Url(const QString &url);
// The same, but none unless the address names its port: for callers that must not assume 1080.
std::optional<Socks5Url> parseSocks5UrlWithPort(const QString &url);

} // namespace vesk
