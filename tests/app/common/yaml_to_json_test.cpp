#include "common/yaml_to_json.h"

#include "runtime/exceptions.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <string>

namespace vesk {
namespace {

Json convert(const std::string &yaml)
{
    return YamlToJson::parseAndConvert(yaml);
}

TEST(YamlToJson, PlainScalarsTakeTheCoreSchemaTypes)
{
    struct Case {
        const char *text;
        Json expected;
    };
    const Case cases[] = {
        {"~", nullptr},
        {"null", nullptr},
        {"NULL", nullptr},
        {"true", true},
        {"False", false},
        // Only 1.2 booleans: the 1.1 spellings stay texts.
        {"yes", "yes"},
        {"on", "on"},
        {"42", 42},
        {"-7", -7},
        {"+7", 7},
        {"0", 0},
        {"0x1F", 31},
        {"0o17", 15},
        {"0b101", 5},
        {"0777", 511},
        {"1_000", 1000},
        {"9223372036854775807", std::int64_t(9223372036854775807)},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"18446744073709551615", std::uint64_t(18446744073709551615ULL)},
        {"1.5", 1.5},
        {"-.5", -0.5},
        {"1e3", 1000.0},
        {"2.", 2.0},
        // Not a valid octal: read as a decimal real, as the core does.
        {"08", 8.0},
        {"1e999", "1e999"},
        {"0x", "0x"},
        {"1.2.3", "1.2.3"},
        {"-", "-"},
        {"1:2", "1:2"},
        {"2001:db8::1", "2001:db8::1"},
        {"2024-01-01", "2024-01-01"},
        {"v1", "v1"},
        {"127.0.0.1", "127.0.0.1"},
    };
    for (const auto &c : cases) {
        const Json got = YamlToJson::plainScalar(c.text);
        EXPECT_EQ(got, c.expected) << c.text << " gave " << got.dump();
        EXPECT_EQ(got.type(), c.expected.type()) << c.text;
    }
    EXPECT_TRUE(std::isinf(YamlToJson::plainScalar(".inf").get<double>()));
    EXPECT_LT(YamlToJson::plainScalar("-.Inf").get<double>(), 0);
    EXPECT_TRUE(std::isnan(YamlToJson::plainScalar(".NaN").get<double>()));
}

TEST(YamlToJson, QuotedAndStrTaggedScalarsStayTexts)
{
    const Json doc = convert("a: '80'\nb: \"true\"\nc: !!str 0x10\nd: !!int 12\ne: |\n  7\nf: 80\ng: ''\nh:\n");
    EXPECT_EQ(doc["a"], "80");
    EXPECT_EQ(doc["b"], "true");
    EXPECT_EQ(doc["c"], "0x10");
    EXPECT_EQ(doc["d"], 12);
    EXPECT_EQ(doc["e"], "7\n");
    EXPECT_EQ(doc["f"], 80);
    EXPECT_EQ(doc["g"], "");
    EXPECT_TRUE(doc["h"].is_null());
}

TEST(YamlToJson, KeepsDocumentOrderInMappingsAndLists)
{
    const Json doc = convert("z: 1\na: [3, 1, 2]\nm: {y: 1, b: 2}\n80: x\n");
    EXPECT_EQ(doc.dump(), R"({"z":1,"a":[3,1,2],"m":{"y":1,"b":2},"80":"x"})");
}

TEST(YamlToJson, MergeKeysExplicitFirstThenEarlierSources)
{
    const Json doc = convert(R"(
base: &base {port: 1, host: a, only-base: true}
other: &other {port: 2, host: b, only-other: true, tls: false}
node:
  name: n
  <<: [*base, *other]
  port: 7890
single:
  <<: *other
  tls: true
not-a-map:
  <<: [*base, 5, [1, 2]]
)");
    const Json &node = doc["node"];
    EXPECT_EQ(node.dump(), R"({"name":"n","port":7890,"host":"a","only-base":true,"only-other":true,"tls":false})");
    EXPECT_EQ(doc["single"].dump(), R"({"tls":true,"port":2,"host":"b","only-other":true})");
    EXPECT_EQ(doc["not-a-map"].dump(), R"({"port":1,"host":"a","only-base":true})");
    // The anchored mapping itself is unchanged by being merged elsewhere.
    EXPECT_EQ(doc["base"].dump(), R"({"port":1,"host":"a","only-base":true})");
    // A quoted "<<" is an ordinary key.
    EXPECT_EQ(convert("m: {'<<': {a: 1}}")["m"].dump(), R"({"<<":{"a":1}})");
}

TEST(YamlToJson, MergeInsideListsOfNodesAndNestedMerges)
{
    const Json doc = convert(R"(
tpl: &tpl {type: ss, cipher: aes-128-gcm, udp: true}
deep: &deep {<<: *tpl, udp: false}
proxies:
  - {<<: *tpl, name: a, server: 1.1.1.1}
  - {<<: *deep, name: b}
)");
    EXPECT_EQ(doc["proxies"][0].dump(),
              R"({"name":"a","server":"1.1.1.1","type":"ss","cipher":"aes-128-gcm","udp":true})");
    EXPECT_EQ(doc["proxies"][1].dump(), R"({"name":"b","udp":false,"type":"ss","cipher":"aes-128-gcm"})");
}

TEST(YamlToJson, BadDocumentsRaiseFormatExceptions)
{
    struct Case {
        std::string yaml;
        const char *message;
    };
    std::string deep;
    for (int i = 0; i < YamlToJson::kMaxDepth + 5; ++i) {
        deep += "[";
    }
    for (int i = 0; i < YamlToJson::kMaxDepth + 5; ++i) {
        deep += "]";
    }
    const Case cases[] = {
        {"a: [1, 2", "YAML: "},
        {"a: 1\nb: 2\na: 3\n", "mapping key \"a\" already defined at line 3"},
        {deep, "nesting deeper than"},
    };
    for (const auto &c : cases) {
        try {
            (void)convert(c.yaml);
            ADD_FAILURE() << "no error for " << c.yaml.substr(0, 40);
        } catch (const FormatException &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(YamlToJson, AliasExpansionIsBounded)
{
    // Nine levels of nine aliases each: a few hundred bytes that would expand to 387 million values. A small bound
    // keeps the test quick; the product's bound works the same way.
    std::string laughs = "a0: &a0 [x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i <= 9; ++i) {
        const std::string prev = "*a" + std::to_string(i - 1);
        laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int j = 0; j < 9; ++j) {
            laughs += (j ? ", " : "") + prev;
        }
        laughs += "]\n";
    }
    const YAML::Node doc = YamlToJson::parse(laughs);
    EXPECT_THROW(YamlToJson::convert(doc, 100'000), FormatException);
    // The first levels alone fit.
    EXPECT_NO_THROW(YamlToJson::convert(doc["a3"], 100'000));
}

TEST(YamlToJson, LongMappingsStillRefuseRepeatedKeys)
{
    std::string yaml;
    for (int i = 0; i < 100; ++i) {
        yaml += "host" + std::to_string(i) + ": 10.0.0." + std::to_string(i) + "\n";
    }
    const Json doc = convert(yaml);
    EXPECT_EQ(doc.size(), 100u);
    EXPECT_EQ(doc.begin().key(), "host0");
    EXPECT_THROW(convert(yaml + "host42: x\n"), FormatException);
    // Merged keys already present in a long mapping are skipped, not refused.
    std::string merging = "t: &t {host42: merged, extra: 1}\nm:\n  <<: *t\n";
    for (int i = 0; i < 50; ++i) {
        merging += "  host" + std::to_string(i) + ": v\n";
    }
    const Json merged = convert(merging)["m"];
    EXPECT_EQ(merged["host42"], "v");
    EXPECT_EQ(merged["extra"], 1);
    EXPECT_EQ(merged.size(), 51u);
}

} // namespace
} // namespace vesk
