#include "common/json.h"
#include "enum/enum.h"

#include <gtest/gtest.h>

namespace vesk::models {
namespace {

TEST(EnumTest, TextFormAndJsonTextDiffer)
{
    EXPECT_EQ(toString(DnsMode::fakeIp), QStringLiteral("DnsMode.fakeIp"));
    EXPECT_EQ(toJsonName(DnsMode::fakeIp), QStringLiteral("fake-ip"));
    EXPECT_EQ(fromJsonName<DnsMode>(u"redir-host"), DnsMode::redirHost);
    EXPECT_EQ(fromJsonName<DnsMode>(u"redirHost"), std::nullopt);
    EXPECT_EQ(toString(GroupType::URLTest), QStringLiteral("GroupType.URLTest"));
    EXPECT_EQ(toJsonName(ChipType::delete_), QStringLiteral("delete"));
    EXPECT_EQ(toString(ChipType::delete_), QStringLiteral("ChipType.delete"));
}

TEST(EnumTest, ExternalControllerIsWrittenAsItsAddress)
{
    EXPECT_EQ(toJsonName(ExternalControllerStatus::close), QString());
    EXPECT_EQ(fromJsonName<ExternalControllerStatus>(u""), ExternalControllerStatus::close);
    EXPECT_EQ(externalControllerAddress(ExternalControllerStatus::open), QStringLiteral("127.0.0.1:9090"));
}

TEST(EnumTest, DeclarationOrderIsKept)
{
    EXPECT_EQ(enumValues<PageLabel>().front(), PageLabel::proxies);
    EXPECT_EQ(enumValues<PageLabel>().back(), PageLabel::invite);
    EXPECT_EQ(enumValues<ProxiesLayout>(),
              (std::array{ProxiesLayout::loose, ProxiesLayout::standard, ProxiesLayout::tight}));
    EXPECT_EQ(enumValues<RuleAction>().size(), 33u);
    EXPECT_EQ(int(RuleAction::MATCH), 32);
    EXPECT_EQ(ruleKeyword(RuleAction::DOMAIN_SUFFIX), QStringLiteral("DOMAIN-SUFFIX"));
    EXPECT_EQ(ruleKeyword(RuleAction::PROCESS_NAME_REGEX), QStringLiteral("PROCESS-NAME-REGEX"));
    EXPECT_EQ(int(ProxiesSortType::delay), 1);
    EXPECT_EQ(int(KeyboardModifier::shift), 5);
}

TEST(EnumTest, GroupTypeMembers)
{
    EXPECT_EQ(groupTypeValueList(),
              (QStringList{QStringLiteral("Selector"), QStringLiteral("URLTest"), QStringLiteral("Fallback"),
                           QStringLiteral("LoadBalance"), QStringLiteral("Relay")}));
    EXPECT_TRUE(isComputedSelected(GroupType::URLTest));
    EXPECT_TRUE(isComputedSelected(GroupType::Fallback));
    EXPECT_FALSE(isComputedSelected(GroupType::Selector));
    EXPECT_FALSE(isComputedSelected(GroupType::LoadBalance));
    EXPECT_FALSE(isComputedSelected(GroupType::Relay));
    EXPECT_EQ(parseProfileType(u"load-balance"), GroupType::LoadBalance);
    EXPECT_EQ(parseProfileType(u"Select"), std::nullopt);
    EXPECT_EQ(parseProfileType(u"url_test"), std::nullopt);
    for (GroupType t : enumValues<GroupType>())
        EXPECT_EQ(parseProfileType(profileTypeText(t)), t);
}

TEST(EnumTest, HasParams)
{
    int count = 0;
    for (RuleAction a : enumValues<RuleAction>())
        count += hasParams(a) ? 1 : 0;
    EXPECT_EQ(count, 7);
    EXPECT_FALSE(hasParams(RuleAction::SRC_GEOIP));
    EXPECT_FALSE(hasParams(RuleAction::SRC_IP_CIDR));
    EXPECT_FALSE(hasParams(RuleAction::DOMAIN));
    EXPECT_TRUE(hasParams(RuleAction::RULE_SET));
}

TEST(EnumTest, StrictReaderNamesTheStoredTextAndTheChoices)
{
    const Json doc = Json::parse(R"({"s":"fast","n":3})");
    json::Reader in(doc);
    try {
        in.enumeration("s", RecoveryStrategy::compatible);
        FAIL();
    } catch (const json::ReadError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("`fast` is not one of the supported values: compatible, override"));
        EXPECT_EQ(e.path(), QStringLiteral("s"));
    }
    EXPECT_THROW(in.enumeration("n", RecoveryStrategy::compatible), json::ReadError);
    EXPECT_EQ(in.enumeration("missing", RecoveryStrategy::override), RecoveryStrategy::override);
    try {
        in.requiredEnumeration<HotAction>("missing");
        FAIL();
    } catch (const json::ReadError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("A value must be provided. Supported values: start, view, mode, proxy, tun"));
    }
}

} // namespace
} // namespace vesk::models
