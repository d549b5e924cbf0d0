#include "proxies_fixture.h"

#include "core/core_requests.h"
#include "core/mihomo_controller.h"
#include "stand-ins/core/stub_core_control.h"
#include "state/proxy_state.h"
#include "tests/stand-ins/core/stub_fixture.h"
#include "ui/views/proxies/proxies_page_model.h"
#include "ui/views/proxies/proxy_group_model.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// The proxies page against the stand-in core: its groups, a group's delay test with scripted answers, and a
// selection that reaches the core.
class ProxiesPageOnCore : public test::ProxiesFixture {
protected:
    void SetUp() override
    {
        ProxiesFixture::SetUp();
        core.writeConfig(test::sampleProfile(core));
        // A failure here leaves SetUp before the client exists; GoogleTest then skips the test
        // body, so no test runs with a null client.
        ASSERT_TRUE(core.start()) << core.output().toStdString() << core.errorOutput().toStdString();
        controllerClient =
            std::make_shared<MihomoController>(QStringLiteral("127.0.0.1"), core.controllerPort(), core.secret());
    }

    // Network answers arrive in real time; virtual time stands still meanwhile, so no time-out fires early.
    template <class T> T network(Task<T> task) { return test::await(std::move(task)); }

    void loadGroups()
    {
        // Fetched first: the event loop turned meanwhile may drop an unwatched notifier.
        QList<models::Group> groups = network(requests.getProxiesGroups());
        notifier(groupsProvider).setValue(groups);
    }

    // The core's current member of a group.
    QString coreSelection(const QString &group)
    {
        return QString::fromStdString(core.get("/proxies/" + group).json().value("now", std::string()));
    }

    test::StubCore core;
    std::shared_ptr<MihomoController> controllerClient;
    // The client does not exist until SetUp, so the lambda looks it up on each request instead of
    // copying a pointer that is still null here.
    CoreRequests requests{[this] { return controllerClient; }};
    DelayTester tester{&c, [this](QString url, QString name, int timeoutMs) {
                           return requests.getDelay(std::move(url), std::move(name), timeoutMs);
                       }};
    StateProxiesController selections{
        &c, [this](QString group, QString proxy) { return controllerClient->changeProxy(group, proxy); },
        [this]() -> Task<std::optional<QList<models::Group>>> { co_return co_await requests.getProxiesGroups(); },
        [this](const QString &text) { notices << text; }};
    QStringList notices;
};

TEST_F(ProxiesPageOnCore, LoadsGroupsTestsAGroupAndSelectsANode)
{
    // The scripted names hold a space, a slash and an emoji, so the requests must carry them to
    // the core intact for the answers to match.
    ASSERT_TRUE(core.script(nlohmann::ordered_json::parse(R"({"delays": {
        "HK 01": {"delay": 120}, "JP/02": {"status": 503}, "US 🇺🇸": {"status": 504}}})")));
    loadGroups();
    ProxiesPageModel page(&c, &selections, &tester);
    clock.settle();
    EXPECT_EQ(page.groupNames(), QStringList({"Proxy", "Auto", "Pool"}));
    EXPECT_EQ(page.currentGroupName(), "Proxy") << "the first tab becomes the profile's current group";

    page.chooseGroup("Auto");
    ProxyGroupModel *grid = page.groupModel("Auto");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->rowCount(), 3);
    network(page.runDelayTestCurrentGroup());
    EXPECT_EQ(stored("HK 01"), 120);
    EXPECT_EQ(stored("JP/02"), -1) << "503";
    EXPECT_EQ(stored("US 🇺🇸"), -1) << "504";
    EXPECT_EQ(grid->row(0).delay.text, "120 ms");
    // JP/02 got an HTTP error rather than a time-out, but it is stored as -1 and the card shows
    // that value as Timeout.
    EXPECT_EQ(grid->row(1).delay.text, "Timeout");

    page.chooseGroup("Proxy");
    ProxyGroupModel *proxyGrid = page.groupModel("Proxy");
    ASSERT_NE(proxyGrid, nullptr);
    EXPECT_EQ(coreSelection("Proxy"), "HK 01");
    proxyGrid->select(1); // JP/02
    EXPECT_TRUE(proxyGrid->row(1).selected) << "the recorded choice shows at once";
    EXPECT_EQ(selections.switchingGroups(), QStringList({"Proxy"}));
    // The switch is held back for this delay; without the advance the core would not be told and
    // the loop below would use up its five seconds.
    clock.advance(StateProxiesController::changeProxyDelay);
    QElapsedTimer waited;
    waited.start();
    while (coreSelection("Proxy") != "JP/02" && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(coreSelection("Proxy"), "JP/02");
    // The timer runs on from the first wait, so both share five seconds. The size is checked first
    // because an empty list has no Proxy to dereference.
    while (!(c.read(groupsProvider).size() && models::getGroup(c.read(groupsProvider), "Proxy")->now == "JP/02") &&
           waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(models::getGroup(c.read(groupsProvider), "Proxy")->now, "JP/02") << "the groups are read back";
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(ProxiesPageOnCore, ARefusedSwitchDropsTheChoiceAndSaysSo)
{
    loadGroups();
    ProxyGroupModel grid("Proxy", &c, &selections, &tester);
    // The switch is requested directly, without the grid, so the choice that a refusal removes has
    // to be recorded by hand.
    choose("Proxy", "missing node");
    selections.changeProxyDebounce("Proxy", "missing node");
    clock.advance(StateProxiesController::changeProxyDelay);
    QElapsedTimer waited;
    waited.start();
    while (notices.isEmpty() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_FALSE(c.read(selectedMapProvider).contains("Proxy"));
}

} // namespace
} // namespace vesk
