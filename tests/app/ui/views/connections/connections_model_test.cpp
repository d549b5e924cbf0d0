/*
 * Tests the connections page, first as a model with a scripted core and then as QML in real
 * windows. The model fetches at creation and again at each interval of the virtual clock;
 * comparing one reply with the next tells it which connections have vanished and belong in the
 * history. Tests steer it by assigning to reply, closeAnswer or confirm and then refreshing. In
 * the window tests, model timers follow the virtual clock while mouse handling and style
 * animations take real time, so both have to be moved on.
 */
#include "../qml_page.h"
#include "app/state/state_fixture.h"
#include "state/histories.h"
#include "support/qml_window.h"
#include "support/virtual_clock.h"
#include "ui/views/connections/connections_model.h"
#include "ui/widgets/card.h"
#include "ui/widgets/scaffold.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// The start lies startedSecondsAgo before now, so a smaller number means a newer connection. The
// host is built from the id, which lets the filter test search for "b.example".
models::Connection connection(const QString &id, int startedSecondsAgo, const QDateTime &now,
                              const QString &process = {}, QStringList chains = {})
{
    models::Connection c;
    c.id = id;
    c.start = now.addSecs(-startedSecondsAgo);
    c.metadata.network = QStringLiteral("tcp");
    c.metadata.host = id + QStringLiteral(".example.com");
    c.metadata.destinationPort = QStringLiteral("443");
    c.metadata.process = process;
    c.chains = std::move(chains);
    return c;
}

class Connections : public test::StateFixture {
protected:
    void SetUp() override
    {
        StateFixture::SetUp();
        // The lambdas read the fixture's members when they are called, so a test can change the
        // core's behaviour after the model was built. A reply of nullopt means the core's answer
        // could not be read.
        core.fetch = [this]() -> Task<std::optional<QList<models::Connection>>> {
            ++fetches;
            co_return reply;
        };
        // The id is taken by value, so the coroutine owns its copy and does not depend on the
        // caller's string.
        core.close = [this](QString id) -> Task<bool> {
            closed << id;
            co_return closeAnswer;
        };
        core.closeAll = [this]() -> Task<bool> {
            ++closeAllCalls;
            // Empties the next reply, as a core without connections would. The page can then
            // become empty only by fetching again.
            reply = QList<models::Connection>{};
            co_return true;
        };
        core.confirmCloseAll = [this]() -> Task<bool> { co_return confirm; };
        core.notify = [this](const QString &text) { notices << text; };
    }
    std::unique_ptr<ConnectionsModel> open()
    {
        // The model starts its first fetch when it is created, and the drain lets that answer
        // arrive. Tests therefore set reply before calling open().
        auto model = std::make_unique<ConnectionsModel>(&c, core);
        test::drainEvents();
        return model;
    }
    static QStringList ids(const QList<models::Connection> &list)
    {
        QStringList out;
        for (const auto &item : list)
            out << item.id;
        return out;
    }
    void refresh(ConnectionsModel &model)
    {
        // Advances by exactly one interval, which brings one more fetch, and then lets its answer
        // arrive.
        clock.advance(ConnectionsModel::refreshInterval);
        test::drainEvents();
        (void)model;
    }

    test::VirtualClock clock;
    // Initialised from the clock, so it must be declared after it. It keeps the starting time
    // while the clock moves on, which gives all connections in a test the same reference.
    QDateTime now = clock.now();
    ConnectionsCore core;
    // Starts as an answer with no connections. That differs from nullopt, which would keep the
    // model in its loading state.
    std::optional<QList<models::Connection>> reply = QList<models::Connection>{};
    QStringList closed;
    QStringList notices;
    bool closeAnswer = true;
    bool confirm = true;
    int fetches = 0;
    int closeAllCalls = 0;
};

TEST_F(Connections, LoadingUntilTheFirstAnswerThenNewestFirst)
{
    reply = std::nullopt;
    auto model = open();
    EXPECT_TRUE(model->loading()) << "an unreadable reply leaves the page as it was";
    // The reply lists the older connection first, so the expected order shows that the model sorts
    // by start time and does not keep the core's order.
    reply = QList<models::Connection>{connection("old", 100, now), connection("new", 5, now)};
    refresh(*model);
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(ids(model->rows()), QStringList({"new", "old"}));
}

TEST_F(Connections, VanishedConnectionsEnterTheHistoryButClosedOnesNever)
{
    reply = QList<models::Connection>{connection("a", 10, now), connection("b", 20, now), connection("c", 30, now)};
    auto model = open();
    // The row is expected to go without waiting for a refresh. The reply still contains b on the
    // next fetch, so the model has to remember that it was closed and keep it hidden.
    model->closeConnection("b");
    EXPECT_EQ(ids(model->rows()), QStringList({"a", "c"})) << "gone at once";
    EXPECT_EQ(closed, QStringList({"b"}));
    refresh(*model);
    EXPECT_EQ(ids(model->rows()), QStringList({"a", "c"})) << "hidden while the core still reports it";

    // Now a and b are both missing from the reply. a ended by itself and enters the history, while
    // b was closed from the page and must not.
    reply = QList<models::Connection>{connection("c", 30, now)};
    refresh(*model);
    EXPECT_EQ(ids(model->rows()), QStringList({"c"}));
    model->setTab(1);
    EXPECT_EQ(ids(model->rows()), QStringList({"a"})) << "b was closed by the user";

    // The history is ordered by when a connection vanished, not by when it started: c is the older
    // connection (30 s against 10 s) but vanished later, so it comes first. The active tab sorts
    // by start instead.
    reply = QList<models::Connection>{}; // the core stopped
    refresh(*model);
    EXPECT_EQ(ids(model->rows()), QStringList({"c", "a"})) << "newest record first";
    model->setTab(0);
    EXPECT_TRUE(model->activeEmpty());
}

TEST_F(Connections, AFailedCloseBringsTheRowBackAndSaysSo)
{
    closeAnswer = false;
    reply = QList<models::Connection>{connection("a", 10, now), connection("b", 20, now)};
    auto model = open();
    // The row is hidden first and returns once the core answers false, which needs the drain
    // below. The refresh at the end checks that b was also taken off the list of hidden ids;
    // otherwise it would disappear again.
    model->closeConnection("b");
    test::drainEvents();
    EXPECT_EQ(ids(model->rows()), QStringList({"a", "b"}));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], "Operation failed");
    refresh(*model);
    EXPECT_EQ(ids(model->rows()), QStringList({"a", "b"})) << "no longer hidden";
}

TEST_F(Connections, TheFilterMatchesDescriptionProcessAndChainsCaseInsensitively)
{
    reply = QList<models::Connection>{connection("a", 1, now, "Firefox", {"HK 01", "Proxy"}),
                                      connection("b", 2, now, "", {"DIRECT"})};
    auto model = open();
    struct Case {
        QString filter;
        QStringList ids;
    };
    // An empty filter keeps everything. The text is trimmed and compared without regard to case: "
    // hk " finds the chain "HK 01", FIREFOX finds the process, and b.example finds the host in the
    // description.
    for (const Case &tc : {Case{"", {"a", "b"}}, Case{"  hk ", {"a"}}, Case{"direct", {"b"}}, Case{"FIREFOX", {"a"}},
                           Case{"b.example", {"b"}}, Case{"nothing", {}}}) {
        model->setFilterText(tc.filter);
        EXPECT_EQ(ids(model->rows()), tc.ids) << tc.filter.toStdString();
    }
    // The filter is still reported when it matches nothing, so the input field and the empty list
    // agree.
    EXPECT_EQ(model->filterText(), "nothing");
}

TEST_F(Connections, AgeTexts)
{
    struct Case {
        int seconds;
        const char *text;
    };
    // Shows the two largest units: 3725 s is 1 h 2 min 5 s and loses its seconds, 125 s is 2 min 5
    // s. A start in the future, as when clocks differ, gives 0s and not a negative age.
    for (const Case &tc : {Case{3725, "1h2m"}, Case{125, "2m5s"}, Case{42, "42s"}, Case{0, "0s"}, Case{-3, "0s"}})
        EXPECT_EQ(connectionAge(now.addSecs(-tc.seconds), now), tc.text);
}

TEST_F(Connections, CloseAllOnlyAfterTheUserAgrees)
{
    reply = QList<models::Connection>{connection("a", 1, now)};
    auto model = open();
    confirm = false;
    // A refusal ends the run before the core is asked. The same call after confirm is set to true
    // reaches it exactly once.
    test::await(model->runCloseAll(), &clock);
    EXPECT_EQ(closeAllCalls, 0);
    confirm = true;
    test::await(model->runCloseAll(), &clock);
    EXPECT_EQ(closeAllCalls, 1);
    EXPECT_TRUE(model->activeEmpty()) << "refreshed at once";
}

TEST_F(Connections, ThePageRefreshesEverySecondAndStopsWhenGone)
{
    auto model = open();
    EXPECT_EQ(fetches, 1) << "once at creation";
    // One fetch at creation and one for each of the two intervals make three.
    refresh(*model);
    refresh(*model);
    EXPECT_EQ(fetches, 3);
    // Destroying the model must stop its timer. Five seconds would otherwise bring further
    // fetches, made on behalf of a model that is gone.
    model.reset();
    clock.advance(5s);
    EXPECT_EQ(fetches, 3);
}

TEST_F(Connections, TheHistoryKeepsTheNewestFiveHundred)
{
    QList<models::Connection> many;
    // The ages run from 600 s down to 81 s, so all of them lie in the past and no two starts are
    // equal.
    for (int i = 0; i < 520; ++i)
        many << connection(QStringLiteral("c%1").arg(i), 600 - i, now);
    reply = many;
    auto model = open();
    // All 520 vanish in the same refresh, so the limit must hold for one large batch as well: 500
    // records stay and 20 are dropped.
    reply = QList<models::Connection>{};
    refresh(*model);
    EXPECT_EQ(c.read(requestsProvider).size(), 500);
}

// The app bar's close-all action is the model's, and the page shows it in the scaffold that hosts it; only the
// active tab's rows can be swiped.
TEST_F(Connections, CloseAllIsAnAppBarActionOfTheHostingScaffold)
{
    reply = QList<models::Connection>{connection("a", 1, now, QStringLiteral("curl"))};
    auto model = open();
    EXPECT_EQ(model->appBarActions(), QStringList({QStringLiteral("closeAll")}));
    // Swiping closes a connection, which makes no sense for history rows. The flag therefore
    // changes with the tab and has to be true again before the page is shown.
    EXPECT_TRUE(model->swipeEnabled());
    model->setTab(1);
    EXPECT_FALSE(model->swipeEnabled());
    model->setTab(0);

    // Qt Quick Controls picks its style when it is first loaded, so this has to come before any
    // QML that imports it.
    test::useMaterialStyle();
    QQmlEngine engine;
    QList<QQmlError> warnings;
    // QML warnings are collected here and reported at the very end, so those raised while the page
    // is torn down count too.
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
    std::unique_ptr<QQuickWindow> window = test::createApplicationWindow(engine, {600, 600});
    ASSERT_NE(window, nullptr);
    QQmlComponent component(&engine);
    // The alias makes the inner page reachable from C++, which hands it the model after both have
    // been created.
    component.setData("import QtQuick\nimport Vesk\n"
                      "CommonScaffold { anchors.fill: parent; property alias view: page\n"
                      "  ConnectionsView { id: page; anchors.fill: parent } }",
                      QUrl());
    std::unique_ptr<QObject> scaffold(component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(window->contentItem())}}, engine.rootContext()));
    ASSERT_NE(scaffold, nullptr) << component.errorString().toStdString();
    // The page exists without a model up to this point. Setting one now has to be enough for its
    // action to appear in the app bar.
    scaffold->property("view").value<QObject *>()->setProperty("connections",
                                                               QVariant::fromValue<QObject *>(model.get()));
    // Moves virtual time in small steps and drains after each, so work started by one step can
    // finish before the next.
    for (int i = 0; i < 5; ++i) {
        clock.advance(50ms);
        test::drainEvents();
    }
    auto *state = scaffold->property("scaffoldState").value<CommonScaffoldState *>();
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->widgetActions().size(), 0);
    const QVariantList shown = state->barActions();
    ASSERT_EQ(shown.size(), 2) << "one action and the trailing space";
    auto *action = qobject_cast<QQmlComponent *>(shown.front().value<QObject *>());
    ASSERT_NE(action, nullptr);
    // The component is created in the context it was declared in, so the names it uses resolve as
    // they do in the page. create() leaves the object to the caller, hence the unique_ptr.
    std::unique_ptr<QObject> button(action->create(action->creationContext()));
    ASSERT_NE(button, nullptr);
    // Emits the button's clicked signal directly, without a mouse. confirm is true by default, so
    // the request goes through to the core.
    QMetaObject::invokeMethod(button.get(), "clicked");
    for (int i = 0; i < 5; ++i) {
        clock.advance(50ms);
        test::drainEvents();
    }
    EXPECT_EQ(closeAllCalls, 1);
    // The button uses the page's context and so goes before the scaffold, and the scaffold goes
    // before the window that holds it. Draining then runs deferred deletions, whose warnings are
    // still collected.
    button.reset();
    scaffold.reset();
    window.reset();
    test::drainEvents();
    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}

// A refresh leaves the rows the user scrolled to where they are; a new connection joins the list at its top.
TEST_F(Connections, ARefreshLeavesTheRowsBeingReadInPlace)
{
    QList<models::Connection> many;
    // c0 is the newest and each following one is a second older, so the sorted rows have the same
    // order as the ids and row 20 is c20.
    for (int i = 0; i < 40; ++i)
        many << connection(QStringLiteral("c%1").arg(i), 10 + i, now);
    reply = many;
    auto model = open();
    refresh(*model);
    ASSERT_EQ(model->rows().size(), 40);
    QQmlEngine engine;
    // Makes the model known to the QML text by name, so the page has it from the moment it is
    // created.
    engine.rootContext()->setContextProperty(QStringLiteral("testConnections"), model.get());
    test::openPageInWindowWithoutWarnings(
        engine, "import QtQuick\nimport Vesk\nConnectionsView { anchors.fill: parent; connections: testConnections }",
        {480, 600}, clock, [&](QQuickWindow &window, QObject &root) {
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            auto *list = root.findChild<QQuickItem *>(QStringLiteral("connectionList"));
            ASSERT_NE(list, nullptr);
            // The connection drawn at the top of the list's window, once the list has taken in the model's
            // changes (it does when the window next polishes it).
            const auto topRow = [&] {
                // Brings the layout up to date before it is measured; otherwise indexAt would
                // answer for the rows as they were before the refresh.
                list->ensurePolished();
                int index = -1;
                // Asks for the item one pixel below the upper edge of the visible part, which
                // avoids hitting the boundary between two rows. If there is none the index is -1
                // and the lambda gives an empty string.
                QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 10.0),
                                          Q_ARG(qreal, list->property("contentY").toReal() + 1));
                return index >= 0 && index < model->rows().size() ? model->rows().at(index).id : QString();
            };
            // The second argument is ListView.Beginning, which places row 20 at the upper edge.
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 20), Q_ARG(int, 0));
            test::drainEvents();
            ASSERT_EQ(topRow(), "c20");
            // One row joins above and c39 leaves below, so the count stays at 40 while c20 moves
            // from index 20 to 21. The view has to shift by one row to keep showing c20; an
            // unchanged scroll position would show c19.
            reply->prepend(connection("fresh", 1, now));
            reply->removeLast();
            refresh(*model);
            EXPECT_EQ(model->rows().front().id, "fresh");
            EXPECT_EQ(model->rows().size(), 40);
            EXPECT_EQ(topRow(), "c20") << "the rows being read stay in place";
        });
}

// A row in a real window, handled with the mouse: a long press on the process copies its name; dragging an active
// row towards the start shows the close mark on the error container of the current theme and closes it.
TEST_F(Connections, RowsAnswerTheLongPressAndTheSwipe)
{
    reply = QList<models::Connection>{connection("a", 1, now, QStringLiteral("curl"))};
    auto model = open();
    test::useMaterialStyle();
    QQmlEngine engine;
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
    std::unique_ptr<QQuickWindow> window = test::createApplicationWindow(engine, {480, 600});
    ASSERT_NE(window, nullptr);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Vesk\nConnectionsView { anchors.fill: parent }", QUrl());
    std::unique_ptr<QObject> page(component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(window->contentItem())},
         {QStringLiteral("connections"), QVariant::fromValue<QObject *>(model.get())}},
        engine.rootContext()));
    ASSERT_NE(page, nullptr) << component.errorString().toStdString();
    // The module's types exist once the page has imported it, in a test run alone as well.
    auto *colors = engine.singletonInstance<KitColors *>(qmlTypeId("Vesk", 1, 0, "KitColors"));
    ASSERT_NE(colors, nullptr);
    // Selects the dark theme before anything is checked, so the background colour tested later
    // proves that the row follows the theme and not a fixed colour.
    colors->setDark(true);
    window->show();
    // Mouse events need a window that is really on screen, so the test waits for it and does not
    // go on without it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    test::drainEvents();

    // Rows are the list's items, reached through the visual tree.
    const std::function<QQuickItem *(QQuickItem *, const QString &)> find = [&](QQuickItem *item, const QString &name) {
        // Searches depth first and gives null if no item has the name. The cast at the end is
        // needed because the lambda's return type is deduced and a bare nullptr would not match
        // the other returns.
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return static_cast<QQuickItem *>(nullptr);
    };
    auto *processRow = find(window->contentItem(), QStringLiteral("processRow"));
    ASSERT_NE(processRow, nullptr);
    // The press-and-hold time is the platform's; a short one keeps the test quick.
    for (QObject *handler : processRow->findChildren<QObject *>()) {
        // The handler is recognised by part of its class name, so the test needs no header for
        // that type. The threshold is in seconds: 0.05 is 50 ms.
        if (QByteArray(handler->metaObject()->className()).contains("TapHandler"))
            handler->setProperty("longPressThreshold", 0.05);
    }
    const QPoint process = processRow->mapToScene({20, processRow->height() / 2}).toPoint();
    QTest::mousePress(window.get(), Qt::LeftButton, {}, process);
    // Real time, since the handler does not follow the virtual clock. 200 ms is well past the 50
    // ms threshold, so the release below ends a long press and not a tap.
    QTest::qWait(200);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, process);
    test::drainEvents();
    EXPECT_EQ(notices, QStringList{"Package name copied: curl"});

    // Away from the process row, whose long press would take the drag.
    const QPointF centre = processRow->mapToScene({processRow->width() - 20, -40});
    QTest::mousePress(window.get(), Qt::LeftButton, {}, centre.toPoint());
    // Ten moves of 40 pixels carry the pointer 400 pixels to the left in a window 480 wide. Moving
    // gradually is what makes the row treat it as a drag, and the button stays down so that the
    // uncovered background can be examined.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(window.get(), (centre - QPointF(step * 40, 0)).toPoint(), 5);
    auto *dismiss = find(window->contentItem(), QStringLiteral("dismissBackground"));
    ASSERT_NE(dismiss, nullptr) << "dragging towards the start uncovers the close mark";
    EXPECT_EQ(dismiss->property("color").value<QColor>().rgb(), QColor(0x8C1D18).rgb()) << "the dark error container";
    // Releases where the last move ended, 10 * 40 = 400 pixels from the start, so letting go adds
    // no movement of its own.
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, (centre - QPointF(400, 0)).toPoint());
    // The row settles into its swiped place with the style's short animation.
    QTest::qWait(300);
    // The wait above covers the animation in real time. This adds one second of virtual time (20 *
    // 50 ms) for whatever the closing still has to do on the clock.
    for (int i = 0; i < 20; ++i) {
        clock.advance(50ms);
        test::drainEvents();
    }
    EXPECT_EQ(closed, QStringList{"a"});

    // The page goes before its window, and the drain finishes deferred deletions, so warnings from
    // the teardown are in the list before it is reported.
    page.reset();
    window.reset();
    test::drainEvents();
    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}

} // namespace
} // namespace vesk
