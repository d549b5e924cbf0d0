/*
 * Checks the policies that turn one JSON field into a C++ value, and the writers that turn values
 * back into JSON. Most cases pass through readV or readAbsent, which put a value under "v", or
 * leave the key out, and hand a json::Reader to the policy under test. The expected results fall
 * into three kinds: a value, an empty optional or default, and a json::ReadError. Tables hold
 * inputs beside expected results, and a failed row prints its own JSON.
 */
#include "runtime/record_readers.h"

#include "runtime/json_depth.h"
#include "nested_json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vesk::record {
namespace {

// One value under "v", read by a policy.
template <typename F> auto readV(const Json &value, F read)
{
    // The object lives just until this call returns. The plain auto return type yields a value, so
    // a reference handed back by a policy would be copied out before the object goes.
    const Json object = {{"v", value}};
    return read(json::Reader(object), "v");
}
template <typename F> auto readAbsent(F read)
{
    // An empty object makes the key itself missing, which some policies treat differently from a
    // null under the key.
    const Json object = Json::object();
    return read(json::Reader(object), "v");
}

TEST(RecordReaders, LooseIntegerTakesNumbersAndIntegerTexts)
{
    struct Case {
        Json in;
        // Written as {} in the table, this means the value is refused.
        std::optional<qint64> out;
    };
    // Numbers lose their fraction toward zero, so -7.9 gives -7, but a text with a fraction is
    // refused. Spaces around a text are ignored and a 0x prefix is read as hexadecimal: 0x1F is 16
    // + 15 = 31. 1e300 is refused because no qint64 can hold it.
    const Case cases[] = {
        {12, 12},    {12.9, 12}, {-7.9, -7}, {"12", 12},    {" -12 ", -12},      {"0x1F", 31}, {"12.5", {}},
        {"abc", {}}, {"", {}},   {true, {}}, {nullptr, {}}, {Json::array(), {}}, {1e300, {}},  {"+5", 5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readV(c.in, loose::integer), c.out) << c.in.dump();
    EXPECT_EQ(readAbsent(loose::integer), std::nullopt);
}

TEST(RecordReaders, LooseRealTakesNumbersAndRealTexts)
{
    struct Case {
        Json in;
        std::optional<double> out;
    };
    // The whole text has to be a number with a point as its decimal mark, so "1,5" is refused and
    // not read as 1.
    const Case cases[] = {{"1024.5", 1024.5}, {" 1e3 ", 1000.0}, {"-.5", -0.5}, {"Infinity", INFINITY},
                          {7, 7.0},           {"abc", {}},       {"1,5", {}},   {nullptr, {}}};
    for (const auto &c : cases)
        EXPECT_EQ(readV(c.in, loose::real), c.out) << c.in.dump();
    // NaN is unequal to itself, so it cannot sit in the table, where EXPECT_EQ would fail on a
    // correct result.
    EXPECT_TRUE(std::isnan(*readV("NaN", loose::real)));
    EXPECT_EQ(readV("abc", loose::realOrZero), 0.0);
    EXPECT_EQ(readAbsent(loose::realOrZero), 0.0);
    // Present but unreadable is 0; absent stays absent.
    EXPECT_EQ(readV("x", loose::presentRealOrZero), 0.0);
    EXPECT_EQ(readV(true, loose::presentRealOrZero), 0.0);
    EXPECT_EQ(readV("2.5", loose::presentRealOrZero), 2.5);
    EXPECT_EQ(readAbsent(loose::presentRealOrZero), std::nullopt);
}

TEST(RecordReaders, HundredthsBecomeWholeUnits)
{
    // The count is divided by 100, whether it arrives as a number or as text: 999 gives 9.99.
    EXPECT_EQ(readV(999, loose::hundredths), 9.99);
    EXPECT_EQ(readV("1990", loose::hundredths), 19.9);
    EXPECT_EQ(readV("free", loose::hundredths), std::nullopt);
    EXPECT_EQ(readV(true, loose::hundredths), std::nullopt);
    EXPECT_EQ(readV(nullptr, loose::hundredths), std::nullopt);
}

TEST(RecordReaders, FlagIsTrueOnlyForTrueAndTheInteger1)
{
    // The JSON type counts as well as the value: the integer 1 is true, while 1.0 and "1" are
    // false.
    struct Case {
        Json in;
        bool out;
    };
    const Case cases[] = {{true, true}, {1, true},    {false, false}, {0, false},
                          {2, false},   {"1", false}, {1.0, false},   {Json::array({1}), false}};
    for (const auto &c : cases) {
        EXPECT_EQ(readV(c.in, loose::flag), c.out) << c.in.dump();
        // The default of flagOrTrue does not cover unreadable values: "1" and 2 are present, so
        // they give false here too.
        EXPECT_EQ(readV(c.in, loose::flagOrTrue), c.out) << c.in.dump();
    }
    // Absent or null gives the field's default.
    EXPECT_TRUE(readV(nullptr, loose::flagOrTrue));
    EXPECT_FALSE(readAbsent(loose::flag));
    // Here 0 counts as true, although flagOrTrue reads the same 0 as false.
    EXPECT_TRUE(readV(0, loose::unlessFalse));
    EXPECT_FALSE(readV(false, loose::unlessFalse));
}

TEST(RecordReaders, SecondsAreReadAsSecondsInLocalTime)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1714550400);
    EXPECT_EQ(readV(1714550400, loose::seconds), t);
    // A fraction is dropped from a number but makes a text unreadable, as with loose::integer.
    EXPECT_EQ(readV(1714550400.7, loose::seconds), t);
    EXPECT_EQ(readV("1714550400", loose::seconds), t);
    EXPECT_EQ(readV("2024-01-01", loose::seconds), std::nullopt);
    EXPECT_EQ(readV("1714550400.5", loose::seconds), std::nullopt);
    // Zero is the epoch itself and must not be mistaken for a missing date.
    EXPECT_EQ(readV(0, loose::seconds)->toMSecsSinceEpoch(), 0);
    EXPECT_EQ(readV(0, loose::seconds)->timeSpec(), Qt::LocalTime);
    // Milliseconds are not recognised: they are taken as seconds, far in the future.
    EXPECT_GT(readV(Json(1714550400000LL), loose::seconds)->date().year(), 50000);
    // Beyond the range of dates the read fails, whatever the size.
    EXPECT_THROW(readV(Json(8640000000001LL), loose::seconds), json::ReadError);
    // These seconds fit a qint64, but the same time in milliseconds would not. A range check made
    // after multiplying by 1000 would therefore look at an overflowed number.
    EXPECT_THROW(readV(Json(-9000000000000000000LL), strict::seconds), json::ReadError);
    // The strict form wants a number.
    EXPECT_EQ(readV(12.9, strict::seconds), QDateTime::fromSecsSinceEpoch(12));
    EXPECT_THROW(readV("12", strict::seconds), json::ReadError);
    // A missing key is an error for strict::seconds; a field that may be left out needs
    // strict::optSeconds.
    EXPECT_THROW(readAbsent(strict::seconds), json::ReadError);
    EXPECT_EQ(readAbsent(strict::optSeconds), std::nullopt);
}

TEST(RecordReaders, TextFormsAndObjects)
{
    EXPECT_EQ(readV(123456789, loose::text), QStringLiteral("123456789"));
    EXPECT_EQ(readV("@me", loose::text), QStringLiteral("@me"));
    EXPECT_EQ(readAbsent(loose::textOrEmpty), QString());
    EXPECT_EQ(readV(Json::array({"a"}), loose::textsOrEmpty), QStringList{QStringLiteral("a")});
    // A 0 can stand in for an empty list, which is also what written::listOrZero writes.
    EXPECT_EQ(readV(0, loose::textsOrEmpty), QStringList());
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(readV(Json{{"k", 1}}, loose::object), (Json{{"k", 1}}));
    EXPECT_THROW(readV(Json::array(), loose::object), json::ReadError);
}

using test::arraysAround7;

TEST(RecordReaders, LenientReadersRefuseValuesNestedTooDeeplyToWriteOut)
{
    Json object = Json::object();
    object["limit"] = arraysAround7(json::maxDepth);
    // Last: adding a key after it would copy it (an ordered object's keys sit in a vector).
    object["deep"] = arraysAround7(100'000);
    // The second argument names the object in error messages, hence "user.deep" below.
    const json::Reader in(object, QStringLiteral("user"));
    // An array is no number whatever its depth.
    EXPECT_EQ(loose::integer(in, "deep"), std::nullopt);
    EXPECT_EQ(loose::real(in, "deep"), std::nullopt);
    EXPECT_EQ(loose::seconds(in, "deep"), std::nullopt);
    EXPECT_EQ(loose::presentRealOrZero(in, "deep"), 0.0);
    EXPECT_EQ(parse::integer(object["deep"]), std::nullopt);
    EXPECT_EQ(parse::real(object["deep"]), std::nullopt);
    // Its text form would be; past the limit the read fails where the value sits.
    for (const auto read : {+[](const json::Reader &r) { return loose::text(r, "deep").value_or(QString()); },
                            +[](const json::Reader &r) { return loose::textOrEmpty(r, "deep"); }}) {
        // Returning normally counts as a failure, since the test wants the error raised before the
        // value is turned into text.
        try {
            read(in);
            ADD_FAILURE() << "a value 100,000 levels deep was written out";
        } catch (const json::ReadError &e) {
            EXPECT_EQ(e.text(), QStringLiteral("user.deep: nested deeper than 128 levels"));
        }
    }
    // A value exactly at the limit is still written out in full; the refusal begins beyond it.
    const std::string limitText = std::string(json::maxDepth, '[') + "7" + std::string(json::maxDepth, ']');
    EXPECT_EQ(loose::text(in, "limit"), QString::fromStdString(limitText));
    EXPECT_EQ(textForm(Json::array({1, "a"})), QStringLiteral(R"([1,"a"])"));
}

TEST(RecordReaders, ForgivingConverters)
{
    struct Case {
        Json in;
        bool asBool;
        qint64 asInt;
    };
    // The two converters judge a text separately. " 7 " is 7 as an integer but false as a flag,
    // and " TRUE " is true as a flag but 0 as an integer. Nothing is refused here: what cannot be
    // read becomes false or 0.
    const Case cases[] = {
        {true, true, 0},           {1, true, 1},        {2.5, true, 2},   {"1", true, 1},    {" TRUE ", true, 0},
        {"true", true, 0},         {0, false, 0},       {"0", false, 0},  {"yes", false, 0}, {"", false, 0},
        {Json::array(), false, 0}, {7.9, true, 7},      {-7.9, true, -7}, {" 7 ", false, 7}, {"7.5", false, 0},
        {"abc", false, 0},         {"0x10", false, 16},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(loose::asBool(&c.in), c.asBool) << c.in.dump();
        EXPECT_EQ(loose::asInt(&c.in), c.asInt) << c.in.dump();
    }
    EXPECT_FALSE(loose::asBool(nullptr));
    EXPECT_EQ(loose::asInt(nullptr), 0);
    const Json blank = "  ", padded = " hi ", number = 3;
    // A text of nothing but spaces counts as empty once trimmed.
    EXPECT_EQ(loose::asNonEmptyText(&blank), std::nullopt);
    EXPECT_EQ(loose::asNonEmptyText(&padded), QStringLiteral("hi"));
    EXPECT_EQ(loose::asNonEmptyText(&number), QStringLiteral("3"));
    EXPECT_EQ(loose::asNonEmptyText(nullptr), std::nullopt);
}

TEST(RecordWriters, SecondsFlagsAndHundredths)
{
    EXPECT_EQ(written::seconds(QDateTime::fromMSecsSinceEpoch(1999, Qt::UTC)), Json(1));
    // Milliseconds are cut toward zero: -1500 gives -1, where rounding down would give -2.
    EXPECT_EQ(written::seconds(QDateTime::fromMSecsSinceEpoch(-1500)), Json(-1));
    EXPECT_EQ(written::optSeconds(std::nullopt), Json(nullptr));
    EXPECT_EQ(written::oneZero(true), Json(1));
    EXPECT_EQ(written::optOneZero(false), Json(0));
    EXPECT_EQ(written::optOneZero(std::nullopt), Json(nullptr));
    struct Case {
        std::optional<double> in;
        Json out;
    };
    // The value times 100 is rounded, halves away from zero: 0.125 is 12.5 and becomes 13, and
    // -0.125 becomes -13. 1.005 gives 100 because the nearest double lies slightly below it, so
    // the product stays under 100.5. NaN and 1e300 have no whole number to write and become null.
    const Case cases[] = {{9.99, 999},    {19.9, 1990},    {0.125, 13},
                          {1.005, 100},   {-0.125, -13},   {std::nullopt, nullptr},
                          {NAN, nullptr}, {1e300, nullptr}};
    for (const auto &c : cases)
        EXPECT_EQ(written::hundredths(c.in), c.out) << c.in.value_or(-1);
    EXPECT_EQ(written::listOrZero({}), Json(0));
    EXPECT_EQ(written::listOrZero({QStringLiteral("a.com")}), Json::array({"a.com"}));
}

} // namespace
} // namespace vesk::record
