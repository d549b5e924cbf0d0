#include "runtime/record_fields.h"

#include "runtime/json_depth.h"

#include <cmath>

namespace vesk::record {

QString textOf(const QString &v)
{
    return v;
}

QString textOf(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

QString textOf(double v)
{
    // Whole reals keep their ".0" so they read as reals.
    QString s = QString::number(v, 'g', 17);
    if (std::isfinite(v) && !s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
        s += QStringLiteral(".0");
    return s;
}

QString textOf(const QDateTime &v)
{
    return json::formatDateTime(v);
}

QString textOf(std::chrono::microseconds v)
{
    return QString::number(v.count()) + QStringLiteral("us");
}

QString textOf(const Json &v)
{
    // Writing out recurses once per level: past the limit the value is named, since a diagnostic must not fail.
    if (json::nestedDeeperThan(v, json::maxDepth)) {
        return QStringLiteral("<nested deeper than %1 levels>").arg(json::maxDepth);
    }
    return json::dumpString(v);
}

} // namespace vesk::record
