/*
 * Turns the values that records hold into log text and JSON, and reads bounded integers and text
 * maps back. Overload resolution on a field's type picks the conversion, while dates and nested
 * JSON go to the shared json helpers.
 */
#include "models/record.h"

#include <cmath>
#include <limits>

namespace vesk::models {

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
    // Infinity, NaN and exponent forms such as 1e+20 pass unchanged; 2 becomes 2.0.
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
    return json::dumpString(v);
}

Json toJson(const QString &v)
{
    return Json(v.toStdString());
}

Json toJson(const QStringList &v)
{
    return json::fromStrings(v);
}

Json toJson(const TextMap &v)
{
    // Starting from an explicit object makes an empty map {} instead of null; the set below
    // likewise starts as an array.
    Json out = Json::object();
    for (const auto &[k, val] : v)
        out[k.toStdString()] = val.toStdString();
    return out;
}

Json toJson(const TextSet &v)
{
    Json out = Json::array();
    for (const auto &s : v)
        out.push_back(s.toStdString());
    return out;
}

int readInt(const json::Reader &in, std::string_view key, int fallback)
{
    return in.value(key, fallback, [](const Json &v, const json::Where &where) {
        const qint64 n = json::readInteger(v, where);
        // Checked while still 64 bits wide: 2147483648 raises an error naming its place instead of
        // turning negative in the cast.
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            throw json::ReadError(where.str(), QStringLiteral("number out of range"));
        return int(n);
    });
}

TextMap readTextMap(const json::Reader &in, std::string_view key)
{
    return in.map<TextMap>(key, [](const Json &v, const json::Where &where) { return json::readText(v, where); });
}

} // namespace vesk::models
