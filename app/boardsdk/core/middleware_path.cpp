/*
 * Builds the plain path for the encoder by cutting the API prefix and then appending the
 * percent-encoded query parameters.
 */
#include "boardsdk/core/middleware_path.h"

#include <QStringList>
#include <QUrl>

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
    // With prefix "/api/v1", the path "/api/v1?t=1" leaves "?t=1" and becomes "/?t=1".
    return rest.startsWith(QLatin1Char('/')) ? rest : QLatin1Char('/') + rest;
}

QString composeMiddlewarePlain(const QString &path, const QueryParameters &query, const QString &apiPrefix)
{
    const QString stripped = stripApiPrefix(path, apiPrefix);
    if (query.isEmpty()) {
        return stripped;
    }
    // Encoding keeps a "&" inside a value from splitting the pair.
    QStringList pairs;
    for (const auto &[key, value] : query) {
        // "k=" for a missing value, as a URL query of an empty text.
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(value.value_or(QString())));
    }
    const QString text = pairs.join(QLatin1Char('&'));
    if (text.isEmpty()) {
        return stripped;
    }
    // A path may bring its own query: "/list?page=2" with size 5 gives "/list?page=2&size=5".
    return stripped + (stripped.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + text;
}

} // namespace vesk::boardsdk
