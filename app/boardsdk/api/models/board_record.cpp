/*
 * Supplies the non-template overloads that print, compare and hash single values for the record
 * templates. Equality and hash belong together: values that sameValue calls equal must get the
 * same valueHash, so change both at once.
 */
#include "boardsdk/api/models/board_record.h"

#include <QLocale>

namespace vesk::boardsdk {

namespace {
// Objects with their keys sorted, so that maps with equal entries compare and hash alike; an integer and a real
// stay apart.
std::string canonical(const Json &v)
{
    // The sorting comes from nlohmann::json, which keeps object keys ordered: {"b":1,"a":2} is
    // dumped again as {"a":2,"b":1}.
    return nlohmann::json::parse(v.dump()).dump();
}
} // namespace

QString valueText(const QString &v)
{
    return v;
}

QString valueText(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

QString valueText(qint64 v)
{
    return QString::number(v);
}

QString valueText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // A whole 3 comes out as "3" and gets ".0", while "1e+20" is left alone because of its e. NaN
    // and infinity must have returned by now, or they would end as "nan.0" and "inf.0".
    QString s = QString::number(v, 'g', QLocale::FloatingPointShortest);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
        s += QStringLiteral(".0");
    return s;
}

QString valueText(const QDateTime &v)
{
    return v.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString valueText(const Json &v)
{
    return record::textForm(v);
}

bool sameValue(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool sameValue(const Json &a, const Json &b)
{
    return canonical(a) == canonical(b);
}

size_t combineHash(size_t seed, size_t h)
{
    // Not symmetric in its arguments, so the order in which values are folded in counts.
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

size_t valueHash(const QString &v)
{
    return qHash(v);
}

size_t valueHash(bool v)
{
    return v ? 1 : 2;
}

size_t valueHash(qint64 v)
{
    return qHash(v);
}

size_t valueHash(double v)
{
    // One fixed hash for NaN, since sameValue treats any two NaNs as equal.
    if (std::isnan(v))
        return 3;
    // 0.0 and -0.0 are equal, so they must hash alike.
    return qHash(v == 0 ? 0.0 : v);
}

size_t valueHash(const QDateTime &v)
{
    // Hashes the instant and not the zone, as QDateTime's == compares instants too.
    return qHash(v.toMSecsSinceEpoch());
}

size_t valueHash(const Json &v)
{
    return std::hash<std::string>{}(canonical(v));
}

} // namespace vesk::boardsdk
