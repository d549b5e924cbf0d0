/*
 * Tests the checks that keep broken rules and profiles away from the core. Custom rules are judged
 * against the targets, rule sets and sub-rules that the config really has, and the result is
 * either no problem or a text saying what is wrong. The list functions build on that: bad entries
 * are dropped and reported while good ones pass through. The profile tests ask whether a config
 * holds any real node, both directly and on a worker thread, and what kind of text a profile is
 * when it is no mapping at all.
 */
#include "core/profile_sanity.h"
#include "core/rule_sanitizer.h"

#include "bench/support/real_profile.h"
#include "common/yaml_to_json.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

namespace vesk::rules {
namespace {

// Of the four proxies only "HK 01" can be a target: the others have an empty name, are no object,
// or have a number for a name.
const Json kConfig = Json::parse(R"({
  "proxies": [{"name": "HK 01"}, {"name": ""}, "junk", {"name": 5}],
  "proxy-groups": [{"name": "Proxy"}, {"name": "Auto"}],
  "rule-providers": {"ads": {}},
  "sub-rules": {"rule1": []}
})");

TEST(RuleSanitizer, RoutingTargetsAreBuiltinsGroupsAndNodes)
{
    const NameSet targets = collectRoutingTargets(kConfig);
    const NameSet expected = {"DIRECT",     "REJECT", "REJECT-DROP", "PASS", "GLOBAL",
                              "COMPATIBLE", "HK 01",  "Proxy",       "Auto"};
    EXPECT_EQ(targets, expected);
    // Sections of the wrong type add nothing and do not throw, which leaves the six built-in
    // targets.
    EXPECT_EQ(collectRoutingTargets(Json::parse(R"({"proxies": {"name": "x"}, "proxy-groups": 3})")).size(), 6);
}

TEST(RuleSanitizer, RuleProblems)
{
    const NameSet targets = collectRoutingTargets(kConfig);
    const NameSet ruleSets = {"ads"};
    const NameSet subRules = {"rule1"};
    struct Case {
        QString rule;
        // Empty when the rule is usable.
        std::optional<QString> problem;
    };
    const QString missingTarget = QStringLiteral("缺少目标");
    // Fields are trimmed first. MATCH has its target in the second field and other plain rules in
    // the third, so "MATCH," and "DOMAIN-KEYWORD,video, " both lack one. An address without a
    // prefix passes; /33 is too long for IPv4, while /128 still fits IPv6. Ports are checked for
    // their form and not their size: 80-90/443 and 99999 pass, but 80-90-100 and -1 do not.
    const Case cases[] = {
        {"MATCH,DIRECT", std::nullopt},
        {"  match , Proxy ", std::nullopt},
        {"MATCH", missingTarget},
        {"MATCH,", missingTarget},
        {"", QStringLiteral("空规则")},
        {"   ", QStringLiteral("空规则")},
        {",DIRECT", missingTarget},
        {"DOMAIN-KEYWORD,video", missingTarget},
        {"DOMAIN-KEYWORD,video, ", missingTarget},
        {"DOMAIN-KEYWORD,video,Proxy,no-resolve", std::nullopt},
        {"DOMAIN-SUFFIX,example.com,Gone", QStringLiteral("目标 \"Gone\" 在当前配置里不存在")},
        {"DOMAIN,example.com,HK 01", std::nullopt},
        {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", std::nullopt},
        {"IP-CIDR,10.0.0.0/33,DIRECT", QStringLiteral("IP 段前缀长度不对")},
        {"IP-CIDR,10.0.0.0/,DIRECT", QStringLiteral("IP 段前缀长度不对")},
        {"IP-CIDR,not-an-address/8,DIRECT", QStringLiteral("IP 段格式不对")},
        {"IP-CIDR,10.0.0/8,DIRECT", QStringLiteral("IP 段格式不对")},
        {"IP-CIDR6,2001:db8::/129,DIRECT", QStringLiteral("IP 段前缀长度不对")},
        {"IP-CIDR6,2001:db8::/128,DIRECT", std::nullopt},
        // Either family under either type name, as the core accepts it.
        {"IP-CIDR,2001:db8::/64,DIRECT", std::nullopt},
        {"SRC-IP-CIDR,192.168.1.1,DIRECT", std::nullopt},
        {"DST-PORT,80-90/443,DIRECT", std::nullopt},
        {"DST-PORT,80-90-100,DIRECT", QStringLiteral("端口格式不对")},
        {"DST-PORT,,DIRECT", QStringLiteral("端口格式不对")},
        {"SRC-PORT,80/,DIRECT", QStringLiteral("端口格式不对")},
        {"IN-PORT,-1,DIRECT", QStringLiteral("端口格式不对")},
        {"IN-PORT,99999,DIRECT", std::nullopt},
        {"DSCP,4-x,DIRECT", QStringLiteral("DSCP 格式不对")},
        {"NETWORK,UDP,DIRECT", std::nullopt},
        {"NETWORK,icmp,DIRECT", QStringLiteral("NETWORK 只能是 tcp / udp")},
        {"UID,1000,DIRECT", QStringLiteral("本平台不支持 UID 规则")},
        {"DOMAIN-REGEX,^(a|b$,DIRECT", QStringLiteral("正则写法不对")},
        {"PROCESS-NAME-REGEX,^chrome.*$,Proxy", std::nullopt},
        {"RULE-SET,ads,REJECT", std::nullopt},
        {"RULE-SET,trackers,REJECT", QStringLiteral("规则集 \"trackers\" 不存在")},
        {"AND,((DOMAIN-KEYWORD,video),(NETWORK,tcp)),DIRECT", std::nullopt},
        {"AND,((DOMAIN-KEYWORD,video),(NETWORK,tcp)),DIRECT,no-resolve",
         QStringLiteral("逻辑规则的目标后面不能再有内容(\"no-resolve\")")},
        {"OR,((DOMAIN,a.com),(DOMAIN,b.com)),DIRECT,x,y", QStringLiteral("逻辑规则的目标后面不能再有内容(\"x,y\")")},
        {"AND,(DOMAIN-KEYWORD,video", QStringLiteral("括号不配平")},
        {"AND,DOMAIN-KEYWORD,video,DIRECT", QStringLiteral("逻辑规则内容必须用括号包起来")},
        {"NOT,((DOMAIN-KEYWORD,video),(DOMAIN-KEYWORD,music)),DIRECT", QStringLiteral("NOT 里只能有一条子规则")},
        {"NOT,((DOMAIN-KEYWORD,video)),REJECT", std::nullopt},
        {"AND,((DOMAIN,a.com),(NETWORK,tcp))", missingTarget},
        {"AND,((DOMAIN,a.com),(NETWORK,tcp)), ", missingTarget},
        {"AND,((NETWORK,icmp),(DOMAIN,a.com)),DIRECT", QStringLiteral("NETWORK 只能是 tcp / udp")},
        {"OR,((IP-CIDR,1.2.3.4/40,no-resolve)),DIRECT", QStringLiteral("IP 段前缀长度不对")},
        {"AND,((RULE-SET,missing),(NETWORK,tcp)),DIRECT", QStringLiteral("规则集 \"missing\" 不存在")},
        {"AND,((RULE-SET,),(NETWORK,tcp)),DIRECT", QStringLiteral("规则集 \"\" 不存在")},
        {"AND,((RULE-SET,ads),(NETWORK,tcp)),Gone", QStringLiteral("目标 \"Gone\" 在当前配置里不存在")},
        {"SUB-RULE,(NETWORK,tcp),rule1", std::nullopt},
        {"SUB-RULE,(NETWORK,tcp),rule2", QStringLiteral("子规则 \"rule2\" 不存在")},
        {"SUB-RULE,anything", std::nullopt},
    };
    // In logical rules the target follows the closing bracket and must come last, so a trailing
    // no-resolve is refused there though plain rules may have it. The conditions inside carry no
    // target but go through the same field checks: NETWORK,icmp gives the same text within AND as
    // alone. SUB-RULE ends in a key of "sub-rules" instead of a routing target.
    for (const auto &c : cases) {
        EXPECT_EQ(customRuleProblem(c.rule, targets, ruleSets, subRules), c.problem) << c.rule.toStdString();
    }
}

TEST(RuleSanitizer, RangesAndTopLevelGroups)
{
    // Commas and slashes both separate entries, and spaces around a number or a dash do no harm.
    for (const char *ok : {"80", "80-90", "80-90/443", "1,2 , 3-4", " 7 - 8 "}) {
        EXPECT_TRUE(rangesOk(ok)) << ok;
    }
    // Each entry needs a whole number or one complete range. An empty entry is refused too, which
    // is why "80/ " fails after trimming.
    for (const char *bad : {"", "a", "80-", "-80", "1--2", "1,,2", "80/ ", "1.5"}) {
        EXPECT_FALSE(rangesOk(bad)) << bad;
    }
    // Only brackets at the outermost level count: "(a),(b,(c))" gives 2 because (c) lies inside
    // the second group.
    EXPECT_EQ(topLevelGroups(""), 0);
    EXPECT_EQ(topLevelGroups("(a)"), 1);
    EXPECT_EQ(topLevelGroups("(a),(b,(c))"), 2);
}

TEST(RuleSanitizer, DroppedRulesGoToTheCallbackAndTheRestStayInOrderUnchanged)
{
    const NameSet targets = collectRoutingTargets(kConfig);
    QStringList dropped;
    const QStringList kept =
        sanitizeCustomRules({" DOMAIN,a.com,Proxy ", "DOMAIN,b.com,OldGroup", "MATCH,DIRECT", "UID,1,DIRECT"}, targets,
                            [&](const QString &rule, const QString &problem) { dropped << rule + " | " + problem; });
    // Spaces are ignored for the check only; the kept rule still has its own at both ends.
    EXPECT_EQ(kept, QStringList({" DOMAIN,a.com,Proxy ", "MATCH,DIRECT"}));
    EXPECT_EQ(dropped, QStringList({QStringLiteral("DOMAIN,b.com,OldGroup | 目标 \"OldGroup\" 在当前配置里不存在"),
                                    QStringLiteral("UID,1,DIRECT | 本平台不支持 UID 规则")}));
}

TEST(RuleSanitizer, AppRoutingRulesSortedWithUnknownTargetsDroppedAndUnusableSkipped)
{
    // A comma in a name or target would add fields to the built rule, so those entries are
    // skipped, as are the padded and the empty ones. They are skipped without a callback; only a
    // well-formed target that the config lacks, here "Gone", is reported.
    const models::TextMap appRules = {{"x.exe", "Gone"},          {"game.exe", "DIRECT"}, {"chrome.exe", "Proxy"},
                                      {"bad,name.exe", "DIRECT"}, {" pad.exe", "DIRECT"}, {"a.exe", "Pro,xy"},
                                      {"b.exe", " Proxy"},        {"c.exe", ""}};
    QStringList dropped;
    const QStringList built = buildAppRoutingRules(
        appRules, collectRoutingTargets(kConfig),
        [&](const QString &process, const QString &target) { dropped << process + "->" + target; });
    // Ordered by process name, not as listed above: chrome.exe comes before game.exe.
    EXPECT_EQ(built, QStringList({"PROCESS-NAME,chrome.exe,Proxy", "PROCESS-NAME,game.exe,DIRECT"}));
    EXPECT_EQ(dropped, QStringList({"x.exe->Gone"}));
}

TEST(ProfileSanity, RealNodes)
{
    struct Case {
        const char *config;
        bool real;
    };
    // The fallback name does not count as a real node, but one other named proxy beside it is
    // enough. A provider entry also counts, since its nodes are not listed in the config, whereas
    // an empty provider map does not.
    const Case cases[] = {
        {R"({"proxies": [{"name": "a"}]})", true},
        {R"({"proxies": [{"name": "__vesk_api_fallback__"}]})", false},
        {R"({"proxies": [{"name": "__vesk_api_fallback__"}, {"name": "b"}]})", true},
        {R"({"proxies": ["a", 1]})", false},
        {R"({"proxies": [], "proxy-providers": {}})", false},
        {R"({"proxy-providers": {"p": {}}})", true},
        {R"({"proxies": {"name": "a"}})", false},
        {R"([1])", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rawConfigHasRealNodes(Json::parse(c.config)), c.real) << c.config;
    }
    EXPECT_TRUE(configHasRealNodes("proxies:\n  - {name: a, type: ss}\n"));
    EXPECT_FALSE(configHasRealNodes("proxies:\n  - {name: __vesk_api_fallback__}\n"));
    // Text that does not parse, or whose root is a list, answers false and does not throw.
    EXPECT_FALSE(configHasRealNodes("proxies: [unclosed\n"));
    EXPECT_FALSE(configHasRealNodes("- a\n- b\n"));
    EXPECT_FALSE(configHasRealNodes(""));
}

// A profile over the conversion's caps is refused for its size, not read as one without nodes; the check on a worker
// gives the same answers while the event loop runs on.
TEST(ProfileSanity, ProfilesOverTheCapsAreRefusedNotReadAsEmpty)
{
    // Each level lists the one before it nine times: a0 has 9 items, a1 stands for 81, and a6 for
    // 9^7, or 4,782,969, from a few short lines of text. The first proxy is a real node, so
    // reading this as a profile without nodes would be plainly wrong.
    QString bomb = QStringLiteral("proxies:\n  - {name: a, type: ss}\na0: &a0 [x, x, x, x, x, x, x, x, x]\n");
    for (int i = 1; i <= 6; ++i) {
        const QString prev = QStringLiteral("*a") + QString::number(i - 1);
        bomb += QStringLiteral("a%1: &a%1 [").arg(i) + QStringList(9, prev).join(QStringLiteral(", ")) +
                QStringLiteral("]\n");
    }
    EXPECT_THROW(configHasRealNodes(bomb), ProfileTooLargeException);
    // The exception raised on the worker has to reach whoever awaits the task, with its type
    // intact.
    EXPECT_THROW(test::await(configHasRealNodesOffThread(bomb)), ProfileTooLargeException);
    EXPECT_TRUE(test::await(configHasRealNodesOffThread(QStringLiteral("proxies:\n  - {name: a, type: ss}\n"))));
    EXPECT_FALSE(test::await(configHasRealNodesOffThread(QStringLiteral("proxies: [unclosed\n"))));

    // A large real profile takes a second or more: the caller is suspended while a worker converts it.
    Task<bool> checking = configHasRealNodesOffThread(QString::fromStdString(bench::realShapedProfile()));
    // Asked before the event loop gets to run, so a finished task here could only have blocked the
    // caller.
    EXPECT_FALSE(checking.isReady()) << "converted on the calling thread";
    EXPECT_TRUE(test::await(std::move(checking)));
}

TEST(ProfileSanity, ClassifiesTextThatIsNoMapping)
{
    struct Case {
        QString text;
        const char *kind;
    };
    // HTML is recognised by a tag in either letter case, even behind other markup. Base64 may hold
    // a line break and padding, but dropping the last of the 16 characters makes the same text
    // plain "text".
    const Case cases[] = {
        {"  \n\t", "empty"},
        {"<!DOCTYPE html><html><body>Sign in</body></html>", "html"},
        {"<HTML>", "html"},
        {"  <div><BODY>", "html"},
        {"{}", "json"},
        {"[1]", "json"},
        {"dm1lc3M6Ly9hYmNk", "base64"},
        {"dm1lc3M6Ly9h\nYmNk==", "base64"},
        {"dm1lc3M6Ly9hYmN", "text"},
        {"just some words", "text"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(classifyNonMapProfileText(c.text), QString::fromLatin1(c.kind)) << c.text.toStdString();
    }
}

} // namespace
} // namespace vesk::rules
