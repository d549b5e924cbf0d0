/*
 * Gathers small shared rules and built-in values: outbound names, delay timeouts, the URL scheme
 * and texts stored in encoded form. Decoding runs from Base64 through a repeating-key XOR to
 * UTF-8, and encoding runs the same steps backwards. Single decodes report bad input with
 * FormatException, while the URL list skips such entries.
 */
#include "common/constant.h"

#include "common/build_settings.h"
#include "runtime/exceptions.h"

#include <QStringDecoder>
#include <QUrl>

#include <array>

namespace vesk {
namespace {

// Takes the length from the array type, so zero bytes inside the value are kept. The last element,
// a string literal's terminator, is dropped: an array of 4 gives 3 bytes.
template <size_t N> QByteArray bytesOf(const unsigned char (&value)[N])
{
    return QByteArray(reinterpret_cast<const char *>(value), N - 1);
}

QByteArray xorBytes(QByteArray data, const QByteArray &key)
{
    if (key.isEmpty()) {
        // Nothing to combine with: reported, never a division by zero.
        throw FormatException(QStringLiteral("no key to combine with"));
    }
    // The key repeats over the data: with a 3-byte key, byte 4 is combined with key[1]. Applying
    // the same key twice restores the input, so encoding and decoding share this function.
    for (qsizetype i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(data[i] ^ key[i % key.size()]);
    }
    return data;
}

} // namespace

// Case does not matter: "direct" is raised to "DIRECT" and matches.
bool isPseudoOutbound(const QString &name)
{
    static const std::array<QString, 5> pseudo{QStringLiteral("DIRECT"), QStringLiteral("REJECT"),
                                               QStringLiteral("REJECT-DROP"), QStringLiteral("COMPATIBLE"),
                                               QStringLiteral("PASS")};
    return std::ranges::find(pseudo, name.toUpper()) != pseudo.end();
}

int delayTimeoutForType(const QString &type)
{
    const QString upper = type.toUpper();
    if (upper == u"HYSTERIA" || upper == u"HYSTERIA2" || upper == u"TUIC") {
        return kSlowHandshakeDelayTimeoutMs;
    }
    return kDelayTimeoutMs;
}

QString schemeFromAppNameEn()
{
    QString scheme;
    for (const QChar c : QStringLiteral("Vesk").toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            scheme.append(c);
        }
    }
    // A URL scheme has to begin with a letter, so a name reduced to nothing or to a leading digit
    // takes the fixed fallback. "Vesk" passes as "vesk".
    if (!scheme.isEmpty() && scheme.front().isLetter()) {
        return scheme;
    }
    return QStringLiteral("vesk");
}

QString appHelperService()
{
    return schemeFromAppNameEn() + QStringLiteral("HelperService");
}

double defaultTextScaleFactor()
{
    // Linux desktops scale text through the font DPI, which Qt already applies; there is no separate
    // text factor to read, so the neutral factor is the platform's.
    static const double factor = 1.0;
    return factor;
}

QString xorBase64Deobfuscate(const QString &text, const QByteArray &key)
{
    if (key.isEmpty()) {
        throw FormatException(QStringLiteral("no key to decode with"));
    }
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text is valid Base64 for zero bytes, so it needs its own test to be refused.
    if (!decoded || text.isEmpty()) {
        throw FormatException(QStringLiteral("Invalid base64"));
    }
    const QByteArray plain = xorBytes(*decoded, key);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = utf8.decode(plain);
    // decode() puts replacement characters in place of bad bytes instead of failing, so the error
    // flag must be checked before the result is used.
    if (utf8.hasError()) {
        throw FormatException(QStringLiteral("Invalid UTF-8"));
    }
    return result;
}

QString xorBase64Deobfuscate(const QString &text)
{
    return xorBase64Deobfuscate(text, bytesOf(build::constantsKey));
}

// Empty text encodes to an empty string, which the decoder refuses, so only non-empty text makes
// the round trip.
QString xorBase64Obfuscate(const QString &text, const QByteArray &key)
{
    return QString::fromLatin1(xorBytes(text.toUtf8(), key).toBase64());
}

QStringList deobfuscateOssUrls(const QStringList &entries, const QByteArray &key)
{
    QStringList urls;
    for (const QString &entry : entries) {
        if (entry.isEmpty() || entry == u"REPLACE_WITH_OBFUSCATED_BUILTIN_OSS_URL") {
            continue;
        }
        try {
            const QString decoded = xorBase64Deobfuscate(entry, key);
            const QUrl url(decoded, QUrl::StrictMode);
            // A bare word can parse as a valid relative URL, hence the separate scheme and host
            // tests. Duplicates keep their first position.
            if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty() && !urls.contains(decoded)) {
                urls.append(decoded);
            }
        } catch (const FormatException &) {
            // An entry that does not decode is left out on purpose: the list may be partly configured.
        }
    }
    return urls;
}

QStringList deobfuscateOssUrls()
{
    // The stored value holds one entry per line; an empty line, such as one after a final line
    // break, is skipped by the overload called below.
    const QString joined = QString::fromLatin1(bytesOf(build::builtinOssUrls));
    return deobfuscateOssUrls(joined.split(u'\n'), bytesOf(build::constantsKey));
}

QByteArray builtinXorKey()
{
    return bytesOf(build::xorKey);
}

QByteArray builtinAltXorKey()
{
    return bytesOf(build::altXorKey);
}

} // namespace vesk
