/*
 * Converts loosely typed JSON values to and from record members. The parsers turn text and numbers
 * into an integer or a real, or give nothing. The loose readers build on them and mostly map an
 * absent or unreadable value to an empty, zero or default result, though a date out of range, text
 * nested too deeply or a non-object still throws ReadError. The strict readers throw on malformed
 * input, and the written functions produce the matching JSON. Functions taking a reader and a key
 * fit a field's readWith(), the written ones its writeWith().
 */
#include "runtime/record_readers.h"

#include "runtime/json_depth.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace vesk::record {

namespace {
// The representable range of date-times, in seconds either side of the epoch.
constexpr qint64 maxUnixSeconds = 8'640'000'000'000;
} // namespace

namespace {
// The text form, or a failure at `where` for a value nested too deeply to write out: writing recurses once per level.
QString textFormAt(const Json &v, const json::Where &where)
{
    // A string is returned as it is, without the quotes that dumping it as JSON would add.
    if (v.is_string())
        return json::toQString(v);
    if (json::nestedDeeperThan(v, json::maxDepth))
        throw json::ReadError(where.str(), QStringLiteral("nested deeper than %1 levels").arg(json::maxDepth));
    return json::dumpString(v);
}
} // namespace

QString textForm(const Json &v)
{
    return textFormAt(v, {});
}

QDateTime fromUnixSeconds(qint64 seconds, const json::Where &where)
{
    // Checked before the multiplication below: at the limit the product is 8.64e15 milliseconds,
    // which still fits a qint64, while an unchecked input could overflow.
    if (seconds > maxUnixSeconds || seconds < -maxUnixSeconds)
        throw json::ReadError(where.str(),
                              QStringLiteral("RangeError: %1 seconds lie outside the range of dates").arg(seconds));
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::LocalTime);
}

namespace parse {

// Accepts an optional sign, then decimal or 0x-prefixed hex digits: " -0x1F " is trimmed, loses
// its sign and prefix, parses as 31 and comes back as -31. A fraction such as "12.5" gives
// nothing.
std::optional<qint64> integerText(QString text)
{
    text = text.trimmed();
    bool negative = false;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        negative = text.startsWith(QLatin1Char('-'));
        text.remove(0, 1);
    }
    if (text.isEmpty())
        return std::nullopt;
    int base = 10;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    }
    // The digits are matched first because toLongLong itself accepts a sign and surrounding
    // spaces, so "--5" or "- 5" would otherwise pass once the first sign is removed.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]+$"));
    if (!(base == 10 ? decimal : hex).match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    return negative ? -n : n;
}

std::optional<qint64> integer(const Json &v)
{
    if (v.is_null())
        return std::nullopt;
    if (v.is_number())
        return json::integerPart(v);
    // The text of an array or an object is never a number; writing it out only to find that would recurse.
    if (v.is_structured())
        return std::nullopt;
    return integerText(textForm(v));
}

std::optional<double> real(const Json &v)
{
    if (v.is_null())
        return std::nullopt;
    if (v.is_number())
        return v.get<double>();
    if (v.is_structured())
        return std::nullopt;
    QString text = textForm(v).trimmed();
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(NaN|Infinity|([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?)$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (text.endsWith(QLatin1String("NaN")))
        return std::numeric_limits<double>::quiet_NaN();
    if (text.endsWith(QLatin1String("Infinity")))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    bool ok = false;
    const double d = text.toDouble(&ok);
    // Text of the right shape can still fail here: "1e999" overflows a double and gives nothing.
    return ok ? std::optional<double>(d) : std::nullopt;
}

} // namespace parse

namespace loose {

std::optional<qint64> integer(const json::Reader &in, std::string_view key)
{
    const Json *v = in.find(key);
    return v ? parse::integer(*v) : std::nullopt;
}

std::optional<double> real(const json::Reader &in, std::string_view key)
{
    const Json *v = in.find(key);
    return v ? parse::real(*v) : std::nullopt;
}

double realOrZero(const json::Reader &in, std::string_view key)
{
    return real(in, key).value_or(0);
}

// Scales down by 100, so 150 or "150" reads as 1.5.
std::optional<double> hundredths(const json::Reader &in, std::string_view key)
{
    const Json *v = in.find(key);
    if (!v || !(v->is_number() || v->is_string()))
        return std::nullopt;
    const auto d = parse::real(*v);
    return d ? std::optional<double>(*d / 100) : std::nullopt;
}

// Keeps absence apart from bad content: no value gives nothing, while a present "abc" or an array
// gives 0.
std::optional<double> presentRealOrZero(const json::Reader &in, std::string_view key)
{
    const Json *v = in.find(key);
    if (!v)
        return std::nullopt;
    if (!(v->is_number() || v->is_string()))
        return 0.0;
    return parse::real(*v).value_or(0);
}

std::optional<QDateTime> seconds(const json::Reader &in, std::string_view key)
{
    const auto n = integer(in, key);
    // Text that is not an integer gives nothing, but an integer outside the date range throws with
    // the key's path.
    return n ? std::optional<QDateTime>(fromUnixSeconds(*n, json::Where(in, key))) : std::nullopt;
}

std::optional<QString> text(const json::Reader &in, std::string_view key)
{
    const Json *v = in.find(key);
    return v ? std::optional<QString>(textFormAt(*v, json::Where(in, key))) : std::nullopt;
}

QString textOrEmpty(const json::Reader &in, std::string_view key)
{
    return text(in, key).value_or(QString());
}

bool flagValue(const Json *v, bool absent)
{
    if (!v)
        return absent;
    if (v->is_boolean())
        return v->get<bool>();
    // Besides true, the integer 1 alone counts as set: 2, 1.0 and "true" all read as false.
    return v->is_number_integer() && *v == 1;
}

bool flag(const json::Reader &in, std::string_view key)
{
    return flagValue(in.find(key), false);
}

bool flagOrTrue(const json::Reader &in, std::string_view key)
{
    return flagValue(in.find(key), true);
}

bool unlessFalse(const json::Reader &in, std::string_view key)
{
    const Json *v = in.find(key);
    // Differs from flagOrTrue on present values: 0 or a string is true here, and false there.
    return !(v && v->is_boolean() && !v->get<bool>());
}

Json object(const json::Reader &in, std::string_view key)
{
    const Json *v = in.find(key);
    if (!v)
        return nullptr;
    if (!v->is_object())
        in.fail(key, QStringLiteral("expected object"));
    return *v;
}

QStringList textsOrEmpty(const json::Reader &in, std::string_view key)
{
    const Json *v = in.find(key);
    if (!v || !v->is_array())
        return {};
    QStringList out;
    out.reserve(qsizetype(v->size()));
    // Elements that are not strings are kept in their JSON text form, so the list has as many
    // entries as the array.
    for (const Json &e : *v)
        out.push_back(textForm(e));
    return out;
}

// Wider than flagValue: any nonzero number is true, so 2 and 0.5 count, as do "1" and "TRUE" with
// spaces around them.
bool asBool(const Json *v)
{
    if (!v)
        return false;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_number())
        return v->get<double>() != 0;
    if (v->is_string()) {
        const QString t = json::toQString(*v).trimmed().toLower();
        return t == QLatin1String("1") || t == QLatin1String("true");
    }
    return false;
}

qint64 asInt(const Json *v)
{
    // Booleans give 0, even true; text goes through integerText, so "0x10" gives 16.
    if (!v || v->is_boolean())
        return 0;
    if (v->is_number())
        return json::integerPart(*v).value_or(0);
    if (v->is_string())
        return parse::integerText(json::toQString(*v)).value_or(0);
    return 0;
}

std::optional<QString> asNonEmptyText(const Json *v)
{
    if (!v)
        return std::nullopt;
    const QString t = textForm(*v).trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

} // namespace loose

namespace strict {

QDateTime seconds(const json::Reader &in, std::string_view key)
{
    const Json *v = in.find(key);
    // The value is dereferenced below, so this relies on failMissing throwing rather than
    // returning.
    if (!v)
        in.failMissing(key);
    const json::Where at(in, key);
    return fromUnixSeconds(json::readInteger(*v, at), at);
}

// Absence is the one case that gives nothing; a present value that is malformed or out of range
// still throws.
std::optional<QDateTime> optSeconds(const json::Reader &in, std::string_view key)
{
    if (!in.find(key))
        return std::nullopt;
    return seconds(in, key);
}

} // namespace strict

namespace written {

Json seconds(const QDateTime &v)
{
    // Division truncates toward zero: 1999 ms is written as 1, and -1500 ms as -1.
    return qint64(v.toMSecsSinceEpoch() / 1000);
}

Json optSeconds(const std::optional<QDateTime> &v)
{
    return v ? seconds(*v) : Json(nullptr);
}

Json oneZero(const bool &v)
{
    return v ? 1 : 0;
}

Json optOneZero(const std::optional<bool> &v)
{
    return v ? oneZero(*v) : Json(nullptr);
}

Json hundredths(const std::optional<double> &v)
{
    if (!v)
        return nullptr;
    // Rounding comes before the integer conversion because 0.29 * 100 is slightly below 29 in
    // binary and would truncate to 28. A result with no integer form is written as null.
    const auto n = json::truncatedInteger(std::round(*v * 100));
    return n ? Json(*n) : Json(nullptr);
}

Json listOrZero(const QStringList &v)
{
    // An empty list is written as the number 0, not as an empty array.
    if (v.isEmpty())
        return 0;
    return json::fromStrings(v);
}

} // namespace written

} // namespace vesk::record
