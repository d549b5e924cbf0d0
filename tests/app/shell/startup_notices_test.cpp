#include "shell/startup_notices.h"

#include "account/features/notice/notice_notifier.h"
#include "state/provider_container.h"

#include "support/virtual_clock.h"

#include <gtest/gtest.h>

// The shell's notices: fetched 3 s after start, the due ones popped up at most once per run.
namespace vesk {
namespace {

account::DomainNotice notice(qint64 id, bool visible = true)
{
    account::DomainNotice n;
    n.id = id;
    n.title = QStringLiteral("N") + QString::number(id);
    n.isVisible = visible;
    return n;
}

class StartupNoticesTest : public ::testing::Test {
protected:
    StartupNotices::Hooks hooks()
    {
        StartupNotices::Hooks h;
        h.signedIn = [this] { return signedIn; };
        h.fetch = [this]() -> Task<void> {
            ++fetches;
            state.read(account::noticeProvider.notifier())
                .setState(state.read(account::noticeProvider).copyWith({.notices = published}));
            co_return;
        };
        h.show = [this](QList<account::DomainNotice> notices) -> Task<void> {
            QList<qint64> ids;
            for (const auto &n : notices) {
                ids << n.id;
            }
            shown << ids;
            co_return;
        };
        return h;
    }

    test::VirtualClock clock;
    ProviderContainer state;
    QList<account::DomainNotice> published;
    int fetches = 0;
    bool signedIn = true;
    QList<QList<qint64>> shown;
};

TEST_F(StartupNoticesTest, FetchesThreeSecondsAfterStartAndPopsUpTheDueNoticesOnce)
{
    published = {notice(1, false), notice(2), notice(3)};
    StartupNotices notices(state, hooks());
    notices.start();
    clock.advance(StartupNotices::delay - std::chrono::milliseconds(1));
    EXPECT_EQ(fetches, 0);
    clock.advance(std::chrono::milliseconds(1));
    test::drainEvents();
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(shown, (QList<QList<qint64>>{{2, 3}})) << "hidden notices do not pop up";
    test::await(notices.run());
    EXPECT_EQ(shown.size(), 1) << "once per run";
}

TEST_F(StartupNoticesTest, SignedOutAtThatMomentItWaitsForTheSignIn)
{
    published = {notice(4)};
    signedIn = false;
    StartupNotices notices(state, hooks());
    notices.start();
    clock.advance(std::chrono::seconds(10));
    notices.signInChanged();
    EXPECT_EQ(fetches, 0) << "no panel request without a session";
    signedIn = true;
    notices.signInChanged();
    test::drainEvents();
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(shown, (QList<QList<qint64>>{{4}}));
    notices.signInChanged();
    test::drainEvents();
    EXPECT_EQ(fetches, 1) << "a later sign-in changes nothing";
}

TEST_F(StartupNoticesTest, NothingPopsUpWhenNoneIsDueOrTodayIsSuppressed)
{
    struct Case {
        const char *name;
        QList<account::DomainNotice> notices;
        QSet<qint64> closedForGood;
        bool suppressedToday;
    };
    const Case cases[] = {
        {"no notices", {}, {}, false},
        {"only hidden ones", {notice(1, false)}, {}, false},
        {"all closed for good", {notice(1), notice(2)}, {1, 2}, false},
        {"turned off today", {notice(1)}, {}, true},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        ProviderContainer run;
        published = each.notices;
        run.read(account::noticeProvider.notifier())
            .setState(account::NoticeState{.popupDismissedIds = each.closedForGood,
                                           .suppressedAutoPopupDate =
                                               each.suppressedToday
                                                   ? std::optional<QString>(account::NoticeNotifier::todayString())
                                                   : std::nullopt});
        StartupNotices::Hooks h = hooks();
        h.fetch = [&]() -> Task<void> {
            run.read(account::noticeProvider.notifier())
                .setState(run.read(account::noticeProvider).copyWith({.notices = published}));
            co_return;
        };
        StartupNotices notices(run, h);
        test::await(notices.run());
        EXPECT_TRUE(shown.isEmpty());
        EXPECT_FALSE(notices.popupShown());
    }
}

} // namespace
} // namespace vesk
