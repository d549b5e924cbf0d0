#pragma once

#include "common/json.h"
#include "enum/enum.h"
#include "models/ordered_map.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <concepts>
#include <expected>
#include <memory>
#include <optional>
#include <type_traits>

// Shared pieces of the data model's records: the diagnostic text form and the JSON forms of collections.
namespace vesk::models {

using TextMap = OrderedMap<QString, QString>;
using TextSet = OrderedSet<QString>;

template <typename T>
concept HasTextForm = requires(const T &t)
{
    {
        t.toString()
        } -> std::convertible_to<QString>;
};

QString textOf(const QString &v);
QString textOf(bool v);
QString textOf(double v);
QString textOf(const QDateTime &v);
QString textOf(std::chrono::microseconds v);
QString textOf(const Json &v);
template <std::integral T>
requires(!std::same_as<T, bool>) QString textOf(T v)
{
    return QString::number(v);
}
template <ModelEnum E> QString textOf(E v)
{
    return toString(v);
}
template <HasTextForm T> QString textOf(const T &v)
{
    return v.toString();
}
template <typename T> QString textOf(const std::optional<T> &v)
{
    return v ? textOf(*v) : QStringLiteral("null");
}
template <typename T> QString textOf(const std::shared_ptr<T> &v)
{
    return v ? textOf(*v) : QStringLiteral("null");
}
template <typename T> QString textOf(const QList<T> &v)
{
    QStringList parts;
    for (const auto &e : v)
        parts.push_back(textOf(e));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
template <typename T> QString textOf(const OrderedSet<T> &v)
{
    QStringList parts;
    for (const auto &e : v)
        parts.push_back(textOf(e));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}
template <typename K, typename V> QString textOf(const OrderedMap<K, V> &v)
{
    QStringList parts;
    for (const auto &[k, val] : v)
        parts.push_back(textOf(k) + QStringLiteral(": ") + textOf(val));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// "Name(field: value, other: value)", for diagnostics only.
class TextForm {
public:
    explicit TextForm(const char *recordName) : out(QString::fromLatin1(recordName) + QLatin1Char('(')) {}
    template <typename T> TextForm &operator()(const char *field, const T &value)
    {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += QString::fromLatin1(field) + QStringLiteral(": ") + textOf(value);
        return *this;
    }
    QString str() const { return out + QLatin1Char(')'); }
    operator QString() const { return str(); }

private:
    QString out;
    bool first = true;
};

// JSON forms of the collections and optional values.
Json toJson(const QString &v);
Json toJson(const QStringList &v);
Json toJson(const TextMap &v);
Json toJson(const TextSet &v);
template <typename T> Json toJson(const std::optional<T> &v)
{
    return v ? Json(*v) : Json(nullptr);
}
inline Json toJson(const std::optional<QString> &v)
{
    return v ? toJson(*v) : Json(nullptr);
}
inline Json toJson(const std::optional<QStringList> &v)
{
    return v ? toJson(*v) : Json(nullptr);
}
template <ModelEnum E> Json enumJson(E v)
{
    return toJson(toJsonName(v));
}
template <typename T> Json recordsJson(const QList<T> &list)
{
    Json out = Json::array();
    for (const auto &r : list)
        out.push_back(r.toJson());
    return out;
}

// A number that must fit an int (ports, sizes), truncated toward zero.
int readInt(const json::Reader &in, std::string_view key, int fallback);

// An object whose every value is text.
TextMap readTextMap(const json::Reader &in, std::string_view key);

} // namespace vesk::models

// The members every JSON record declares: the strict reader used for nesting, the public reader, the writer, the
// diagnostic text form and value equality.
#define VESK_JSON_RECORD(T)                                                                                            \
    static T read(const ::vesk::json::Reader &in);                                                                     \
    static std::expected<T, QString> fromJson(const ::vesk::Json &value)                                               \
    {                                                                                                                  \
        return ::vesk::json::read<T>(value);                                                                           \
    }                                                                                                                  \
    ::vesk::Json toJson() const;                                                                                       \
    QString toString() const;                                                                                          \
    bool operator==(const T &) const = default;
