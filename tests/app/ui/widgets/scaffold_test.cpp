/*
 * Drives CommonScaffoldState, which decides what a page's app bar shows, and PageMixin, which
 * installs a page's actions and search handler into it. The fixture puts a recording dialog object
 * into the global state, so a job that throws ends as a stored message rather than a window. Tests
 * call the state as a page or the bar would, then read back its modes, its texts and what the
 * handlers received. Keyword reports and a page's installation arrive only after the frame, so
 * those tests settle the virtual clock and drain events before they look.
 */
#include "ui/widgets/scaffold.h"

#include "state/global_state.h"

#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <stdexcept>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// Records the message dialogs a failing job opens.
class RecordingDialogs : public DialogInterface {
public:
    // Keeps the title optional, so a test can tell "no title was passed" from a title that was.
    struct Message {
        QString text;
        std::optional<QString> title;
    };
    QList<Message> messages;

    Task<std::optional<bool>> showMessage(const QString &message, std::optional<QString> title, std::optional<QString>,
                                          bool) override
    {
        // Stores the call, then finishes without suspending: a job's error path that awaits the
        // dialog is never held up waiting for an answer.
        messages.append({message, title});
        co_return true;
    }
    void showNotifier(const QString &) override {}
    Task<std::optional<QVariant>> showCommonDialog(const QUrl &, QVariantMap, bool) override { co_return std::nullopt; }
};

class ScaffoldTest : public ::testing::Test {
protected:
    // The global state outlives each test, so the recorder is taken out again in TearDown;
    // otherwise the next test would still report into this one's.
    void SetUp() override { globalState().setDialogs(dialogs); }
    void TearDown() override { globalState().setDialogs(nullptr); }

    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    test::VirtualClock clock;
    CommonScaffoldState state;
    // The texts the search handler received, in call order; an empty entry means the handler was
    // called with a cleared text.
    QStringList searches;

    void installSearch()
    {
        // The handler captures the fixture and writes to its list, so it may only be called while
        // the fixture lives.
        auto onSearch = std::make_shared<const std::function<void(const QString &)>>(
            [this](const QString &t) { searches.append(t); });
        // The update function ignores the current search state and returns a new one, so a second
        // install replaces the first handler.
        state.updateSearchState([onSearch](auto) { return std::optional(models::AppBarSearchState{onSearch, false}); });
    }
};

TEST(GenActions, SpacesActionsAndEndsWithAnEightWideBox)
{
    // Three actions give six entries: the actions, two gaps between them and the closing 8. The
    // closing 8 does not depend on the gap, and an empty list still yields it.
    const struct {
        QVariantList actions;
        double space;
        QVariantList expected;
    } cases[] = {
        {{}, 4, {8.0}},
        {{QStringLiteral("a")}, 4, {QStringLiteral("a"), 8.0}},
        {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
         4,
         {QStringLiteral("a"), 4.0, QStringLiteral("b"), 4.0, QStringLiteral("c"), 8.0}},
        {{QStringLiteral("a"), QStringLiteral("b")}, 12, {QStringLiteral("a"), 12.0, QStringLiteral("b"), 8.0}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(genActions(c.actions, c.space), c.expected);
    }
}

// Two overlapping jobs: the bar stays while the longer one runs, and each caller gets its own result.
TEST_F(ScaffoldTest, OverlappingLoadingJobsKeepTheBarUntilTheLastEnds)
{
    auto job = [](int ms, int value) {
        // The inner lambda is a coroutine, and its captures live in the function object, not in
        // the coroutine's frame. Whoever runs the job must keep that object until the task has
        // ended, or ms and value dangle after the sleep.
        return std::function<Task<int>()>([ms, value]() -> Task<int> {
            co_await sleepFor(std::chrono::milliseconds(ms));
            co_return value;
        });
    };
    // Both jobs are started before either is awaited, so they overlap: at 100 ms, when the first
    // ends, the second still has 400 ms to go.
    Task<std::optional<int>> shortJob = state.loadingRun<int>(job(100, 1));
    Task<std::optional<int>> longJob = state.loadingRun<int>(job(500, 2));
    EXPECT_TRUE(state.loading());
    EXPECT_EQ(test::await(std::move(shortJob), &clock), std::optional(1));
    EXPECT_TRUE(state.loading()) << "the first job's end must not hide the bar of the second";
    EXPECT_EQ(test::await(std::move(longJob), &clock), std::optional(2));
    EXPECT_FALSE(state.loading());
    // Success opens no dialog; only a failing job may.
    EXPECT_TRUE(dialogs->messages.isEmpty());
}

TEST_F(ScaffoldTest, AFailingJobYieldsNoneShowsItsErrorAndHidesTheBar)
{
    const struct {
        std::optional<QString> title;
        std::optional<QString> shownTitle;
    } cases[] = {{std::nullopt, std::nullopt}, {QStringLiteral("Update"), QStringLiteral("Update")}};
    for (const auto &c : cases) {
        // Both cases share one recorder, so it is emptied first; otherwise the size check below
        // would count the first case's message again.
        dialogs->messages.clear();
        auto failing = std::function<Task<int>()>([]() -> Task<int> {
            co_await sleepFor(10ms);
            throw std::runtime_error("disk full");
            co_return 0;
        });
        EXPECT_EQ(test::await(state.loadingRun<int>(failing, c.title), &clock), std::nullopt);
        EXPECT_FALSE(state.loading());
        // Asserted, not just expected, because the next lines index the first message.
        ASSERT_EQ(dialogs->messages.size(), 1);
        EXPECT_EQ(dialogs->messages[0].text, QStringLiteral("disk full"));
        // No title: the message dialog's own default, "Tip".
        EXPECT_EQ(dialogs->messages[0].title, c.shownTitle);
    }
    // With no co_await or co_return in it, this lambda is a plain function: it throws while it is
    // being called, before any task exists. The failure must be caught at that point too, not only
    // when a task is awaited.
    auto voidJob = std::function<Task<void>()>([]() -> Task<void> { throw std::runtime_error("x"); });
    EXPECT_FALSE(test::await(state.loadingRun(voidJob), &clock));
    EXPECT_FALSE(state.loading());
}

TEST_F(ScaffoldTest, SearchModeFollowsTheAppBarEvents)
{
    EXPECT_FALSE(state.showSearchButton()) << "no search button before a page installs a search handler";
    installSearch();
    EXPECT_TRUE(state.showSearchButton());

    // Search outranks the page's own bar content: while it runs, the actions are gone, even the
    // closing 8 that genActions gives for an empty list.
    state.startSearch();
    EXPECT_TRUE(state.isSearch());
    EXPECT_EQ(state.titleMode(), CommonScaffoldState::TitleMode::Search);
    EXPECT_EQ(state.leadingMode(), CommonScaffoldState::LeadingMode::ExitSearch);
    EXPECT_TRUE(state.barActions().isEmpty());
    state.editSearchText(QStringLiteral("hk"));
    // Close with text: clears it, stays searching; a second close leaves.
    state.handleClear();
    EXPECT_TRUE(state.isSearch());
    EXPECT_EQ(state.searchText(), QString());
    state.handleClear();
    EXPECT_FALSE(state.isSearch());
    // Exactly two calls: "hk" from the edit and the empty text from the first close. The second
    // close finds nothing to clear and leaves the mode without calling the handler.
    EXPECT_EQ(searches, (QStringList{QStringLiteral("hk"), QString()}));

    // Back in search mode leaves the mode and keeps the page; the next back may pop it.
    state.startSearch();
    state.editSearchText(QStringLiteral("jp"));
    state.addKeyword(QStringLiteral("DIRECT"));
    // False means the request was used up by leaving a mode and the page stays; true means there
    // was nothing left to leave.
    EXPECT_FALSE(state.handleBackRequest());
    EXPECT_FALSE(state.isSearch());
    EXPECT_EQ(state.searchText(), QString());
    EXPECT_EQ(state.keywords(), QStringList{QStringLiteral("DIRECT")}) << "keywords stay";
    EXPECT_TRUE(state.handleBackRequest());
}

TEST_F(ScaffoldTest, EditModeShowsTheCountAndBackCallsItsExit)
{
    int exits = 0;
    QObject::connect(&state, &CommonScaffoldState::editExitRequested, [&] { ++exits; });
    state.setEditMode(true, true, 3);
    EXPECT_EQ(state.titleMode(), CommonScaffoldState::TitleMode::Edit);
    EXPECT_EQ(state.editCount(), 3);
    EXPECT_EQ(state.leadingMode(), CommonScaffoldState::LeadingMode::ExitEdit);
    // The request only emits the exit signal. The state does not end edit mode itself: with no
    // further setEditMode call, the leading button below is still the edit one, so the listener
    // has to switch it off.
    EXPECT_FALSE(state.handleBackRequest());
    EXPECT_EQ(exits, 1);

    // Search and edit together: the search field, the edit close button.
    installSearch();
    state.startSearch();
    EXPECT_EQ(state.titleMode(), CommonScaffoldState::TitleMode::Search);
    // The two slots rank the modes differently: the title prefers search, the leading button
    // prefers edit.
    EXPECT_EQ(state.leadingMode(), CommonScaffoldState::LeadingMode::ExitEdit);

    // An edit state that is no longer editing still hears the exit of a back request in search mode.
    state.setEditMode(true, false, 0);
    EXPECT_FALSE(state.handleBackRequest());
    // One back request did both things, ending the search and emitting the exit. The next finds no
    // mode to leave, returns true and emits nothing, so the count stays at 2.
    EXPECT_EQ(exits, 2);
    EXPECT_TRUE(state.handleBackRequest());
    EXPECT_EQ(exits, 2);
}

TEST_F(ScaffoldTest, KeywordsChangeOnlyWhenTheyDifferAndReportAfterTheFrame)
{
    QList<QStringList> reported;
    state.setOnKeywordsUpdate([&](const QStringList &k) { reported.append(k); });
    state.addKeyword(QStringLiteral("a"));
    EXPECT_TRUE(reported.isEmpty()) << "reported after the frame, not at once";
    // Settling runs the virtual time and draining delivers the queued events; the report is
    // expected only after both.
    clock.settle();
    test::drainEvents();
    state.addKeyword(QStringLiteral("a"));
    state.deleteKeyword(QStringLiteral("missing"));
    clock.settle();
    test::drainEvents();
    // Still a single report: adding a keyword that is present and deleting one that is absent
    // change nothing, so they report nothing.
    EXPECT_EQ(reported, QList<QStringList>{QStringList{QStringLiteral("a")}});
    state.deleteKeyword(QStringLiteral("a"));
    clock.settle();
    test::drainEvents();
    EXPECT_EQ(reported.last(), QStringList{});
    EXPECT_EQ(reported.size(), 2);
}

TEST_F(ScaffoldTest, AnotherTitleResetsWhatThePreviousPageInstalled)
{
    // The title comes first, since a change of title wipes whatever was installed before it.
    state.setTitle(QStringLiteral("Logs"));
    installSearch();
    state.setActions({QStringLiteral("clear")});
    state.setFloatingActionButton(QStringLiteral("fab"));
    state.addKeyword(QStringLiteral("info"));
    state.startSearch();
    state.editSearchText(QStringLiteral("err"));
    int reported = 0;
    state.setOnKeywordsUpdate([&](const QStringList &) { ++reported; });
    clock.settle();
    test::drainEvents();
    // Reports still pending from the keyword added above are flushed first, so the final count
    // covers only the change of title.
    reported = 0;

    state.setTitle(QStringLiteral("Logs"));
    EXPECT_TRUE(state.isSearch()) << "the same title changes nothing";

    // Drops the "err" entry that the edit above produced, so the list shows only calls made by the
    // change of title.
    searches.clear();
    state.setTitle(QStringLiteral("Proxies"));
    EXPECT_FALSE(state.isSearch());
    EXPECT_FALSE(state.showSearchButton());
    EXPECT_EQ(state.searchText(), QString());
    EXPECT_TRUE(searches.isEmpty()) << "clearing for another page calls no handler";
    EXPECT_TRUE(state.keywords().isEmpty());
    EXPECT_FALSE(state.floatingActionButton().isValid());
    EXPECT_EQ(state.barActions(), QVariantList{8.0});
    // The cleared keyword would be reported only after the frame, so without this wait the zero
    // below would prove nothing.
    clock.settle();
    test::drainEvents();
    EXPECT_EQ(reported, 0) << "the previous page's keyword callback is gone";
}

TEST(PageMixin, InstallsIntoTheNearestScaffoldAfterTheFrame)
{
    test::VirtualClock clock;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // The page sits two items below the one that holds scaffoldState, so the mixin has to climb
    // through its parents to find it.
    component.setData("import QtQuick\nimport Vesk\n"
                      "Item {\n"
                      "  property CommonScaffoldState scaffoldState: CommonScaffoldState {}\n"
                      "  property alias mixin: mixin\n"
                      "  property string searched: ''\n"
                      "  Item { Item { id: page; PageMixin { id: mixin; page: page; searchable: true;\n"
                      "    actions: ['refresh']; onSearch: (text) => searched = text } } }\n"
                      "}",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto *scaffold = qobject_cast<CommonScaffoldState *>(root->property("scaffoldState").value<QObject *>());
    auto *mixin = qobject_cast<PageMixin *>(root->property("mixin").value<QObject *>());
    ASSERT_NE(scaffold, nullptr);
    ASSERT_NE(mixin, nullptr);

    // Stands for a search left open by the previous page; installing the new page has to end it.
    scaffold->startSearch();
    mixin->initPageState();
    EXPECT_FALSE(scaffold->showSearchButton()) << "installed after the frame";
    clock.settle();
    test::drainEvents();
    EXPECT_TRUE(scaffold->showSearchButton());
    EXPECT_FALSE(scaffold->isSearch()) << "a search of the previous page ends";
    EXPECT_EQ(scaffold->barActions(), (QVariantList{QStringLiteral("refresh"), 8.0}));
    scaffold->startSearch();
    scaffold->editSearchText(QStringLiteral("us"));
    EXPECT_EQ(root->property("searched").toString(), QStringLiteral("us"));

    // No scaffold above the page: nothing happens.
    PageMixin orphan;
    // This item has no parent, so the climb finds no scaffold. No expectation follows: the test
    // holds if the calls and the settled frame finish without a crash.
    QQuickItem lonely;
    orphan.setPage(&lonely);
    orphan.initPageState();
    clock.settle();
    test::drainEvents();
}

} // namespace
} // namespace vesk
