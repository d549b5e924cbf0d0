/*
 * Tests the router of the account pages: the sign-in guard, the tabs and the branch stacks kept
 * behind them, full-screen pages above the shell, going back, page lookup and framing. Tests move
 * it with go, push, pop and selectDestination, then check location, highlighted tab or stack. The
 * guard is asked again on refresh, so signing in or out takes effect when a test flips its flag
 * and refreshes. A second fixture joins the router to the settings through LogsFlagWatch, which
 * turns the logs tab on and off. Languages and registered pages are shared by the process, so the
 * fixtures set or clear them around tests.
 */
#include "ui/account/account_router.h"

#include "app/state/state_fixture.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "state/dev_mode.h"
#include "support/virtual_clock.h"
#include "ui/views/page_registry.h"

#include <QFont>
#include <QFontMetrics>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace vesk::account {
namespace {

class AccountRouterTest : public ::testing::Test {
protected:
    // English is loaded for every test because a label is compared as text and another test
    // switches the language.
    void SetUp() override { AppLocalizations::load(*Locale::parse(u"en")); }
    // Registered pages outlive the router, so they are cleared to keep one test's page out of the
    // next.
    void TearDown() override { PageRegistry::instance().clear(); }
    // Declared before the router, since members are initialised in that order and the router's
    // guard reads this flag through the fixture.
    bool signedIn = true;
    AccountRouter router{[this] { return signedIn; }};
};

TEST_F(AccountRouterTest, SignInRedirects)
{
    signedIn = false;
    // Built while signed out, unlike the fixture's router, which was constructed with the flag
    // still true.
    AccountRouter fresh([this] { return signedIn; });
    // Every target ends at the login page, the unknown "/nowhere" too, so being signed out
    // outweighs whether the path exists.
    for (const QString &target :
         {QStringLiteral("/"), QStringLiteral("/plans?planId=3"), QStringLiteral("/mine/invite"),
          QStringLiteral("/subscription"), QStringLiteral("/nowhere")}) {
        fresh.go(target);
        EXPECT_EQ(fresh.location(), QStringLiteral("/login")) << target.toStdString();
    }
    // A push is redirected like a go, and the value pushed with it is dropped rather than handed
    // to the login page.
    fresh.push(QStringLiteral("/plans/purchase"), 7);
    EXPECT_EQ(fresh.location(), QStringLiteral("/login"));
    EXPECT_FALSE(fresh.extra().isValid());
    signedIn = true;
    // Changing the flag moves nothing by itself; refresh asks the guard again. Once signed in, the
    // login page leads home, both when already there and when asked for.
    fresh.refresh();
    EXPECT_EQ(fresh.location(), QStringLiteral("/"));
    fresh.go(QStringLiteral("/login"));
    EXPECT_EQ(fresh.location(), QStringLiteral("/"));
}

TEST_F(AccountRouterTest, HighlightedDestinationTable)
{
    struct Case {
        const char *location;
        bool logs;
        int index;
    };
    // The index is the highlighted tab, found from the path without its query. Pages with no tab
    // of their own, such as "/docs" and "/subscription", highlight 0. "/logs" gives 3 with the
    // flag on and 0 without it.
    const Case cases[] = {
        {"/", false, 0},
        {"/docs", false, 0},
        {"/plans", false, 1},
        {"/plans?planId=4", false, 1},
        // Straight from another tab: a page of the user centre selects its tab.
        {"/mine/netcheck", false, 2},
        {"/mine", false, 2},
        {"/mine/invite", false, 2},
        {"/mine/tickets", false, 2},
        {"/mine/tickets/conversation", false, 2},
        {"/mine/devices", false, 2},
        {"/mine/tools", false, 2},
        {"/logs", false, 0},
        {"/logs", true, 3},
        {"/subscription", false, 0},
    };
    for (const Case &c : cases) {
        // The flag is set before moving, because the tab for "/logs" exists only while it is on.
        router.setLogsFlag(c.logs);
        router.go(QString::fromLatin1(c.location));
        EXPECT_EQ(router.currentIndex(), c.index) << c.location << (c.logs ? " with logs" : "");
    }
}

TEST_F(AccountRouterTest, NavigationItemsFollowTheLogsFlag)
{
    EXPECT_EQ(router.navItems().size(), 3);
    // The spy starts after the first check, so it sees just the flag's change: one signal for the
    // whole new list.
    QSignalSpy items(&router, &AccountRouter::navItemsChanged);
    router.setLogsFlag(true);
    EXPECT_EQ(router.navItems().size(), 4);
    // The logs item is the last one and has no separate icon for its selected state, so code that
    // draws the bars must cope with an empty name.
    EXPECT_TRUE(router.navItems().back().selectedIcon.isEmpty());
    EXPECT_EQ(items.count(), 1);
}

// The bars draw each destination's icon from the icon font: every icon the items name has a glyph there, and the
// QML list hands the bars the glyphs and the font.
TEST_F(AccountRouterTest, TheBarsLabelsFollowALanguageChosenWhileItIsShown)
{
    // The spy is created after SetUp loaded English, so its count begins with the switch to
    // Chinese. Each load while the router lives gives one signal.
    QSignalSpy items(&router, &AccountRouter::navItemsChanged);
    AppLocalizations::load(*Locale::parse(u"zh_CN"));
    ASSERT_EQ(items.count(), 1);
    // Entry 2 is the user centre. The list is fetched again after each load, because the labels
    // are plain text inside it and an earlier copy would keep the old language.
    EXPECT_EQ(router.navItemsForQml().at(2).toMap().value(QStringLiteral("label")).toString(),
              AppLocalizations::current()->userCenter());
    AppLocalizations::load(*Locale::parse(u"en"));
    EXPECT_EQ(items.count(), 2);
    EXPECT_EQ(router.navItemsForQml().at(2).toMap().value(QStringLiteral("label")).toString(),
              QStringLiteral("User Center"));
}

TEST_F(AccountRouterTest, EveryNavigationIconHasAGlyphInTheIconFont)
{
    // Turns the logs item on so that its icon is checked as well.
    router.setLogsFlag(true);
    const QFontMetrics metrics{QFont(QString::fromLatin1(navIconFont))};
    for (const NavItem &item : router.navItems()) {
        for (const QString &name : {item.icon, item.selectedIcon}) {
            if (name.isEmpty())
                continue;
            const QString glyph = navIconGlyph(name);
            // A glyph must be a single UTF-16 unit, since only its first unit is looked up in the
            // font on the next line; a surrogate pair would have size 2 and be checked by half.
            ASSERT_EQ(glyph.size(), 1) << name.toStdString();
            EXPECT_TRUE(metrics.inFont(glyph.front())) << name.toStdString();
        }
    }
    // An unknown name gives an empty string, which keeps a misspelt icon from passing the size
    // check above.
    EXPECT_TRUE(navIconGlyph(QStringLiteral("no_such_icon")).isEmpty());
    const QVariantMap plans = router.navItemsForQml().at(1).toMap();
    EXPECT_EQ(plans.value(QStringLiteral("glyph")).toString(), navIconGlyph(QStringLiteral("shopping_cart_outlined")));
    EXPECT_EQ(plans.value(QStringLiteral("selectedGlyph")).toString(), navIconGlyph(QStringLiteral("shopping_cart")));
    EXPECT_EQ(plans.value(QStringLiteral("iconFont")).toString(), QString::fromLatin1(navIconFont));
}

TEST_F(AccountRouterTest, SelectingDestinations)
{
    // "/docs" highlights tab 0 without being home, so selecting tab 0 still has to move.
    router.go(QStringLiteral("/docs"));
    router.selectDestination(0);
    EXPECT_EQ(router.location(), QStringLiteral("/"));
    router.selectDestination(1);
    EXPECT_EQ(router.location(), QStringLiteral("/plans"));
    router.selectDestination(2);
    EXPECT_EQ(router.location(), QStringLiteral("/mine"));
    // Index 3 is past the end of the three items while the flag is off, and such a selection is
    // ignored.
    router.selectDestination(3);
    EXPECT_EQ(router.location(), QStringLiteral("/mine")) << "no logs destination without the flag";
    router.setLogsFlag(true);
    router.selectDestination(3);
    EXPECT_EQ(router.location(), QStringLiteral("/logs"));
    // Tab and branch numbers are not the same: logs is tab 3 but branch 4, just as the user centre
    // is tab 2 and branch 3. goBranch and branchStack take branch numbers, selectDestination takes
    // a tab.
    EXPECT_EQ(router.currentBranch(), 4);
}

TEST_F(AccountRouterTest, ReselectingKeepsTheBranchStack)
{
    router.go(QStringLiteral("/mine"));
    router.push(QStringLiteral("/mine/invite"));
    // The branch remembers its pages from bottom to top, and the location is the top one.
    EXPECT_EQ(router.branchStack(3), (QStringList{QStringLiteral("/mine"), QStringLiteral("/mine/invite")}));
    router.selectDestination(0);
    EXPECT_EQ(router.location(), QStringLiteral("/"));
    // Back on the user centre branch through the shell: the invitation page is still on top.
    router.goBranch(3);
    EXPECT_EQ(router.location(), QStringLiteral("/mine/invite"));
    // Selecting the tab that is already current leaves the stack alone, so the invitation page
    // stays instead of giving way to "/mine".
    router.selectDestination(2);
    EXPECT_EQ(router.location(), QStringLiteral("/mine/invite"));
    EXPECT_TRUE(router.pop());
    EXPECT_EQ(router.location(), QStringLiteral("/mine"));
    // "/mine" is the bottom of the branch, so there is nothing left to pop and the call reports
    // false.
    EXPECT_FALSE(router.pop());
}

TEST_F(AccountRouterTest, TheTicketConversationStacksAboveTheListWithItsTicket)
{
    router.go(QStringLiteral("/mine"));
    router.push(QStringLiteral("/mine/tickets"));
    router.push(QStringLiteral("/mine/tickets/conversation"), 7);
    EXPECT_EQ(router.branchStack(3), (QStringList{QStringLiteral("/mine"), QStringLiteral("/mine/tickets"),
                                                  QStringLiteral("/mine/tickets/conversation")}));
    // The value given to push belongs to the page on top; here it is the ticket, 7. The
    // conversation is a page of the user centre's branch, so the shell stays in view.
    EXPECT_EQ(router.extra().toInt(), 7);
    EXPECT_TRUE(router.inShell());
    EXPECT_TRUE(router.pop());
    EXPECT_EQ(router.location(), QStringLiteral("/mine/tickets"));
    EXPECT_TRUE(PageRegistry::knownRoutes().contains(QStringLiteral("/mine/tickets/conversation")));
}

TEST_F(AccountRouterTest, FullScreenRoutesStackAboveTheShell)
{
    router.go(QStringLiteral("/mine"));
    // The subscription page lies above the shell, and the purchase page above that. Two pops
    // uncover them in reverse order, and "/mine" is still there in the shell underneath.
    router.push(QStringLiteral("/subscription"));
    EXPECT_FALSE(router.inShell());
    router.push(QStringLiteral("/plans/purchase"), QStringLiteral("plan-7"));
    EXPECT_EQ(router.location(), QStringLiteral("/plans/purchase"));
    EXPECT_EQ(router.extra(), QVariant(QStringLiteral("plan-7")));
    EXPECT_TRUE(router.pop());
    EXPECT_EQ(router.location(), QStringLiteral("/subscription"));
    EXPECT_TRUE(router.pop());
    EXPECT_TRUE(router.inShell());
    EXPECT_EQ(router.location(), QStringLiteral("/mine"));
    // The guard's go replaces whatever is stacked.
    router.push(QStringLiteral("/subscription"));
    router.go(QStringLiteral("/plans?planId=2"));
    EXPECT_TRUE(router.inShell());
    EXPECT_EQ(router.location(), QStringLiteral("/plans?planId=2"));
}

TEST_F(AccountRouterTest, LeavingTheLogsWhenTheFlagTurnsOff)
{
    // Turning the flag off matters only to someone on the logs page: "/plans" stays where it is,
    // while "/logs" no longer has a tab and goes home.
    router.setLogsFlag(true);
    router.go(QStringLiteral("/plans"));
    router.setLogsFlag(false);
    EXPECT_EQ(router.location(), QStringLiteral("/plans"));
    router.setLogsFlag(true);
    router.go(QStringLiteral("/logs"));
    router.setLogsFlag(false);
    EXPECT_EQ(router.location(), QStringLiteral("/"));
}

TEST_F(AccountRouterTest, PagesComeFromTheShellRegistry)
{
    // The page is registered under the bare path, and "/plans?planId=9" still finds it, because
    // the query takes no part in the lookup.
    PageRegistry::instance().registerRoute(QStringLiteral("/plans"), QUrl(QStringLiteral("qrc:/Plans.qml")));
    router.go(QStringLiteral("/plans?planId=9"));
    EXPECT_EQ(router.page(), QUrl(QStringLiteral("qrc:/Plans.qml")));
    router.go(QStringLiteral("/mine"));
    // No page was registered for "/mine" in this test, so the URL is empty although the location
    // is valid.
    EXPECT_TRUE(router.page().isEmpty());
    EXPECT_TRUE(PageRegistry::knownRoutes().contains(QStringLiteral("/mine/invite")));
    EXPECT_EQ(PageRegistry::knownRoutes().size(), routes().size());
    // The shell's router is this one.
    AppRouter app([] { return true; });
    // AppRouter starts at home and highlights tab 2 for a pushed user centre page, as the account
    // router does.
    EXPECT_EQ(app.location(), QStringLiteral("/"));
    app.push(QStringLiteral("/mine/invite"));
    EXPECT_EQ(app.currentIndex(), 2);
}

// The way back of every page: the page beneath returns, and nothing is left where leaving would only be redirected
// back (the login page would be built again and lose what was typed).
TEST_F(AccountRouterTest, BackLeavesTheTopPageButNeverTheLoginPage)
{
    // The first entry of pushes is opened with go and the others are pushed over it; back is the
    // location expected after a single pop.
    struct Case {
        QStringList pushes;
        QString back;
    };
    const Case cases[] = {
        {{"/mine", "/mine/recharge"}, "/mine"},
        {{"/mine", "/mine/orders"}, "/mine"},
        {{"/mine", "/subscription"}, "/mine"},
        {{"/", "/proxy-chain"}, "/"},
        {{"/", "/proxies", "/proxy-chain"}, "/proxies"},
        {{"/mine", "/mine/tickets", "/mine/tickets/conversation"}, "/mine/tickets"},
        // The knowledge base has no tab: opened from the user centre, it goes back there, as it was left.
        {{"/mine", "/docs"}, "/mine"},
        {{"/mine", "/mine/tools", "/docs"}, "/mine/tools"},
    };
    for (const Case &c : cases) {
        // Starting with go matters, because all rows share one router and a row may leave pages
        // behind: the tickets row ends on "/mine/tickets", and the next must begin at "/mine"
        // alone.
        router.go(c.pushes.front());
        for (const QString &location : c.pushes.mid(1)) {
            router.push(location);
        }
        EXPECT_EQ(router.location(), c.pushes.back());
        EXPECT_TRUE(router.pop()) << c.pushes.back().toStdString();
        EXPECT_EQ(router.location(), c.back) << c.pushes.back().toStdString();
    }
    // Going back from the knowledge base leads to the user centre once; the user centre is a tab's first page.
    router.go(QStringLiteral("/mine"));
    router.push(QStringLiteral("/docs"));
    EXPECT_TRUE(router.pop());
    EXPECT_FALSE(router.pop());
    EXPECT_EQ(router.location(), QStringLiteral("/mine"));
    // Opened in place of another page rather than over it, there is nothing to go back to.
    router.go(QStringLiteral("/docs"));
    EXPECT_FALSE(router.pop());
    signedIn = false;
    router.refresh();
    ASSERT_EQ(router.location(), QStringLiteral("/login"));
    // Created after the move to the login page, so the count of zero speaks for the refused pop
    // alone: it neither changes the location nor announces a change.
    QSignalSpy moves(&router, &AccountRouter::locationChanged);
    EXPECT_FALSE(router.pop());
    EXPECT_EQ(router.location(), QStringLiteral("/login"));
    EXPECT_EQ(moves.count(), 0);
}

// Pages outside the route table draw no header: the shell frames them, titled where the location has a title.
TEST_F(AccountRouterTest, PagesOutsideTheTableAreFramed)
{
    // "/mine" and "/subscription" are in the route table and bring their own header.
    // "/proxy-chain" is framed with the title key "proxyChain", and the unknown "/nowhere" is
    // framed with an empty key.
    router.go(QStringLiteral("/mine"));
    EXPECT_FALSE(router.framed());
    router.push(QStringLiteral("/subscription"));
    EXPECT_FALSE(router.framed());
    router.push(QStringLiteral("/proxy-chain"));
    EXPECT_TRUE(router.framed());
    EXPECT_EQ(router.frameTitleKey(), QStringLiteral("proxyChain"));
    router.go(QStringLiteral("/nowhere"));
    EXPECT_TRUE(router.framed());
    EXPECT_TRUE(router.frameTitleKey().isEmpty());
}

// The shell's logs tab: shown only while log capture and developer mode are on together, and a logs page that loses
// either goes home.
class LogsFlagTest : public test::StateFixture {
protected:
    void SetUp() override
    {
        StateFixture::SetUp();
        AppLocalizations::load(*Locale::parse(u"en"));
    }
    void setCapture(bool on)
    {
        // Changes one field in a copy of the current settings, so the others keep their values.
        notifier(appSettingProvider).updateState([on](const models::AppSettingProps &props) {
            models::AppSettingProps next = props;
            next.logCapture = on;
            return next;
        });
    }
    void setDevMode(bool on)
    {
        auto &dev = notifier(devModeProvider);
        // Switching developer mode is asynchronous. Waiting on the virtual clock until it has
        // finished lets the checks right after this call see the new state.
        test::await(on ? dev.enable() : dev.disable(), &clock);
    }
    test::VirtualClock clock;
    AccountRouter router{[] { return true; }};
};

TEST_F(LogsFlagTest, TheLogsTabFollowsLogCaptureAndDeveloperModeTogether)
{
    // The watch is given the fixture's container and router. As a local it is destroyed before
    // either of them.
    const LogsFlagWatch watch(c, router);
    const struct {
        bool capture, devMode, flag;
    } cases[] = {
        {false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}, {false, true, false}};
    // Each row starts from the state the row before left, so the last one shows capture alone
    // being switched off from a state where both were on.
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "capture " << k.capture << ", developer mode " << k.devMode);
        setCapture(k.capture);
        setDevMode(k.devMode);
        EXPECT_EQ(router.logsFlag(), k.flag);
        EXPECT_EQ(router.navItems().size(), k.flag ? 4 : 3);
    }
    // Developer mode is still on from the last row, so turning capture on is enough to bring the
    // logs tab back as tab 3.
    setCapture(true);
    router.selectDestination(3);
    ASSERT_EQ(router.location(), QStringLiteral("/logs"));
    EXPECT_EQ(router.currentIndex(), 3);
    // Losing developer mode while on the logs page both clears the flag and sends the router home.
    setDevMode(false);
    EXPECT_EQ(router.location(), QStringLiteral("/"));
    EXPECT_FALSE(router.logsFlag());
}

TEST_F(LogsFlagTest, AFlagAlreadyOnAtStartShowsTheTab)
{
    // Both settings are on before the watch exists, so no change follows that could tell it; it
    // has to take the current values when constructed.
    setCapture(true);
    setDevMode(true);
    const LogsFlagWatch watch(c, router);
    EXPECT_TRUE(router.logsFlag());
}

} // namespace
} // namespace vesk::account
