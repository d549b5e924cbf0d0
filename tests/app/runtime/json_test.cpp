#include "runtime/json.h"

#include <gtest/gtest.h>

#include <cmath>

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
