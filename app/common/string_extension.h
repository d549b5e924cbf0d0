#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

// MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits.
QString toMd5(const QString &text);
// Both texts compared in lower case, by code units: negative, zero or positive.
int compareToLower(const QString &a, const QString &b);
// The bytes after the first "base64," (data URLs); none when missing, empty or not base64.
std::optional<QByteArray> getBase64(const QString &text);
inline bool isSvg(const QString &text)
{
    return text.endsWith(QLatin1String(".svg"), Qt::CaseSensitive);
}

} // namespace vesk
