/*
 * Checks how the home screen's status is derived, first through pure functions and then through
 * the live objects that feed the skins. The pure part picks the current node from groups, choices
 * and mode, then turns run time, traffic, node and route line into a label, a clock text and two
 * rates. The connect button's state comes from two flags, and its binding lets a tap through only
 * when not busy. The last test writes to the providers of a root container and expects the live
 * source to follow, so that root must be set before the source is built and removed afterwards.
 */
#include "ui/widgets/skins/live_status.h"

#include "app/state/groups_support.h"
#include "common/node_flag.h"
#include "models/app_state.h"
#include "models/config.h"
#include "state/app_state_providers.h"
#include "state/global_state.h"
#include "state/histories.h"
#include "state/provider_container.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using models::GroupType;
using models::Mode;
using test::group;

// Shared by the label and detail-line tests: the detail line compares a label with this same
// "Connected" text to decide whether to show it.
const HomeStatusTexts texts{QStringLiteral("Connected"), QStringLiteral("Disconnected")};

models::TextMap selections(std::initializer_list<std::pair<QString, QString>> entries)
{
    models::TextMap map;
    for (const auto &[g, n] : entries)
        map.insert(g, n);
    return map;
}

TEST(HomeStatus, CurrentNodeFollowsModeAndGroupKind)
{
    // The order matters: the hidden group and GLOBAL stand before Proxy, so rule mode reaches
    // Proxy only by skipping both.
    const QList<models::Group> groups{
        group("Hidden", {"H1"}, GroupType::Selector, QStringLiteral("H1"), true),
        group("GLOBAL", {"G1", "G2"}, GroupType::Selector, QStringLiteral("G1")),
        group("Proxy", {"P1", "P2"}, GroupType::Selector, QStringLiteral("P1")),
    };
    const QList<models::Group> noGlobal{group("First", {"F1", "F2"}, GroupType::Selector, QStringLiteral("F1")),
                                        group("Second", {"S1"})};
    const QList<models::Group> onlyHidden{group("Hidden", {"H1"}, GroupType::Selector, QStringLiteral("H1"), true)};
    // These two lists differ only in the group's now value. When it is empty the user's choice A1
    // is used; when it is A2, it wins over that same choice.
    const QList<models::Group> autoEmptyNow{group("Auto", {"A1", "A2"}, GroupType::URLTest, QString())};
    const QList<models::Group> autoWithNow{group("Auto", {"A1", "A2"}, GroupType::URLTest, QStringLiteral("A2"))};
    struct Case {
        const char *label;
        QList<models::Group> groups;
        models::TextMap selected;
        Mode mode;
        QString expected;
    };
    // For a Selector the user's choice comes before the group's own now: Proxy has P1 as now, yet
    // P2 is shown once chosen. URLTest ranks them the other way round.
    const Case cases[] = {
        {"no groups", {}, {}, Mode::rule, QString()},
        {"rule skips hidden and GLOBAL", groups, selections({{"Proxy", "P2"}}), Mode::rule, QStringLiteral("P2")},
        {"rule without a choice shows the core's", groups, {}, Mode::rule, QStringLiteral("P1")},
        {"global takes GLOBAL", groups, selections({{"GLOBAL", "G2"}, {"Proxy", "P2"}}), Mode::global,
         QStringLiteral("G2")},
        {"global without GLOBAL takes the first group", noGlobal, selections({{"First", "F2"}}), Mode::global,
         QStringLiteral("F2")},
        {"only hidden groups: the first", onlyHidden, {}, Mode::direct, QStringLiteral("H1")},
        {"URLTest with an empty now: the selected map", autoEmptyNow, selections({{"Auto", "A1"}}), Mode::rule,
         QStringLiteral("A1")},
        {"URLTest with a now: its own pick", autoWithNow, selections({{"Auto", "A1"}}), Mode::rule,
         QStringLiteral("A2")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(currentNodeName(c.groups, c.selected, c.mode), c.expected);
    }
}

TEST(HomeStatus, LabelRunTimeAndRates)
{
    const NodeLine line{QStringLiteral("Line B"), QStringLiteral("b.example.com")};
    // The region text is taken from the function itself, so these cases check how it is combined,
    // not how it is spelled. The assertion keeps an empty region from making them pass for
    // nothing.
    const QString hk = nodeRegionLabel(QStringLiteral("HK 01"));
    ASSERT_FALSE(hk.isEmpty());
    // The first value is the upload and the second the download: 2048 is shown as "2 KB/s" and 0
    // as "0 B/s".
    const models::Traffic sample{1, models::TrafficValue{2048}, models::TrafficValue{0}};
    struct Case {
        const char *label;
        std::optional<qint64> runTime;
        std::optional<models::Traffic> last;
        QString node;
        std::optional<NodeLine> line;
        HomeStatus expected;
    };
    // Run time is in milliseconds: 3723000 is 3723 s, or 3600 + 2 × 60 + 3, hence 01:02:03. A
    // missing run time means disconnected, while 0 already counts as connected. Disconnected, the
    // label ignores node and route line, but the last sample's rates still show.
    const Case cases[] = {
        {"down",
         std::nullopt,
         sample,
         QStringLiteral("HK 01"),
         line,
         {false, QStringLiteral("Disconnected"), QString(), QStringLiteral("2 KB/s"), QStringLiteral("0 B/s")}},
        {"up without a sample yet",
         3723000,
         std::nullopt,
         QStringLiteral("HK 01"),
         std::nullopt,
         {true, hk, QStringLiteral("01:02:03"), QStringLiteral("0 B/s"), QStringLiteral("0 B/s")}},
        {"node without a region",
         5000,
         sample,
         QStringLiteral("Node 1"),
         std::nullopt,
         {true, QStringLiteral("Connected"), QStringLiteral("00:00:05"), QStringLiteral("2 KB/s"),
          QStringLiteral("0 B/s")}},
        {"node without a region on a route line",
         0,
         std::nullopt,
         QStringLiteral("Node 1"),
         line,
         {true, QStringLiteral("Connected · Line B"), QStringLiteral("00:00:00"), QStringLiteral("0 B/s"),
          QStringLiteral("0 B/s")}},
        {"region on a route line",
         1000,
         std::nullopt,
         QStringLiteral("HK 01"),
         line,
         {true, hk + QStringLiteral(" · Line B"), QStringLiteral("00:00:01"), QStringLiteral("0 B/s"),
          QStringLiteral("0 B/s")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const HomeStatus status = buildHomeStatus(c.runTime, c.last, c.node, c.line, texts);
        // Compared field by field, so a failure names the part that differs.
        EXPECT_EQ(status.connected, c.expected.connected);
        EXPECT_EQ(status.label, c.expected.label);
        EXPECT_EQ(status.runTime, c.expected.runTime);
        EXPECT_EQ(status.up, c.expected.up);
        EXPECT_EQ(status.down, c.expected.down);
    }
}

TEST(HomeStatus, OrbDetailLine)
{
    struct Case {
        HomeStatus status;
        QString expected;
    };
    // A label that is just "Connected" is dropped and only the clock remains; a label that says
    // more is kept in front of it. The rates are left empty because they play no part here.
    const Case cases[] = {
        {{true, QStringLiteral("Connected"), QStringLiteral("00:10:00"), {}, {}}, QStringLiteral("00:10:00")},
        {{true, QStringLiteral("Connected · Line B"), QStringLiteral("00:10:00"), {}, {}},
         QStringLiteral("Connected · Line B  ·  00:10:00")},
        // A blank, not an empty text, so the line keeps its height.
        {{false, QStringLiteral("Disconnected"), QString(), {}, {}}, QStringLiteral(" ")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(orbDetailLine(c.status, texts.connected), c.expected) << c.status.label.toStdString();
}

TEST(ConnectVisual, BusyOnlyWhileDisconnectedAndNotReady)
{
    struct Case {
        bool connected;
        bool notReady;
        bool busy;
    };
    // All four combinations of the two flags; only disconnected and not ready together give busy.
    for (const Case c :
         {Case{false, false, false}, Case{false, true, true}, Case{true, true, false}, Case{true, false, false}}) {
        const ConnectVisual visual = buildConnectVisual(c.connected, c.notReady);
        EXPECT_EQ(visual.connected, c.connected);
        EXPECT_EQ(visual.busy, c.busy);
        EXPECT_EQ(visual.tappable(), !c.busy);
    }
}

TEST(LiveConnectBinding, TapsReachTheToggleOnlyWhenNotBusy)
{
    LiveConnectBinding binding;
    QSignalSpy starts(&binding, &LiveConnectBinding::switchStart);
    QSignalSpy changes(&binding, &LiveConnectBinding::visualChanged);

    // Still disconnected, so not ready makes the button busy, and the tap must emit nothing.
    binding.setNotReady(true);
    EXPECT_TRUE(binding.busy());
    binding.tap();
    EXPECT_EQ(starts.count(), 0);

    // Ready again (initialisation done, a profile exists): the binder rebuilds and takes taps.
    binding.setNotReady(false);
    EXPECT_FALSE(binding.busy());
    binding.tap();
    EXPECT_EQ(starts.count(), 1);

    // A connected button can always disconnect, ready or not.
    binding.setConnected(true);
    binding.setNotReady(true);
    binding.tap();
    EXPECT_EQ(starts.count(), 2);
    // One change for each of the four setter calls, including the last, where notReady changes but
    // busy stays false.
    EXPECT_EQ(changes.count(), 4);
}

TEST(LiveHomeStatus, FollowsTheApplicationState)
{
    // Known global values come before the container and the live source, so the first checks see a
    // disconnected start whatever ran earlier.
    globalState().setAppState(StateBootstrap::defaultInitialAppState(10));
    globalState().setConfig(models::Config{});
    ProviderContainer root;
    // The live source is given no container of its own, so the root has to be in place before it
    // is constructed.
    ProviderContainer::setRoot(&root);
    LiveHomeStatus live;
    QSignalSpy changes(&live, &HomeStatusSource::statusChanged);
    EXPECT_FALSE(live.connected());
    EXPECT_EQ(live.runTimeLine(), QStringLiteral(" "));

    root.read(groupsProvider.notifier())
        .setValue({group("Proxy", {"Node 1", "HK 01"}, GroupType::Selector, QStringLiteral("Node 1"))});
    // 61000 ms is one minute and one second, and setting a run time at all is what makes the
    // source connected.
    root.read(runTimeProvider.notifier()).setValue(61000);
    root.read(trafficsProvider.notifier())
        .addTraffic(models::Traffic{7, models::TrafficValue{0}, models::TrafficValue{1024}});

    EXPECT_TRUE(live.connected());
    EXPECT_EQ(live.runTime(), QStringLiteral("00:01:01"));
    EXPECT_EQ(live.runTimeLine(), QStringLiteral("00:01:01"));
    // Exactly 1024 still reads in bytes, while 2048 above reads "2 KB/s": the unit changes only
    // beyond 1024.
    EXPECT_EQ(live.down(), QStringLiteral("1024 B/s"));
    EXPECT_EQ(live.up(), QStringLiteral("0 B/s"));
    // A lower bound on purpose: how many signals three provider writes cause is not fixed here,
    // only that listeners are told more than once.
    EXPECT_GE(changes.count(), 2);

    root.read(runTimeProvider.notifier()).setValue(std::nullopt);
    EXPECT_FALSE(live.connected());
    EXPECT_EQ(live.runTime(), QString());
    // The container is a local of this test, so the global pointer to it must be cleared before it
    // goes out of scope.
    ProviderContainer::setRoot(nullptr);
    globalState().setAppState(StateBootstrap::defaultInitialAppState(10));
}

} // namespace
} // namespace vesk
