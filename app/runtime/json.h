#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk {
// Documents keep their key order and integers stay apart from reals.
using Json = nlohmann::ordered_json;
} // namespace vesk

NLOHMANN_JSON_NAMESPACE_BEGIN
template <> struct adl_serializer<QString> {
    template <typename BasicJsonType> static void to_json(BasicJsonType &j, const QString &s) { j = s.toStdString(); }
    template <typename BasicJsonType> static void from_json(const BasicJsonType &j, QString &s)
    {
        s = QString::fromStdString(j.template get_ref<const typename BasicJsonType::string_t &>());
    }
};
NLOHMANN_JSON_NAMESPACE_END

namespace vesk::json {

// A document that is not JSON at all. The text starts with "FormatException: " because callers match on it.
class ParseError : public std::runtime_error {
public:
    explicit ParseError(const QString &message);
};

// Decoding; the error text starts with "FormatException: ", also for a document nested past json_depth.h's limit.
std::expected<Json, QString> parse(QByteArrayView bytes);
std::expected<Json, QString> parse(const QString &text);
// Decoding that throws ParseError.
Json parseOrThrow(QByteArrayView bytes);

// Encoding as UTF-8; indent < 0 gives the compact form. Invalid UTF-8 inside strings is replaced, never thrown.
QByteArray dump(const Json &value, int indent = -1);
QString dumpString(const Json &value, int indent = -1);

QString toQString(const Json &stringValue);
Json fromStrings(const QStringList &list);

// Date-times as ISO 8601: milliseconds always, a trailing Z only for UTC, no offset for local time.
QString formatDateTime(const QDateTime &dateTime);
// Accepts the forms above plus any fraction length and a numeric offset; an invalid text gives nothing.
std::optional<QDateTime> parseDateTime(QStringView text);

// A value written as null when absent.
template <typename T> Json orNull(const std::optional<T> &value)
{
    if (!value)
        return nullptr;
    return Json(*value);
}

// The reason a strict read failed, with the key path where it failed ("profiles[3].url").
class ReadError : public std::runtime_error {
public:
    ReadError(QString path, QString message);
    const QString &path() const { return where; }
    const QString &message() const { return reason; }
    // "path: message", or only the message at the root.
    QString text() const;

private:
    QString where;
    QString reason;
};

QString joinPath(const QString &path, std::string_view key);
QString indexPath(const QString &path, qsizetype index);

class Reader;

// Where a value sits, as a key path that is only spelled out when an error needs it (reading a large document
// builds no paths). A Where refers to its parts and lives only for the call it is made for.
class Where {
public:
    Where() = default;
    Where(const QString &path) : plain(&path) {}
    Where(const Reader &reader, std::string_view key) : reader(&reader), key(key) {}
    Where(const Where &parent, qsizetype index) : parent(&parent), index(index) {}
    QString str() const;

private:
    const QString *plain = nullptr;
    const Reader *reader = nullptr;
    std::string_view key;
    const Where *parent = nullptr;
    qsizetype index = -1;
};

// A real number cut toward zero; none when that does not fit a qint64 (not a number, infinite, too large).
std::optional<qint64> truncatedInteger(double value);
// Any JSON number as a whole number the same way (decimals cut off); none for other values and numbers that do not
// fit. Outside input can hold any number: a plain cast of one that does not fit is undefined.
std::optional<qint64> integerPart(const Json &value);

// Readers of single values; each throws ReadError naming where the value sits.
bool readBool(const Json &v, const Where &where);
QString readText(const Json &v, const Where &where);
// Any JSON number, truncated toward zero.
qint64 readInteger(const Json &v, const Where &where);
// Only JSON integers.
qint64 readStrictInteger(const Json &v, const Where &where);
double readReal(const Json &v, const Where &where);
QStringList readTexts(const Json &v, const Where &where);
QDateTime readDateTime(const Json &v, const Where &where);

// Customisation points for enumerations: found by argument-dependent lookup on a value of the enumeration.
//   std::optional<E> enumFromJsonText(E, QStringView);
//   QStringList enumJsonTexts(E);
QString unknownValueMessage(QStringView text, const QStringList &supported);
QString missingValueMessage(const QStringList &supported);
template <typename E> QString unknownValueMessage(QStringView text)
{
    return unknownValueMessage(text, enumJsonTexts(E{}));
}
template <typename E> QString missingValueMessage()
{
    return missingValueMessage(enumJsonTexts(E{}));
}
template <typename E> E readEnum(const Json &v, const Where &where)
{
    const QString text = readText(v, where);
    if (auto e = enumFromJsonText(E{}, text))
        return *e;
    throw ReadError(where.str(), unknownValueMessage<E>(text));
}

// A strict view of one JSON object: absent or null keys give defaults, a wrong type fails the whole read with the
// key path, unknown keys are ignored.
class Reader {
public:
    // Fails unless `object` is a JSON object.
    explicit Reader(const Json &object, QString rootPath = {});
    // A nested object under `key` (and `index`, for an element of an array) of `parent`, which must outlive it.
    Reader(const Json &object, const Reader &parent, std::string_view key, qsizetype index = -1);
    // A nested object at `where`, which must outlive it.
    Reader(const Json &object, const Where &where);

    const Json &json() const { return obj; }
    QString path() const;
    QString pathOf(std::string_view key) const { return joinPath(path(), key); }
    // The value under `key`, or nullptr when it is absent or null.
    const Json *find(std::string_view key) const;
    [[noreturn]] void fail(std::string_view key, const QString &message) const;
    [[noreturn]] void failMissing(std::string_view key) const;

    // The value under `key` through `read(const Json &, const Where &)`: absent or null gives the fallback, nothing,
    // or (when required) an error.
    template <typename T, typename F> T value(std::string_view key, const T &fallback, F read) const
    {
        const Json *v = find(key);
        return v ? T(read(*v, Where(*this, key))) : fallback;
    }
    template <typename F> auto optValue(std::string_view key, F read) const
    {
        using T = std::decay_t<decltype(read(std::declval<const Json &>(), std::declval<const Where &>()))>;
        const Json *v = find(key);
        return v ? std::optional<T>(read(*v, Where(*this, key))) : std::nullopt;
    }
    template <typename F> auto requiredValue(std::string_view key, F read) const
    {
        const Json *v = find(key);
        if (!v)
            failMissing(key);
        return read(*v, Where(*this, key));
    }

    bool boolean(std::string_view key, bool fallback) const;
    std::optional<bool> optBoolean(std::string_view key) const;
    QString text(std::string_view key, const QString &fallback = {}) const;
    std::optional<QString> optText(std::string_view key) const;
    QString requiredText(std::string_view key) const;
    qint64 integer(std::string_view key, qint64 fallback) const;
    std::optional<qint64> optInteger(std::string_view key) const;
    qint64 requiredInteger(std::string_view key) const;
    double real(std::string_view key, double fallback) const;
    std::optional<double> optReal(std::string_view key) const;
    QStringList texts(std::string_view key, const QStringList &fallback = {}) const;
    std::optional<QStringList> optTexts(std::string_view key) const;
    QDateTime requiredDateTime(std::string_view key) const;
    std::optional<QDateTime> optDateTime(std::string_view key) const;
    std::chrono::microseconds requiredMicroseconds(std::string_view key) const;
    // A nested object; fails when the value is not an object.
    std::optional<Reader> optObject(std::string_view key) const;

    template <typename E> E enumeration(std::string_view key, E fallback) const
    {
        return value(key, fallback, readEnum<E>);
    }
    template <typename E> std::optional<E> optEnumeration(std::string_view key) const
    {
        return optValue(key, readEnum<E>);
    }
    template <typename E> E requiredEnumeration(std::string_view key) const
    {
        const Json *v = find(key);
        if (!v)
            fail(key, missingValueMessage<E>());
        return readEnum<E>(*v, Where(*this, key));
    }
    // Nested records are read by their static `read(const Reader &)`.
    template <typename T> T record(std::string_view key, const T &fallback) const
    {
        auto r = optObject(key);
        return r ? T::read(*r) : fallback;
    }
    template <typename T> std::optional<T> optRecord(std::string_view key) const
    {
        auto r = optObject(key);
        return r ? std::optional<T>(T::read(*r)) : std::nullopt;
    }
    template <typename T> T requiredRecord(std::string_view key) const
    {
        auto r = optObject(key);
        if (!r)
            failMissing(key);
        return T::read(*r);
    }
    template <typename T> QList<T> records(std::string_view key) const
    {
        QList<T> out;
        const Json *v = find(key);
        if (!v)
            return out;
        if (!v->is_array())
            throw ReadError(pathOf(key), QStringLiteral("expected array"));
        out.reserve(qsizetype(v->size()));
        for (size_t i = 0; i < v->size(); ++i)
            out.push_back(T::read(Reader((*v)[i], *this, key, qsizetype(i))));
        return out;
    }
    // Every value of an object under `key`, each read by `readValue(const Json &, const Where &)`.
    template <typename Map, typename F> Map map(std::string_view key, F readValue) const
    {
        Map out;
        const Json *v = find(key);
        if (!v)
            return out;
        if (!v->is_object())
            throw ReadError(pathOf(key), QStringLiteral("expected object"));
        const Reader inner(*v, *this, key);
        for (auto it = v->begin(); it != v->end(); ++it)
            out.insert(QString::fromStdString(it.key()), readValue(it.value(), Where(inner, it.key())));
        return out;
    }

private:
    const Json &obj;
    QString root;
    const Reader *parent = nullptr;
    std::string_view parentKey;
    qsizetype parentIndex = -1;
    const Where *at = nullptr;
};

// Reads a whole record through T::read; every failure comes back as the error text with its key path.
template <typename T> std::expected<T, QString> read(const Json &value, const QString &rootPath = {})
{
    try {
        return T::read(Reader(value, rootPath));
    } catch (const ReadError &e) {
        return std::unexpected(e.text());
    } catch (const nlohmann::json::exception &e) {
        return std::unexpected(QString::fromUtf8(e.what()));
    }
}

} // namespace vesk::json
