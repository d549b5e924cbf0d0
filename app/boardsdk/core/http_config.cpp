/*
 * Renders the HTTP settings as a single line of text, with "null" for an optional that is not set.
 */
#include "boardsdk/core/http_config.h"

namespace vesk::boardsdk {

namespace {
QString orNull(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("null");
}
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

// Leaves out the certificate path, the fallback proxy and the time-outs, so configs that differ
// only there print alike although operator== tells them apart.
QString HttpConfig::toString() const
{
    return QStringLiteral("HttpConfig(userAgent: ") + orNull(userAgent) +
           QStringLiteral(", enableCertificatePinning: ") + flag(enableCertificatePinning) +
           QStringLiteral(", ignoreCertificateHostname: ") + flag(ignoreCertificateHostname) +
           QStringLiteral(", proxyUrl: ") + orNull(proxyUrl) + QStringLiteral(")");
}

} // namespace vesk::boardsdk
