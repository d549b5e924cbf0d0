/*
 * Drives the notice dialog model and the notice banner model through recording ports, so a test
 * reads back what a model asked for instead of causing real effects. The dialog tests build a
 * model straight from a list of notices, act on it and compare the string lists that the ports
 * fill; one of them instead loads the QML dialog in a window and counts the bodies it makes. The
 * banner tests put their notices into the provider container, where the banner model picks them
 * up, and move a virtual clock to reach its rotation times. The recording ports capture the
 * fixture, so a model holding them must not outlive its test.
 */
#include "account/features/notice/notice_notifier.h"
#include "app/ui/views/qml_page.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "state/provider_container.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"
#include "ui/account/home/notice_banner_model.h"
#include "ui/account/home/notice_dialog_model.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace vesk::account {
namespace {

using namespace std::chrono_literals;

// The creation time is fixed, so tests can compute the expected time text from the same number of
// seconds. A test that needs a notice without a creation time overwrites createdAt with an invalid
// QDateTime; updatedAt is left unset here.
DomainNotice notice(qint64 id, const QString &title, const QString &content = QStringLiteral("body"))
{
    DomainNotice n;
    n.id = id;
    n.title = title;
    n.content = content;
    n.createdAt = QDateTime::fromSecsSinceEpoch(1709629620, Qt::UTC);
    return n;
}

class NoticeDialog : public ::testing::Test {
protected:
    // The tests compare English text, such as the message for a refused link, so the language has
    // to be loaded before a model is built.
    void SetUp() override { AppLocalizations::load(*Locale::parse(u"en")); }

    // Each call makes new ports, but they all write into the same fixture lists. Two models in one
    // test therefore share their records, and a test has to clear a list between them.
    NoticeDialogPorts ports()
    {
        NoticeDialogPorts p;
        // launchAnswer is read when the link is opened, not when the ports are made, so a test can
        // turn success into failure for a model that already exists.
        p.openExternal = [this](const QString &target) {
            opened << target;
            return launchAnswer;
        };
        p.showError = [this](const QString &text) { errors << text; };
        p.suppressToday = [this] { stored << QStringLiteral("today"); };
        p.dismissForever = [this](qint64 id) { stored << QStringLiteral("forever %1").arg(id); };
        return p;
    }

    QStringList opened;
    QStringList errors;
    // Both ways of silencing a notice are recorded in this one list, so a single comparison shows
    // what was stored and also that the other way was not used.
    QStringList stored;
    bool launchAnswer = true;
};

TEST_F(NoticeDialog, TheInitialPageIsClampedAndNavigationStopsAtBothEnds)
{
    const QList<DomainNotice> three = {notice(1, "a"), notice(2, "b"), notice(3, "c")};
    const struct {
        int initial;
        int expected;
    } cases[] = {{-4, 0}, {0, 0}, {2, 2}, {9, 2}};
    // With three notices the last index is 2, so 9 comes down to 2 and -4 comes up to 0, while 0
    // and 2 are kept as given.
    for (const auto &c : cases) {
        NoticeDialogModel model(three, c.initial, false, ports());
        EXPECT_EQ(model.currentIndex(), c.expected) << c.initial;
    }

    QList<int> reported;
    // The callback gets the new page's index. Page 0, set at construction, is not reported;
    // previous() stays at 0, two next() calls report 1 and 2, and the third next() is already at
    // the end.
    NoticeDialogModel model(three, 0, false, ports(), [&](int page) { reported << page; });
    EXPECT_EQ(model.counterText(), QStringLiteral("1 / 3"));
    EXPECT_FALSE(model.canPrevious());
    EXPECT_TRUE(model.canNext());
    model.previous();
    model.next();
    model.next();
    EXPECT_EQ(model.counterText(), QStringLiteral("3 / 3"));
    EXPECT_FALSE(model.canNext());
    model.next();
    EXPECT_EQ(reported, (QList<int>{1, 2})) << "moves that change nothing report nothing";
}

TEST_F(NoticeDialog, TheFooterAppliesItsTicksOnlyThroughItsButtonAndNeverForIdZero)
{
    {
        // Both ticks are set, yet only the "today" entry is expected: a notice with id 0 is not
        // passed to dismissForever, while suppressToday does not depend on an id. The dialog still
        // closes, and exactly once.
        NoticeDialogModel model({notice(0, "zero")}, 0, true, ports());
        model.setProperty("dontShowAgain", true);
        model.setProperty("suppressToday", true);
        int closes = 0;
        QObject::connect(&model, &NoticeDialogModel::closeRequested, [&] { ++closes; });
        model.confirm();
        EXPECT_EQ(stored, QStringList{QStringLiteral("today")});
        EXPECT_EQ(closes, 1);
    }
    // The list belongs to the fixture and outlives the model of the block above, so its entries
    // would otherwise count in the next comparison.
    stored.clear();
    {
        // Opening on index 1 separates the two candidates: id 7 is the page being shown, and id 4
        // would mean that the first notice was taken instead.
        NoticeDialogModel model({notice(4, "a"), notice(7, "b")}, 1, true, ports());
        model.setProperty("dontShowAgain", true);
        model.confirm();
        EXPECT_EQ(stored, QStringList{QStringLiteral("forever 7")}) << "the notice on the current page";
    }
    stored.clear();
    {
        NoticeDialogModel model({notice(4, "a")}, 0, true, ports());
        model.setProperty("dontShowAgain", true);
        model.setProperty("suppressToday", true);
        model.dismiss();
        EXPECT_TRUE(stored.isEmpty()) << "the close button applies neither tick";
    }
}

TEST_F(NoticeDialog, RefusedOrFailedLinksTellTheUserAndEmptyOnesAreIgnored)
{
    ProviderContainer c;
    // Keeps the standard link handling and replaces just the error output. Add only addresses that
    // must be refused to the loop below, because an accepted one would go on to the standard
    // openExternal port rather than to the recording one.
    NoticeDialogPorts real = NoticeDialogPorts::standard(c);
    real.showError = [this](const QString &text) { errors << text; };
    NoticeDialogModel model({notice(1, "a")}, 0, false, real);
    for (const char *unsafe : {"javascript:alert(1)", "ftp://files.test/x", "http://", "file:///etc/passwd"}) {
        errors.clear();
        model.openLink(QString::fromLatin1(unsafe));
        EXPECT_EQ(errors, QStringList{QStringLiteral("Can't open this link")}) << unsafe;
    }
    errors.clear();
    model.openLink(QString());
    EXPECT_TRUE(errors.isEmpty());

    // The second model uses the recording ports, so an accepted address can be followed as far as
    // openExternal without launching anything.
    NoticeDialogModel faked({notice(1, "a")}, 0, false, ports());
    faked.openLink(QStringLiteral("https://ok.test"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://ok.test")});
    EXPECT_TRUE(errors.isEmpty());
    launchAnswer = false;
    faked.openLink(QStringLiteral("https://ok.test"));
    EXPECT_EQ(errors.size(), 1) << "a launch that fails is reported like a refused one";
}

TEST_F(NoticeDialog, PagesShowTitleTimeAndBodyAndFallBackToTheChangeTime)
{
    // This notice has no title, no content and no creation time, only a change time. The next one
    // has neither time, which leaves nothing to fall back to.
    DomainNotice changedOnly = notice(2, QString(), QString());
    changedOnly.createdAt = QDateTime();
    changedOnly.updatedAt = QDateTime::fromSecsSinceEpoch(1709629620, Qt::UTC);
    DomainNotice timeless = notice(3, QStringLiteral("t"), QStringLiteral("<p>html</p>"));
    timeless.createdAt = QDateTime();
    NoticeDialogModel model({notice(1, QStringLiteral("One")), changedOnly, timeless}, 0, false, ports());
    const QVariantList pages = model.pages();
    ASSERT_EQ(pages.size(), 3);
    // The expected text goes through the machine's own time zone, as the page's does, so the test
    // passes in any zone. The format stops at the minute.
    const QString minute = QDateTime::fromSecsSinceEpoch(1709629620, Qt::UTC).toLocalTime().toString(
        QStringLiteral("yyyy-MM-dd HH:mm"));
    EXPECT_EQ(pages[0].toMap().value("title").toString(), QStringLiteral("One"));
    EXPECT_EQ(pages[0].toMap().value("time").toString(), minute);
    EXPECT_EQ(pages[1].toMap().value("time").toString(), minute) << "createdAt absent: updatedAt is shown";
    EXPECT_EQ(pages[2].toMap().value("time").toString(), QString()) << "no time at all: no time line";
    // Checked with contains, so markup put around the notice's own HTML does not break the test.
    EXPECT_TRUE(pages[2].toMap().value("body").toString().contains(QStringLiteral("<p>html</p>")));
}

// Hundreds of notices in the dialog: only the page on screen is made, with its own body, and a page is made when
// it is turned to.
TEST_F(NoticeDialog, HundredsOfNoticesMakeOnlyThePageOnScreen)
{
    ProviderContainer c;
    // The model is created by QML with no container argument, so the container is made available
    // as the root. It is a local variable, which is why the root is set back to null before the
    // test ends.
    ProviderContainer::setRoot(&c);
    test::VirtualClock clock;
    QVariantList items;
    for (int i = 1; i <= 500; ++i) {
        // The space after the number matters: "Body 1 " matches the first notice only, whereas
        // "Body 1" would also match 10 or 100. The 300 filler characters give each body some
        // length.
        items << QVariantMap{{QStringLiteral("id"), i},
                             {QStringLiteral("title"), QStringLiteral("Notice %1").arg(i)},
                             {QStringLiteral("content"),
                              QStringLiteral("<p>Body %1 ").arg(i) + QString(300, u'x') + QStringLiteral("</p>")}};
    }
    QQmlEngine engine;
    test::openPageInWindowWithoutWarnings(
        engine,
        QByteArrayLiteral("import QtQuick\nimport QtQuick.Controls\nimport Vesk\n"
                          "Item {\n  width: 420; height: 760\n  property alias dialog: dialog\n"
                          "  NoticeDetailDialog { id: dialog; parent: Overlay.overlay; model: NoticeDialogModel {} }\n"
                          "}\n"),
        QSize(420, 760), clock, [&](QQuickWindow &window, QObject &root) {
            // The ASSERT macros in this lambda return from the lambda, not from the test, so the
            // root container is still reset after a failure here.
            QObject *dialog = qvariant_cast<QObject *>(root.property("dialog"));
            ASSERT_NE(dialog, nullptr);
            auto *model = qobject_cast<NoticeDialogModel *>(qvariant_cast<QObject *>(dialog->property("model")));
            ASSERT_NE(model, nullptr);
            model->setNotices(items);
            QMetaObject::invokeMethod(dialog, "open");
            // One turn alternates the virtual clock with the real event loop, because work
            // finished on one side can queue work on the other. Deferred deletions are sent
            // explicitly since processEvents() alone does not deliver them here, and pages already
            // let go would still be counted.
            const auto turn = [&] {
                for (int i = 0; i < 20; ++i) {
                    clock.settle();
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                    // Pages the list let go of, as the event loop would delete them.
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                }
            };
            // The bodies in the window, by the text they show.
            const auto bodies = [&] {
                QStringList shown;
                QQuickItem *top = window.contentItem();
                while (top->parentItem()) {
                    top = top->parentItem();
                }
                const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                    if (item->objectName() == u"noticeBody") {
                        shown << item->property("text").toString();
                    }
                    for (QQuickItem *child : item->childItems()) {
                        walk(child);
                    }
                };
                walk(top);
                return shown;
            };
            turn();
            QStringList shown = bodies();
            // The page on screen, and at most the one the list readies beside it.
            ASSERT_GE(shown.size(), 1) << "of 500 notices";
            ASSERT_LE(shown.size(), 2) << "of 500 notices";
            EXPECT_TRUE(shown.join(u'|').contains(QStringLiteral("Body 1 "))) << shown.first().left(300).toStdString();

            // The page slides over on the window's own animation timer: wait for the page to be shown.
            model->next();
            // Real time limits the wait, since the slide does not follow the virtual clock. The
            // loop can also end by running out of its 20 seconds, so the text is asserted again
            // afterwards.
            QElapsedTimer real;
            real.start();
            while (!bodies().join(u'|').contains(QStringLiteral("Body 2 ")) && real.elapsed() < 20000) {
                turn();
            }
            ASSERT_TRUE(bodies().join(u'|').contains(QStringLiteral("Body 2 ")));
            EXPECT_LE(bodies().size(), 2);
            QMetaObject::invokeMethod(dialog, "close");
        });
    ProviderContainer::setRoot(nullptr);
}

// The banner over a notice state of its own, with the notifier's calls recorded.
class NoticeBanner : public ::testing::Test {
protected:
    void SetUp() override { AppLocalizations::load(*Locale::parse(u"en")); }

    NoticeBannerPorts ports()
    {
        NoticeBannerPorts p;
        p.fetch = [this]() -> Task<void> {
            ++fetches;
            co_return;
        };
        p.dismiss = [this](qint64 id) { dismissed << id; };
        // Only the number of notices and the index are kept, which is enough to tell which list
        // was passed on and where the dialog would open.
        p.showDialog = [this](QList<DomainNotice> notices, int index) -> Task<void> {
            dialogs << qMakePair(static_cast<int>(notices.size()), index);
            co_return;
        };
        return p;
    }
    // Starts from the current state, so fields other than the list and the loading flag survive.
    // It works before a banner exists, which then starts with these notices, and afterwards, when
    // the banner has to follow the change.
    void setNotices(QList<DomainNotice> notices, bool loading = false)
    {
        NoticeState next = c.read(noticeProvider);
        next.notices = std::move(notices);
        next.isLoading = loading;
        c.read(noticeProvider.notifier()).setState(next);
    }

    // Members are destroyed in reverse order, so declaring the clock first keeps it alive until
    // the container is gone.
    test::VirtualClock clock;
    ProviderContainer c;
    int fetches = 0;
    QList<qint64> dismissed;
    QList<QPair<int, int>> dialogs;
};

TEST_F(NoticeBanner, NothingShowsWhileLoadingOrEmptyAndOneNoticeStaysWithItsCloseControl)
{
    NoticeBannerModel banner(&c, ports());
    // start() asks for the notices once. The events are drained before counting so that the
    // request has had its chance to run.
    banner.start();
    test::drainEvents();
    EXPECT_EQ(fetches, 1);
    EXPECT_FALSE(banner.shown());

    setNotices({notice(5, QStringLiteral("**Only**"))}, true);
    EXPECT_FALSE(banner.shown()) << "a refresh hides the banner";
    setNotices({notice(5, QStringLiteral("**Only**"))});
    EXPECT_TRUE(banner.shown());
    EXPECT_TRUE(banner.showClose());
    EXPECT_TRUE(banner.titleIn());
    EXPECT_EQ(banner.title(), QStringLiteral("<b>Only</b>"));
    EXPECT_FALSE(banner.rotating()) << "one title stays";
    // Twenty seconds is more than four full rotations of 4.3 seconds, so a timer wrongly left
    // running would have had time to act.
    clock.advance(20s);
    EXPECT_EQ(banner.index(), 0);

    banner.close();
    EXPECT_EQ(dismissed, QList<qint64>{5});
}

// A title stands for 4000 ms and then slides for 300 ms. The text changes at the end of the slide:
// at 4000 ms titleIn() is false with "First" still set, at 4300 ms "Second" is in, and another
// 4300 ms brings "First" back.
TEST_F(NoticeBanner, TwoTitlesAlternateEveryFourSecondsPlusTheSlide)
{
    setNotices({notice(1, QStringLiteral("First")), notice(2, QStringLiteral("Second"))});
    NoticeBannerModel banner(&c, ports());
    EXPECT_FALSE(banner.showClose());
    EXPECT_EQ(banner.title(), QStringLiteral("First"));
    clock.advance(3999ms);
    EXPECT_TRUE(banner.titleIn());
    clock.advance(1ms);
    EXPECT_FALSE(banner.titleIn()) << "the title slides out";
    EXPECT_EQ(banner.title(), QStringLiteral("First"));
    clock.advance(300ms);
    EXPECT_TRUE(banner.titleIn());
    EXPECT_EQ(banner.title(), QStringLiteral("Second"));
    clock.advance(4300ms);
    EXPECT_EQ(banner.title(), QStringLiteral("First"));
    banner.close();
    EXPECT_TRUE(dismissed.isEmpty()) << "no close control with two notices";
}

// Two rotations of 4300 ms bring the index to 2. Cutting the list to two notices then wraps it to
// 0, since 2 modulo 2 is 0, and shows "A"; clamping to the last entry would have shown "B". The
// tap must pass on that wrapped index, hence the pair of 2 notices and index 0.
TEST_F(NoticeBanner, AShrunkListWrapsTheIndexAndTheTapOpensTheTitleShowing)
{
    setNotices({notice(1, QStringLiteral("A")), notice(2, QStringLiteral("B")), notice(3, QStringLiteral("C"))});
    NoticeBannerModel banner(&c, ports());
    clock.advance(4300ms);
    clock.advance(4300ms);
    ASSERT_EQ(banner.index(), 2);
    setNotices({notice(1, QStringLiteral("A")), notice(2, QStringLiteral("B"))});
    EXPECT_EQ(banner.title(), QStringLiteral("A"));
    test::await(banner.openNow(), &clock);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.first(), qMakePair(2, 0));

    setNotices({});
    test::await(banner.openNow(), &clock);
    EXPECT_EQ(dialogs.size(), 1) << "a tap on an emptied banner opens nothing";
}

} // namespace
} // namespace vesk::account
