/*
 * Turns JSON text into a Json tree and back, converts date-times, and reads typed values out of a
 * tree with errors that name the place. Incoming bytes drive DocumentBuilder through the library's
 * event parser; parse hands back either the tree or a message, and parseOrThrow turns that message
 * into a ParseError. For reading, a Reader wraps one object, and its accessors pass a key's value
 * to the free read functions, which check the type and throw ReadError on a mismatch. Where and
 * Reader link back to their parents by pointer, and a path is spelled out from those links when an
 * error is raised, so an outer one must outlive those made from it.
 */
#include "runtime/json.h"

#include "runtime/json_depth.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk::json {

ParseError::ParseError(const QString &message) : std::runtime_error(message.toStdString()) {}

namespace {
QString formatError(const nlohmann::json::exception &e)
{
    // nlohmann prefixes "[json.exception.parse_error.101] "; the byte offset it names is what users need.
    QString what = QString::fromUtf8(e.what());
    const qsizetype close = what.indexOf(QLatin1Char(']'));
    // The prefix is cut only when the text opens with a bracket, so a message that merely contains
    // one further on stays whole.
    if (what.startsWith(QLatin1Char('[')) && close > 0)
        what = what.mid(close + 1).trimmed();
    return QStringLiteral("FormatException: ") + what;
}

// Builds the document itself: the library's builder looks each key of an ordered object up by a linear search (a
// node map of thousands of entries takes seconds) and, as such an object grows, copies every entry so far whole, since
// their keys are const and cannot be moved. Here an object's entries are gathered and the object is made once, at its
// size; a repeated key keeps its first place and takes its last value, as with the library's builder. Stops at the
// first array or object that would nest deeper than maxDepth: the reader itself does not recurse, so the depth is
// known before anything is built past the limit.
class DocumentBuilder {
public:
    explicit DocumentBuilder(Json &result) : root(result) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t &) { return put(Json(value)); }
    // The reader clears its token before the next one: its text can be taken rather than copied.
    bool string(Json::string_t &value) { return put(Json(std::move(value))); }
    // JSON text has no binary values; the method is there because the library's event interface
    // demands it.
    bool binary(Json::binary_t &value) { return put(Json(value)); }
    bool start_object(std::size_t) { return enter(true); }
    bool key(Json::string_t &value)
    {
        // The key waits here until its value is complete. In {"a":{"b":1}} the outer level holds
        // "a" while a second Open collects "b"; when the inner object ends, put files it under
        // "a".
        open.back().key = std::move(value);
        return true;
    }
    bool end_object()
    {
        Open &top = open.back();
        Json object(Json::value_t::object);
        // Appending through the underlying container skips the linear key search of the ordered
        // map. That is sound only because put has already made the names unique.
        auto &items = static_cast<Json::object_t::Container &>(object.get_ref<Json::object_t &>());
        items.reserve(top.entries.size());
        for (auto &[name, value] : top.entries)
            items.emplace_back(std::move(name), std::move(value));
        // The finished level has to go before put runs, since put files a value into whatever
        // level is last. This also ends the life of top, so the object is fully built first.
        open.pop_back();
        return put(std::move(object));
    }
    bool start_array(std::size_t) { return enter(false); }
    bool end_array()
    {
        Json array = std::move(open.back().array);
        open.pop_back();
        return put(std::move(array));
    }
    // Rethrows with the static type the reader passed, so nothing is sliced off and the handler in
    // parse sees the library's own exception.
    template <typename Exception> bool parse_error(std::size_t, const std::string &, const Exception &e) { throw e; }

private:
    // An object's keys are looked up in a hash index from this many entries on; below, a scan costs less.
    static constexpr std::size_t indexFrom = 16;

    // One array or object whose closing bracket has not been read yet. An array uses only its
    // array field; an object uses entries, index and key.
    struct Open {
        bool object = false;
        Json array;
        // Kept in order of first appearance, which becomes the order of the finished object.
        std::vector<std::pair<std::string, Json>> entries;
        // Maps a name to its position in entries. It stays empty until entries reaches indexFrom,
        // and put takes emptiness to mean it has not been built.
        std::unordered_map<std::string, std::size_t> index;
        std::string key;
    };
    // The open values move, never copy, as the stack grows.
    static_assert(std::is_nothrow_move_constructible_v<Open>);

    bool enter(bool object)
    {
        // Counts the levels already open, so exactly maxDepth nested levels pass and the next one
        // is refused. Returning false makes the reader stop without raising an error.
        if (open.size() >= std::size_t(maxDepth))
            return false;
        Open &next = open.emplace_back();
        next.object = object;
        // A default Json is null. Without this, an empty array would come out as null and put
        // could not take the array by reference.
        if (!object)
            next.array = Json::array();
        return true;
    }

    // Files a finished value where it belongs: as the root when nothing is open, at the end of the
    // open array, or under the waiting key of the open object. For {"a":1,"b":2,"a":3} the second
    // "a" overwrites the value in the first entry, giving a=3, b=2.
    bool put(Json &&value)
    {
        if (open.empty()) {
            root = std::move(value);
            return true;
        }
        Open &top = open.back();
        if (!top.object) {
            top.array.get_ref<Json::array_t &>().push_back(std::move(value));
            return true;
        }
        if (top.entries.size() >= indexFrom) {
            // Runs once per object, when the 17th value arrives: the 16 entries held so far get
            // positions 0 to 15.
            if (top.index.empty()) {
                for (std::size_t i = 0; i < top.entries.size(); ++i)
                    top.index.emplace(top.entries[i].first, i);
            }
            // The position offered is the one emplace_back below will fill, e.g. 16 for the 17th
            // entry, so index and entries stay in step. The name is copied here because it is
            // moved into entries afterwards.
            const auto [at, fresh] = top.index.try_emplace(top.key, top.entries.size());
            if (!fresh) {
                top.entries[at->second].second = std::move(value);
                return true;
            }
        } else {
            for (auto &[name, held] : top.entries) {
                if (name == top.key) {
                    held = std::move(value);
                    return true;
                }
            }
        }
        top.entries.emplace_back(std::move(top.key), std::move(value));
        return true;
    }

    Json &root;
    std::vector<Open> open;
};
} // namespace

std::expected<Json, QString> parse(QByteArrayView bytes)
{
    try {
        Json result;
        DocumentBuilder builder(result);
        // Syntax errors throw; a stop without one is the builder's refusal of the depth.
        if (!Json::sax_parse(bytes.begin(), bytes.end(), &builder))
            return std::unexpected(
                QStringLiteral("FormatException: document nested deeper than %1 levels").arg(maxDepth));
        return result;
    } catch (const nlohmann::json::exception &e) {
        // Not only parse_error: a number too large for a double (1e500) is out_of_range, and callers that copy a
        // damaged document aside must see that as the same format failure.
        return std::unexpected(formatError(e));
    }
}

std::expected<Json, QString> parse(const QString &text)
{
    // The view does not own its bytes, so the converted text needs a name that lives until parsing
    // ends.
    const QByteArray utf8 = text.toUtf8();
    return parse(QByteArrayView(utf8));
}

Json parseOrThrow(QByteArrayView bytes)
{
    auto parsed = parse(bytes);
    if (!parsed)
        throw ParseError(parsed.error());
    // Dereferencing the expected does not name a local variable, so without the move the whole
    // tree would be copied.
    return std::move(*parsed);
}

QByteArray dump(const Json &value, int indent)
{
    // Invalid UTF-8 inside a string becomes the replacement character instead of making the dump
    // throw; other non-ASCII text is written as it is, not escaped.
    const std::string s = value.dump(indent, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

QString dumpString(const Json &value, int indent)
{
    return QString::fromUtf8(dump(value, indent));
}

// Walks the tree with its own stack instead of recursion, so a very deep value cannot exhaust the
// call stack. A scalar has depth 0 and an empty array depth 1. For [[1]] and limit 1, the outer
// array counts 1 and passes, the inner counts 2 and the answer is true.
bool nestedDeeperThan(const Json &value, int limit)
{
    std::vector<std::pair<const Json *, int>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [current, above] = pending.back();
        pending.pop_back();
        if (!current->is_structured())
            continue;
        if (above + 1 > limit)
            return true;
        for (const Json &child : *current)
            pending.emplace_back(&child, above + 1);
    }
    return false;
}

// The value must be a string; the library throws its own type error otherwise, without a path.
// readText checks first for that reason.
QString toQString(const Json &stringValue)
{
    return QString::fromStdString(stringValue.get_ref<const std::string &>());
}

Json fromStrings(const QStringList &list)
{
    Json out = Json::array();
    for (const QString &s : list)
        out.push_back(s.toStdString());
    return out;
}

// Gives a null string for an invalid date-time. Only UTC gets a suffix; text without one is read
// back by parseDateTime as local time.
QString formatDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    const bool utc = dateTime.timeSpec() == Qt::UTC;
    QString out = dateTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (utc)
        out += QLatin1Char('Z');
    return out;
}

// Accepts a date and time with optional seconds, fraction and zone. Without a zone the result is
// local time; with one it is always in UTC. Impossible values such as February 30 match the
// pattern but are turned down by the validity check.
std::optional<QDateTime> parseDateTime(QStringView text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = re.match(text.trimmed().toString());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.capturedView(1).toInt(), m.capturedView(2).toInt(), m.capturedView(3).toInt());
    QString fraction = m.captured(7);
    int ms = 0;
    if (!fraction.isEmpty())
        ms = (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.capturedView(4).toInt(), m.capturedView(5).toInt(), m.capturedView(6).toInt(), ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QStringView zone = m.capturedView(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    if (zone == u"Z" || zone == u"z")
        return QDateTime(date, time, Qt::UTC);
    const int sign = zone.front() == u'-' ? -1 : 1;
    const QString digits = zone.mid(1).toString().remove(QLatin1Char(':'));
    const int hours = digits.left(2).toInt();
    const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
    QDateTime utc(date, time, Qt::UTC);
    // Local time is ahead of UTC for a positive offset, so the offset is subtracted. 12:00+05:30
    // gives digits "0530", 19800 seconds, and 06:30 UTC; "-08" has no minutes and adds 8 hours.
    utc = utc.addSecs(-sign * (hours * 3600 + minutes * 60));
    return utc;
}

// The base class is initialised first, so the combined text is built before path and message are
// moved into the fields.
ReadError::ReadError(QString path, QString message)
    : std::runtime_error((path.isEmpty() ? message : path + QStringLiteral(": ") + message).toStdString()),
      where(std::move(path)), reason(std::move(message))
{
}

QString ReadError::text() const
{
    return where.isEmpty() ? reason : where + QStringLiteral(": ") + reason;
}

QString unknownValueMessage(QStringView text, const QStringList &supported)
{
    // Both values are substituted in one call, so a "%2" inside the given text is not taken for a
    // placeholder.
    return QStringLiteral("`%1` is not one of the supported values: %2")
        .arg(text.toString(), supported.join(QStringLiteral(", ")));
}

QString missingValueMessage(const QStringList &supported)
{
    return QStringLiteral("A value must be provided. Supported values: ") + supported.join(QStringLiteral(", "));
}

// Gives "a.b" for path "a" and key "b", and just "b" at the root. The length is passed along
// because a string_view need not end in a null.
QString joinPath(const QString &path, std::string_view key)
{
    const QString k = QString::fromUtf8(key.data(), qsizetype(key.size()));
    return path.isEmpty() ? k : path + QLatin1Char('.') + k;
}

QString indexPath(const QString &path, qsizetype index)
{
    return path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

bool readBool(const Json &v, const Where &where)
{
    if (!v.is_boolean())
        throw ReadError(where.str(), QStringLiteral("expected boolean"));
    return v.get<bool>();
}

QString readText(const Json &v, const Where &where)
{
    if (!v.is_string())
        throw ReadError(where.str(), QStringLiteral("expected string"));
    return toQString(v);
}

// Drops the fraction toward zero, so -2.9 gives -2. The range is checked before the cast, because
// casting NaN or a value that does not fit is undefined.
std::optional<qint64> truncatedInteger(double value)
{
    const double t = std::trunc(value);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(t) || t >= 9223372036854775808.0 || t < -9223372036854775808.0)
        return std::nullopt;
    return qint64(t);
}

std::optional<qint64> integerPart(const Json &value)
{
    // Must come before the signed test: the library answers true to is_number_integer for unsigned
    // numbers as well, and one of 2^63 or more would then bypass the range check.
    if (value.is_number_unsigned()) {
        if (value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(value.get<quint64>());
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float())
        return truncatedInteger(value.get<double>());
    return std::nullopt;
}

// Accepts fractions and cuts them, so 3.7 reads as 3; readStrictInteger is the one that refuses
// them.
qint64 readInteger(const Json &v, const Where &where)
{
    if (!v.is_number())
        throw ReadError(where.str(), QStringLiteral("expected number"));
    if (const auto whole = integerPart(v))
        return *whole;
    throw ReadError(where.str(), QStringLiteral("number out of range"));
}

qint64 readStrictInteger(const Json &v, const Where &where)
{
    // True for signed and unsigned integers but not for 3.0, which the library stores as a float.
    // The range is left to readInteger.
    if (!v.is_number_integer())
        throw ReadError(where.str(), QStringLiteral("expected integer"));
    return readInteger(v, where);
}

double readReal(const Json &v, const Where &where)
{
    if (!v.is_number())
        throw ReadError(where.str(), QStringLiteral("expected number"));
    return v.get<double>();
}

QStringList readTexts(const Json &v, const Where &where)
{
    if (!v.is_array())
        throw ReadError(where.str(), QStringLiteral("expected array"));
    QStringList out;
    out.reserve(qsizetype(v.size()));
    // Each element gets a Where linked to the array's, so a bad third entry of "tags" is reported
    // at "tags[2]".
    for (size_t i = 0; i < v.size(); ++i)
        out.push_back(readText(v[i], Where(where, qsizetype(i))));
    return out;
}

QDateTime readDateTime(const Json &v, const Where &where)
{
    const QString text = readText(v, where);
    auto parsed = parseDateTime(text);
    if (!parsed)
        throw ReadError(where.str(), QStringLiteral("invalid date-time `%1`").arg(text));
    return *parsed;
}

// Resolves the place from whichever source is set: a ready path, a key within a Reader, or an
// element of another Where, which is resolved recursively.
QString Where::str() const
{
    if (plain)
        return *plain;
    if (reader)
        return reader->pathOf(key);
    if (parent)
        return indexPath(parent->str(), index);
    return {};
}

Reader::Reader(const Json &object, QString rootPath) : obj(object), root(std::move(rootPath))
{
    if (!obj.is_object())
        throw ReadError(root, QStringLiteral("expected object"));
}

Reader::Reader(const Json &object, const Reader &parent, std::string_view key, qsizetype index)
    : obj(object), parent(&parent), parentKey(key), parentIndex(index)
{
    // path() works here because the initialiser list has already set the parent link, key and
    // index.
    if (!obj.is_object())
        throw ReadError(path(), QStringLiteral("expected object"));
}

Reader::Reader(const Json &object, const Where &where) : obj(object), at(&where)
{
    if (!obj.is_object())
        throw ReadError(path(), QStringLiteral("expected object"));
}

// A Where takes precedence, then the root path of a Reader without a parent. A negative
// parentIndex means the object is the key's value itself; 0 and up mean an element of the array
// under that key, as in "items[0]".
QString Reader::path() const
{
    if (at)
        return at->str();
    if (!parent)
        return root;
    const QString p = parent->pathOf(parentKey);
    return parentIndex >= 0 ? indexPath(p, parentIndex) : p;
}

// Treats an explicit null like an absent key. The pointer refers into the object and is valid only
// as long as that object is unchanged.
const Json *Reader::find(std::string_view key) const
{
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

void Reader::fail(std::string_view key, const QString &message) const
{
    throw ReadError(pathOf(key), message);
}

void Reader::failMissing(std::string_view key) const
{
    fail(key, QStringLiteral("missing required value"));
}

// This and the typed accessors below differ only in the read function they pass on, so a change to
// what a type accepts belongs in that function.
bool Reader::boolean(std::string_view key, bool fallback) const
{
    return value(key, fallback, readBool);
}

std::optional<bool> Reader::optBoolean(std::string_view key) const
{
    return optValue(key, readBool);
}

QString Reader::text(std::string_view key, const QString &fallback) const
{
    return value(key, fallback, readText);
}

std::optional<QString> Reader::optText(std::string_view key) const
{
    return optValue(key, readText);
}

QString Reader::requiredText(std::string_view key) const
{
    return requiredValue(key, readText);
}

qint64 Reader::integer(std::string_view key, qint64 fallback) const
{
    return value(key, fallback, readInteger);
}

std::optional<qint64> Reader::optInteger(std::string_view key) const
{
    return optValue(key, readInteger);
}

qint64 Reader::requiredInteger(std::string_view key) const
{
    return requiredValue(key, readInteger);
}

double Reader::real(std::string_view key, double fallback) const
{
    return value(key, fallback, readReal);
}

std::optional<double> Reader::optReal(std::string_view key) const
{
    return optValue(key, readReal);
}

QStringList Reader::texts(std::string_view key, const QStringList &fallback) const
{
    return value(key, fallback, readTexts);
}

std::optional<QStringList> Reader::optTexts(std::string_view key) const
{
    return optValue(key, readTexts);
}

QDateTime Reader::requiredDateTime(std::string_view key) const
{
    return requiredValue(key, readDateTime);
}

std::optional<QDateTime> Reader::optDateTime(std::string_view key) const
{
    return optValue(key, readDateTime);
}

// The stored number is a count of microseconds.
std::chrono::microseconds Reader::requiredMicroseconds(std::string_view key) const
{
    return std::chrono::microseconds(requiredInteger(key));
}

// An absent or null key gives nullopt, while a value of another type throws from the Reader
// constructor. The child points back to this Reader for its path, so this one must stay alive and
// in place while the child is used.
std::optional<Reader> Reader::optObject(std::string_view key) const
{
    const Json *v = find(key);
    if (!v)
        return std::nullopt;
    return Reader(*v, *this, key);
}

} // namespace vesk::json
