#include "common/yaml_to_json.h"

#include "bench/support/real_profile.h"
#include "runtime/exceptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <optional>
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

// A document over a cap is refused at the node where the conversion's count passes it; anything the conversion
// meets before that (a repeated key, nesting too deep) is reported as it was, not as a size refusal.
TEST(YamlToJson, RefusalsNameWhereTheConversionStops)
{
    const auto refusal = [](const std::string &yaml, qsizetype maxValues, qsizetype maxBytes) -> std::string {
        try {
            (void)YamlToJson::convert(YamlToJson::parse(yaml), maxValues, maxBytes);
        } catch (const ProfileTooLargeException &e) {
            return "too large: " + e.detail().toStdString();
        } catch (const FormatException &e) {
            return "format: " + std::string(e.what());
        }
        return "accepted";
    };
    const std::string deep = "d: &d " + std::string(300, '[') + std::string(300, ']') + "\n";
    EXPECT_EQ(refusal("a: [1, 2, 3]\nb: [4, 5]\n", 5, 100),
              "too large: YAML: the document expands (aliases included) to more than 5 values at line 2, column 4");
    EXPECT_EQ(refusal("a: [1, 2, 3]\nb: [4, 5]\n", 8, 100), "accepted");
    EXPECT_EQ(refusal("k: &k abcdefghij\nl: [*k, *k, *k]\n", 100, 42), "accepted");
    EXPECT_NE(refusal("k: &k abcdefghij\nl: [*k, *k, *k]\n", 100, 41).find("more than 41 bytes"), std::string::npos);
    EXPECT_THAT(refusal("a: 1\na: 2\nb: [1, 2, 3, 4, 5, 6, 7, 8, 9]\n", 5, 100),
                ::testing::AllOf(::testing::StartsWith("format: "), ::testing::HasSubstr("key \"a\" already defined")));
    EXPECT_THAT(refusal(deep + "l: [*d, *d, *d]\n", 1000, 100),
                ::testing::AllOf(::testing::StartsWith("format: "), ::testing::HasSubstr("nesting deeper than 256")));
}

// `levels` anchors, each a list of `width` aliases of the one before; the first is a list of `width` "x".
std::string nestedAliases(int levels, int width, const std::string &leaf = "x")
{
    std::string yaml = "a0: &a0 [";
    for (int j = 0; j < width; ++j) {
        yaml += (j ? ", " : "") + leaf;
    }
    yaml += "]\n";
    for (int i = 1; i <= levels; ++i) {
        yaml += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int j = 0; j < width; ++j) {
            yaml += (j ? ", *a" : "*a") + std::to_string(i - 1);
        }
        yaml += "]\n";
    }
    return yaml;
}

// What aliases add counts towards the caps while the conversion runs, on values and on bytes, so that a small
// document that expands to millions of values or a gigabyte of text is refused as a whole, with the product's caps.
TEST(YamlToJson, AliasBombsAreRefusedWithTheProductCaps)
{
    const std::string real = "proxies:\n  - {name: n, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, "
                             "password: p}\n";
    // A megabyte-long text anchored once and referenced a thousand times through three levels of ten aliases: few
    // values, a gigabyte of text.
    const std::string megabyte = "big: &big \"" + std::string(1 << 20, 'z') + "\"\n";
    struct Case {
        const char *what;
        std::string yaml;
    };
    const Case cases[] = {
        // 468 bytes: nine levels of nine aliases, 387 million values.
        {"nine levels of nine aliases", nestedAliases(8, 9)},
        // Some 5.4 million values beside a real node: under the former cap of 8 million, so it was accepted and
        // stored, costing seconds on every later read.
        {"five million values beside a real node", real + nestedAliases(6, 9)},
        {"a megabyte text behind a thousand aliases",
         real + megabyte + "l1: &l1 [*big, *big, *big, *big, *big, *big, *big, *big, *big, *big]\n" +
             "l2: &l2 [*l1, *l1, *l1, *l1, *l1, *l1, *l1, *l1, *l1, *l1]\n" +
             "l3: [*l2, *l2, *l2, *l2, *l2, *l2, *l2, *l2, *l2, *l2]\n"},
        // Merge keys expand their sources as aliases do.
        {"merge keys of merge keys", "m0: &m0 {a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, h: 8, i: 9}\n" +
                                         [] {
                                             std::string yaml;
                                             for (int i = 1; i <= 9; ++i) {
                                                 const std::string prev = "*m" + std::to_string(i - 1);
                                                 yaml += "m" + std::to_string(i) + ": &m" + std::to_string(i) + " {";
                                                 for (int j = 0; j < 9; ++j) {
                                                     yaml +=
                                                         (j ? ", k" : "k") + std::to_string(j) + ": {<<: " + prev + "}";
                                                 }
                                                 yaml += "}\n";
                                             }
                                             return yaml;
                                         }()},
        // A key is text too: one long key behind many aliases of the mapping that holds it.
        {"long keys behind aliases", real + "k: &k\n  ? \"" + std::string(1 << 20, 'k') + "\"\n  : 1\n" +
                                         "l1: &l1 [*k, *k, *k, *k, *k, *k, *k, *k, *k, *k]\n" +
                                         "l2: &l2 [*l1, *l1, *l1, *l1, *l1, *l1, *l1, *l1, *l1, *l1]\n" +
                                         "l3: [*l2, *l2, *l2, *l2, *l2, *l2, *l2, *l2, *l2, *l2]\n"},
    };
    for (const Case &c : cases) {
        try {
            (void)convert(c.yaml);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const ProfileTooLargeException &e) {
            EXPECT_TRUE(ProfileTooLargeException::isIn(QString::fromUtf8(e.what()))) << c.what;
            EXPECT_TRUE(e.detail().contains(QLatin1String("aliases included"))) << c.what << ": " << e.what();
        } catch (const std::exception &e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
    // The same shapes at a size real profiles use are converted, aliases expanded.
    const Json small = convert(real + nestedAliases(3, 9));
    EXPECT_EQ(small["a3"].size(), 9u);
    EXPECT_EQ(small["a3"][8][8][8][8], "x");
}

// The count from the parser's events refuses before any node is built, and never what the conversion would take:
// aliases count once, merge keys and mapping keys add no values, keys add their bytes.
TEST(YamlToJson, EventCountIsNeverStricterThanTheConversion)
{
    struct Case {
        const char *what;
        std::string yaml;
        qsizetype values; // as the events count them
        qsizetype bytes;
    };
    const Case cases[] = {
        {"list", "- 1\n- 2\n- 3\n", 4, 3},
        {"mapping keys are no values", "a: 1\nbb: 2\n", 3, 5},
        {"an alias counts once", "a: &x [1, 2, 3]\nb: *x\n", 6, 5},
        {"merge keys add nothing", "base: &b {x: 1}\nderived:\n  <<: *b\n  y: 2\n", 6, 15},
        {"a complex key is text only", "? [a, b]\n: 1\n", 2, 1},
        {"nulls are values", "a:\nb: ~\n", 3, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NO_THROW(YamlToJson::refuseIfTooLarge(c.yaml, c.values, c.bytes));
        EXPECT_THROW(YamlToJson::refuseIfTooLarge(c.yaml, c.values - 1, c.bytes), ProfileTooLargeException);
        EXPECT_THROW(YamlToJson::refuseIfTooLarge(c.yaml, c.values, c.bytes - 1), ProfileTooLargeException);
        const YAML::Node doc = YamlToJson::parse(c.yaml);
        for (qsizetype values = 1; values <= c.values + 2; ++values) {
            for (qsizetype bytes = 0; bytes <= c.bytes + 2; ++bytes) {
                bool counted = true;
                try {
                    YamlToJson::refuseIfTooLarge(c.yaml, values, bytes);
                } catch (const ProfileTooLargeException &) {
                    counted = false;
                }
                if (!counted) {
                    EXPECT_THROW((void)YamlToJson::convert(doc, values, bytes), ProfileTooLargeException)
                        << values << " values, " << bytes << " bytes";
                }
            }
        }
    }
}

// A text near the download's size cap that holds more values than the conversion takes is refused while it is read,
// before its tree is built; one of the same size within the caps is parsed as usual.
TEST(YamlToJson, LargeTextsOverTheCapsAreRefusedBeforeTheirTreeIsBuilt)
{
    // Some 2.2 million one-digit list items in 8.8 MB: over kCountFirstBytes and twice the value cap.
    std::string many;
    while (qsizetype(many.size()) <= YamlToJson::kCountFirstBytes) {
        many += "- 1\n";
    }
    try {
        (void)YamlToJson::parse(many);
        ADD_FAILURE() << "parsed";
    } catch (const ProfileTooLargeException &e) {
        EXPECT_TRUE(e.detail().contains(QLatin1String("more than 1000000 values"))) << e.what();
        EXPECT_TRUE(e.detail().contains(QLatin1String("at line 1000000,"))) << "stops at the value past the cap";
    }
    // As many bytes in a few long texts stay within the caps.
    std::string few;
    while (qsizetype(few.size()) <= YamlToJson::kCountFirstBytes) {
        few += "- " + std::string(1 << 20, 'x') + "\n";
    }
    EXPECT_EQ(YamlToJson::parse(few).size(), 8u);
}

// The largest real profiles are far inside the caps: a 5,000-node, 50,000-rule one converts with a fifth of each.
TEST(YamlToJson, RealShapedLargeProfileFitsWithMargin)
{
    const std::string profile = bench::realShapedProfile();
    const YAML::Node doc = YamlToJson::parse(profile);
    const Json config = YamlToJson::convert(doc, YamlToJson::kMaxValues / 5, YamlToJson::kMaxBytes / 5);
    EXPECT_EQ(config["proxies"].size(), 5000u);
    EXPECT_EQ(config["rules"].size(), 50000u);
    EXPECT_EQ(config["proxies"][0]["cipher"], "aes-128-gcm") << "the merge key was resolved";
    EXPECT_EQ(config["proxy-groups"][1]["proxies"].size(), 5000u);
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

// Equal values of equal types, where nlohmann's own comparison takes 1 for 1.0 and no NaN for itself.
bool sameJson(const Json &a, const Json &b)
{
    if (a.type() != b.type()) {
        return false;
    }
    if (a.is_number_float()) {
        const double x = a.get<double>();
        const double y = b.get<double>();
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            if (i.key() != j.key() || !sameJson(*i, *j)) {
                return false;
            }
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            if (!sameJson(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

// What the conversion from the tree gives, or its error's text.
std::string fromTree(const std::string &yaml, qsizetype maxValues, qsizetype maxBytes, Json &out)
{
    try {
        out = YamlToJson::convert(YamlToJson::parse(yaml), maxValues, maxBytes);
        return {};
    } catch (const FormatException &e) {
        return e.what();
    }
}

// Of two merge keys in one mapping the last is used, and the first one's source stays as written wherever else it
// is used: the tree once rebound the aliased mapping to the second source.
TEST(YamlToJson, ARepeatedMergeKeyLeavesItsFirstSourceAlone)
{
    const std::string yaml = "b: &b {x: 1}\no: &o {y: 2}\nt: {<<: *b, <<: *o}\nu: *b\n";
    const char *expected = R"({"b":{"x":1},"o":{"y":2},"t":{"y":2},"u":{"x":1}})";
    EXPECT_EQ(convert(yaml).dump(), expected);
    EXPECT_EQ(YamlToJson::convert(YamlToJson::parse(yaml)).dump(), expected);
}

// The import builds profiles from the parser's events, never the node tree: the same values of the same types in the
// same order as the tree's conversion for every form a profile takes, and for what it leaves to the tree (refusals,
// rare forms) the tree's own result or error.
TEST(YamlToJson, EventsGiveTheTreesConversion)
{
    struct Case {
        const char *what;
        std::string yaml;
        bool fromEvents; // whether the events take it on, rather than the tree
    };
    const Case cases[] = {
        {"empty document", "", true},
        {"comment only", "# nothing\n", true},
        {"bare scalar", "just text\n", true},
        {"scalars of every type",
         "a: ~\nb: null\nc: true\nd: False\ne: yes\nf: 0x1F\ng: 0o17\nh: 0777\ni: 1_000\nj: -.5\nk: 1e999\n"
         "l: .inf\nm: -.Inf\nn: .NaN\no: 18446744073709551615\np: 08\nq: 2001:db8::1\nr:\n",
         true},
        {"tags",
         "a: !!str 0x10\nb: !!int 12\nc: !!float 1\nd: !!bool true\ne: !!null ~\nf: !custom 5\n"
         "g: !!str\nh: !!map {x: 1}\ni: !!seq [1]\n",
         true},
        {"quoted and block scalars",
         "a: '80'\nb: \"true\"\nc: |\n  line 1\n  line 2\nd: >-\n  folded\n  text\ne: \"esc\\t\\u00e9\"\nf: ''\n"
         "g: plain\n  continued\n",
         true},
        {"quoted, numeric and null keys", "'a b': 1\n\"c\": 2\n80: x\n~: y\ntrue: z\n? k\n: v\n", true},
        {"key order and nesting", "z: 1\na: [3, 1, {b: [], c: {}}]\nm: {y: 1, b: 2}\n", true},
        {"anchors and aliases", "a: &x [1, {k: v}]\nb: *x\nc: [*x, *x]\nd: &s text\ne: *s\nf: &n\ng: *n\n", true},
        {"anchor redefined", "a: &x 1\nb: *x\nc: &x 2\nd: *x\n", true},
        {"anchored keys used as values", "&k key: 1\nv: *k\n&n ~: 2\nw: *n\n", true},
        {"merge keys", R"(
base: &base {port: 1, host: a, only-base: true}
other: &other {port: 2, host: b, only-other: true, tls: false}
node: {name: n, <<: [*base, *other], port: 7890}
single: {<<: *other, tls: true}
inline: {<<: {a: 1, b: 2}, b: 3}
not-a-map: {<<: [*base, 5, [1, 2]]}
null-merge: {<<: , a: 1}
twice: {<<: *base, <<: *other}
quoted: {'<<': {a: 1}}
tagged: {!!str <<: 1}
deep: &deep {<<: *base, x: 1}
deeper: {<<: *deep, port: 9}
)",
         true},
        {"merge into a long mapping",
         [] {
             std::string yaml = "t: &t {host42: merged, extra: 1}\nm:\n  <<: *t\n";
             for (int i = 0; i < 50; ++i) {
                 yaml += "  host" + std::to_string(i) + ": v\n";
             }
             return yaml;
         }(),
         true},
        {"nesting at the limit", std::string(257, '[') + std::string(257, ']'), true},
        {"alias at the depth limit", "a: &a " + std::string(255, '[') + std::string(255, ']') + "\nb: [*a]\n", true},
        // Left to the tree.
        {"nesting past the limit", std::string(258, '[') + std::string(258, ']'), false},
        {"alias past the depth limit", "a: &a " + std::string(255, '[') + std::string(255, ']') + "\nb: [[*a]]\n",
         false},
        {"repeated key", "a: 1\nb: 2\na: 3\n", false},
        {"repeated key in a long mapping",
         [] {
             std::string yaml;
             for (int i = 0; i < 40; ++i) {
                 yaml += "h" + std::to_string(i % 30) + ": 1\n";
             }
             return yaml;
         }(),
         false},
        {"syntax error", "a: [1, 2\n", false},
        {"unknown alias", "a: *nope\n", false},
        {"a node in itself", "a: &a [1, *a]\n", false},
        {"mapping as key", "? {a: 1}\n: 1\n", false},
        {"list as key", "? [a, b]\n: 1\n", false},
        {"alias as key", "a: &k x\n*k : 1\n", false},
        {"second document ignored", "a: 1\n---\nb: 2\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Json tree;
        const std::string treeError = fromTree(c.yaml, YamlToJson::kMaxValues, YamlToJson::kMaxBytes, tree);
        const std::optional<Json> events = YamlToJson::convertFromEvents(c.yaml);
        EXPECT_EQ(events.has_value(), c.fromEvents);
        if (events) {
            EXPECT_EQ(treeError, "") << "taken on where the tree refuses";
            EXPECT_TRUE(sameJson(*events, tree)) << events->dump() << "\n" << tree.dump();
        }
        try {
            const Json both = YamlToJson::parseAndConvert(c.yaml);
            EXPECT_EQ(treeError, "");
            EXPECT_TRUE(sameJson(both, tree)) << both.dump() << "\n" << tree.dump();
        } catch (const FormatException &e) {
            EXPECT_EQ(std::string(e.what()), treeError);
        }
    }
}

// The events count values and bytes as the conversion does, aliases and merge sources expanded: at every cap the
// conversion refuses, they leave the document to it, and where they take it on they give its value.
TEST(YamlToJson, EventsNeverTakeWhatTheCapsRefuse)
{
    const std::string docs[] = {
        "- 1\n- 2\n- 3\n",
        "a: 1\nbb: 2\n",
        "a: &x [1, 2, 3]\nb: *x\nc: [*x]\n",
        "base: &b {x: 1, yy: [2]}\nderived:\n  <<: *b\n  y: 2\nmore: {<<: [*b, {z: 3}]}\n",
        "k: &k abcdefghij\nl: [*k, *k, *k]\n&n ~: [*n]\n",
        "a:\nb: ~\nc: [~, '', x]\n",
    };
    for (const std::string &yaml : docs) {
        SCOPED_TRACE(yaml);
        for (qsizetype values = 1; values <= 40; ++values) {
            for (qsizetype bytes = 0; bytes <= 40; ++bytes) {
                Json tree;
                const std::string treeError = fromTree(yaml, values, bytes, tree);
                const std::optional<Json> events = YamlToJson::convertFromEvents(yaml, values, bytes);
                if (events) {
                    ASSERT_EQ(treeError, "") << values << " values, " << bytes << " bytes";
                    ASSERT_TRUE(sameJson(*events, tree)) << values << " values, " << bytes << " bytes";
                }
            }
        }
    }
    // Where an alias would pass a cap it stops before building the copy.
    EXPECT_FALSE(YamlToJson::convertFromEvents(nestedAliases(8, 9)));
}

// The import's largest profiles are built from the events.
TEST(YamlToJson, RealShapedProfileIsBuiltFromEvents)
{
    const std::string profile = bench::realShapedProfile(1000, 5000);
    const std::optional<Json> events = YamlToJson::convertFromEvents(profile);
    ASSERT_TRUE(events);
    EXPECT_TRUE(sameJson(*events, YamlToJson::convert(YamlToJson::parse(profile))));
}

} // namespace
} // namespace vesk
