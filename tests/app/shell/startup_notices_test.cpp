/*
 * Checks the start-up notice popup at two levels: with recording hooks on a virtual clock, and
 * with the product's dialog on a real window. In both, a fetch writes a list into the notice
 * provider's state, and that change is what begins the series of timed tries to open the popup.
 * The first group records the ids it is asked to show; the second presses real controls and lets
 * the preferences carry a choice from one run to the next. Tries follow virtual time while the
 * dialog's fades follow real time, so a test advances the clock, lets events run, and then looks
 * at the result.
 */
#include "shell/startup_notices.h"

#include "account/features/notice/notice_notifier.h"
#include "common/dialog_service.h"
#include "state/preferences.h"
#include "state/provider_container.h"

#include "support/dialog_window_fixture.h"
#include "support/virtual_clock.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

// The shell's notices: fetched 3 s after start, the due ones popped up at most once per run, whichever fetch
// brought them.
namespace vesk {
namespace {

// Ids are what the tests compare, so notices in one list need different ones. notice(2) is visible
// and titled "N2"; fields not set here keep their defaults.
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
    // The hooks capture the fixture, so a StartupNotices built from them must not outlive it.
    // canShow is left at its default, under which the popup opens at the first try.
    StartupNotices::Hooks hooks()
    {
        StartupNotices::Hooks h;
        // Reads the member at call time, so a test can change the session after StartupNotices has
        // been built.
        h.signedIn = [this] { return signedIn; };
        // A coroutine lambda reaches its captures through the closure object, so the hook has to
        // stay alive until the task it returned has ended.
        h.fetch = [this]() -> Task<void> {
            ++fetches;
            // Replaces the list alone: dismissed ids and the suppressed date already in the state
            // survive a fetch.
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

    // Declared before the container, so it is destroyed after it.
    test::VirtualClock clock;
    ProviderContainer state;
    // What the next fetch brings; set it before the fetch is due.
    QList<account::DomainNotice> published;
    int fetches = 0;
    bool signedIn = true;
    // One inner list per popup: {{2, 3}} is a single popup with two notices, {{2}, {3}} would be
    // two popups.
    QList<QList<qint64>> shown;
};

TEST_F(StartupNoticesTest, FetchesThreeSecondsAfterStartAndPopsUpTheDueNoticesOnce)
{
    published = {notice(1, false), notice(2), notice(3)};
    StartupNotices notices(state, hooks());
    notices.start();
    // Stops at 2999 ms and then adds the last one, which pins both sides of the 3 s boundary.
    clock.advance(StartupNotices::delay - std::chrono::milliseconds(1));
    EXPECT_EQ(fetches, 0);
    clock.advance(std::chrono::milliseconds(1));
    test::drainEvents();
    EXPECT_EQ(fetches, 1);
    // The fetch changed the state, so the first try comes one front wait, 300 ms, later.
    clock.advance(StartupNotices::attemptWaits.front());
    test::drainEvents();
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
    // Runs well past the 3 s delay while signed out, so the planned moment goes by without a
    // fetch.
    clock.advance(std::chrono::seconds(10));
    // The call alone is not enough: the signedIn hook still answers false.
    notices.signInChanged();
    EXPECT_EQ(fetches, 0) << "no panel request without a session";
    signedIn = true;
    // The clock does not move between this call and the count below, so the fetch follows the
    // sign-in with no new 3 s wait.
    notices.signInChanged();
    test::drainEvents();
    EXPECT_EQ(fetches, 1);
    clock.advance(StartupNotices::attemptWaits.front());
    test::drainEvents();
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
        // A container per row keeps one row's stored choices out of the next. The fixture's shown
        // list needs no clearing here, since it has to stay empty in all rows.
        ProviderContainer run;
        published = each.notices;
        run.read(account::noticeProvider.notifier())
            .setState(account::NoticeState{.popupDismissedIds = each.closedForGood,
                                           .suppressedAutoPopupDate =
                                               each.suppressedToday
                                                   ? std::optional<QString>(account::NoticeNotifier::todayString())
                                                   : std::nullopt});
        StartupNotices::Hooks h = hooks();
        // The fixture's fetch writes to its own container; this one must write to the container
        // that this StartupNotices watches, or the row would pass without any notice arriving.
        h.fetch = [&]() -> Task<void> {
            run.read(account::noticeProvider.notifier())
                .setState(run.read(account::noticeProvider).copyWith({.notices = published}));
            co_return;
        };
        StartupNotices notices(run, h);
        test::await(notices.run());
        // Past every try a due popup would make.
        clock.advance(std::chrono::seconds(10));
        test::drainEvents();
        EXPECT_TRUE(shown.isEmpty());
        EXPECT_FALSE(notices.popupShown());
    }
}

TEST_F(StartupNoticesTest, ANoticeThatArrivesLaterThroughAnotherFetchPopsUpToo)
{
    StartupNotices notices(state, hooks());
    notices.start();
    // The 3 s delay plus 7.3 s of tries is 10.3 s, so whatever the empty fetch could have set off
    // is over by now.
    clock.advance(std::chrono::seconds(11));
    test::drainEvents();
    ASSERT_EQ(fetches, 1);
    EXPECT_TRUE(shown.isEmpty()) << "the panel had no notice then";

    // The account home's fetch brings one.
    state.read(account::noticeProvider.notifier())
        .setState(state.read(account::noticeProvider).copyWith({.notices = QList<account::DomainNotice>{notice(9)}}));
    clock.advance(StartupNotices::attemptWaits.front() - std::chrono::milliseconds(1));
    EXPECT_TRUE(shown.isEmpty());
    clock.advance(std::chrono::milliseconds(1));
    test::drainEvents();
    EXPECT_EQ(shown, (QList<QList<qint64>>{{9}}));

    state.read(account::noticeProvider.notifier())
        .setState(state.read(account::noticeProvider)
                      .copyWith({.notices = QList<account::DomainNotice>{notice(9), notice(10)}}));
    // Long enough for a whole new series, had the second change been able to start one.
    clock.advance(std::chrono::seconds(10));
    test::drainEvents();
    EXPECT_EQ(shown.size(), 1) << "at most once per run";
}

TEST_F(StartupNoticesTest, ItTriesUntilThePopupMayOpenAndGivesUpAfterSixTries)
{
    // refusals is how often canShow says no before it says yes, and at is the time from the state
    // change to the popup. With 2 refusals the tries at 300 and 800 ms fail and the one at 1600 ms
    // opens it.
    struct Case {
        const char *name;
        int refusals;
        bool opens;
        std::chrono::milliseconds at;
    };
    // 300, 500, 800, 1200, 1800 and 2700 ms apart: the sixth try is 7.3 s after the change.
    const Case cases[] = {
        {"ready at once", 0, true, std::chrono::milliseconds(300)},
        {"ready at the third try", 2, true, std::chrono::milliseconds(1600)},
        {"ready at the sixth try", 5, true, std::chrono::milliseconds(7300)},
        {"never ready", 6, false, std::chrono::milliseconds(0)},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        ProviderContainer run;
        // The list belongs to the fixture and still holds the previous row's popup; left in place,
        // it would end the loop below at its first step with 100 ms.
        shown.clear();
        int refused = 0;
        StartupNotices::Hooks h = hooks();
        // Counts its own calls: with refusals at 2 it sees 0, 1 and 2 and answers false, false,
        // true.
        h.canShow = [&] { return refused++ >= each.refusals; };
        StartupNotices notices(run, h);
        // The clock runs on from row to row, so times are measured from here.
        const qint64 start = clock.monotonicMs();
        qint64 openedAt = -1;
        // Neither start() nor run() is called: the change of state is enough to begin the tries.
        run.read(account::noticeProvider.notifier())
            .setState(run.read(account::noticeProvider).copyWith({.notices = QList<account::DomainNotice>{notice(3)}}));
        // All waits are multiples of 100 ms, so this step gives the exact opening time. Without a
        // popup the loop ends after 81 steps, 8100 ms, past the sixth try at 7300 ms.
        for (int ms = 0; ms <= 8000 && openedAt < 0; ms += 100) {
            clock.advance(std::chrono::milliseconds(100));
            test::drainEvents();
            if (!shown.isEmpty()) {
                openedAt = clock.monotonicMs() - start;
            }
        }
        EXPECT_EQ(notices.popupShown(), each.opens);
        if (each.opens) {
            EXPECT_EQ(openedAt, each.at.count());
        } else {
            EXPECT_TRUE(shown.isEmpty());
            // Only a later change starts a new series.
            refused = each.refusals;
            run.read(account::noticeProvider.notifier())
                .setState(run.read(account::noticeProvider)
                              .copyWith({.notices = QList<account::DomainNotice>{notice(3), notice(4)}}));
            // The new series begins again with the shortest wait, and canShow now agrees at its
            // first try.
            clock.advance(std::chrono::milliseconds(300));
            test::drainEvents();
            EXPECT_EQ(shown, (QList<QList<qint64>>{{3, 4}}));
        }
    }
}

TEST_F(StartupNoticesTest, AChoiceMadeBeforeTheTryHolds)
{
    published = {notice(5)};
    StartupNotices notices(state, hooks());
    test::await(notices.run());
    // The popup is due, and before it opens the choices stored in an earlier run arrive.
    state.read(account::noticeProvider.notifier())
        .setState(
            state.read(account::noticeProvider)
                .copyWith({.suppressedAutoPopupDate = std::optional<QString>(account::NoticeNotifier::todayString())}));
    // No time has passed since run(), so even the first try, 300 ms on, meets the suppression: the
    // choices as they stand at the try decide.
    clock.advance(std::chrono::seconds(10));
    test::drainEvents();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(notices.popupShown());
}

// The popup in the product's dialog on a real window, with the notice notifier and a preferences file of the test's
// own: what a person presses decides.
class StartupNoticePopup : public test::DialogWindowFixture {
protected:
    void SetUp() override
    {
        DialogWindowFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        preferences = std::make_unique<Preferences>(folder.filePath(QStringLiteral("shared_preferences.json")));
        // Hands out a plain pointer while the fixture keeps ownership, so TearDown has to clear it
        // before the object is deleted.
        Preferences::setInstance(preferences.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The engine as context object ends the connection with it; the service is a shared
        // instance, and the lambda captures this fixture.
        QObject::connect(&DialogService::instance(), &DialogService::dialogOpened, &engine, [this] { ++dialogs; });
    }
    void TearDown() override
    {
        // A test may end with its dialog still open, as the last one does.
        if (opened) {
            QMetaObject::invokeMethod(opened, "close");
        }
        settle();
        // Comes after the close has settled, so the dialog's last steps still find the
        // preferences.
        Preferences::setInstance(nullptr);
        DialogWindowFixture::TearDown();
    }
    // The product's hooks, with a fetch that brings the panel's notices.
    StartupNotices::Hooks productHooks(ProviderContainer &run)
    {
        // Showing and the check before it stay the product's own; the session and the fetch are
        // replaced below. The container is captured by reference and must outlive the hooks, so
        // tests declare it first.
        StartupNotices::Hooks h = StartupNotices::standardHooks(run);
        h.signedIn = [] { return true; };
        h.fetch = [&run, this]() -> Task<void> {
            run.read(account::noticeProvider.notifier())
                .setState(run.read(account::noticeProvider).copyWith({.notices = panelNotices}));
            co_return;
        };
        return h;
    }
    // The shown, enabled item whose text is `label`, the top-most one; null when there is none.
    QQuickItem *control(const QString &label) const
    {
        QQuickItem *found = nullptr;
        const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            // Leaves out the whole subtree, so a control inside a hidden or fully transparent
            // parent is not found either.
            if (!item->isVisible() || item->opacity() <= 0) {
                return;
            }
            // An item without a text property yields an empty string here, which matches no real
            // label.
            if (item->isEnabled() && item->property("text").toString() == label) {
                // The walk goes on after a match and a later one replaces it: among siblings of
                // equal z, the later child is drawn on top.
                found = item;
            }
            for (QQuickItem *child : item->childItems()) {
                walk(child);
            }
        };
        walk(window->contentItem());
        return found;
    }
    QPoint centreOf(const QQuickItem *item) const
    {
        // Scene coordinates are the window's own, which is what the mouse helpers expect.
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    void press(const QString &label)
    {
        // The dialog fades in on the toolkit's animation timer, in real time.
        QQuickItem *item = nullptr;
        QElapsedTimer real;
        real.start();
        while (!(item = control(label)) && real.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // A fatal assertion leaves this helper alone; the calling test carries on after it.
        ASSERT_NE(item, nullptr) << label.toStdString();
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centreOf(item));
        settle();
    }

    // Declared before the preferences, so the folder is removed after they are gone.
    QTemporaryDir folder;
    std::unique_ptr<Preferences> preferences;
    QList<account::DomainNotice> panelNotices{notice(1)};
    // Counts over all runs within one test.
    int dialogs = 0;
};

TEST_F(StartupNoticePopup, TodaysSuppressionHoldsForTheRestOfTheDayAndTheNextRun)
{
    {
        // The inner scope ends the first run: its container and StartupNotices are gone before the
        // next start, and the preferences remain.
        ProviderContainer run;
        StartupNotices notices(run, productHooks(run));
        test::await(notices.run());
        clock.advance(StartupNotices::attemptWaits.front());
        settle();
        ASSERT_EQ(dialogs, 1);
        // Has to come first, because the second press closes the dialog that holds this control.
        press(appLocalizations().noticeSuppressToday());
        press(appLocalizations().iUnderstand());
        // The dialog fades out on the toolkit's animation timer.
        QElapsedTimer real;
        real.start();
        while (control(appLocalizations().iUnderstand()) && real.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        EXPECT_EQ(control(appLocalizations().iUnderstand()), nullptr) << "the dialog closed";
        EXPECT_EQ(preferences->store()->getString(QString::fromLatin1(account::NoticeNotifier::kSuppressedDateKey)),
                  account::NoticeNotifier::todayString());
    }
    // The next start on the same day: the panel still has the notice.
    ProviderContainer next;
    // The new container starts without the choice in its state, so the suppression has to come
    // from the preferences.
    StartupNotices notices(next, productHooks(next));
    notices.start();
    // Covers the 3 s delay and all six tries, 10.3 s together.
    clock.advance(std::chrono::seconds(15));
    settle();
    EXPECT_EQ(dialogs, 1) << "no popup again today";
    EXPECT_FALSE(notices.popupShown());
}

TEST_F(StartupNoticePopup, APressBegunBeforeThePopupStaysWithItsControl)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\n"
                      "Button { x: 40; y: 300; text: 'Connect'; property int clicks: 0; onClicked: clicks++ }",
                      QUrl());
    std::unique_ptr<QQuickItem> connect(qobject_cast<QQuickItem *>(component.create()));
    ASSERT_NE(connect, nullptr) << component.errorString().toStdString();
    // Sets the visual parent, which puts the button in the scene; the unique_ptr still owns it.
    connect->setParentItem(window->contentItem());
    settle();

    ProviderContainer run;
    StartupNotices notices(run, productHooks(run));
    // The notices arrive while the person holds the button down.
    QTest::mousePress(window.get(), Qt::LeftButton, {}, centreOf(connect.get()));
    // The rest depends on the application seeing the button as held, so this is checked before any
    // notice arrives.
    ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::LeftButton);
    test::await(notices.run());
    // The tries at 300 and 800 ms fall within the press; the third, at 1600 ms, is still to come.
    clock.advance(std::chrono::milliseconds(1500));
    settle();
    EXPECT_EQ(dialogs, 0) << "no popup under a press";
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, centreOf(connect.get()));
    settle();
    EXPECT_EQ(connect->property("clicks").toInt(), 1) << "the click went where it began";
    // The next try opens it.
    clock.advance(std::chrono::milliseconds(1800));
    // The two advances make 3300 ms, past the third try at 1600 ms, which no longer meets a held
    // button.
    settle();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(notices.popupShown());
}

} // namespace
} // namespace vesk
