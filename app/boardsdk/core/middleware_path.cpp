#include "boardsdk/core/middleware_path.h"

#include <QUrlQuery>

namespace vesk::boardsdk {

QString stripApiPrefix(const QString &path, const QString &apiPrefix)
{
    if (apiPrefix.isEmpty() || !path.startsWith(apiPrefix)) {
        return path;
    }
    const QString rest = path.mid(apiPrefix.size());
    if (rest.isEmpty()) {
        return QStringLiteral("/");
    }
    return rest.startsWith(QLatin1Char('/')) ? rest : QLatin1Char('/') + rest;
}

QString composeMiddlewarePlain(const QString &path, const QueryParameters &query, const QString &apiPrefix)
{
    const QString stripped = stripApiPrefix(path, apiPrefix);
    if (query.isEmpty()) {
        return stripped;
    }
    QUrlQuery encoded;
    for (const auto &[key, value] : query) {
        encoded.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(key)),
                             QString::fromUtf8(QUrl::toPercentEncoding(value.value_or(QString()))));
    }
    const QString text = encoded.toString(QUrl::FullyEncoded);
    if (text.isEmpty()) {
        return stripped;
    }
    return stripped + (stripped.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + text;
}

} // namespace vesk::boardsdk
