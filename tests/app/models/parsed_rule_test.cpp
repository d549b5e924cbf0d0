/*
 * Runs rule lines through a table of cases: each line is parsed by `ParsedRule::parseString`, its
 * fields are compared one by one, and `value()` prints it again. The printed text is normalised,
 * so it can differ from the input.
 */
#include "models/parsed_rule.h"

#include <gtest/gtest.h>

namespace vesk::models {
namespace {

// One input line with the fields expected from it. The optional members distinguish a part that is
// absent from one that is present but empty, and the two must not be interchanged.
struct ParseCase {
    const char *line;
    RuleAction action;
    std::optional<QString> content;
    std::optional<QString> target;
    // For `RULE-SET` the second part lands here and `content` stays unset.
    std::optional<QString> provider;
    // For `SUB-RULE` the last part lands here and the target stays unset.
    std::optional<QString> subRule;
    // Records that the option was present, even on a kind that does not print it.
    bool noResolve;
    bool src;
    const char *printed;
};

TEST(ParsedRuleTest, ParsesAndPrints)
{
    const auto s = [](const char *t) { return std::optional<QString>(QString::fromUtf8(t)); };
    const std::nullopt_t none = std::nullopt;
    // Some rows show rules that are easy to miss. An unrecognised kind, including a lower-case
    // one, becomes `DOMAIN`. A line with a single ordinary part is taken as the target. The
    // content of `SUB-RULE` contains commas, so it must reach up to the last comma instead of
    // ending at the next one. Options count as whole parts, which is why `srcdn.net` is left
    // alone.
    const ParseCase cases[] = {
        {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", RuleAction::IP_CIDR, s("10.0.0.0/8"), s("DIRECT"), none, none, true,
         false, "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"},
        {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve,src", RuleAction::IP_CIDR, s("10.0.0.0/8"), s("DIRECT"), none, none,
         true, true, "IP-CIDR,10.0.0.0/8,DIRECT,src,no-resolve"},
        {"MATCH,Proxy", RuleAction::MATCH, s(""), s("Proxy"), none, none, false, false, "MATCH,,Proxy"},
        {"RULE-SET,ads,REJECT", RuleAction::RULE_SET, none, s("REJECT"), s("ads"), none, false, false,
         "RULE-SET,ads,REJECT"},
        {"SUB-RULE,(AND,((NETWORK,TCP),(DST-PORT,443))),web", RuleAction::SUB_RULE,
         s("(AND,((NETWORK,TCP),(DST-PORT,443)))"), none, none, s("web"), false, false,
         "SUB-RULE,(AND,((NETWORK,TCP),(DST-PORT,443))),web"},
        {"domain-suffix,a.com,DIRECT", RuleAction::DOMAIN, s("a.com"), s("DIRECT"), none, none, false, false,
         "DOMAIN,a.com,DIRECT"},
        {"Proxy", RuleAction::DOMAIN, s(""), s("Proxy"), none, none, false, false, "DOMAIN,,Proxy"},
        // A content that merely contains the letters of an option stays.
        {"DOMAIN-SUFFIX,srcdn.net,DIRECT", RuleAction::DOMAIN_SUFFIX, s("srcdn.net"), s("DIRECT"), none, none, false,
         false, "DOMAIN-SUFFIX,srcdn.net,DIRECT"},
        {"DOMAIN,no-resolve.example,DIRECT", RuleAction::DOMAIN, s("no-resolve.example"), s("DIRECT"), none, none,
         false, false, "DOMAIN,no-resolve.example,DIRECT"},
        {"no-resolve", RuleAction::DOMAIN, none, none, none, none, false, false, "DOMAIN,,"},
        {"", RuleAction::DOMAIN, s(""), s(""), none, none, false, false, "DOMAIN,,"},
        // Options on kinds that do not take them are dropped when printing.
        {"DOMAIN,a.com,DIRECT,no-resolve", RuleAction::DOMAIN, s("a.com"), s("DIRECT"), none, none, true, false,
         "DOMAIN,a.com,DIRECT"},
    };
    // The checks do not stop at the first mismatch, and each one prints the input line, so one run
    // shows all the fields that went wrong.
    for (const auto &c : cases) {
        const ParsedRule r = ParsedRule::parseString(QString::fromUtf8(c.line));
        EXPECT_EQ(r.ruleAction, c.action) << c.line;
        EXPECT_EQ(r.content, c.content) << c.line;
        EXPECT_EQ(r.ruleTarget, c.target) << c.line;
        EXPECT_EQ(r.ruleProvider, c.provider) << c.line;
        EXPECT_EQ(r.subRule, c.subRule) << c.line;
        EXPECT_EQ(r.noResolve, c.noResolve) << c.line;
        EXPECT_EQ(r.src, c.src) << c.line;
        // Printing uses a fixed order: `no-resolve,src` in the input comes out as
        // `src,no-resolve`.
        EXPECT_EQ(r.value(), QString::fromUtf8(c.printed)) << c.line;
    }
}

} // namespace
} // namespace vesk::models
