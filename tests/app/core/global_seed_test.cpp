/*
 * Pins down how a node is chosen for the GLOBAL group from a JSON map of proxies. The small
 * builders below make nodes and groups in the shape these functions read, with history times
 * counted back from one fixed instant, so no result depends on the real date. The tests go from
 * judging a single name or record, through picking a group or a node, to deciding whether GLOBAL
 * must be changed at all.
 */
#include "core/global_seed.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

const QDateTime kRunStart = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);

// Gives one record, dated before the run start: with 3 seconds it reads 11:59:57 UTC. A negative
// value would date it after the start.
Json history(int delay, int secondsBeforeStart = 0)
{
    return Json::array(
        {Json{{"time", json::formatDateTime(kRunStart.addSecs(-secondsBeforeStart)).toStdString()}, {"delay", delay}}});
}

Json seedNode(bool alive, int delay, int secondsBeforeStart = 0)
{
    return Json{{"type", "Shadowsocks"}, {"alive", alive}, {"history", history(delay, secondsBeforeStart)}};
}

// The group itself is alive and has an empty history, so whether it qualifies rests on the node
// named in now.
Json group(const char *type, const char *now, Json all)
{
    return Json{{"type", type}, {"now", now}, {"all", std::move(all)}, {"alive", true}, {"history", Json::array()}};
}

TEST(GlobalSeed, ReservedAndRealOutbounds)
{
    struct Case {
        const char *name;
        std::optional<QString> type;
        std::optional<bool> alive;
        bool real;
    };
    // A reserved type or alive=false rules out an ordinary name, while missing values do not.
    // Built-in names match in any case, as "direct" shows, but the fallback name matches only in
    // its exact spelling.
    const Case cases[] = {
        {"HK 1", std::nullopt, std::nullopt, true},
        {"HK 1", QStringLiteral("Shadowsocks"), true, true},
        {"HK 1", QStringLiteral("Shadowsocks"), false, false},
        {"HK 1", QStringLiteral("Direct"), std::nullopt, false},
        {"direct", std::nullopt, std::nullopt, false},
        {"Reject-Drop", std::nullopt, true, false},
        {"PASS", std::nullopt, std::nullopt, false},
        {"COMPATIBLE", std::nullopt, std::nullopt, false},
        {"__vesk_api_fallback__", std::nullopt, true, false},
        {"__VESK_API_FALLBACK__", std::nullopt, true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isRealOutbound(QString::fromUtf8(c.name), c.type, c.alive), c.real) << c.name;
    }
    const Json proxies{{"dead", seedNode(false, 0)}, {"live", seedNode(true, 80)}};
    EXPECT_FALSE(isRealOutboundIn("dead", proxies));
    EXPECT_TRUE(isRealOutboundIn("live", proxies));
    EXPECT_TRUE(isRealOutboundIn("unknown", proxies)) << "a name without an entry counts as real";
    // DIRECT has no entry here either, yet its reserved name outweighs the rule for unknown names.
    EXPECT_FALSE(isRealOutboundIn("DIRECT", proxies));
}

TEST(GlobalSeed, FreshDelayLooksOnlyAtTheLastRecord)
{
    // An hour-old record still passes: the age is not judged, only whether the last delay is above
    // 0.
    EXPECT_TRUE(hasFreshDelay(seedNode(true, 120, 3600)));
    EXPECT_FALSE(hasFreshDelay(seedNode(true, 0)));
    EXPECT_FALSE(hasFreshDelay(Json{{"history", Json::array()}}));
    // The 90 does not help, because the later 0 is the last record.
    EXPECT_FALSE(hasFreshDelay(Json{{"history", Json::array({Json{{"delay", 90}}, Json{{"delay", 0}}})}}));
    // A delay held as text does not count as a number.
    EXPECT_FALSE(hasFreshDelay(Json{{"history", Json::array({Json{{"delay", "90"}}})}}));
    EXPECT_FALSE(hasFreshDelay(Json::object()));
    // JSON that is not an object must give false instead of throwing.
    EXPECT_FALSE(hasFreshDelay(Json("text")));
}

TEST(GlobalSeed, TheLargestLiveAutomaticGroupIsPicked)
{
    // B wins with three members against two in A. Select has five but is a Selector, which is
    // chosen by hand and so is no candidate.
    Json proxies{
        {"DIRECT", Json{{"type", "Direct"}}},
        {"A", group("URLTest", "a1", Json::array({"a1", "a2"}))},
        {"Select", group("Selector", "b1", Json::array({"a1", "b1", "b2", "b3", "b4"}))},
        {"B", group("Fallback", "b1", Json::array({"b1", "b2", "b3"}))},
        {"a1", seedNode(true, 120)},
        {"a2", seedNode(true, 100)},
        {"b1", seedNode(true, 80)},
        {"b2", seedNode(true, 90)},
        {"b3", seedNode(true, 70)},
    };
    const QStringList members{"DIRECT", "A", "Select", "B"};
    EXPECT_EQ(pickAutoGroupForGlobal(members, proxies), QStringLiteral("B"));

    // Equal member counts: the earlier one wins.
    proxies["B"]["all"] = Json::array({"b1", "b2"});
    EXPECT_EQ(pickAutoGroupForGlobal(members, proxies), QStringLiteral("A"));

    // A group whose current node last measured 0, is dead or reserved does not qualify.
    proxies["A"]["now"] = "a2";
    proxies["a2"]["history"] = history(0);
    // A now points to a2, whose last delay is 0, so B is left, with b1 at 80.
    EXPECT_EQ(pickAutoGroupForGlobal(members, proxies), QStringLiteral("B"));
    proxies["b1"]["alive"] = false;
    EXPECT_EQ(pickAutoGroupForGlobal(members, proxies), std::nullopt);
    proxies["B"]["now"] = "DIRECT";
    // Alive and with a delay of 5, DIRECT can now fail only for being reserved.
    proxies["DIRECT"]["alive"] = true;
    proxies["DIRECT"]["history"] = history(5);
    EXPECT_EQ(pickAutoGroupForGlobal(members, proxies), std::nullopt);
    // "url-test" in any case counts.
    proxies["B"]["type"] = "url-test";
    // b2 is alive at 90, so B qualifies again, while A is still held back by a2.
    proxies["B"]["now"] = "b2";
    EXPECT_EQ(pickAutoGroupForGlobal(members, proxies), QStringLiteral("B"));
}

TEST(GlobalSeed, ConfirmedAliveNeedsARecordFromThisRun)
{
    // The limit is 11:59:58: "old" at 11:59:57 falls before it and "recent" at 11:59:59 after it.
    const QDateTime since = kRunStart.addSecs(-2);
    const Json proxies{
        {"old", seedNode(true, 90, 3)},
        {"recent", seedNode(true, 90, 1)},
        {"dead", seedNode(false, 90, 0)},
        {"zero", seedNode(true, 0, 0)},
        {"DIRECT", Json{{"type", "Direct"}, {"alive", true}, {"history", history(1)}}},
        {"typed", Json{{"type", "Reject"}, {"alive", true}, {"history", history(1)}}},
        {"untimed", Json{{"alive", true}, {"history", Json::array({Json{{"delay", 50}}})}}},
    };
    // The good node comes last, so each name before it has to be turned down for its own reason;
    // "untimed" fails because a record without a time cannot be placed in this run.
    EXPECT_EQ(pickConfirmedAlive({"old", "dead", "zero", "DIRECT", "typed", "untimed", "recent"}, proxies, since),
              QStringLiteral("recent"));
    // An unknown name counts as real elsewhere, but without a record it is not confirmed alive.
    EXPECT_EQ(pickConfirmedAlive({"old", "missing"}, proxies, since), std::nullopt);
}

TEST(GlobalSeed, DecideGlobalFix)
{
    const Json proxies{
        {"GLOBAL", group("Selector", "DIRECT", Json::array({"DIRECT", "n1", "n2"}))},
        {"DIRECT", Json{{"type", "Direct"}}},
        {"n1", seedNode(true, 50)},
        {"n2", seedNode(false, 0)},
        {"odd", Json{{"type", "Reject"}}},
        {"__vesk_api_fallback__", seedNode(true, 50)},
    };
    struct Case {
        std::optional<QString> now;
        std::optional<QString> pick;
        GlobalFix fix;
    };
    // The dead n2 shows the difference between the two inputs: as the user's pick it is replayed,
    // as the current node without a pick it leads to a reseed. "gone" has no entry and reseeds
    // too, although isRealOutboundIn lets unknown names through.
    const Case cases[] = {
        // A usable pick: replayed unless GLOBAL is on it; its liveness is not looked at.
        {QStringLiteral("n1"), QStringLiteral("n1"), GlobalFix::none},
        {QStringLiteral("DIRECT"), QStringLiteral("n1"), GlobalFix::replayUserPick},
        {QStringLiteral("n1"), QStringLiteral("n2"), GlobalFix::replayUserPick},
        {std::nullopt, QStringLiteral("n1"), GlobalFix::replayUserPick},
        // An unusable pick counts as none: a real current node is fine, anything else reseeds.
        {QStringLiteral("n1"), QStringLiteral("missing"), GlobalFix::none},
        {QStringLiteral("DIRECT"), QStringLiteral("__vesk_api_fallback__"), GlobalFix::reseed},
        {QStringLiteral("DIRECT"), QStringLiteral("odd"), GlobalFix::reseed},
        {QStringLiteral("DIRECT"), QStringLiteral("Direct"), GlobalFix::reseed},
        {QStringLiteral("DIRECT"), QString(), GlobalFix::reseed},
        {QStringLiteral("DIRECT"), std::nullopt, GlobalFix::reseed},
        {QStringLiteral("n2"), std::nullopt, GlobalFix::reseed},
        {QStringLiteral("gone"), std::nullopt, GlobalFix::reseed},
        {QString(), std::nullopt, GlobalFix::reseed},
        {std::nullopt, std::nullopt, GlobalFix::reseed},
        {QStringLiteral("n1"), std::nullopt, GlobalFix::none},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decideGlobalFix(c.now, proxies, c.pick), c.fix)
            << c.now.value_or("<none>").toStdString() << " / " << c.pick.value_or("<none>").toStdString();
    }
}

} // namespace
} // namespace vesk
