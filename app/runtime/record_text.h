#pragma once

#include "runtime/enum_table.h"
#include "runtime/json.h"
#include "runtime/ordered_map.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <concepts>
#include <memory>
#include <optional>
#include <string_view>

// The diagnostic text form of record values ("Name(field: value, …)"), apart from the field tables: a header that
// declares a record or prints one needs only this.
namespace vesk::record {

template <typename T>
concept HasTextForm = requires(const T &t)
{
    {
        t.toString()
        } -> std::convertible_to<QString>;
};

// ---- Text form of a value. Containers hold any of these, so all are declared before any is defined.

QString textOf(const QString &v);
QString textOf(bool v);
QString textOf(double v);
QString textOf(const QDateTime &v);
QString textOf(std::chrono::microseconds v);
QString textOf(const Json &v);
template <std::integral T>
requires(!std::same_as<T, bool>) QString textOf(T v);
template <models::ModelEnum E> QString textOf(E v);
template <HasTextForm T> QString textOf(const T &v);
template <typename T> QString textOf(const std::optional<T> &v);
template <typename T> QString textOf(const std::shared_ptr<T> &v);
template <typename T> QString textOf(const QList<T> &v);
template <typename T> QString textOf(const models::OrderedSet<T> &v);
template <typename K, typename V> QString textOf(const models::OrderedMap<K, V> &v);

template <std::integral T>
requires(!std::same_as<T, bool>) QString textOf(T v)
{
    return QString::number(v);
}
template <models::ModelEnum E> QString textOf(E v)
{
    return models::toString(v);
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
// "[a, b]" for lists, "{a, b}" for sets, "{k: v}" for maps.
template <typename Range, typename Part> QString joinedText(const Range &range, char open, char close, Part part)
{
    QStringList parts;
    for (const auto &e : range)
        parts.push_back(part(e));
    return QLatin1Char(open) + parts.join(QStringLiteral(", ")) + QLatin1Char(close);
}
template <typename T> QString textOf(const QList<T> &v)
{
    return joinedText(v, '[', ']', [](const T &e) { return textOf(e); });
}
template <typename T> QString textOf(const models::OrderedSet<T> &v)
{
    return joinedText(v, '{', '}', [](const T &e) { return textOf(e); });
}
template <typename K, typename V> QString textOf(const models::OrderedMap<K, V> &v)
{
    return joinedText(v, '{', '}',
                      [](const auto &e) { return textOf(e.first) + QStringLiteral(": ") + textOf(e.second); });
}

// "Name(field: value, other: value)", for diagnostics only.
class TextForm {
public:
    explicit TextForm(std::string_view recordName) : out(latin1(recordName) + QLatin1Char('(')) {}
    template <typename T> TextForm &operator()(std::string_view field, const T &value)
    {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += latin1(field) + QStringLiteral(": ") + textOf(value);
        return *this;
    }
    QString str() const { return out + QLatin1Char(')'); }
    operator QString() const { return str(); }

private:
    static QString latin1(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
    QString out;
    bool first = true;
};

} // namespace vesk::record
