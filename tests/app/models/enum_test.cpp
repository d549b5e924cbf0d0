/*
 * Checks the tables that connect enum values with their texts, partly at compile time and partly
 * at run time. `AllEnums` feeds both: a static assertion verifies the order of each table, and a
 * generic test reads the names of each value back. The remaining tests pin individual spellings,
 * the helpers for groups and rules, and the errors raised by the strict JSON reader.
 */
#include "enum/enum.h"
#include "runtime/json.h"

#include <gtest/gtest.h>

#include <QSet>

#include <array>
#include <cstddef>
#include <vector>

namespace vesk::models {
namespace {

// A value has a text for display, with the type name in front, and a text for storage, which may
// be spelled differently.
TEST(EnumTest, TextFormAndJsonTextDiffer)
{
    EXPECT_EQ(toString(DnsMode::fakeIp), QStringLiteral("DnsMode.fakeIp"));
    EXPECT_EQ(toJsonName(DnsMode::fakeIp), QStringLiteral("fake-ip"));
    EXPECT_EQ(fromJsonName<DnsMode>(u"redir-host"), DnsMode::redirHost);
    // Reading accepts the stored spelling, not the C++ name of the value.
    EXPECT_EQ(fromJsonName<DnsMode>(u"redirHost"), std::nullopt);
    EXPECT_EQ(toString(GroupType::URLTest), QStringLiteral("GroupType.URLTest"));
    // `delete` is a C++ keyword, so the enumerator carries an underscore that must not leak into
    // either text.
    EXPECT_EQ(toJsonName(ChipType::delete_), QStringLiteral("delete"));
    EXPECT_EQ(toString(ChipType::delete_), QStringLiteral("ChipType.delete"));
}

TEST(EnumTest, ExternalControllerIsWrittenAsItsAddress)
{
    EXPECT_EQ(toJsonName(ExternalControllerStatus::close), QString());
    EXPECT_EQ(fromJsonName<ExternalControllerStatus>(u""), ExternalControllerStatus::close);
    EXPECT_EQ(externalControllerAddress(ExternalControllerStatus::open), QStringLiteral("127.0.0.1:9090"));
}

// An empty tag that carries a list of types. Passing an object of it lets a function template
// deduce the list and expand it. An enum added to `AllEnums` is covered by the compile-time order
// check and by the read-back test.
template <class... E> struct EnumList {
};
using AllEnums =
    EnumList<Mode, GroupType, LogLevel, TunStack, FindProcessMode, DnsMode, ExternalControllerStatus, GeodataLoader,
             RouteMode, AccessControlMode, AccessSortType, ProxiesType, ProxiesSortType, ProxiesLayout, ProxyCardType,
             ProxiesIconStyle, HotAction, KeyboardModifier, RecoveryStrategy, OverrideRuleType, RuleAction, RuleTarget,
             AppMessageType, ResultType, TrafficUnit, ViewMode, NavigationItemMode, PageLabel, CacheTag, SheetType,
             ChipType, CommonCardType, AuthorizeCode, WindowsHelperServiceStatus, ThemeMode, DynamicSchemeVariant,
             Brightness, MihomoState, SmartAppControlState, WebViewNavAction, ExitCountryPhase, DialReason,
             DialOutbound, DialTransport, GlobalFix, OssModeReason>;

// The lookups of a value's names index the table by the value, so the table must list the values in declaration
// order, each at its own number.
template <class E> constexpr bool tableIsInDeclarationOrder()
{
    // Being `constexpr`, the copy can be examined during compilation, so a misplaced entry stops
    // the build.
    constexpr auto values = enumValues<E>();
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Compares each entry with the value numbered like its index. Values numbered 0, 1, 3
        // would fail at index 2, so gaps are ruled out as well as swapped entries.
        if (values[i] != E(i)) {
            return false;
        }
    }
    // The loop accepts an empty table without comparing anything, so emptiness is rejected
    // separately.
    return !values.empty();
}
template <class... E> constexpr bool allInDeclarationOrder(EnumList<E...>)
{
    // The fold joins the results with `&&`, so one misordered table makes the whole list fail.
    return (tableIsInDeclarationOrder<E>() && ...);
}
static_assert(allInDeclarationOrder(AllEnums{}));
// MATCH, the catch-all, comes last among the rule kinds.
static_assert(enumValues<RuleAction>().back() == RuleAction::MATCH);

// Every value reads back from its stored text and its value name; two values sharing a text would make one of
// them unreadable.
template <class E> void expectNamesReadBack()
{
    // The sets count distinct names. If two of five values shared a text, the set would hold four
    // entries and the size comparison after the loop would fail.
    QSet<QString> jsonNames;
    QSet<QString> valueNames;
    for (E value : enumValues<E>()) {
        const QString text = toString(value);
        EXPECT_EQ(fromJsonName<E>(toJsonName(value)), value) << text.toStdString();
        EXPECT_EQ(fromValueName<E>(valueName(value)), value) << text.toStdString();
        // The display text has to end in a dot and the value name, which ties the two tables
        // together without repeating the type name here.
        EXPECT_TRUE(text.endsWith(QLatin1Char('.') + valueName(value))) << text.toStdString();
        jsonNames.insert(toJsonName(value));
        valueNames.insert(valueName(value));
    }
    // The set's size is signed and the table's is unsigned, hence the cast. `E{}` is the value
    // numbered zero, which the order check guarantees to exist, so its text can identify the enum
    // in the failure message.
    EXPECT_EQ(std::size_t(jsonNames.size()), enumValues<E>().size()) << toString(E{}).toStdString();
    EXPECT_EQ(std::size_t(valueNames.size()), enumValues<E>().size()) << toString(E{}).toStdString();
}
// Expands the list and calls the overload above once for each type. That call passes no argument,
// so it cannot pick this overload again.
template <class... E> void expectNamesReadBack(EnumList<E...>)
{
    (expectNamesReadBack<E>(), ...);
}

TEST(EnumTest, EveryValueReadsBackFromItsNames)
{
    expectNamesReadBack(AllEnums{});
    // Comparing whole arrays checks both the order and the number of values, so inserting a layout
    // means updating this line.
    EXPECT_EQ(enumValues<ProxiesLayout>(),
              (std::array{ProxiesLayout::loose, ProxiesLayout::standard, ProxiesLayout::tight}));
    EXPECT_EQ(enumValues<PageLabel>().front(), PageLabel::proxies);
    EXPECT_EQ(enumValues<PageLabel>().back(), PageLabel::invite);
    // The keyword in a rule line uses hyphens where the enumerator has underscores.
    EXPECT_EQ(ruleKeyword(RuleAction::DOMAIN_SUFFIX), QStringLiteral("DOMAIN-SUFFIX"));
    EXPECT_EQ(ruleKeyword(RuleAction::PROCESS_NAME_REGEX), QStringLiteral("PROCESS-NAME-REGEX"));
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
    // Types in a profile are written in lower case with hyphens. The two rejections below show
    // that neither capitals nor underscores are tolerated.
    EXPECT_EQ(parseProfileType(u"load-balance"), GroupType::LoadBalance);
    EXPECT_EQ(parseProfileType(u"Select"), std::nullopt);
    EXPECT_EQ(parseProfileType(u"url_test"), std::nullopt);
    // Whatever `profileTypeText` writes must be readable by `parseProfileType`, for all group
    // types.
    for (GroupType t : enumValues<GroupType>())
        EXPECT_EQ(parseProfileType(profileTypeText(t)), t);
}

TEST(EnumTest, OnlyAddressAndRuleSetKindsTakeParams)
{
    // Collecting the matches and comparing the whole list catches a kind that wrongly gains
    // parameters as well as one that loses them. The expected list has to follow table order.
    std::vector<RuleAction> withParams;
    for (RuleAction a : enumValues<RuleAction>()) {
        if (hasParams(a)) {
            withParams.push_back(a);
        }
    }
    EXPECT_EQ(withParams,
              (std::vector{RuleAction::IP_CIDR, RuleAction::IP_CIDR6, RuleAction::IP_SUFFIX, RuleAction::IP_ASN,
                           RuleAction::GEOIP, RuleAction::SRC_IP_ASN, RuleAction::RULE_SET}));
}

TEST(EnumTest, StrictReaderNamesTheStoredTextAndTheChoices)
{
    const Json doc = Json::parse(R"({"s":"fast","n":3})");
    json::Reader in(doc);
    // The message and the path are both examined, which `EXPECT_THROW` alone would not do.
    // `FAIL()` ends the test if nothing is thrown.
    try {
        in.enumeration("s", RecoveryStrategy::compatible);
        FAIL();
    } catch (const json::ReadError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("`fast` is not one of the supported values: compatible, override"));
        EXPECT_EQ(e.path(), QStringLiteral("s"));
    }
    // A value of the wrong type throws; the fallback is for a missing key. The next check passes
    // `override`, unlike the calls before it, to show that the caller's fallback is what comes
    // back.
    EXPECT_THROW(in.enumeration("n", RecoveryStrategy::compatible), json::ReadError);
    EXPECT_EQ(in.enumeration("missing", RecoveryStrategy::override), RecoveryStrategy::override);
    try {
        // A required value has no fallback, so the message lists the accepted texts instead.
        in.requiredEnumeration<HotAction>("missing");
        FAIL();
    } catch (const json::ReadError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("A value must be provided. Supported values: start, view, mode, proxy, tun"));
    }
}

} // namespace
} // namespace vesk::models
