#include "common/string_extension.h"

#include <QCryptographicHash>

namespace vesk {

QString toMd5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

int compareToLower(const QString &a, const QString &b)
{
    return a.toLower().compare(b.toLower(), Qt::CaseSensitive);
}

std::optional<QByteArray> getBase64(const QString &text)
{
    const QLatin1String marker("base64,");
    const qsizetype at = text.indexOf(marker);
    if (at < 0) {
        return std::nullopt;
    }
    const QString rest = text.mid(at + marker.size());
    if (rest.isEmpty()) {
        return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(rest.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

} // namespace vesk
