#pragma once

#include "runtime/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

// Reader and writer policies for records whose peers send loosely typed JSON (numbers as text, 1/0 flags, Unix
// seconds, prices in hundredths). Each reader has the shape `.readWith()` takes and reads the value under `key`
// of the object; each writer has the shape `.writeWith()` takes.
//
//   record::field("plan_id", &UserInfo::planId).readWith(record::loose::integer)
//   record::field("banned", &UserInfo::banned).readWith(record::loose::flag).writeWith(record::written::oneZero)
namespace vesk::record {

// The text a peer would print for any JSON value: a text as it is, else its JSON form; ReadError past maxDepth.
QString textForm(const Json &v);

// Whole seconds since the epoch as a local date-time; outside the representable range of date-times
// (±8.64e12 s) it fails with a range error at `where`.
QDateTime fromUnixSeconds(qint64 seconds, const json::Where &where);

// Parsers of single values that never fail: absent when the value cannot be read.
namespace parse {
// A number's integer part; else its text form as a decimal integer (or 0x and hexadecimal digits).
std::optional<qint64> integer(const Json &v);
// A number's value; else its text form as a real (digits, fraction, exponent, NaN, Infinity).
std::optional<double> real(const Json &v);
// A text trimmed as an integer (optional sign, decimal digits or 0x and hexadecimal digits).
std::optional<qint64> integerText(QString text);
} // namespace parse

namespace loose {

// Absent or null stays absent; otherwise parse::integer.
std::optional<qint64> integer(const json::Reader &in, std::string_view key);
// Absent or null stays absent; otherwise parse::real.
std::optional<double> real(const json::Reader &in, std::string_view key);
// parse::real, 0 in place of absent.
double realOrZero(const json::Reader &in, std::string_view key);
// A number or a numeric text in hundredths, as whole units; anything else is absent.
std::optional<double> hundredths(const json::Reader &in, std::string_view key);
// A number or a numeric text; anything else 0, and absent or null stays absent.
std::optional<double> presentRealOrZero(const json::Reader &in, std::string_view key);
// parse::integer, then Unix seconds; a real or a text holding an integer counts, anything else is absent.
std::optional<QDateTime> seconds(const json::Reader &in, std::string_view key);
// A text as it is, any other value in its text form; absent or null stays absent.
std::optional<QString> text(const json::Reader &in, std::string_view key);
// Any value in its text form; absent or null gives an empty text.
QString textOrEmpty(const json::Reader &in, std::string_view key);

// A JSON boolean as it is, the integer 1 as true, any other value as false; absent or null gives `absent`.
bool flagValue(const Json *v, bool absent);
bool flag(const json::Reader &in, std::string_view key);
// As flag, but absent or null gives true.
bool flagOrTrue(const json::Reader &in, std::string_view key);
// True unless the value is the JSON boolean false.
bool unlessFalse(const json::Reader &in, std::string_view key);

// A JSON object as it is; absent or null gives null, any other value fails.
Json object(const json::Reader &in, std::string_view key);

// A list, each element in its text form; absent, null or any value that is not a list gives an empty list.
QStringList textsOrEmpty(const json::Reader &in, std::string_view key);

// Forgiving readers of replies whose fields may come as booleans, numbers or texts.
// true, a non-zero number, or the text "1" or "true" (trimmed, any case).
bool asBool(const Json *v);
// An integer, a number's integer part, or a trimmed text parsed as an integer; anything else 0.
qint64 asInt(const Json *v);
// The trimmed text form; absent when that is empty.
std::optional<QString> asNonEmptyText(const Json *v);

} // namespace loose

// Strict readers: the value must be a JSON number (its integer part is taken) or the read fails.
namespace strict {
QDateTime seconds(const json::Reader &in, std::string_view key);
std::optional<QDateTime> optSeconds(const json::Reader &in, std::string_view key);
} // namespace strict

namespace written {
// Whole seconds since the epoch (milliseconds divided by 1000, toward zero); absent is null.
Json seconds(const QDateTime &v);
Json optSeconds(const std::optional<QDateTime> &v);
// 1 for true, 0 for false, never a JSON boolean; absent is null.
Json oneZero(const bool &v);
Json optOneZero(const std::optional<bool> &v);
// Whole units as the nearest integer of hundredths, halves away from zero; absent is null.
Json hundredths(const std::optional<double> &v);
// The list, or the integer 0 when it is empty (how peers say "no list").
Json listOrZero(const QStringList &v);
} // namespace written

} // namespace vesk::record
