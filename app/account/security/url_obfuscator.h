#pragma once

#include "runtime/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vesk::account {

// The stored form of subscription URLs and tokens: base64 of the UTF-8 text XORed with the build's key. It keeps
// them out of plain sight in stored documents; it is no encryption. Every function is pure and never throws.
//
// The key defaults to the build's XOR_KEY (the placeholder key when the build supplied none); a text stored with
// one key reads back only with the same key.
QByteArray urlObfuscationKey();

QString obfuscateUrl(const QString &text, const QByteArray &key = urlObfuscationKey());
// A text that is not a stored form (it is not base64, or does not decode to UTF-8) is returned unchanged, so plain
// URLs from older documents read as they stand.
QString deobfuscateUrl(const QString &text, const QByteArray &key = urlObfuscationKey());
// Any JSON value: a value that is not a text reads as the empty text.
QString deobfuscateUrl(const Json &value, const QByteArray &key = urlObfuscationKey());

std::optional<QString> obfuscateUrlOrNull(const std::optional<QString> &text,
                                          const QByteArray &key = urlObfuscationKey());
std::optional<QString> deobfuscateUrlOrNull(const std::optional<QString> &text,
                                            const QByteArray &key = urlObfuscationKey());

// Each byte XORed with the key's bytes, the key repeated from its start; an empty key changes nothing.
QByteArray xorRepeating(QByteArray bytes, QByteArrayView key);
// The text of bytes that are valid UTF-8; none otherwise.
std::optional<QString> strictUtf8(const QByteArray &bytes);

// Makes every profile record store its URL in this form (installed once at start-up).
void installProfileUrlCodec();

} // namespace vesk::account
