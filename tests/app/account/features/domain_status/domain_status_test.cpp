/*
 * Follows the panel's domain status from its first read to a selected domain, through the
 * providers, the service behind them and the account wiring. Reading the status starts the
 * configuration; the outcome arrives once events are drained and leaves the status checking or
 * failed, and setDomain then makes it ready. Each test therefore replaces the initialiser before
 * its first read of the state. The service and the state type are also tested alone, without a
 * container.
 */
#include "account/config/board_config.h"
#include "account/features/domain_status/providers/domain_status_provider.h"
#include "account/services/account_wiring.h"
#include "state/provider_container.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

// The panel domain status: its start against the configuration, setDomain, and what the SDK provider reads of it.
namespace vesk::account {
namespace {

using vesk::test::await;
using vesk::test::drainEvents;

class DomainStatusTest : public ::testing::Test {
protected:
    // A fixed wall clock lets lastChecked be compared exactly with clock.now().
    void SetUp() override { clock.setWallClock(QDateTime(QDate(2026, 12, 14), QTime(9, 0))); }
    // The installed configuration is shared by the whole process, so it is removed after each test
    // to keep one test from influencing the next.
    void TearDown() override { BoardConfig::install(nullptr); }

    // Not a plain getter: the first call creates the provider, and with it the start of the
    // configuration.
    const DomainStatusState &state() { return container.read(domainStatusProvider); }

    // Declared before the container so that it is destroyed after it; whatever the container still
    // holds can reach the clock until then.
    vesk::test::VirtualClock clock;
    ProviderContainer container;
};

TEST_F(DomainStatusTest, StaysCheckingOnceTheConfigurationIsReadyUntilADomainIsSet)
{
    int runs = 0;
    // Counts its runs, so that the test can tell one start from several despite the repeated reads
    // of the state.
    container.read(domainStatusInitializerProvider.notifier()).setState([&runs]() -> Task<void> {
        ++runs;
        co_return;
    });
    EXPECT_EQ(state(), DomainStatusState{});
    drainEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(state().status, DomainStatus::checking);
    EXPECT_FALSE(state().isReady());
    // A ready configuration does not choose a domain by itself, which is why the status is still
    // checking at this point.
    EXPECT_EQ(container.read(currentDomainProvider), std::nullopt);
    EXPECT_TRUE(container.read(domainStatusServiceProvider)->isInitialized());

    // Takes effect at once; the checks below need no draining of events.
    container.read(domainStatusProvider.notifier()).setDomain(QStringLiteral("https://panel.example"));
    EXPECT_EQ(state().status, DomainStatus::success);
    EXPECT_TRUE(state().isReady());
    EXPECT_EQ(state().availableDomains, QStringList{QStringLiteral("https://panel.example")});
    EXPECT_EQ(state().lastChecked, clock.now());
    EXPECT_EQ(container.read(currentDomainProvider), QStringLiteral("https://panel.example"));
}

TEST_F(DomainStatusTest, FailedConfigurationLeavesFailedUntilADomainIsSet)
{
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
    // it the exception would leave the call itself instead of being carried by the task.
    container.read(domainStatusInitializerProvider.notifier()).setState([]() -> Task<void> {
        throw std::runtime_error("no configuration");
        co_return;
    });
    (void)state();
    // The read above only starts the work; the failure becomes visible after the events have run.
    drainEvents();
    EXPECT_EQ(state().status, DomainStatus::failed);
    EXPECT_EQ(state().errorMessage, QStringLiteral("域名服务初始化失败: no configuration"));
    EXPECT_TRUE(state().hasError());
    EXPECT_EQ(container.read(currentDomainProvider), std::nullopt);
    EXPECT_FALSE(container.read(domainStatusServiceProvider)->isInitialized());

    // Setting a domain clears the error as well, without the configuration being run again.
    container.read(domainStatusProvider.notifier()).setDomain(QStringLiteral("https://panel.example"));
    EXPECT_FALSE(state().hasError());
    EXPECT_TRUE(state().isReady());
}

TEST_F(DomainStatusTest, ServiceInitialisesTheFacadeOnceAndAgainAfterAFailureOrDispose)
{
    int runs = 0;
    bool fail = true;
    DomainStatusService service([&]() -> Task<void> {
        ++runs;
        if (fail)
            throw std::runtime_error("down");
        co_return;
    });
    // The count is traced through the calls: this one fails as run 1, the next succeeds as run 2,
    // and the third finds the service initialised and adds nothing. After dispose the following
    // call is run 3.
    EXPECT_ANY_THROW(await(service.initialize()));
    fail = false;
    await(service.initialize());
    await(service.initialize());
    EXPECT_EQ(runs, 2);
    service.dispose();
    EXPECT_FALSE(service.isInitialized());
    await(service.initialize());
    EXPECT_EQ(runs, 3);

    // Without a replacement it initialises the facade with its defaults, whose failure (this build names no
    // remote-configuration source) is the service's.
    BoardConfig::install(nullptr);
    DomainStatusService plain;
    EXPECT_ANY_THROW(await(plain.initialize()));
    EXPECT_FALSE(plain.isInitialized());
}

TEST(DomainStatusState, CopyWithAndTextForm)
{
    DomainStatusState s;
    s.latency = 12;
    // The latency of 12 is not carried over when left out of the copy, whereas the status is.
    // Callers who want to keep it have to pass it again.
    const DomainStatusState copy = s.copyWith({.currentDomain = QStringLiteral("https://p.example")});
    EXPECT_EQ(copy.status, DomainStatus::checking);
    EXPECT_EQ(copy.currentDomain, QStringLiteral("https://p.example"));
    EXPECT_EQ(copy.latency, std::nullopt);
    const DomainStatusState done =
        copy.copyWith({.status = DomainStatus::success, .availableDomains = QStringList{"a", "b"}});
    EXPECT_EQ(done.currentDomain, copy.currentDomain);
    // The text form prints the number of available domains, not their names, and writes an absent
    // latency as "null".
    EXPECT_EQ(done.toString(), QStringLiteral("DomainStatusState(status: DomainStatus.success, currentDomain: "
                                              "https://p.example, isReady: true, latency: null, availableDomains: 2, "
                                              "hasError: false)"));
}

// The account wiring reads the selected domain through the status, in the container it is attached to.
TEST_F(DomainStatusTest, AccountDomainsMoveIntoTheAttachedContainer)
{
    container.read(domainStatusInitializerProvider.notifier()).setState([]() -> Task<void> { co_return; });
    const auto domains = std::make_shared<AccountDomains>();
    // Set before there is a container, so the wiring has to hold the values itself and hand them
    // over in attach.
    domains->setDomain(QStringLiteral("https://first.example"));
    domains->setReachableDomains({DomainRacingResult{QStringLiteral("https://r.example"), false, std::nullopt, 5}});
    domains->attach(container);
    EXPECT_EQ(container.read(currentDomainProvider), QStringLiteral("https://first.example"));
    EXPECT_EQ(domains->reachableOrigins(), QStringList{QStringLiteral("https://r.example")});
    // After attach the same call must reach the container, and the inputs read the new value
    // rather than the one held earlier.
    domains->setDomain(QStringLiteral("https://second.example"));
    EXPECT_EQ(AccountDomains::inputsFor(domains).currentDomain(), QStringLiteral("https://second.example"));
    // Lets work queued by the reads above run while the container still exists.
    drainEvents();
}

} // namespace
} // namespace vesk::account
