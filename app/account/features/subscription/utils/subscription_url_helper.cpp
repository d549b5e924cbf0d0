/*
 * Prepares subscription URLs for download and recognises what comes back. On the way out,
 * ensureScheme normalises the text, ensureVeskFlag adds the flag that fits the current mode, and
 * mirrorOnOrigins makes copies of the URL on other origins. On the way back, the text checks tell
 * likely encrypted bodies and share-link lists apart by their characters, and tryDecryptIfVesk
 * attempts decryption. Apart from the process-wide encryption override, the helpers keep no
 * changing state.
 */
#include "account/features/subscription/utils/subscription_url_helper.h"

#include "account/common/board_decrypt_helper.h"
#include "account/config/board_config.h"
#include "account/config/config_settings.h"
#include "account/config/oss_mode.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

namespace vesk::account {

namespace {

// While this is empty, encryptionEnabled reads the build's own setting; a value set here replaces
// it for the whole process until cleared with nullopt.
std::optional<QString> &encryptionOverride()
{
    static std::optional<QString> value;
    return value;
}

const QStringList shareLinkSchemes = {
    QStringLiteral("vless"),  QStringLiteral("vmess"),    QStringLiteral("ss"),        QStringLiteral("ssr"),
    QStringLiteral("trojan"), QStringLiteral("hysteria"), QStringLiteral("hysteria2"), QStringLiteral("hy2"),
    QStringLiteral("tuic"),   QStringLiteral("anytls"),   QStringLiteral("wireguard"), QStringLiteral("socks"),
    QStringLiteral("socks5"), QStringLiteral("http"),     QStringLiteral("https"),     QStringLiteral("mieru"),
};

int defaultPort(const QString &scheme)
{
    return scheme == QLatin1String("http") ? 80 : 443;
}

} // namespace

QString SubscriptionUrlHelper::ensureScheme(const QString &url)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    const QUrl parsed(trimmed, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !parsed.host().isEmpty())
        return trimmed;
    qsizetype start = 0;
    while (start < trimmed.size() && trimmed[start] == u'/')
        ++start;
    return QStringLiteral("https://") + trimmed.mid(start);
}

bool SubscriptionUrlHelper::encryptionEnabled()
{
    const QString value = encryptionOverride().value_or(BuildConfigValues::fromBuild().subscriptionEncrypted);
    const QString sw = value.trimmed().toLower();
    // Encryption is on unless the setting plainly says no, so a blank or unknown value leaves it
    // on.
    return !(sw == QLatin1String("no") || sw == QLatin1String("false") || sw == QLatin1String("0"));
}

void SubscriptionUrlHelper::setEncryptionSettingForTesting(std::optional<QString> value)
{
    encryptionOverride() = std::move(value);
}

QString SubscriptionUrlHelper::flagValue()
{
    // Mode 1 takes both the switch and the flag name from BoardConfig; the other modes follow
    // encryptionEnabled.
    if (OssModeManager::currentMode() == 1) {
        if (!BoardConfig::isSubscriptionEncrypted())
            return QStringLiteral("meta");
        const QString flag = BoardConfig::subscriptionFlag().trimmed();
        return flag.isEmpty() ? QStringLiteral("smallrocket") : flag;
    }
    return encryptionEnabled() ? QStringLiteral("vesk") : QStringLiteral("meta");
}

QString SubscriptionUrlHelper::ensureVeskFlag(const QString &url)
{
    const QString flag = flagValue();
    QUrl parsed(ensureScheme(url), QUrl::StrictMode);
    if (!parsed.isValid())
        return url;
    QUrlQuery query(parsed);
    // A flag already in the URL wins, whatever its value, and the query is then left as it is.
    if (query.hasQueryItem(QStringLiteral("flag")))
        return parsed.toString();
    QUrlQuery rebuilt;
    QStringList seen;
    // Repeated names keep their first value: "a=1&a=2" becomes "a=1" plus the flag. Reading and
    // writing in encoded form keeps an escaped "&" inside a value from splitting it into two
    // items.
    for (const auto &[name, value] : query.queryItems(QUrl::FullyEncoded)) {
        if (seen.contains(name))
            continue;
        seen << name;
        rebuilt.addQueryItem(name, value);
    }
    rebuilt.addQueryItem(QStringLiteral("flag"), QString::fromUtf8(QUrl::toPercentEncoding(flag)));
    parsed.setQuery(rebuilt.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return parsed.toString();
}

QString SubscriptionUrlHelper::ensureVeskFlagAndWrap(const QString &url)
{
    // A subscription URL keeps its path whatever MiddlewareRuntime says: the client has no path encoder, and the
    // panel serves subscriptions under their plain paths while middleware paths are off, as shipped.
    return ensureVeskFlag(url);
}

// Keeps the path and query and swaps scheme, host and port, in the order of the origins given.
// Invalid origins and duplicates are passed over without counting towards the limit of four
// copies.
QStringList SubscriptionUrlHelper::mirrorOnOrigins(const QString &url, const QStringList &origins)
{
    QStringList copies;
    QUrl parsed(ensureScheme(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return copies;
    // A port that is the scheme's default is no part of the origin's text, so ":443" written out is still this
    // URL's own origin.
    if (parsed.port() == defaultPort(parsed.scheme().toLower()))
        parsed.setPort(-1);
    // Seeded with the URL itself, so an origin that leads back to it yields no copy.
    QStringList seen{parsed.toString()};
    for (const QString &origin : origins) {
        if (copies.size() >= 4)
            break;
        const QUrl base(ensureScheme(origin), QUrl::StrictMode);
        if (!base.isValid() || base.host().isEmpty())
            continue;
        QUrl copy = parsed;
        copy.setScheme(base.scheme().toLower());
        copy.setHost(base.host());
        // The port has to be set even when the origin names none, or the copy would inherit the
        // original's: a URL on port 8443 mirrored to a plain https origin gets 443 here, which is
        // then made implicit.
        copy.setPort(base.port(defaultPort(base.scheme().toLower())));
        // The default port of the scheme is written implicitly, as the URL itself would be.
        if (copy.port() == defaultPort(copy.scheme()))
            copy.setPort(-1);
        const QString text = copy.toString();
        if (seen.contains(text))
            continue;
        seen << text;
        copies << text;
    }
    return copies;
}

std::optional<QString> SubscriptionUrlHelper::extractTokenFromUrl(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || url.trimmed().isEmpty())
        return std::nullopt;
    const QUrlQuery query(parsed);
    // A token parameter takes precedence over the path, even when its value is empty. Otherwise
    // the last path segment counts only if it is at least 16 lower-case hex digits.
    if (query.hasQueryItem(QStringLiteral("token")))
        return query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{16,}$"));
    const std::optional<QString> last = lastPathSegment(parsed);
    if (last && hex.match(*last).hasMatch())
        return last;
    return std::nullopt;
}

std::optional<QString> SubscriptionUrlHelper::lastPathSegment(const QUrl &url)
{
    // Segments as a URL has them: a path ending in "/" ends in an empty segment, so ".../<hex>/" names no token.
    QString path = url.path();
    // Dropping the leading slash lets "/" count as having no segment, while "/a/b" gives "b" and
    // "/a/" gives an empty string.
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    if (path.isEmpty())
        return std::nullopt;
    return path.section(u'/', -1);
}

bool SubscriptionUrlHelper::isEncryptedSubscriptionUrl(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || url.trimmed().isEmpty())
        return false;
    // Only the path is searched, so the word in a host name or query does not count.
    return parsed.path().toLower().contains(QLatin1String("encrypt"));
}

// Checks the alphabet only, not length or padding, and empty text passes; looksVeskEncrypted rules
// that out beforehand.
bool SubscriptionUrlHelper::isBase64Text(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
                        u == '/' || u == '=' || u == '\r' || u == '\n';
        if (!ok)
            return false;
    }
    return true;
}

bool SubscriptionUrlHelper::looksVeskEncrypted(const QString &text)
{
    if (text.contains(QLatin1String("proxies:")) || text.contains(QLatin1String("proxy-groups:")))
        return false;
    const QString trimmed = text.trimmed();
    // Base64 has no colon, whereas YAML mappings and plain links do. A base64 share-link list gets
    // through as well, so true means only that decryption is worth trying.
    if (trimmed.isEmpty() || trimmed.contains(u':'))
        return false;
    return isBase64Text(trimmed);
}

bool SubscriptionUrlHelper::looksLikeShareLinkList(const QString &text)
{
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace())
            compact += c;
    if (compact.size() <= 15)
        return false;
    // Restores padding that was left off: 18 characters gain two "=" to reach 20.
    while (compact.size() % 4 != 0)
        compact += u'=';
    for (const QChar c : compact)
        if (c.unicode() > 127)
            return false;
    // Without the abort option Qt skips characters outside the alphabet, and ordinary text could
    // decode to something.
    const auto decoded = QByteArray::fromBase64Encoding(
        compact.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QString plain = QString::fromUtf8(*decoded);
    for (const QString &line : plain.split(u'\n')) {
        const QString l = line.trimmed();
        // One recognised line is enough, so headings or unknown schemes among the links do no
        // harm.
        for (const QString &scheme : shareLinkSchemes)
            if (l.startsWith(scheme + QStringLiteral("://")))
                return true;
    }
    return false;
}

QString SubscriptionUrlHelper::tryDecryptIfVesk(const QString &text)
{
    if (!looksVeskEncrypted(text))
        return text;
    const DecryptResult result = BoardDecryptHelper::smartDecryptWithXorKey(text.trimmed());
    // On failure the caller gets the text exactly as passed in, surrounding white space included.
    return result.success ? result.content : text;
}

} // namespace vesk::account
