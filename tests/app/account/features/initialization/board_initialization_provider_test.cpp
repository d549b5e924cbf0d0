/*
 * Drives the account initialisation through ports that record their calls, without network or real
 * waiting. The fixture's lambdas append to one event list and read the fixture's fields, so a test
 * sets up a situation by changing fields, runs initialize or refresh, and compares the recorded
 * order with the final state. The virtual clock moves the sleeps inside the ports forward. Further
 * tests read the diagnostic file a failed run writes, or call the stored racing callback late.
 * Ports must be replaced before the run that is meant to use them.
 */
#include "account/features/initialization/board_initialization_provider.h"

#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "runtime/clock.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// The account initialisation over recording ports: the snapshot path and the full load, their order, the failed
// state with its diagnostic file, shared runs and outdated racing results.
namespace vesk::account {
namespace {

using vesk::test::await;

// The ports capture this fixture by pointer, so no run may still use them after the test ends.
class InitializationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        InitializationPorts p;
        // Reports only whether a snapshot was restored; it does not fill in panel addresses. A
        // test sets urls as well if the snapshot is to contain any.
        p.restoreSnapshot = [this]() -> Task<bool> {
            events << QStringLiteral("restore");
            co_return snapshot;
        };
        // Leaves no event, so the expected lists do not depend on how often the addresses are
        // read.
        p.panelUrls = [this] { return urls; };
        // The event is logged before the wait, so its place in the list marks the start of the
        // refresh, not its end. An error is thrown before urls is assigned, which leaves addresses
        // known earlier in place.
        p.refreshConfig = [this]() -> Task<void> {
            events << QStringLiteral("refresh");
            co_await sleepFor(refreshTakes);
            if (refreshError) {
                std::rethrow_exception(refreshError);
            }
            urls = remoteUrls;
        };
        p.persistSnapshot = [this]() -> Task<void> {
            events << QStringLiteral("persist");
            co_return;
        };
        p.clearSnapshot = [this]() -> Task<void> {
            events << QStringLiteral("clear snapshot");
            co_return;
        };
        p.clearRacingCache = [this]() -> Task<void> {
            events << QStringLiteral("clear racing");
            co_return;
        };
        p.reconcileNodeLines = [] {};
        p.directFetch = [this]() -> Task<void> {
            events << QStringLiteral("direct");
            urls = directUrls;
            co_return;
        };
        // The last address wins, not the first: with a.example and b.example the result is
        // b.example, so code that merely took the first entry would be noticed. The event carries
        // the size of the list, which shows which set of addresses was raced.
        p.raceFastest = [this](QStringList list) -> Task<std::optional<DomainRacingResult>> {
            events << QStringLiteral("race ") + QString::number(list.size());
            co_await sleepFor(std::chrono::milliseconds(50));
            if (list.isEmpty()) {
                co_return std::nullopt;
            }
            DomainRacingResult r;
            r.domain = list.last();
            r.responseTime = 42;
            co_return r;
        };
        // Keeps the callback instead of calling it, so that a test can deliver results at a moment
        // of its choosing.
        p.raceAll = [this](QStringList, std::function<void(QList<DomainRacingResult>)> done) {
            collect = std::move(done);
        };
        p.setDomain = [this](QString d) { events << QStringLiteral("domain ") + d; };
        p.setReachableDomains = [this](QList<DomainRacingResult> list) { reachableSet = list; };
        p.waitSdkReady = [this]() -> Task<void> {
            events << QStringLiteral("sdk");
            co_return;
        };
        p.invalidateSdk = [this] { events << QStringLiteral("invalidate sdk"); };
        p.diagnosticFolder = [] { return vesk::test::testHome(); };
        // The line contains a host name on purpose: the test of the diagnostic file checks that it
        // does not appear there.
        p.probeLines = []() -> Task<QStringList> {
            co_return QStringList{QStringLiteral("  请求失败: https://oss.example/x")};
        };
        container.read(initializationPortsProvider.notifier()).setState(p);
    }

    // Goes through the container each time, so the notifier is created only after SetUp has
    // installed the ports.
    BoardInitializationNotifier &init() { return container.read(initializationProvider.notifier()); }
    const InitializationState &state() { return container.read(initializationProvider); }

    // Declared before the container and therefore destroyed after it.
    vesk::test::VirtualClock clock;
    ProviderContainer container;
    QStringList events;
    bool snapshot = false;
    QStringList urls;
    // Two addresses, so that "race 2" in the events can be told from a race over a snapshot or a
    // direct fetch with a single one.
    QStringList remoteUrls{QStringLiteral("https://a.example"), QStringLiteral("https://b.example")};
    QStringList directUrls;
    std::chrono::milliseconds refreshTakes{100};
    // Null means the refresh succeeds.
    std::exception_ptr refreshError;
    std::function<void(QList<DomainRacingResult>)> collect;
    QList<DomainRacingResult> reachableSet;
};

// With panels in the snapshot, racing starts without waiting for the configuration, and the
// refresh follows once the run is ready.
TEST_F(InitializationTest, ASnapshotStartRacesFirstAndRefreshesBehind)
{
    snapshot = true;
    urls = {QStringLiteral("https://s.example")};
    await(init().initialize(), &clock);
    EXPECT_EQ(state().status, InitializationStatus::ready);
    EXPECT_EQ(state().currentDomain, QStringLiteral("https://s.example"));
    ASSERT_GE(events.size(), 4);
    // Only the first four entries are compared, because the refresh behind may already have added
    // its own by now.
    EXPECT_EQ(events.mid(0, 4), (QStringList{"restore", "race 1", "domain https://s.example", "sdk"}));
    // One second of virtual time covers the 100 ms the refresh takes, so its persist has happened
    // as well.
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(events.contains(QStringLiteral("refresh"))) << "the configuration is refreshed afterwards";
    EXPECT_TRUE(events.contains(QStringLiteral("persist")));
    EXPECT_EQ(state().status, InitializationStatus::ready) << "the background refresh never changes the state";
    EXPECT_TRUE(container.read(isInitializedProvider));
}

TEST_F(InitializationTest, AnEmptySnapshotOrABypassLoadsInFullAndStoresANewSnapshot)
{
    snapshot = true; // restored, but without panels
    await(init().initialize(), &clock);
    // The empty urls force the full load. The refresh brings two addresses, they are persisted
    // before the race, and the race over both picks the last one, b.example.
    EXPECT_EQ(events, (QStringList{"restore", "refresh", "persist", "race 2", "domain https://b.example", "sdk"}));
    EXPECT_EQ(state().status, InitializationStatus::ready);
    EXPECT_EQ(state().currentStepDescription, appLocalizations().vuzuziInitComplete());

    events.clear();
    await(init().refresh(), &clock);
    EXPECT_FALSE(events.contains(QStringLiteral("restore"))) << "a forced reload never uses the snapshot";
    // The old SDK and the old snapshot are discarded before new configuration is fetched, so the
    // reload cannot pick up either again.
    EXPECT_EQ(events.mid(0, 3), (QStringList{"invalidate sdk", "clear snapshot", "refresh"}));
    EXPECT_EQ(state().status, InitializationStatus::ready);
}

TEST_F(InitializationTest, NoPanelAnywhereFailsWithTheConnectionTextAndAMaskedDiagnosticFile)
{
    // The refresh now delivers an empty list, and directUrls is empty by default, so both sources
    // are tried and neither has a panel. Nothing is persisted and no race begins.
    remoteUrls = {};
    await(init().initialize(), &clock);
    EXPECT_EQ(events, (QStringList{"restore", "refresh", "direct"}));
    EXPECT_EQ(state().status, InitializationStatus::failed);
    EXPECT_EQ(state().errorMessage, appLocalizations().errConnFailed());
    QFile file(QDir(vesk::test::testHome()).filePath(QStringLiteral("vuzuzi_diagnostic.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("=== VUzuzi 诊断日志 ===\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("错误: ") + appLocalizations().errConnFailed() + u'\n'));
    // Finding no panel leaves no stack section in the file, in contrast to the SDK failure further
    // down, which is thrown as an exception and does have one.
    EXPECT_FALSE(text.contains(QStringLiteral("堆栈")));
    EXPECT_FALSE(text.contains(QStringLiteral("oss.example"))) << "hosts in the file are masked";
    EXPECT_TRUE(text.endsWith(QStringLiteral("=== 诊断结束 ===\n")));

    // A later call runs again; the failure stays until racing starts.
    remoteUrls = {QStringLiteral("https://c.example")};
    // A failed run is not remembered as the result: this call starts a new one and finds the panel
    // that has appeared since.
    await(init().initialize(), &clock);
    EXPECT_EQ(state().status, InitializationStatus::ready);
}

// The product's own probe of the first configuration source: a build without sources asks for an empty address,
// which fails at once inside the reply's own signal. The probe's request and manager must outlive that signal (the
// client crashed at start when they did not), and the file still names the failed request.
TEST_F(InitializationTest, TheProductsProbeOfAMissingSourceFailsIntoTheFileAndLeavesTheEventLoopSound)
{
    InitializationPorts p = container.read(initializationPortsProvider);
    // A null port makes the initialisation use its built-in probe instead of the recorded line.
    p.probeLines = nullptr;
    container.read(initializationPortsProvider.notifier()).setState(p);
    remoteUrls = {};
    await(init().initialize(), &clock);
    EXPECT_EQ(state().status, InitializationStatus::failed);
    // Qt does not carry out deferred deletions in a plain processEvents call made outside a
    // running loop, so they are sent explicitly. Repeating the round lets deletions queued by
    // earlier ones run too, which is where an object freed too early would show.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    QFile file(QDir(vesk::test::testHome()).filePath(QStringLiteral("vuzuzi_diagnostic.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("  请求失败: "))) << qPrintable(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral("=== 诊断结束 ===\n")));
}

TEST_F(InitializationTest, TheDirectFetchRescuesAStartWithoutPanels)
{
    // The direct fetch is reached only after the refresh has come back without panels. Its address
    // is then persisted and raced like one from the regular configuration.
    remoteUrls = {};
    directUrls = {QStringLiteral("https://d.example")};
    await(init().initialize(), &clock);
    EXPECT_EQ(events,
              (QStringList{"restore", "refresh", "direct", "persist", "race 1", "domain https://d.example", "sdk"}));
    EXPECT_EQ(state().status, InitializationStatus::ready);
}

TEST_F(InitializationTest, ConcurrentCallsShareOneRunAndItsError)
{
    refreshError = std::make_exception_ptr(std::runtime_error("boom"));
    remoteUrls = {};
    urls = {QStringLiteral("https://a.example")};
    // The refresh fails but panels are known: the run goes on; make the SDK start fail instead.
    InitializationPorts p = container.read(initializationPortsProvider);
    p.waitSdkReady = []() -> Task<void> {
        // The short wait means the run cannot finish until the virtual clock moves.
        co_await sleepFor(std::chrono::milliseconds(10));
        throw std::runtime_error("Exception: sdk down");
    };
    container.read(initializationPortsProvider.notifier()).setState(p);
    // Both calls are made before either is awaited, and no virtual time passes between them, so
    // the second meets a run that has not ended. The single "refresh" counted below proves that it
    // joined that run, and both tasks still receive its error.
    Task<void> first = init().initialize();
    Task<void> second = init().initialize();
    EXPECT_THROW(await(std::move(first), &clock), std::runtime_error);
    EXPECT_THROW(await(std::move(second), &clock), std::runtime_error);
    EXPECT_EQ(events.count(QStringLiteral("refresh")), 1);
    EXPECT_EQ(state().status, InitializationStatus::failed);
    // The leading "Exception: " is removed from the message shown to the user.
    EXPECT_EQ(state().errorMessage, QStringLiteral("sdk down"));

    // The report names where the failure was met, frame by frame, not a placeholder.
    QFile file(QDir(vesk::test::testHome()).filePath(QStringLiteral("vuzuzi_diagnostic.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype at = text.indexOf(QStringLiteral("堆栈: "));
    // indexOf gives -1 when the section is missing, so the test stops here instead of searching
    // from a meaningless position.
    ASSERT_GE(at, 0) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("(无)"))) << text.toStdString();
    EXPECT_TRUE(text.mid(at).contains(QStringLiteral("#0 "))) << text.toStdString();
    // The line break in front of "#1" requires each frame to start on its own line.
    EXPECT_TRUE(text.mid(at).contains(QStringLiteral("\n#1 "))) << text.toStdString();
}

TEST_F(InitializationTest, RacingResultsOfAnOlderGenerationAreDropped)
{
    urls = {QStringLiteral("https://a.example")};
    snapshot = true;
    await(init().initialize(), &clock);
    // Calling an empty function would throw, so the test first makes sure the run has started the
    // race over all addresses and handed over its callback.
    ASSERT_TRUE(collect);
    DomainRacingResult r;
    r.domain = QStringLiteral("https://a.example");
    // Begins a new generation. The callback belongs to the one before, so its result must reach
    // neither the notifier's list nor the setReachableDomains port.
    init().resetReachableDomains();
    collect({r});
    EXPECT_TRUE(init().reachableDomains().isEmpty());
    EXPECT_TRUE(reachableSet.isEmpty());
    const int current = init().racingGeneration();
    // The same result is accepted when it comes with the current generation number, so it was the
    // age and not the content that had it dropped.
    EXPECT_TRUE(init().applyReachableDomains(current, {r}));
    EXPECT_EQ(reachableSet.size(), 1);
    clock.advance(std::chrono::seconds(1)); // the snapshot start's refresh behind ends
}

} // namespace
} // namespace vesk::account
