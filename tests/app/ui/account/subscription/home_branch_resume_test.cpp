#include "tests/app/account/features/auth/sign_in_fixture.h"
#include "ui/account/subscription/account_home_page_model.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// The account shell keeps its home branch while another branch is shown: a window that comes back finds out that
// the panel revoked the token even when the user centre, not the home, is on screen.
namespace vesk::account {
namespace {

class HomeBranchResume : public test::SignInFixture {
protected:
    // The application goes to the background and comes back, as a minimised window restored.
    static void windowComesBack()
    {
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    }
};

TEST_P(HomeBranchResume, ARevokedTokenIsFoundWhenTheWindowComesBackOnAnotherPage)
{
    ASSERT_TRUE(run(auth().login(test::kDemoEmail, test::kDemoPassword)));
    pumpUntil([&] { return !c.read(profileImportProvider).isImporting; }, 10000);
    connected = true;
    {
        // The home after the sign-in; then the user opens the user centre, and the home page is no longer drawn.
        AccountHomePageModel home(&c, AccountHomeServices::standard(c));
    }
    steps.clear();
    panel.script({{"GET /api/v1/user/info", {{"status", 401}, {"json", {{"message", "Unauthenticated."}}}}}});
    const int asked = panelRequests(QStringLiteral("/user/info"));

    windowComesBack();
    pumpUntil([&] { return !state().isAuthenticated && steps.contains(QStringLiteral("told expired")); }, 10000);
    EXPECT_GT(panelRequests(QStringLiteral("/user/info")), asked) << "the panel was asked";
    EXPECT_FALSE(state().isAuthenticated);
    EXPECT_TRUE(steps.contains(QStringLiteral("disconnect"))) << steps.join(u',').toStdString();
    EXPECT_EQ(steps.count(QStringLiteral("told expired")), 1) << steps.join(u',').toStdString();

    // Signed out, the shell and its home branch are gone: coming back asks the panel nothing.
    const int afterSignOut = panelRequests(QStringLiteral("/user/info"));
    windowComesBack();
    pumpFor(300);
    EXPECT_EQ(panelRequests(QStringLiteral("/user/info")), afterSignOut);
}

INSTANTIATE_TEST_SUITE_P(BothPanels, HomeBranchResume, ::testing::Values("vuzuzi", "v2board"));

} // namespace
} // namespace vesk::account
