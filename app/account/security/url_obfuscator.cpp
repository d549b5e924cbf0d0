/*
 * Converts subscription URLs to their stored form and back: UTF-8 bytes, XOR with a repeating key,
 * then base64. Reading returns the text unchanged when base64 or UTF-8 decoding fails, so plain
 * and stored URLs can go through the same call. The installed codec gives the profile model both
 * directions with the default key.
 */
#include "account/security/url_obfuscator.h"

#include "account/config/remote_config_manager.h"
#include "models/profile.h"

#include <QStringDecoder>

namespace vesk::account {
QByteArray xorRepeating(QByteArray bytes, QByteArrayView key)
{
    if (key.isEmpty()) {
        return bytes;
    }
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // The index wraps around the key: with a 3-byte key, byte 4 is combined with key byte 4 %
        // 3 = 1.
        bytes[i] = char(bytes[i] ^ key[i % key.size()]);
    }
    return bytes;
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts lazily, when its result is assigned to a QString, so hasError() has
    // meaning only after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QByteArray urlObfuscationKey()
{
    return defaultXorKey().toUtf8();
}

QString obfuscateUrl(const QString &text, const QByteArray &key)
{
    if (text.isEmpty()) {
        return text;
    }
    return QString::fromLatin1(xorRepeating(text.toUtf8(), key).toBase64());
}

QString deobfuscateUrl(const QString &text, const QByteArray &key)
{
    if (text.isEmpty()) {
        return text;
    }
    // Strict decoding lets plain URLs through: the colon after the scheme is outside the base64
    // alphabet, so decoding fails.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns characters outside Latin-1 into "?", which is outside the alphabet too; the round trip check
    // keeps such a text from passing as base64.
    if (!decoded || QString::fromLatin1(text.toLatin1()) != text) {
        return text;
    }
    return strictUtf8(xorRepeating(*decoded, key)).value_or(text);
}

QString deobfuscateUrl(const Json &value, const QByteArray &key)
{
    if (!value.is_string()) {
        return QString();
    }
    return deobfuscateUrl(json::toQString(value), key);
}

std::optional<QString> obfuscateUrlOrNull(const std::optional<QString> &text, const QByteArray &key)
{
    return text ? std::optional(obfuscateUrl(*text, key)) : std::nullopt;
}

std::optional<QString> deobfuscateUrlOrNull(const std::optional<QString> &text, const QByteArray &key)
{
    return text ? std::optional(deobfuscateUrl(*text, key)) : std::nullopt;
}

void installProfileUrlCodec()
{
    models::setProfileUrlCodec({[](const QString &url) { return obfuscateUrl(url); },
                                [](const QString &stored) { return deobfuscateUrl(stored); }});
}

} // namespace vesk::account
