#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace vesk::boardsdk {

using QueryParameters = QList<std::pair<QString, std::optional<QString>>>;

// The path without the API prefix: "/" for the prefix alone, a "/" put in front of a rest without one.
QString stripApiPrefix(const QString &path, const QString &apiPrefix);
// The plain path handed to the path encoder: the path without prefix, then the query parameters
// (none written as an empty value) after "?" or "&".
QString composeMiddlewarePlain(const QString &path, const QueryParameters &query, const QString &apiPrefix);

} // namespace vesk::boardsdk
