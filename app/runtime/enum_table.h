#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

// One table per enumeration: the type's name and the value names in declaration order, then the JSON names where
// they differ. The enumerators must keep their default values, as a value is its index in the table.
//
//   enum class DnsMode { normal, fakeIp };
//   VESK_ENUM_TABLE(DnsMode, {"normal", "fakeIp"}, {"normal", "fake-ip"});
//
// The table is found by argument-dependent lookup, so an enumeration may live in any namespace; the functions below
// work on any enumeration that has one.
namespace vesk::models {

template <typename E, std::size_t N> struct EnumTable {
    std::string_view type;
    std::array<std::string_view, N> names;
    std::array<std::string_view, N> json;
};

template <typename E, std::size_t N>
constexpr EnumTable<E, N> makeEnumTable(std::string_view type, const std::string_view (&names)[N])
{
    return {type, std::to_array(names), std::to_array(names)};
}
template <typename E, std::size_t N>
constexpr EnumTable<E, N> makeEnumTable(std::string_view type, const std::string_view (&names)[N],
                                        const std::string_view (&json)[N])
{
    return {type, std::to_array(names), std::to_array(json)};
}

#define VESK_ENUM_TABLE(E, ...)                                                                                        \
    constexpr auto enumTable(E)                                                                                        \
    {                                                                                                                  \
        return ::vesk::models::makeEnumTable<E>(#E, __VA_ARGS__);                                                      \
    }                                                                                                                  \
    static_assert(std::is_enum_v<E>, #E " is an enumeration")

template <typename E>
concept ModelEnum = std::is_enum_v<E> && requires(E e)
{
    enumTable(e);
};

template <ModelEnum E> inline constexpr auto enumTableOf = enumTable(E{});

template <ModelEnum E> constexpr auto enumValues()
{
    std::array<E, enumTableOf<E>.names.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = E(i);
    return out;
}

inline QString fromView(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The value's own name ("fakeIp").
template <ModelEnum E> QString valueName(E value)
{
    return fromView(enumTableOf<E>.names[std::size_t(value)]);
}
// The diagnostic text form ("DnsMode.fakeIp").
template <ModelEnum E> QString toString(E value)
{
    return fromView(enumTableOf<E>.type) + QLatin1Char('.') + valueName(value);
}
// The stored text ("fake-ip").
template <ModelEnum E> QString toJsonName(E value)
{
    return fromView(enumTableOf<E>.json[std::size_t(value)]);
}

template <ModelEnum E, std::size_t N>
std::optional<E> findName(const std::array<std::string_view, N> &names, QStringView text)
{
    for (std::size_t i = 0; i < N; ++i)
        if (text == QLatin1String(names[i].data(), qsizetype(names[i].size())))
            return E(i);
    return std::nullopt;
}
template <ModelEnum E> std::optional<E> fromJsonName(QStringView text)
{
    return findName<E>(enumTableOf<E>.json, text);
}
template <ModelEnum E> std::optional<E> fromValueName(QStringView text)
{
    return findName<E>(enumTableOf<E>.names, text);
}

// The hooks of the strict JSON readers.
template <ModelEnum E> std::optional<E> enumFromJsonText(E, QStringView text)
{
    return fromJsonName<E>(text);
}
template <ModelEnum E> QStringList enumJsonTexts(E)
{
    QStringList out;
    for (std::string_view json : enumTableOf<E>.json)
        out.push_back(fromView(json));
    return out;
}

} // namespace vesk::models
