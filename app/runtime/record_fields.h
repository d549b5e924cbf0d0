#pragma once

#include "runtime/enum_table.h"
#include "runtime/json.h"
#include "runtime/json_record.h"
#include "runtime/json_salvage.h"
#include "runtime/ordered_map.h"
#include "runtime/record_text.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <concepts>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

// A record is described once, by a table of its fields; the strict reader (every error names its key path), the
// writer (keys in table order) and the diagnostic text form ("Name(field: value, …)") are derived from the table.
//
//   struct Tun { bool enable = false; QString device; TunStack stack = TunStack::mixed; VESK_JSON_RECORD(Tun) };
//
//   constexpr auto tunFields = record::describe("Tun",
//       record::field("enable", &Tun::enable),               // absent or null keeps the member's default
//       record::field("tun-device", &Tun::device, "device"), // text-form name, where it is not the JSON key
//       record::field("stack", &Tun::stack).required());     // absent or null is an error
//   VESK_DEFINE_JSON_RECORD(Tun, tunFields)
//
// The member's type decides how a value is read and written: bool, int (range-checked), qint64 (any number,
// truncated), double, QString, QDateTime (ISO 8601), std::chrono::microseconds (an integer), Json (as it came), an
// enumeration with a table (its JSON names), a record (its own read and toJson), and std::optional, QList,
// OrderedSet and OrderedMap<QString, …> of those. Fields that need more say so with `.lenient()`, `.readWith()`,
// `.writeWith()`, `.textWith()` or `.notWritten()`; `record::textOnly` names a member outside the JSON form.
namespace vesk::record {

template <typename T> struct Traits {
    static constexpr bool optional = false, list = false, set = false, map = false;
};
template <typename T> struct Traits<std::optional<T>> : Traits<void> {
    static constexpr bool optional = true;
};
template <typename T> struct Traits<QList<T>> : Traits<void> {
    static constexpr bool list = true;
    using Element = T;
};
template <typename T> struct Traits<models::OrderedSet<T>> : Traits<void> {
    static constexpr bool set = true;
    using Element = T;
};
template <typename V> struct Traits<models::OrderedMap<QString, V>> : Traits<void> {
    static constexpr bool map = true;
    using Element = V;
};

template <typename T>
concept Record = HasTextForm<T> && requires(const T &t, const json::Reader &in)
{
    {
        T::read(in)
        } -> std::same_as<T>;
    t.toJson();
};

// ---- JSON form of a value, by its type

// Whether readValue knows the type.
template <typename M> constexpr bool readable()
{
    using Tr = Traits<M>;
    if constexpr (Tr::optional)
        return readable<typename M::value_type>();
    else if constexpr (Tr::list || Tr::set || Tr::map)
        return readable<typename Tr::Element>();
    else
        return std::same_as<M, bool> || std::same_as<M, int> || std::same_as<M, qint64> || std::same_as<M, double> ||
               std::same_as<M, QString> || std::same_as<M, QDateTime> || std::same_as<M, std::chrono::microseconds> ||
               std::same_as<M, Json> || models::ModelEnum<M> || Record<M>;
}

template <typename M> M readValue(const Json &v, const json::Where &at)
{
    using Tr = Traits<M>;
    if constexpr (std::same_as<M, bool>) {
        return json::readBool(v, at);
    } else if constexpr (std::same_as<M, int>) {
        const qint64 n = json::readInteger(v, at);
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            throw json::ReadError(at.str(), QStringLiteral("number out of range"));
        return int(n);
    } else if constexpr (std::same_as<M, qint64>) {
        return json::readInteger(v, at);
    } else if constexpr (std::same_as<M, double>) {
        return json::readReal(v, at);
    } else if constexpr (std::same_as<M, QString>) {
        return json::readText(v, at);
    } else if constexpr (std::same_as<M, QDateTime>) {
        return json::readDateTime(v, at);
    } else if constexpr (std::same_as<M, std::chrono::microseconds>) {
        return M(json::readInteger(v, at));
    } else if constexpr (std::same_as<M, Json>) {
        return v;
    } else if constexpr (std::is_enum_v<M>) {
        const QString text = json::readText(v, at);
        if (auto e = models::fromJsonName<M>(text))
            return *e;
        throw json::ReadError(at.str(), json::unknownValueMessage(text, models::enumJsonTexts(M{})));
    } else if constexpr (Tr::optional) {
        return M(readValue<typename M::value_type>(v, at));
    } else if constexpr (Tr::list || Tr::set) {
        if (!v.is_array())
            throw json::ReadError(at.str(), QStringLiteral("expected array"));
        M out;
        json::Salvage *salvage = json::Salvage::current();
        for (size_t i = 0; i < v.size(); ++i) {
            const json::Where where(at, qsizetype(i));
            const auto keep = [&] {
                auto e = readValue<typename Tr::Element>(v[i], where);
                if constexpr (Tr::list)
                    out.push_back(std::move(e));
                else
                    out.insert(e);
            };
            if (salvage)
                salvage->attempt(where, keep);
            else
                keep();
        }
        return out;
    } else if constexpr (Tr::map) {
        const json::Reader object(v, at);
        M out;
        json::Salvage *salvage = json::Salvage::current();
        for (auto it = v.begin(); it != v.end(); ++it) {
            const json::Where where(object, it.key());
            const auto keep = [&] {
                out.insert(QString::fromStdString(it.key()), readValue<typename Tr::Element>(it.value(), where));
            };
            if (salvage)
                salvage->attempt(where, keep);
            else
                keep();
        }
        return out;
    } else {
        static_assert(Record<M>, "a member of a type the record machinery does not know needs readWith()");
        return M::read(json::Reader(v, at));
    }
}

template <typename M> Json writeValue(const M &m)
{
    using Tr = Traits<M>;
    if constexpr (std::same_as<M, QString>) {
        return m.toStdString();
    } else if constexpr (std::same_as<M, QDateTime>) {
        return json::formatDateTime(m).toStdString();
    } else if constexpr (std::same_as<M, std::chrono::microseconds>) {
        return qint64(m.count());
    } else if constexpr (std::is_enum_v<M>) {
        return models::toJsonName(m).toStdString();
    } else if constexpr (Tr::optional) {
        return m ? writeValue(*m) : Json(nullptr);
    } else if constexpr (Tr::list || Tr::set) {
        Json out = Json::array();
        for (const auto &e : m)
            out.push_back(writeValue(e));
        return out;
    } else if constexpr (Tr::map) {
        Json out = Json::object();
        for (const auto &[k, v] : m)
            out[k.toStdString()] = writeValue(v);
        return out;
    } else if constexpr (requires { m.toJson(); }) {
        return m.toJson();
    } else {
        return Json(m);
    }
}

// ---- Fields

template <typename T, typename M> struct Field {
    // Empty for a member outside the JSON form.
    std::string_view key;
    M T::*member;
    std::string_view name;
    bool isRequired = false;
    bool isLenient = false;
    bool isWritten = true;
    M (*customRead)(const json::Reader &in, std::string_view key) = nullptr;
    Json (*customWrite)(const M &value) = nullptr;
    QString (*customText)(const M &value) = nullptr;

    // Absent or null fails the read ("missing required value", or the list of values of an enumeration).
    constexpr Field required() const
    {
        Field f = *this;
        f.isRequired = true;
        return f;
    }
    // An unknown enumeration name, or a nested record that cannot be read, keeps the default; a value of the wrong
    // JSON type still fails.
    constexpr Field lenient() const
    {
        static_assert(std::is_enum_v<M> || Record<M>, "only enumerations and records can be read leniently");
        Field f = *this;
        f.isLenient = true;
        return f;
    }
    // Custom code reads the member from the whole object, whether the key is there or not.
    constexpr Field readWith(M (*read)(const json::Reader &in, std::string_view key)) const
    {
        Field f = *this;
        f.customRead = read;
        return f;
    }
    constexpr Field writeWith(Json (*write)(const M &value)) const
    {
        Field f = *this;
        f.customWrite = write;
        return f;
    }
    constexpr Field textWith(QString (*text)(const M &value)) const
    {
        Field f = *this;
        f.customText = text;
        return f;
    }
    // Read, but left out of what is written.
    constexpr Field notWritten() const
    {
        Field f = *this;
        f.isWritten = false;
        return f;
    }
    constexpr bool canBeRead() const { return key.empty() || customRead || readable<M>(); }
};

// `key` in JSON; the text form names the field `name`, or `key` when no name is given.
template <typename T, typename M>
constexpr Field<T, M> field(std::string_view key, M T::*member, std::string_view name = {})
{
    return {key, member, name.empty() ? key : name};
}

// A member shown in the text form only.
template <typename T, typename M> constexpr Field<T, M> textOnly(std::string_view name, M T::*member)
{
    return {{}, member, name};
}

template <typename T, typename... M> struct Description {
    std::string_view name;
    std::tuple<Field<T, M>...> fields;
};

template <typename T, typename... M>
constexpr Description<T, M...> describe(std::string_view name, Field<T, M>... fields)
{
    return {name, {fields...}};
}

// ---- What the table gives

template <typename T, typename M> void readFieldStrictly(const json::Reader &in, const Field<T, M> &f, T &out)
{
    if (f.customRead) {
        out.*f.member = f.customRead(in, f.key);
        return;
    }
    const Json *v = in.find(f.key);
    if (!v) {
        if (!f.isRequired)
            return;
        if constexpr (std::is_enum_v<M>)
            in.fail(f.key, json::missingValueMessage(models::enumJsonTexts(M{})));
        else
            in.failMissing(f.key);
    }
    const json::Where at(in, f.key);
    if constexpr (std::is_enum_v<M>) {
        if (f.isLenient) {
            out.*f.member = models::fromJsonName<M>(json::readText(*v, at)).value_or(out.*f.member);
            return;
        }
    } else if constexpr (Record<M>) {
        if (f.isLenient) {
            const json::Reader object(*v, at);
            try {
                out.*f.member = M::read(object);
            } catch (const json::ReadError &) {
                // The damage stays inside: the member keeps its default.
            } catch (const nlohmann::json::exception &) {
            }
            return;
        }
    }
    if constexpr (readable<M>())
        out.*f.member = readValue<M>(*v, at);
}

// While salvaging (runtime/json_salvage.h), a field that cannot be read keeps its default, unless the record cannot
// be without it.
template <typename T, typename M> void readField(const json::Reader &in, const Field<T, M> &f, T &out)
{
    if (f.key.empty())
        return;
    json::Salvage *salvage = json::Salvage::current();
    if (!salvage || f.isRequired) {
        readFieldStrictly(in, f, out);
        return;
    }
    salvage->attempt(json::Where(in, f.key), [&] { readFieldStrictly(in, f, out); });
}

// Checked at compile time where a record's reader is defined.
template <typename T, typename... M> constexpr bool everyFieldCanBeRead(const Description<T, M...> &d)
{
    return std::apply([](const auto &...f) { return (f.canBeRead() && ...); }, d.fields);
}

template <typename T, typename... M> T read(const json::Reader &in, const Description<T, M...> &d)
{
    T out{};
    std::apply([&](const auto &...f) { (readField(in, f, out), ...); }, d.fields);
    return out;
}

template <typename T, typename... M> Json write(const T &record, const Description<T, M...> &d)
{
    Json out = Json::object();
    const auto one = [&](const auto &f) {
        if (!f.key.empty() && f.isWritten)
            out[std::string(f.key)] = f.customWrite ? f.customWrite(record.*f.member) : writeValue(record.*f.member);
    };
    std::apply([&](const auto &...f) { (one(f), ...); }, d.fields);
    return out;
}

template <typename T, typename... M> QString text(const T &record, const Description<T, M...> &d)
{
    TextForm form(d.name);
    const auto one = [&](const auto &f) {
        form(f.name, f.customText ? f.customText(record.*f.member) : textOf(record.*f.member));
    };
    std::apply([&](const auto &...f) { (one(f), ...); }, d.fields);
    return form.str();
}

} // namespace vesk::record

// Defines what VESK_JSON_RECORD declares from a description; the writer alone serves records that are only sent.
#define VESK_DEFINE_JSON_WRITER(T, description)                                                                        \
    ::vesk::Json T::toJson() const                                                                                     \
    {                                                                                                                  \
        return ::vesk::record::write(*this, description);                                                              \
    }                                                                                                                  \
    QString T::toString() const                                                                                        \
    {                                                                                                                  \
        return ::vesk::record::text(*this, description);                                                               \
    }
#define VESK_DEFINE_JSON_RECORD(T, description)                                                                        \
    T T::read(const ::vesk::json::Reader &in)                                                                          \
    {                                                                                                                  \
        static_assert(::vesk::record::everyFieldCanBeRead(description), "a field of this type needs readWith()");      \
        return ::vesk::record::read(in, description);                                                                  \
    }                                                                                                                  \
    VESK_DEFINE_JSON_WRITER(T, description)
