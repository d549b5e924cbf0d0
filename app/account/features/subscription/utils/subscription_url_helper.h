#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vesk::account {

// Text operations on subscription URLs and downloaded documents that every download path shares. None of them
// fails: a malformed input gives the input back, nothing or false.
class SubscriptionUrlHelper {
public:
    // "https://" in front of anything that is not an http(s) URL with a host.
    static QString ensureScheme(const QString &url);
    // The `flag` parameter that asks the panel for the encrypted or the plain variant; an existing flag wins.
    static QString ensureVeskFlag(const QString &url);
    // The request URL of a subscription download (middleware paths are off, so only the flag is added).
    static QString ensureVeskFlagAndWrap(const QString &url);
    // The flag ensureVeskFlag adds in the current source mode.
    static QString flagValue();
    // Copies of the URL (path and query kept) on up to 4 origins other than its own.
    static QStringList mirrorOnOrigins(const QString &url, const QStringList &origins);
    static std::optional<QString> extractTokenFromUrl(const QString &url);
    // The last segment of the URL's path, empty when the path ends in a slash; none without a path.
    static std::optional<QString> lastPathSegment(const QUrl &url);
    static bool isEncryptedSubscriptionUrl(const QString &url);
    static bool looksVeskEncrypted(const QString &text);
    static bool looksLikeShareLinkList(const QString &text);
    // The decrypted configuration of an encrypted payload; anything else (and a payload that does not decrypt)
    // comes back unchanged.
    static QString tryDecryptIfVesk(const QString &text);

    // Base64 letters, digits, "+", "/", "=" and line breaks only (empty text included).
    static bool isBase64Text(const QString &text);
    // The build's encryption switch: "no", "false" and "0" mean off. Tests replace the build's value.
    static bool encryptionEnabled();
    static void setEncryptionSettingForTesting(std::optional<QString> value);
};

} // namespace vesk::account
