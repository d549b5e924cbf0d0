/*
 * Tests the rules that send single programs to a chosen outbound. Free functions decide which
 * targets are stale, which outbounds and nodes may be offered, and which process names are
 * acceptable; AppRoutingModel applies them to the stored config. The model reads rules, groups and
 * mode from the shared state, so many tests change that state directly and expect the model to
 * follow. Writes go the other way: setTarget changes the config and asks the shell's controller,
 * counted by the fixture, for a rebuild.
 */
#include "../app_controller_fixture.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "state/app_state_providers.h"
#include "ui/views/config/app_routing/app_routing_model.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace vesk {
namespace {

models::Group group(const QString &name, const QStringList &members,
                    const QString &type = QStringLiteral("Shadowsocks"))
{
    // Members are given by name and all get the same type, Shadowsocks unless the caller passes
    // another.
    models::Group g;
    g.name = name;
    for (const QString &member : members)
        g.all << models::Proxy{member, type, std::nullopt};
    return g;
}

TEST(AppRoutingTargets, StaleOnlyWhenTheGroupsNameNothingLikeIt)
{
    const QList<models::Group> groups{group("Proxy", {"HK 01", "JP 01"}), group("Auto", {"US 01"})};
    struct Case {
        const char *target;
        bool stale;
    };
    // A target is known if it is a group, a member of some group, or a built-in such as PASS that
    // no group here lists. The comparison is case-sensitive, so "proxy" does not match the group
    // "Proxy".
    for (const Case &c : {Case{"Proxy", false}, Case{"US 01", false}, Case{"REJECT-DROP", false}, Case{"PASS", false},
                          Case{"GLOBAL", false}, Case{"HK 02", true}, Case{"proxy", true}}) {
        EXPECT_EQ(isStaleAppRoutingTarget(QString::fromUtf8(c.target), groups), c.stale) << c.target;
    }
    // With no groups there is nothing to compare with, so no rule is marked. Otherwise all node
    // rules would look stale whenever the groups are not loaded.
    EXPECT_FALSE(isStaleAppRoutingTarget(QStringLiteral("Gone"), {})) << "without groups nothing is known";
}

TEST(AppRoutingTargets, OutboundOptions)
{
    // Members that are groups or built-ins are left out of the nodes, as are repeats, the empty
    // name, and names with a comma or an outer blank. From Proxy that leaves HK 01 and JP 01, Auto
    // adds just US 01, and the group DIRECT adds SG 01. The order is that of first appearance.
    const QList<models::Group> groups{
        group("Proxy", {"HK 01", "Auto", "DIRECT", "JP 01"}),
        group("Auto", {"JP 01", "US 01", "bad,name", " padded", "REJECT", ""}),
        group("DIRECT", {"SG 01"}),
    };
    const AppRoutingOutboundOptions options = appRoutingOutboundOptions(groups);
    EXPECT_EQ(options.outbounds, QStringList({"Proxy", "Auto", "DIRECT", "REJECT"})) << "a group named DIRECT once";
    QStringList nodes;
    for (const models::Proxy &node : options.nodes)
        nodes << node.name;
    EXPECT_EQ(nodes, QStringList({"HK 01", "JP 01", "US 01", "SG 01"}));

    // DIRECT and REJECT are offered even when there are no groups at all.
    const AppRoutingOutboundOptions none = appRoutingOutboundOptions({});
    EXPECT_EQ(none.outbounds, QStringList({"DIRECT", "REJECT"}));
    EXPECT_TRUE(none.nodes.isEmpty());
}

TEST(AppRoutingNames, NamesTheCoreCouldNeverGetAreRefused)
{
    struct Case {
        const char *text;
        ProcessNameProblem problem;
    };
    // Blanks inside a name are fine, as in "Google Chrome"; only those at its ends are refused. A
    // name made up of nothing but blanks is reported as empty, not as blanks, so the test for
    // empty takes precedence.
    const Case cases[] = {
        {"chrome.exe", ProcessNameProblem::none},
        {"Google Chrome", ProcessNameProblem::none},
        {"", ProcessNameProblem::empty},
        {"   ", ProcessNameProblem::empty},
        {"a,b.exe", ProcessNameProblem::comma},
        {" chrome.exe", ProcessNameProblem::blanks},
        {"chrome.exe\t", ProcessNameProblem::blanks},
    };
    for (const Case &c : cases)
        EXPECT_EQ(checkProcessName(QString::fromUtf8(c.text)), c.problem) << '"' << c.text << '"';
}

class AppRouting : public test::AppControllerFixture {
protected:
    std::unique_ptr<AppRoutingModel> open()
    {
        // The callback does the shell's part: it notes the requested mode and writes it to the
        // provider. Without that write the mode banner would stay visible after switchToRuleMode.
        return std::make_unique<AppRoutingModel>(&c, [this](models::Mode mode) {
            modes << mode;
            notifier(patchClashConfigProvider).updateState([mode](models::ClashConfig config) {
                config.mode = mode;
                return config;
            });
        });
    }
    void setRules(models::TextMap rules)
    {
        // Writes straight to the config, past the model's name check and without a rebuild. That
        // is how a test can store an entry which setTarget would refuse to create.
        updateConfig([&](models::Config &config) { config.appRoutingRules = rules; });
    }

    QList<models::Mode> modes;
};

TEST_F(AppRouting, EntriesInOrdinalOrder)
{
    // Ordinal order goes by character code, so capitals come before small letters: A, B, a, b. The
    // four names also show that rules differing just in case stay separate.
    setRules({{"b.exe", "DIRECT"}, {"a.exe", "DIRECT"}, {"B.exe", "DIRECT"}, {"A.exe", "DIRECT"}});
    auto model = open();
    EXPECT_EQ(model->processNames(), QStringList({"A.exe", "B.exe", "a.exe", "b.exe"}));
}

TEST_F(AppRouting, ARenamedTargetIsMarkedUntilANewOneIsPicked)
{
    notifier(groupsProvider).setValue({group("Proxy", {"HK 01"})});
    setRules({{"steam.exe", "HK 99"}});
    auto model = open();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_TRUE(model->data(model->index(0), AppRoutingModel::StaleRole).toBool());
    // Picking a target from the current groups clears the mark on the existing row and causes
    // exactly one rebuild. The setRules call before it caused none.
    EXPECT_TRUE(model->setTarget("steam.exe", "HK 01"));
    EXPECT_FALSE(model->data(model->index(0), AppRoutingModel::StaleRole).toBool());
    EXPECT_EQ(controller.rebuilds, 1);

    // Nothing is called on the model here. Replacing the groups takes HK 01 away, and the row has
    // to turn stale by itself.
    notifier(groupsProvider).setValue({group("Proxy", {"HK 02"})});
    EXPECT_TRUE(model->data(model->index(0), AppRoutingModel::StaleRole).toBool()) << "the groups are watched";
}

TEST_F(AppRouting, AddingRefusesNamesWithACommaOrSurroundingBlanks)
{
    auto model = open();
    // Each refused call must leave no trace. The row count and the rebuild counter are checked
    // together after all of them, before the first valid name goes in.
    EXPECT_FALSE(model->isValidProcessName(" chrome.exe"));
    EXPECT_FALSE(model->setTarget("a,b.exe", "DIRECT"));
    EXPECT_FALSE(model->setTarget("chrome.exe ", "DIRECT"));
    EXPECT_FALSE(model->setTarget("chrome.exe", "")) << "no outbound picked: nothing is created";
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(controller.rebuilds, 0);
    EXPECT_TRUE(model->setTarget("chrome.exe", "DIRECT"));
    EXPECT_EQ(globalState().config().appRoutingRules, (models::TextMap{{"chrome.exe", "DIRECT"}}));

    // The add dialog gives the typed name without its surrounding blanks.
    EXPECT_EQ(model->processNameFromDialog(" Steam.exe\t"), "Steam.exe");
    // An empty string means there is no usable name, both for blanks alone and for a name with a
    // comma. Trimming repairs outer blanks but not a comma.
    EXPECT_EQ(model->processNameFromDialog("  "), "");
    EXPECT_EQ(model->processNameFromDialog("a,b.exe"), "");

    setRules({{"old,entry", "DIRECT"}});
    // The name check applies to new entries. An entry that already exists can be changed and
    // removed whatever its name, or the user could never get rid of it.
    EXPECT_TRUE(model->setTarget("old,entry", "REJECT")) << "an entry stored earlier can still be re-pointed";
    model->remove("old,entry");
    EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(AppRouting, TheModeBannerSwitchesBackToRuleMode)
{
    auto model = open();
    EXPECT_FALSE(model->showModeBanner());
    notifier(patchClashConfigProvider).updateState([](models::ClashConfig config) {
        config.mode = models::Mode::global;
        return config;
    });
    EXPECT_TRUE(model->showModeBanner());
    EXPECT_TRUE(model->modeBannerText().startsWith("Per-app routing does nothing in "))
        << model->modeBannerText().toStdString();
    // The model does not set the mode itself. It calls the callback given in open(), which writes
    // rule mode to the provider, and the banner disappears because the model watches that
    // provider.
    model->switchToRuleMode();
    EXPECT_EQ(modes, QList<models::Mode>({models::Mode::rule}));
    EXPECT_FALSE(model->showModeBanner());
}

TEST_F(AppRouting, TheSheetOffersGroupsThenNodes)
{
    auto model = open();
    EXPECT_EQ(model->sheetHeightFraction(), 0.5);
    QVariantList rows = model->outboundRows();
    // One header and two built-ins. The header for nodes is left out when there are no nodes.
    ASSERT_EQ(rows.size(), 3) << "only DIRECT and REJECT under the group header";
    notifier(groupsProvider).setValue({group("Proxy", {"HK 01", "JP 01"})});
    // The sheet takes half of the height without groups and grows to 0.8 once there are some.
    EXPECT_EQ(model->sheetHeightFraction(), 0.8);
    rows = model->outboundRows();
    QStringList names;
    for (const QVariant &row : rows) {
        const QVariantMap map = row.toMap();
        // Puts headers and entries into one list, with "#" marking a header, so a single
        // comparison checks both the content and the order.
        names << (map.value("section").toBool() ? "#" + map.value("title").toString() : map.value("name").toString());
    }
    EXPECT_EQ(names, QStringList({"#Proxy group", "Proxy", "DIRECT", "REJECT", "#Nodes", "HK 01", "JP 01"}));
}

// The chain's copy is offered and shown under the name of the language shown; the rule keeps its stored name.
TEST_F(AppRouting, TheChainsCopyIsNamedInTheLanguageShown)
{
    // The name as it is stored, which does not change with the language. TargetRole must keep
    // returning it, while ShownTargetRole gives the translated text.
    const QString stored = QStringLiteral("🔗 链式代理");
    notifier(groupsProvider).setValue({group("Proxy", {stored, "HK 01"})});
    setRules({{"steam.exe", stored}});
    auto model = open();
    for (const char *locale : {"en", "ru", "ja"}) {
        // Switches the language under a model that is already open, so the shown names must be
        // worked out anew when read and not kept from creation.
        AppLocalizations::load(*Locale::parse(QString::fromLatin1(locale)));
        const QString expected = QStringLiteral("🔗 ") + AppLocalizations().proxyChain();
        EXPECT_EQ(model->data(model->index(0), AppRoutingModel::ShownTargetRole).toString(), expected) << locale;
        EXPECT_EQ(model->data(model->index(0), AppRoutingModel::TargetRole).toString(), stored) << locale;
        QStringList shown;
        // Rows are found by their stored name and their shown name is collected. Comparing with a
        // list of one also catches a row that is missing or offered twice.
        for (const QVariant &row : model->outboundRows()) {
            const QVariantMap map = row.toMap();
            if (!map.value("section").toBool() && map.value("name").toString() == stored)
                shown << map.value("shownName").toString();
        }
        EXPECT_EQ(shown, QStringList{expected}) << locale;
    }
    // The loaded language is shared by the whole process. Leaving the loop's last one in place
    // would carry Japanese texts into whatever runs next.
    AppLocalizations::load(*Locale::parse(u"zh_CN"));
}

} // namespace
} // namespace vesk
