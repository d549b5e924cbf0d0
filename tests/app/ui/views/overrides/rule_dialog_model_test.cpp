/*
 * Tests the dialog model that takes a rule line apart into fields and puts it together again on
 * submit. The kind decides which fields are shown, and submit checks just those: it either returns
 * the rule or fills in an error for each empty one. The groups, providers and sub rules of a
 * snippet supply the choices and the first defaults, and an edited rule's line supplies its own
 * values. QML goes through load and submitForResult, which carry the same data as JSON text and a
 * variant. Texts are compared in English, so the language is loaded before each test.
 */
#include "ui/views/overrides/rule_dialog_model.h"

#include "common/app_localizations.h"
#include "runtime/enum_table.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using models::RuleAction;

// Builds a snippet from names alone, in the order given; that order matters, because the first
// entry of each list becomes the default.
models::ClashConfigSnippet snippet(QStringList groups, QStringList providers = {}, QStringList subRules = {})
{
    models::ClashConfigSnippet s;
    for (const QString &name : groups) {
        models::ProxyGroup group;
        group.name = name;
        s.proxyGroups << group;
    }
    for (const QString &name : providers)
        s.ruleProvider << models::RuleProvider{name};
    for (const QString &name : subRules)
        s.subRules << models::SubRule{name};
    return s;
}

class RuleDialog : public ::testing::Test {
protected:
    // Without a fixed language the expected error texts would depend on what was loaded before.
    void SetUp() override { AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt}); }

    // Confirms an edit of `line` without changes.
    static QString roundTrip(const QString &line)
    {
        // A refused submit becomes a marker text, so a failed comparison prints it instead of the
        // test reading an empty optional.
        RuleDialogModel dialog(snippet({QStringLiteral("Proxy")}), models::Rule{QStringLiteral("id-1"), line});
        const auto rule = dialog.submit();
        return rule ? rule->value : QStringLiteral("<refused>");
    }
};

// Every kind in the picker's order: its keyword, whether it takes the options, and which fields it shows and so
// checks on Confirm.
TEST_F(RuleDialog, EveryKindShowsAndChecksItsOwnFields)
{
    // One row of the table. options covers src and no-resolve together; the other four flags say
    // which fields the kind shows.
    struct Kind {
        const char *keyword;
        bool options;
        bool content, provider, subRule, target;
    };
    // clang-format off
    const Kind kinds[] = {
        {"DOMAIN", false, true, false, false, true},          {"DOMAIN-SUFFIX", false, true, false, false, true},
        {"DOMAIN-KEYWORD", false, true, false, false, true},  {"DOMAIN-REGEX", false, true, false, false, true},
        {"GEOSITE", false, true, false, false, true},         {"IP-CIDR", true, true, false, false, true},
        {"IP-CIDR6", true, true, false, false, true},         {"IP-SUFFIX", true, true, false, false, true},
        {"IP-ASN", true, true, false, false, true},           {"GEOIP", true, true, false, false, true},
        {"SRC-GEOIP", false, true, false, false, true},       {"SRC-IP-ASN", true, true, false, false, true},
        {"SRC-IP-CIDR", false, true, false, false, true},     {"SRC-IP-SUFFIX", false, true, false, false, true},
        {"DST-PORT", false, true, false, false, true},        {"SRC-PORT", false, true, false, false, true},
        {"IN-PORT", false, true, false, false, true},         {"IN-TYPE", false, true, false, false, true},
        {"IN-USER", false, true, false, false, true},         {"IN-NAME", false, true, false, false, true},
        {"PROCESS-PATH", false, true, false, false, true},    {"PROCESS-PATH-REGEX", false, true, false, false, true},
        {"PROCESS-NAME", false, true, false, false, true},    {"PROCESS-NAME-REGEX", false, true, false, false, true},
        {"UID", false, true, false, false, true},             {"NETWORK", false, true, false, false, true},
        {"DSCP", false, true, false, false, true},            {"RULE-SET", true, false, true, false, true},
        {"AND", false, true, false, false, true},             {"OR", false, true, false, false, true},
        {"NOT", false, true, false, false, true},             {"SUB-RULE", false, true, false, true, false},
        {"MATCH", false, false, false, false, true},
    };
    // clang-format on
    ASSERT_EQ(std::size(kinds), 33u);
    // Stops the test before the loop if the lengths differ, since the loop indexes both lists with
    // the same number.
    ASSERT_EQ(RuleDialogModel::kindKeywords().size(), 33);
    AppLocalizations texts;
    for (int i = 0; i < 33; ++i) {
        const Kind &k = kinds[i];
        SCOPED_TRACE(k.keyword);
        EXPECT_EQ(RuleDialogModel::kindKeywords()[i], QString::fromLatin1(k.keyword));
        // No groups, providers or sub rules, and the target emptied: every shown field is empty.
        RuleDialogModel dialog(snippet({}), std::nullopt);
        // Chooses the kind by its position in the picker, so the table also pins the order of the
        // keywords.
        dialog.setKindIndex(i);
        // A new dialog starts with DIRECT as its target even without groups, which would pass the
        // check, so it is emptied to provoke the error.
        dialog.setTarget(QString());
        EXPECT_EQ(dialog.hasOptions(), k.options);
        EXPECT_EQ(dialog.showsContent(), k.content);
        EXPECT_EQ(dialog.showsRuleProvider(), k.provider);
        EXPECT_EQ(dialog.showsSubRule(), k.subRule);
        EXPECT_EQ(dialog.showsTarget(), k.target);
        // Fails for each kind, as every one shows at least one field that is now empty. Hidden
        // fields must not get an error, or the user would be blocked by something the dialog does
        // not show.
        EXPECT_FALSE(dialog.submit());
        EXPECT_EQ(dialog.contentError(), k.content ? texts.emptyTip(texts.content()) : QString());
        EXPECT_EQ(dialog.ruleProviderError(), k.provider ? texts.emptyTip(texts.ruleProviders()) : QString());
        EXPECT_EQ(dialog.subRuleError(), k.subRule ? texts.emptyTip(texts.subRule()) : QString());
        EXPECT_EQ(dialog.targetError(), k.target ? texts.emptyTip(texts.ruleTarget()) : QString());

        // Every field filled, both options on: the line has the keyword, the shown parts and the options only where
        // the kind takes them.
        dialog.setContent(QStringLiteral("c"));
        dialog.setTarget(QStringLiteral("T"));
        dialog.setRuleProvider(QStringLiteral("p"));
        dialog.setSubRule(QStringLiteral("s"));
        // Both options are set even for kinds that do not take them, to show that submit leaves
        // them out there.
        dialog.setSourceIp(true);
        dialog.setNoResolve(true);
        const auto rule = dialog.submit();
        ASSERT_TRUE(rule);
        // Builds the expected line in its fixed order: keyword, content or provider, target or sub
        // rule, then the options. RULE-SET gives RULE-SET,p,T,src,no-resolve, while SUB-RULE gives
        // SUB-RULE,c,s and MATCH just MATCH,T.
        QStringList parts{QString::fromLatin1(k.keyword)};
        if (k.content)
            parts << QStringLiteral("c");
        if (k.provider)
            parts << QStringLiteral("p");
        // In the table a kind shows either the sub rule or the target and not both, so one of them
        // fills this place.
        parts << (k.subRule ? QStringLiteral("s") : QStringLiteral("T"));
        if (k.options)
            parts << QStringLiteral("src") << QStringLiteral("no-resolve");
        EXPECT_EQ(rule->value, parts.join(QLatin1Char(',')));
    }
}

TEST_F(RuleDialog, TheEnglishMessageNamesTheField)
{
    // The target already holds DIRECT, so the empty content is the one thing that fails.
    RuleDialogModel dialog(snippet({}), std::nullopt);
    EXPECT_FALSE(dialog.submit());
    EXPECT_EQ(dialog.contentError(), QStringLiteral("Content cannot be empty"));
    EXPECT_EQ(dialog.targetError(), QString());
}

TEST_F(RuleDialog, ANewRuleStartsWithTheFirstEntriesAndAFreshId)
{
    RuleDialogModel dialog(
        snippet({QStringLiteral("🚀 Proxy"), QStringLiteral("Auto")}, {QStringLiteral("ads")}, {QStringLiteral("s1")}),
        std::nullopt);
    EXPECT_EQ(dialog.kind(), RuleAction::DOMAIN);
    // The profile's groups come first, in their own order, and the two built-in targets follow.
    EXPECT_EQ(dialog.targets(), (QStringList{"🚀 Proxy", "Auto", "DIRECT", "REJECT"}));
    EXPECT_EQ(dialog.target(), QStringLiteral("🚀 Proxy"));
    EXPECT_EQ(dialog.ruleProvider(), QStringLiteral("ads"));
    EXPECT_EQ(dialog.subRule(), QStringLiteral("s1"));
    EXPECT_EQ(dialog.content(), QString());
    EXPECT_FALSE(dialog.noResolve() || dialog.sourceIp());

    dialog.setContent(QStringLiteral("example.com"));
    // Submitting twice gives two ids, because a new rule gets a fresh one with each submit. An
    // edited rule keeps its id instead.
    const auto first = dialog.submit();
    const auto second = dialog.submit();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->value, QStringLiteral("DOMAIN,example.com,🚀 Proxy"));
    // Matches a random (version 4) UUID in lower case without braces: the third group starts with
    // 4 and the fourth with 8, 9, a or b.
    const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(uuid.match(first->id).hasMatch()) << first->id.toStdString();
    EXPECT_NE(first->id, second->id);
}

TEST_F(RuleDialog, AProfileWithoutGroupsOffersOnlyTheBuiltInTargets)
{
    // Without groups, the first built-in target takes the place of the default group.
    RuleDialogModel dialog(snippet({}), std::nullopt);
    EXPECT_EQ(dialog.targets(), (QStringList{"DIRECT", "REJECT"}));
    EXPECT_EQ(dialog.target(), QStringLiteral("DIRECT"));
    // Without rule providers or sub-rule sets those kinds wait for a typed name.
    dialog.setKind(RuleAction::RULE_SET);
    EXPECT_FALSE(dialog.submit());
    // The provider name need not come from a list; a typed one is accepted as it is.
    dialog.setRuleProvider(QStringLiteral("typed"));
    ASSERT_TRUE(dialog.submit());
    EXPECT_EQ(dialog.submit()->value, QStringLiteral("RULE-SET,typed,DIRECT"));
}

TEST_F(RuleDialog, EditingKeepsTheIdAndConfirmsTheSameLine)
{
    // Each line must split into the expected fields and come back unchanged. The AND case has
    // commas inside its parentheses, so its content cannot be found by cutting at every comma: all
    // of ((DOMAIN-KEYWORD,abc),(NETWORK,udp)) is one field and DIRECT is the target.
    const struct {
        QString line;
        RuleAction kind;
        QString content;
        QString target;
        bool noResolve, src;
    } cases[] = {
        {"GEOIP,CN,DIRECT,no-resolve", RuleAction::GEOIP, "CN", "DIRECT", true, false},
        {"IP-CIDR,10.0.0.0/8,DIRECT,src,no-resolve", RuleAction::IP_CIDR, "10.0.0.0/8", "DIRECT", true, true},
        {"AND,((DOMAIN-KEYWORD,abc),(NETWORK,udp)),DIRECT", RuleAction::AND, "((DOMAIN-KEYWORD,abc),(NETWORK,udp))",
         "DIRECT", false, false},
        // Only parts that are exactly an option count as one.
        {"PROCESS-NAME,srcds.exe,Proxy", RuleAction::PROCESS_NAME, "srcds.exe", "Proxy", false, false},
        {"DOMAIN-SUFFIX,no-resolve.example,Proxy", RuleAction::DOMAIN_SUFFIX, "no-resolve.example", "Proxy", false,
         false},
        // As taken over from a profile's own rules: no content to fill in, and confirming keeps it.
        {"MATCH,DIRECT", RuleAction::MATCH, "", "DIRECT", false, false},
    };
    // The snippet has just the group Proxy, while some lines point to DIRECT, so the target must
    // come from the line and not from the first entry.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        RuleDialogModel dialog(snippet({QStringLiteral("Proxy")}), models::Rule{QStringLiteral("rule-7"), c.line});
        EXPECT_EQ(dialog.kind(), c.kind);
        EXPECT_EQ(dialog.content(), c.content);
        EXPECT_EQ(dialog.target(), c.target);
        EXPECT_EQ(dialog.noResolve(), c.noResolve);
        EXPECT_EQ(dialog.sourceIp(), c.src);
        const auto rule = dialog.submit();
        ASSERT_TRUE(rule);
        EXPECT_EQ(rule->id, QStringLiteral("rule-7"));
        // Unchanged fields have to give the very same text, so that confirming without an edit
        // does not alter the profile.
        EXPECT_EQ(rule->value, c.line);
    }
}

TEST_F(RuleDialog, AMatchRuleIsComposedWithoutAContentPart)
{
    RuleDialogModel dialog(snippet({QStringLiteral("Proxy")}), std::nullopt);
    // Typed while the kind is still DOMAIN. MATCH shows no content field, so this text must
    // neither reach the line nor cause an error.
    dialog.setContent(QStringLiteral("left over"));
    dialog.setKind(RuleAction::MATCH);
    EXPECT_FALSE(dialog.showsContent());
    const auto rule = dialog.submit();
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->value, QStringLiteral("MATCH,Proxy"));
    // And what it wrote reads back as the same rule.
    EXPECT_EQ(roundTrip(rule->value), QStringLiteral("MATCH,Proxy"));
}

TEST_F(RuleDialog, ChangingTheKindKeepsTypedTextsAndDropsOptionsItDoesNotTake)
{
    RuleDialogModel dialog(snippet({QStringLiteral("Proxy")}), std::nullopt);
    // IP-CIDR and RULE-SET both take the options and DOMAIN does not, so ending on DOMAIN must
    // give a line without src and no-resolve. The content survives the stop at RULE-SET, which
    // hides that field.
    dialog.setKind(RuleAction::IP_CIDR);
    dialog.setContent(QStringLiteral("10.0.0.0/8"));
    dialog.setSourceIp(true);
    dialog.setNoResolve(true);
    dialog.setKind(RuleAction::RULE_SET);
    dialog.setKind(RuleAction::DOMAIN);
    EXPECT_EQ(dialog.content(), QStringLiteral("10.0.0.0/8"));
    ASSERT_TRUE(dialog.submit());
    EXPECT_EQ(dialog.submit()->value, QStringLiteral("DOMAIN,10.0.0.0/8,Proxy"));
}

TEST_F(RuleDialog, BlanksCountAsTextAndSubRulesReplaceTheTarget)
{
    RuleDialogModel dialog(snippet({}), std::nullopt);
    // Two blanks are not empty and are not trimmed, so they pass the check and appear in the line
    // as typed.
    dialog.setContent(QStringLiteral("  "));
    ASSERT_TRUE(dialog.submit());
    EXPECT_EQ(dialog.submit()->value, QStringLiteral("DOMAIN,  ,DIRECT"));

    dialog.setKind(RuleAction::SUB_RULE);
    dialog.setContent(QStringLiteral("(NETWORK,tcp)"));
    // Takes the last place in the line. The target DIRECT is still set from the start but is left
    // out for this kind.
    dialog.setSubRule(QStringLiteral("s1"));
    ASSERT_TRUE(dialog.submit());
    EXPECT_EQ(dialog.submit()->value, QStringLiteral("SUB-RULE,(NETWORK,tcp),s1"));
}

TEST_F(RuleDialog, FromQmlTheSnippetArrivesAsJsonAndDamagedJsonGivesAnEmptyOne)
{
    RuleDialogModel dialog;
    models::ClashConfigSnippet given = snippet({QStringLiteral("Proxy")}, {QStringLiteral("ads")}, {"s1"});
    given.rule = {models::Rule{QStringLiteral("r"), QStringLiteral("MATCH,DIRECT")}};
    // Empty id and value mean a new rule. The text goes through toJson, so this covers the shape
    // the application writes itself.
    dialog.load(QString::fromStdString(given.toJson().dump()), QString(), QString());
    EXPECT_EQ(dialog.targets(), (QStringList{"Proxy", "DIRECT", "REJECT"}));
    EXPECT_EQ(dialog.ruleProviders(), QStringList{"ads"});
    EXPECT_EQ(dialog.subRules(), QStringList{"s1"});
    // A profile's own shape: providers and sub rules keyed by name.
    dialog.load(
        QStringLiteral(R"({"proxy-groups":[{"name":"G"}],"rule-providers":{"p1":{},"p2":{}},"sub-rules":{"x":[]}})"),
        QString(), QString());
    // The same dialog is loaded a second time, and the lists must be replaced: Proxy, ads and s1
    // from the first snippet are gone.
    EXPECT_EQ(dialog.targets(), (QStringList{"G", "DIRECT", "REJECT"}));
    EXPECT_EQ(dialog.ruleProviders(), (QStringList{"p1", "p2"}));
    EXPECT_EQ(dialog.subRules(), QStringList{"x"});

    // Covers text that does not parse, a top level that is not an object, a value of the wrong
    // type, bad entries inside a list, and no text at all. Each one falls back to the built-in
    // targets.
    for (const QString &damaged : {QStringLiteral("{"), QStringLiteral("[1,2]"), QStringLiteral("{\"proxy-groups\":7}"),
                                   QStringLiteral("{\"proxy-groups\":[{\"name\":5},null]}"), QString()}) {
        dialog.load(damaged, QStringLiteral("r"), QStringLiteral("DOMAIN,a.com,X"));
        EXPECT_EQ(dialog.targets(), (QStringList{"DIRECT", "REJECT"})) << damaged.toStdString();
        // The rule is read even when the snippet is unusable, and its target X stays selected
        // although it is not among the offered ones.
        EXPECT_EQ(dialog.target(), QStringLiteral("X"));
    }
    dialog.setContent(QStringLiteral("b.com"));
    // QML gets the rule as a map with its fields by name. The target X from the edited line is
    // kept while the content changes.
    EXPECT_EQ(dialog.submitForResult().toMap().value(QStringLiteral("value")).toString(),
              QStringLiteral("DOMAIN,b.com,X"));
    dialog.setContent(QString());
    // A refused submit is an invalid variant, which lets the caller tell it from a rule.
    EXPECT_FALSE(dialog.submitForResult().isValid());
}

} // namespace
} // namespace vesk
