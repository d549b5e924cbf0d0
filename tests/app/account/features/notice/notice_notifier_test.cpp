/*
 * Drives the notice notifier as a signed-in demo user and compares the state it publishes, the
 * preferences it stores and the number of requests the panel saw. The fixture opens a preference
 * store in a temporary folder before it signs in; a test then fetches or dismisses and reads the
 * provider's state again. Rules that depend on time are tested by moving the fixture's wall clock,
 * not by waiting. The suite runs once for each of two panel kinds, so an expectation has to hold
 * for both.
 */
#include "account/features/notice/notice_notifier.h"

#include "state/preferences.h"
#include "tests/app/account/features/auth/sign_in_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// The notices over the stand-in panel of both kinds: the first page in the panel's order, the 5-minute reuse, the
// user's choices kept across runs and forgotten at sign-out.
namespace vesk::account {
namespace {

using namespace vesk::account::test;

// Builds one notice in the panel's wire form. The show flag travels as 1 or 0, and a null image
// becomes JSON null while an empty string stays an empty string, which the mapping has to cope
// with separately. The times grow with the id, so notice 9 is dated 1700000009 and a check can
// tell whose time it reads.
nlohmann::ordered_json wireNotice(int id, bool show = true, const char *image = nullptr)
{
    return {{"id", id},
            {"title", "Notice " + std::to_string(id)},
            {"content", "Text " + std::to_string(id)},
            {"show", show ? 1 : 0},
            {"img_url", image ? nlohmann::ordered_json(image) : nlohmann::ordered_json(nullptr)},
            {"tags", nullptr},
            {"created_at", 1700000000 + id},
            {"updated_at", 1700000000 + id}};
}

// Keeps the order of the list, so comparing the result checks the order of the notices as well as
// which ones are there.
QList<qint64> idsOf(const QList<DomainNotice> &notices)
{
    QList<qint64> ids;
    for (const DomainNotice &n : notices) {
        ids << n.id;
    }
    return ids;
}

// The folder is declared before the preferences, so on destruction the store goes first, while the
// directory holding its file still exists.
class NoticeNotifierTest : public SignInFixture {
protected:
    // The preferences are installed before the sign-in, so that what the session reads through
    // Preferences::instance() comes from this test's own file.
    void SetUp() override
    {
        SignInFixture::SetUp();
        // A fatal failure during set-up keeps the test body from running, though TearDown still
        // runs.
        ASSERT_TRUE(folder.isValid());
        openPreferences();
        ASSERT_TRUE(run(auth().login(kDemoEmail, kDemoPassword)));
    }
    void TearDown() override
    {
        // The global pointer is cleared while its object is still alive; the fixture's own members
        // are destroyed after this.
        Preferences::setInstance(nullptr);
        SignInFixture::TearDown();
    }
    // A new run: the preferences read again from their file.
    void openPreferences()
    {
        // Cleared first because the assignment on the next line destroys the object the global
        // points to. On the first call there is no such object yet, and the same steps just
        // install one.
        Preferences::setInstance(nullptr);
        preferences = std::make_unique<Preferences>(folder.filePath(QStringLiteral("prefs.json")), &secure);
        Preferences::setInstance(preferences.get());
    }
    PreferencesStore &store() { return *Preferences::instance().store(); }
    NoticeNotifier &notices() { return c.read(noticeProvider.notifier()); }
    const NoticeState &noticeState() { return c.read(noticeProvider); }
    // Counted at the panel, so a list reused from memory shows up as no increase.
    int fetches() { return panelRequests(QStringLiteral("/user/notice/fetch")); }

    QTemporaryDir folder;
    std::unique_ptr<Preferences> preferences;
};

// Seven notices are sent and five kept. The cut comes before the hidden notice is filtered out: 12
// takes up a place on the page and 6 does not move up, which leaves 9, 3, 4 and 5 to show.
TEST_P(NoticeNotifierTest, KeepsThePanelsFirstPageInItsOrderAndShowsHiddenNoticesNowhere)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int id : {9, 3, 12, 4, 5, 6, 7}) {
        // Notice 12 is the hidden one and 3 has the one real image address. The rest carry an
        // empty string, which has to give an empty image list and not a list with one empty entry.
        list.push_back(wireNotice(id, id != 12, id == 3 ? "https://img.example/a.png" : ""));
    }
    panel.setNotices(list);
    run(notices().fetchNotices());
    EXPECT_EQ(idsOf(noticeState().notices), (QList<qint64>{9, 3, 12, 4, 5})) << "one page of five, panel order";
    EXPECT_EQ(idsOf(noticeState().visibleForBanner()), (QList<qint64>{9, 3, 4, 5}));
    EXPECT_EQ(idsOf(noticeState().visibleForPopup()), (QList<qint64>{9, 3, 4, 5}));
    EXPECT_EQ(noticeState().notices.at(1).imageUrls, QStringList{QStringLiteral("https://img.example/a.png")});
    EXPECT_TRUE(noticeState().notices.at(0).imageUrls.isEmpty()) << "an empty image address gives no image";
    EXPECT_EQ(noticeState().notices.at(0).createdAt, QDateTime::fromSecsSinceEpoch(1700000009));
    EXPECT_FALSE(noticeState().isLoading);
}

// The fetch count covers both calls of a case, so 1 means that the second call was answered from
// the list in memory. An empty list is not reused even with no time passed, so notices published a
// moment later are not held back.
TEST_P(NoticeNotifierTest, ReusesANonEmptyListForFiveMinutesButFetchesAnEmptyOneEveryTime)
{
    struct Case {
        const char *name;
        bool panelHasNotices;
        std::chrono::minutes wait;
        bool force;
        int expectedFetches;
    };
    const Case cases[] = {
        {"fresh list reused", true, std::chrono::minutes(4), false, 1},
        {"five whole minutes later", true, std::chrono::minutes(5), false, 2},
        {"forced while fresh", true, std::chrono::minutes(0), true, 2},
        {"empty list fetched again", false, std::chrono::minutes(0), false, 2},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        // Whatever the case before left is stale by now. The wall clock moves alone: the sign-in's own timers
        // have no part in this.
        clock.setWallClock(clock.now().addSecs(6 * 60));
        panel.setNotices(each.panelHasNotices ? nlohmann::ordered_json::array({wireNotice(1)})
                                              : nlohmann::ordered_json::array());
        // The panel's log runs on through the cases, so a case counts from its own starting point.
        const int before = fetches();
        run(notices().fetchNotices());
        // Four minutes add 240 seconds and the list is still reused; five add 300, which is
        // exactly the limit and already counts as stale.
        clock.setWallClock(clock.now().addSecs(std::chrono::duration_cast<std::chrono::seconds>(each.wait).count()));
        run(notices().fetchNotices(each.force));
        EXPECT_EQ(fetches() - before, each.expectedFetches);
    }
}

// The delay of 300 ms holds the first reply back while the second call is made. That call sends no
// request and leaves the loading flag alone, so one request reaches the panel and the first call
// still delivers the list.
TEST_P(NoticeNotifierTest, AFetchStartedWhileOneRunsReturnsAtOnceEvenWhenForced)
{
    panel.script({{"GET /api/v1/user/notice/fetch", {{"delayMs", 300}}}});
    Task<void> first = notices().fetchNotices();
    pumpUntil([&] { return noticeState().isLoading; }, 5000);
    // The wait above can also end at its time limit, so the flag is asserted before the test
    // relies on it.
    ASSERT_TRUE(noticeState().isLoading);
    run(notices().fetchNotices(true));
    EXPECT_TRUE(noticeState().isLoading) << "the second call did not wait for the first";
    run(std::move(first));
    EXPECT_EQ(fetches(), 1);
    EXPECT_EQ(noticeState().notices.size(), 1);
}

// What a hostile panel sends all on one page: twenty thousand notices, the first with a megabyte on one line, which
// the dialog that opens at start would lay out as it came.
TEST_P(NoticeNotifierTest, AHugeReplyKeepsItsFirstNoticesWithLongTextsCut)
{
    nlohmann::ordered_json first = wireNotice(1);
    // Both texts are far over their limits: 10,000 characters against 500 for a title, and
    // 1,048,576 against 20,000 for the content.
    first["title"] = std::string(10'000, 'T');
    first["content"] = std::string(1 << 20, 'x');
    panel.script({{"GET /api/v1/user/notice/fetch",
                   {{"json", {{"data", nlohmann::ordered_json::array({first})}}},
                    {"fill", {{"at", "/data"}, {"count", 20'000}, {"item", wireNotice(0)}}}}}});
    // The reply holds 20,001 notices and the notifier keeps 500 of them. The filled copies get
    // rising ids but share the text of the item they were made from, which is why the entry at
    // index 1 has id 2 and still reads "Text 0".
    run(notices().fetchNotices());
    const QList<DomainNotice> &shown = noticeState().notices;
    ASSERT_EQ(shown.size(), 500);
    EXPECT_EQ(shown.at(0).id, 1);
    EXPECT_EQ(shown.at(499).id, 500);
    // The cut mark is added after the limit, so the shortened title is 501 characters long and the
    // shortened content 20,004.
    EXPECT_EQ(shown.at(0).title, QString(500, u'T') + u'…');
    EXPECT_EQ(shown.at(0).content, QString(20'000, u'x') + QStringLiteral("\n[…]"));
    EXPECT_EQ(shown.at(1).content, QStringLiteral("Text 0")) << "short texts as they came";
}

TEST_P(NoticeNotifierTest, AFailedFetchKeepsTheListAndRecordsTheErrorUntilTheNextChange)
{
    run(notices().fetchNotices());
    ASSERT_EQ(noticeState().notices.size(), 1);
    panel.script({{"GET /api/v1/user/notice/fetch", {{"status", 500}, {"json", {{"message", "boom"}}}}}});
    // Force is needed here: the list was loaded a moment ago and would be reused without a
    // request, so the scripted failure would not be met.
    run(notices().fetchNotices(true));
    EXPECT_EQ(noticeState().notices.size(), 1);
    ASSERT_TRUE(noticeState().error.has_value());
    EXPECT_FALSE(noticeState().isLoading);
    notices().dismissBanner(1);
    EXPECT_FALSE(noticeState().error.has_value()) << "a change without an error clears it";
}

// The choices exist in two forms. The stored string lists keep the order in which they were made,
// while the state holds sets of ids, which have no order.
TEST_P(NoticeNotifierTest, ChoicesSurviveARestartInTheOrderTheyWereMade)
{
    panel.setNotices({wireNotice(1), wireNotice(2), wireNotice(3)});
    run(notices().fetchNotices());
    notices().dismissBanner(3);
    notices().dismissBanner(1);
    // A repeated dismissal neither adds a second entry nor moves the first one, so the stored list
    // stays 3, 1.
    notices().dismissBanner(3);
    notices().dismissPopupForever(2);
    EXPECT_EQ(store().getStringList(QString::fromLatin1(NoticeNotifier::kBannerDismissedKey)),
              (QStringList{QStringLiteral("3"), QStringLiteral("1")}));
    EXPECT_EQ(store().getStringList(QString::fromLatin1(NoticeNotifier::kPopupDismissedKey)),
              QStringList{QStringLiteral("2")});
    // Closed for good as a popup, the notice stays in the banner.
    EXPECT_EQ(idsOf(noticeState().visibleForBanner()), QList<qint64>{2});
    // The other direction holds too: 1 and 3 were dismissed from the banner and remain available
    // to the popup.
    EXPECT_EQ(idsOf(noticeState().visibleForPopup()), (QList<qint64>{1, 3}));

    // Another run, with an entry a damaged file might hold.
    store().setStringList(QString::fromLatin1(NoticeNotifier::kBannerDismissedKey),
                          {QStringLiteral("3"), QStringLiteral("x7"), QStringLiteral("1")});
    openPreferences();
    // A second container builds its notifier anew, so what it holds comes from the reopened
    // preferences. It has fetched nothing, hence the empty notice list.
    ProviderContainer next;
    const NoticeState restored = next.read(noticeProvider);
    EXPECT_EQ(restored.bannerDismissedIds, (QSet<qint64>{1, 3})) << "the entry that is no number is dropped";
    EXPECT_EQ(restored.popupDismissedIds, QSet<qint64>{2});
    EXPECT_TRUE(restored.notices.isEmpty());
}

TEST_P(NoticeNotifierTest, TodaysSuppressionStopsTheAutomaticPopupUntilTheDateChanges)
{
    // One hour before midnight, so the 3600 seconds added later land on 2026-03-08 at 00:00.
    clock.setWallClock(QDateTime(QDate(2026, 3, 7), QTime(23, 0)));
    run(notices().fetchNotices());
    const QDate today(2026, 3, 7);
    EXPECT_TRUE(noticeState().shouldAutoPopup(today));
    // Takes no date and records the day of the fixture's clock, whereas shouldAutoPopup is handed
    // the day by its caller. The date is kept as text, in the same form in the state and in the
    // store.
    notices().suppressAutoPopupForToday();
    EXPECT_EQ(noticeState().suppressedAutoPopupDate, QStringLiteral("2026-03-07"));
    EXPECT_EQ(store().getString(QString::fromLatin1(NoticeNotifier::kSuppressedDateKey)), QStringLiteral("2026-03-07"));
    EXPECT_FALSE(noticeState().shouldAutoPopup(today));
    clock.setWallClock(clock.now().addSecs(3600));
    EXPECT_EQ(NoticeNotifier::todayString(), QStringLiteral("2026-03-08"));
    EXPECT_TRUE(noticeState().shouldAutoPopup(today.addDays(1)));
    // Closed for good, the only notice never pops up again, whatever the day.
    notices().dismissPopupForever(1);
    EXPECT_FALSE(noticeState().shouldAutoPopup(today.addDays(1)));
}

TEST_P(NoticeNotifierTest, SignOutForgetsTheChoicesSoThatTheNextUserNeitherSeesNorRewritesThem)
{
    run(notices().fetchNotices());
    notices().dismissBanner(1);
    notices().dismissPopupForever(1);
    notices().suppressAutoPopupForToday();
    // The sign-in's URL pool warm-up ends before the sign-out clears the pool.
    if (const auto pool = c.read(subscribeUrlPoolProvider)) {
        pumpUntil([&] { return !pool->isDiscovering(); }, 20000);
    }
    run(auth().logout());
    // The stored keys and the state in memory are both checked. Ids left in memory could be
    // written back by the next dismissal, even with the keys gone.
    for (const char *key : {NoticeNotifier::kBannerDismissedKey, NoticeNotifier::kPopupDismissedKey,
                            NoticeNotifier::kSuppressedDateKey}) {
        EXPECT_FALSE(store().contains(QString::fromLatin1(key))) << key;
    }
    EXPECT_TRUE(noticeState().bannerDismissedIds.isEmpty());
    EXPECT_TRUE(noticeState().popupDismissedIds.isEmpty());
    EXPECT_FALSE(noticeState().suppressedAutoPopupDate.has_value());
    // The next user's own choice is written without the former user's.
    notices().dismissBanner(5);
    EXPECT_EQ(store().getStringList(QString::fromLatin1(NoticeNotifier::kBannerDismissedKey)),
              QStringList{QStringLiteral("5")});
}

INSTANTIATE_TEST_SUITE_P(BothPanels, NoticeNotifierTest, ::testing::Values("vuzuzi", "v2board"));

} // namespace
} // namespace vesk::account
