/*
 * Walks a record's field table at compile time to print, compare, hash and convert it member by
 * member. The overload sets valueText, sameValue and valueHash handle one value and recurse
 * through optionals, lists and nested records; recordText, recordEqual and recordHash apply them
 * to the members the table names. mapFields pairs two tables by position and sends each member
 * through convertValue. The macros at the end declare and define the record members on top of
 * this, so a member missing from the table is not printed, compared, hashed or written.
 */
#pragma once

#include "runtime/json.h"
#include "runtime/record_fields.h"
#include "runtime/record_readers.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <cmath>
#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

// Value semantics of the panel records, derived from the same field table that reads and writes them: the text
// form the panels' own tools print ("OrderPlan(id: 3, name: Basic, onetimePrice: null, content: null)"), equality
// in which NaN equals NaN and JSON objects compare by keys rather than key order, and a hash that agrees with it.
namespace vesk::boardsdk {

// ---- Text form: reals in their shortest form with a trailing ".0" when whole, date-times in local time.
QString valueText(const QString &v);
// The plain-type overloads stand before the template bodies on purpose: bool, qint64 and double
// belong to no namespace, so a template finds only the overloads declared above it.
QString valueText(bool v);
QString valueText(qint64 v);
QString valueText(double v);
QString valueText(const QDateTime &v);
QString valueText(const Json &v);
// Declared ahead of the bodies so that the templates can call one another in any nesting. For an
// optional list of texts no argument type lives in this namespace, so argument-dependent lookup
// would not find them later.
template <record::HasTextForm T> QString valueText(const T &v);
template <typename T> QString valueText(const std::optional<T> &v);
template <typename T> QString valueText(const QList<T> &v);
template <record::HasTextForm T> QString valueText(const T &v)
{
    return v.toString();
}
template <typename T> QString valueText(const std::optional<T> &v)
{
    // Texts are printed without quotes, so an empty optional looks the same as a text that reads
    // "null".
    return v ? valueText(*v) : QStringLiteral("null");
}
template <typename T> QString valueText(const QList<T> &v)
{
    return record::joinedText(v, '[', ']', [](const T &e) { return valueText(e); });
}

// ---- Equality
bool sameValue(double a, double b);
bool sameValue(const Json &a, const Json &b);
// Fallback for types whose own == is good enough. Optionals and lists have closer overloads that
// unwrap them, because a plain == on a list of reals would make NaN differ from NaN.
template <typename T> bool sameValue(const T &a, const T &b);
template <typename T> bool sameValue(const std::optional<T> &a, const std::optional<T> &b);
template <typename T> bool sameValue(const QList<T> &a, const QList<T> &b);
template <typename T> bool sameValue(const T &a, const T &b)
{
    // For a nested record this is its own operator==, which leads back into sameValue through
    // recordEqual.
    return a == b;
}
template <typename T> bool sameValue(const std::optional<T> &a, const std::optional<T> &b)
{
    // With equal flags, testing a covers both sides: two empty optionals are equal, and !a stops
    // before either is dereferenced.
    return a.has_value() == b.has_value() && (!a || sameValue(*a, *b));
}
template <typename T> bool sameValue(const QList<T> &a, const QList<T> &b)
{
    // Must come first, as it keeps b[i] in range below; [1, 2] and [1, 2, 3] already differ here.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameValue(a[i], b[i]))
            return false;
    return true;
}

// ---- Hash, agreeing with sameValue
size_t combineHash(size_t seed, size_t h);
size_t valueHash(const QString &v);
size_t valueHash(bool v);
size_t valueHash(qint64 v);
size_t valueHash(double v);
size_t valueHash(const QDateTime &v);
size_t valueHash(const Json &v);
// Taken only for types with a hash(size_t) member, which VESK_BOARD_VALUE gives the records.
template <typename T>
requires requires(const T &t)
{
    t.hash(size_t(0));
}
size_t valueHash(const T &v);
template <typename T> size_t valueHash(const std::optional<T> &v);
template <typename T> size_t valueHash(const QList<T> &v);
// The constraint has to match the declaration's exactly; otherwise this would be a second overload
// and calls could become ambiguous.
template <typename T>
requires requires(const T &t)
{
    t.hash(size_t(0));
}
size_t valueHash(const T &v)
{
    return v.hash(0);
}
template <typename T> size_t valueHash(const std::optional<T> &v)
{
    // Mixing in 1 keeps an optional whose value hashes to 0 apart from the empty one, which gives
    // 0.
    return v ? combineHash(1, valueHash(*v)) : 0;
}
template <typename T> size_t valueHash(const QList<T> &v)
{
    // Starts from the length and folds the elements in order, matching sameValue, where both
    // length and order count.
    size_t h = size_t(v.size());
    for (const auto &e : v)
        h = combineHash(h, valueHash(e));
    return h;
}

// Prints the fields in table order, with `one` adding the separator before every field but the
// first: for id 3 and name Basic it appends "id: 3" and then ", name: Basic". Names are read as
// Latin-1, so keep them ASCII.
template <typename T, typename... M>
QString recordText(std::string_view name, const T &r, const record::Description<T, M...> &d)
{
    QString out = QString::fromLatin1(name.data(), qsizetype(name.size())) + QLatin1Char('(');
    bool first = true;
    const auto one = [&](const auto &f) {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += QString::fromLatin1(f.name.data(), qsizetype(f.name.size())) + QStringLiteral(": ") +
               valueText(r.*f.member);
    };
    std::apply([&](const auto &...f) { (one(f), ...); }, d.fields);
    return out + QLatin1Char(')');
}

// Compares with sameValue rather than ==, so a record holding NaN still equals its copy. The fold
// stops at the first field that differs.
template <typename T, typename... M> bool recordEqual(const T &a, const T &b, const record::Description<T, M...> &d)
{
    return std::apply([&](const auto &...f) { return (sameValue(a.*f.member, b.*f.member) && ...); }, d.fields);
}

// The type name goes in first, so that two record types with the same values normally hash apart;
// the comma fold then takes the fields strictly from left to right. A new field type needs
// sameValue and valueHash to agree, or equal records get different hashes and are lost in a QHash.
template <typename T, typename... M>
size_t recordHash(std::string_view name, const T &r, const record::Description<T, M...> &d, size_t seed)
{
    size_t h = combineHash(seed, qHash(QByteArrayView(name.data(), qsizetype(name.size()))));
    std::apply([&](const auto &...f) { ((h = combineHash(h, valueHash(r.*f.member))), ...); }, d.fields);
    return h;
}

// ---- Mapping between two records whose tables list the same fields in the same order (a panel's record and
// the SDK's record built from it). Nested records convert through `toModel`, found by argument-dependent lookup.
template <typename To, typename From> To convertValue(const From &v)
{
    // The types alone pick the branch, and the first match wins. Optional to optional keeps null;
    // optional to plain turns null into a default value; plain to optional always holds a value,
    // even an empty text. So an optional qint64 of 5 becomes 5, an empty one becomes 0, and a
    // plain 5 becomes an optional 5. No branch converts between number types: qint64 to double
    // would end at toModel.
    if constexpr (std::is_same_v<To, From>)
        return v;
    else if constexpr (record::Traits<From>::optional && record::Traits<To>::optional)
        return v ? To(convertValue<typename To::value_type>(*v)) : To();
    else if constexpr (record::Traits<From>::optional)
        return v ? convertValue<To>(*v) : To();
    else if constexpr (record::Traits<To>::optional)
        return To(convertValue<typename To::value_type>(v));
    else if constexpr (record::Traits<From>::list) {
        // Order and length are kept. Elements go through convertValue again, so a list of plain
        // records calls toModel once for each.
        To out;
        out.reserve(v.size());
        for (const auto &e : v)
            out.push_back(convertValue<typename To::value_type>(e));
        return out;
    } else
        return toModel(v);
}

// Converts one member; the pair of member types found through the two table entries selects the
// convertValue branch.
template <typename ToBase, typename FromBase, typename TF, typename FF>
void mapField(ToBase &to, const FromBase &from, const TF &toField, const FF &fromField)
{
    using M = std::remove_cvref_t<decltype(to.*toField.member)>;
    // M is the target member's type without the reference that the expression carries, because
    // convertValue has to return a value.
    to.*toField.member = convertValue<M>(from.*fromField.member);
}

// Pairs entry 0 with entry 0, entry 1 with entry 1 and so on; keys and names are not looked at.
// Callers write only To, the rest is deduced. FromBase and ToBase are the field sets the tables
// describe, which the records are or derive from, hence the casts before the member pointers are
// applied.
template <typename To, typename From, typename ToBase, typename... MT, typename FromBase, typename... MF>
To mapFields(const From &from, const record::Description<FromBase, MF...> &fromTable,
             const record::Description<ToBase, MT...> &toTable)
{
    // Compares counts only: 5 fields against 4 do not compile, but two tables of equal length in a
    // different order do if the types convert, and values then land in the wrong members. Change
    // both tables together.
    static_assert(sizeof...(MF) == sizeof...(MT), "the two tables list different fields");
    // The braces give members of To that its table does not name their defaults instead of
    // indeterminate values.
    To out{};
    // The lambda is there to obtain the indices as a pack; the comma fold then runs mapField on
    // them in rising order.
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        (mapField(static_cast<ToBase &>(out), static_cast<const FromBase &>(from), std::get<I>(toTable.fields),
                  std::get<I>(fromTable.fields)),
         ...);
    }
    (std::index_sequence_for<MF...>{});
    return out;
}

} // namespace vesk::boardsdk

// The members of a panel record: text form, equality and hash; the JSON writer and reader are added apart, since
// some records have neither.
#define VESK_BOARD_VALUE(T)                                                                                            \
    QString toString() const;                                                                                          \
    bool operator==(const T &other) const;                                                                             \
    size_t hash(size_t seed = 0) const;                                                                                \
    friend size_t qHash(const T &r, size_t seed = 0)                                                                   \
    {                                                                                                                  \
        return r.hash(seed);                                                                                           \
    }
// Only declares toJson. Its body comes from VESK_BOARD_DEFINE_WRITER, and forgetting that shows up
// at link time.
#define VESK_BOARD_WRITER ::vesk::Json toJson() const;
// read needs its body from VESK_BOARD_DEFINE_READER, while fromJson is complete here and returns
// either the record or an error text.
#define VESK_BOARD_READER(T)                                                                                           \
    static T read(const ::vesk::json::Reader &in);                                                                     \
    static std::expected<T, QString> fromJson(const ::vesk::Json &value)                                               \
    {                                                                                                                  \
        return ::vesk::json::read<T>(value);                                                                           \
    }

// `Base` is the type whose members the table names: the record itself, or the field set it shares with another.
#define VESK_BOARD_DEFINE_VALUE_NAMED(T, name, Base, table)                                                            \
    QString T::toString() const                                                                                        \
    {                                                                                                                  \
        return ::vesk::boardsdk::recordText(name, static_cast<const Base &>(*this), table);                            \
    }                                                                                                                  \
    bool T::operator==(const T &other) const                                                                           \
    {                                                                                                                  \
        return ::vesk::boardsdk::recordEqual<Base>(*this, other, table);                                               \
    }                                                                                                                  \
    size_t T::hash(size_t seed) const                                                                                  \
    {                                                                                                                  \
        return ::vesk::boardsdk::recordHash(name, static_cast<const Base &>(*this), table, seed);                      \
    }
// #T makes the record print and hash under its own type name: ConfigModel appears as
// "ConfigModel(", although its table describes ConfigFields. The NAMED form is for a record that
// must show another name.
#define VESK_BOARD_DEFINE_VALUE(T, Base, table) VESK_BOARD_DEFINE_VALUE_NAMED(T, #T, Base, table)
// Like the other DEFINE macros it expands to member definitions that are not inline, so use it
// once per record, in a source file and inside the record's namespace.
#define VESK_BOARD_DEFINE_WRITER(T, Base, table)                                                                       \
    ::vesk::Json T::toJson() const                                                                                     \
    {                                                                                                                  \
        return ::vesk::record::write(static_cast<const Base &>(*this), table);                                         \
    }
// No compile-time check of readable fields here: under -fsanitize=undefined whether a reader's address is null is
// no constant expression; an unreadable member still fails to compile inside record::read.
#define VESK_BOARD_DEFINE_READER(T, table)                                                                             \
    T T::read(const ::vesk::json::Reader &in)                                                                          \
    {                                                                                                                  \
        return T{::vesk::record::read(in, table)};                                                                     \
    }
// Text form, equality, hash and writer; the reader too for the records read from panel replies.
#define VESK_BOARD_DEFINE_RECORD(T, Base, table)                                                                       \
    VESK_BOARD_DEFINE_VALUE(T, Base, table)                                                                            \
    VESK_BOARD_DEFINE_WRITER(T, Base, table)
// The class has to carry VESK_BOARD_VALUE, VESK_BOARD_WRITER and VESK_BOARD_READER, whose
// declarations these bodies complete.
#define VESK_BOARD_DEFINE_READ_RECORD(T, Base, table)                                                                  \
    VESK_BOARD_DEFINE_RECORD(T, Base, table)                                                                           \
    VESK_BOARD_DEFINE_READER(T, table)
