#pragma once

#include <QString>

#include <optional>

namespace vesk::boardsdk {

// Settings of the SDK's HTTP client. The three time-outs are carried only: the client uses 30 s.
struct HttpConfig {
    std::optional<QString> userAgent;
    bool enableCertificatePinning = false;
    // A file path or a Qt resource path (":/…") of the pinned certificate in PEM form.
    std::optional<QString> certificateAssetPath;
    bool ignoreCertificateHostname = true;
    std::optional<QString> proxyUrl;
    // "socks5://" or "socks5h://" URL of the fallback route; anything else is refused.
    std::optional<QString> fallbackProxyUrl;
    int connectTimeoutSeconds = 30;
    int receiveTimeoutSeconds = 30;
    int sendTimeoutSeconds = 30;

    bool operator==(const HttpConfig &) const = default;

    QString toString() const;
};

} // namespace vesk::boardsdk
