#include "runtime/json.h"
#include "runtime/json_depth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

namespace vesk::json {
namespace {

struct JsonLeaf {
    QString url;
    qint64 port = 0;
    static JsonLeaf read(const Reader &in) { return {in.requiredText("url"), in.integer("port", 7)}; }
};

struct Root {
    QList<JsonLeaf> profiles;
    static Root read(const Reader &in) { return {in.records<JsonLeaf>("profiles")}; }
};

TEST(JsonTest, ParseAndDumpRoundTripKeepsKeyOrderAndIntegers)
{
    const QByteArray text = R"({"z":1,"a":2.5,"m":"é","n":null})";
    auto parsed = parse(QByteArrayView(text));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(dump(*parsed), text);
    EXPECT_TRUE((*parsed)["z"].is_number_integer());
    EXPECT_EQ(toQString((*parsed)["m"]), QStringLiteral("é"));
    EXPECT_EQ(parse(QStringLiteral("[1]"))->size(), 1u);
}

// An object of `count` keys k0, k1, … whose values are their numbers; `repeat` names the keys written a second time
// at the end, with the value "again" (a repeated key keeps its first place and takes its last value).
std::string objectOf(int count, std::initializer_list<int> repeat)
{
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + ("\"k" + std::to_string(i) + "\":") + std::to_string(i);
    for (const int i : repeat)
        text += ",\"k" + std::to_string(i) + "\":\"again\"";
    return text + "}";
}

// Our builder gathers an object's entries and indexes the keys of a large one; the library's own builder is the
// reference for what a document reads as: the same keys in the same order, the same values, also for repeated keys
// in small objects, in large ones (before and past the point where the index starts) and nested ones.
TEST(JsonTest, ParseBuildsTheSameDocumentAsTheLibrary)
{
    const std::string cases[] = {
        R"({"a":1,"b":2,"a":3})",
        R"({"a":{"x":1},"b":[1,{"c":2,"c":[3]}],"a":4})",
        R"({"a":[1,2],"a":{"n":null,"n":true}})",
        R"([{"k":1,"k":2},{},[],"s",-1,18446744073709551615,2.5e-3])",
        R"("just text")",
        objectOf(15, {0, 14}),
        objectOf(16, {0, 15}),
        objectOf(17, {3, 16, 3}),
        objectOf(2000, {0, 15, 16, 1999}),
        R"({"outer":)" + objectOf(40, {39, 1}) + R"(,"list":[)" + objectOf(20, {19}) + "]}",
    };
    for (const std::string &text : cases) {
        const auto ours = parse(QByteArrayView(text.data(), qsizetype(text.size())));
        ASSERT_TRUE(ours) << text;
        const Json reference = Json::parse(text);
        EXPECT_EQ(*ours, reference) << text.substr(0, 120);
        EXPECT_EQ(ours->dump(), reference.dump()) << text.substr(0, 120);
    }
}

TEST(JsonTest, ParseErrorsAreFormatExceptions)
{
    // Numbers beyond a double's range are nlohmann's out_of_range, not parse_error: the same failure all the same.
    for (const char *bad : {"", "{", "{\"a\":}", "[1,]", "nul", "1e500", "[-1e500]", "{\"a\": 1E+400}"}) {
        auto parsed = parse(QByteArrayView(bad));
        ASSERT_FALSE(parsed) << bad;
        EXPECT_TRUE(parsed.error().startsWith(QStringLiteral("FormatException: "))) << parsed.error().toStdString();
    }
    EXPECT_THROW(parseOrThrow("{"), ParseError);
}

// `depth` arrays around the number 1, as text.
std::string arraysAround1(int depth)
{
    return std::string(std::size_t(depth), '[') + "1" + std::string(std::size_t(depth), ']');
}

// `depth` objects, each the value of "a" in the next, around the number 1, as text.
std::string objectsAround1(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += R"({"a":)";
    return text + "1" + std::string(std::size_t(depth), '}');
}

TEST(JsonTest, DocumentsNestedDeeperThanTheLimitAreRefusedAsMalformed)
{
    // A panel reply around a record: two levels of the limit go to the envelope and the record.
    const auto reply = [](int depth) { return R"({"data":{"telegram_id":)" + arraysAround1(depth - 2) + "}}"; };
    // Many siblings, each one level deep: depth counts nesting, not how many arrays there are.
    std::string wide = "[";
    for (int i = 0; i < 5000; ++i)
        wide += "[1],";
    wide += "[1]]";
    struct Case {
        const char *what;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"arrays at the limit", arraysAround1(maxDepth), true},
        {"arrays one past the limit", arraysAround1(maxDepth + 1), false},
        {"objects at the limit", objectsAround1(maxDepth), true},
        {"objects one past the limit", objectsAround1(maxDepth + 1), false},
        {"reply at the limit", reply(maxDepth), true},
        {"reply one past the limit", reply(maxDepth + 1), false},
        {"reply nested 100,000 deep", reply(100'000), false},
        {"100,000 deep and never closed", std::string(100'000, '['), false},
        {"wide and shallow", wide, true},
    };
    for (const Case &c : cases) {
        const auto parsed = parse(QByteArrayView(c.text.data(), qsizetype(c.text.size())));
        ASSERT_EQ(parsed.has_value(), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(dump(*parsed).toStdString(), c.text) << c.what;
        } else {
            EXPECT_TRUE(parsed.error().startsWith(QStringLiteral("FormatException: "))) << c.what;
        }
    }
    EXPECT_THROW(parseOrThrow(QByteArray::fromStdString(arraysAround1(100'000))), ParseError);
    // Text past the end is still refused once the depth was fine.
    EXPECT_FALSE(parse(QByteArrayView("[[1]] x")));
}

TEST(JsonTest, NestingIsMeasuredWithoutRecursion)
{
    const Json sample = Json::parse(R"({"a":[1,{"b":[]}],"c":"text"})");
    EXPECT_TRUE(nestedDeeperThan(sample, 3));
    EXPECT_FALSE(nestedDeeperThan(sample, 4));
    EXPECT_FALSE(nestedDeeperThan(Json(7), 0));
    EXPECT_TRUE(nestedDeeperThan(Json::array(), 0));
    // Built by moving, as nothing read from outside can be: copying or writing it would recurse 100,000 times.
    Json deep = 1;
    for (int i = 0; i < 100'000; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    EXPECT_TRUE(nestedDeeperThan(deep, maxDepth));
    EXPECT_FALSE(nestedDeeperThan(deep, 100'000));
}

TEST(JsonTest, QStringConvertsBothWays)
{
    Json j = QStringLiteral("héllo");
    EXPECT_EQ(j.get<QString>(), QStringLiteral("héllo"));
    EXPECT_EQ(fromStrings({QStringLiteral("a"), QStringLiteral("b")}), Json::parse(R"(["a","b"])"));
}

TEST(JsonTest, ErrorsNameTheKeyPath)
{
    const Json doc = Json::parse(R"({"profiles":[{"url":"a"},{"url":"b","port":"x"},{"url":3}]})");
    auto r = read<Root>(doc, QStringLiteral("config"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), QStringLiteral("config.profiles[1].port: expected number"));

    auto missing = read<Root>(Json::parse(R"({"profiles":[{}]})"));
    EXPECT_EQ(missing.error(), QStringLiteral("profiles[0].url: missing required value"));
    EXPECT_EQ(read<Root>(Json::array()).error(), QStringLiteral("expected object"));
    EXPECT_EQ(read<Root>(Json::parse(R"({"profiles":{}})")).error(), QStringLiteral("profiles: expected array"));
}

TEST(JsonTest, IntegersTruncateTowardZeroAndRejectOverflow)
{
    struct Case {
        const char *json;
        std::optional<qint64> expected;
    } cases[] = {
        {"7890.9", 7890},
        {"-3.7", -3},
        {"1e3", 1000},
        {"9223372036854775807", INT64_MAX},
        {"18446744073709551615", {}},
        {"1e19", {}},
        {"\"1\"", {}},
        {"true", {}},
    };
    for (const auto &c : cases) {
        const Json v = Json::parse(c.json);
        if (c.expected) {
            EXPECT_EQ(readInteger(v, {}), *c.expected) << c.json;
        } else {
            EXPECT_THROW(readInteger(v, {}), ReadError) << c.json;
        }
        // The lenient form agrees, answering none where the reader refuses.
        EXPECT_EQ(integerPart(v), c.expected) << c.json;
    }
    EXPECT_THROW(readStrictInteger(Json(1.5), {}), ReadError);
    EXPECT_EQ(integerPart(Json(-1e19)), std::nullopt);
    EXPECT_EQ(truncatedInteger(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(truncatedInteger(std::nan("")), std::nullopt);
    EXPECT_EQ(truncatedInteger(-INFINITY), std::nullopt);
}

TEST(JsonTest, AbsentAndNullGiveDefaults)
{
    const Json doc = Json::parse(R"({"a":null,"s":"x","l":["p"]})");
    Reader in(doc);
    EXPECT_TRUE(in.boolean("a", true));
    EXPECT_EQ(in.optText("a"), std::nullopt);
    EXPECT_EQ(in.text("missing", QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(in.texts("l"), QStringList{QStringLiteral("p")});
    EXPECT_THROW(in.boolean("s", false), ReadError);
    EXPECT_THROW(in.requiredText("a"), ReadError);
}

TEST(JsonTest, DateTimesFollowIso8601)
{
    const QDateTime utc(QDate(2024, 5, 6), QTime(7, 8, 9, 12), Qt::UTC);
    EXPECT_EQ(formatDateTime(utc), QStringLiteral("2024-05-06T07:08:09.012Z"));
    const QDateTime local(QDate(2024, 5, 6), QTime(7, 8, 9, 0), Qt::LocalTime);
    EXPECT_EQ(formatDateTime(local), QStringLiteral("2024-05-06T07:08:09.000"));
    EXPECT_EQ(parseDateTime(formatDateTime(utc)), utc);
    EXPECT_EQ(parseDateTime(formatDateTime(local)), local);
    // The core sends nanoseconds and an offset.
    auto core = parseDateTime(u"2024-05-06T15:08:09.012345678+08:00");
    ASSERT_TRUE(core);
    EXPECT_EQ(core->toUTC(), utc);
    EXPECT_FALSE(parseDateTime(u"yesterday"));
    EXPECT_FALSE(parseDateTime(u"2024-13-01T00:00:00"));
}

} // namespace
} // namespace vesk::json
