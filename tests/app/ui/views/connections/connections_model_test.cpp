#include "app/state/state_fixture.h"
#include "state/histories.h"
#include "support/qml_window.h"
#include "support/virtual_clock.h"
#include "ui/views/connections/connections_model.h"
#include "ui/widgets/scaffold.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace vesk {
namespace {

using namespace std::chrono_literals;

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
        core.fetch = [this]() -> Task<std::optional<QList<models::Connection>>> {
            ++fetches;
            co_return reply;
        };
        core.close = [this](QString id) -> Task<bool> {
            closed << id;
            co_return closeAnswer;
        };
        core.closeAll = [this]() -> Task<bool> {
            ++closeAllCalls;
            reply = QList<models::Connection>{};
            co_return true;
        };
        core.confirmCloseAll = [this]() -> Task<bool> { co_return confirm; };
        core.notify = [this](const QString &text) { notices << text; };
    }
    std::unique_ptr<ConnectionsModel> open()
    {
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
        clock.advance(ConnectionsModel::refreshInterval);
        test::drainEvents();
        (void)model;
    }

    test::VirtualClock clock;
    QDateTime now = clock.now();
    ConnectionsCore core;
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
    reply = QList<models::Connection>{connection("old", 100, now), connection("new", 5, now)};
    refresh(*model);
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(ids(model->rows()), QStringList({"new", "old"}));
}

TEST_F(Connections, VanishedConnectionsEnterTheHistoryButClosedOnesNever)
{
    reply = QList<models::Connection>{connection("a", 10, now), connection("b", 20, now), connection("c", 30, now)};
    auto model = open();
    model->closeConnection("b");
    EXPECT_EQ(ids(model->rows()), QStringList({"a", "c"})) << "gone at once";
    EXPECT_EQ(closed, QStringList({"b"}));
    refresh(*model);
    EXPECT_EQ(ids(model->rows()), QStringList({"a", "c"})) << "hidden while the core still reports it";

    reply = QList<models::Connection>{connection("c", 30, now)};
    refresh(*model);
    EXPECT_EQ(ids(model->rows()), QStringList({"c"}));
    model->setTab(1);
    EXPECT_EQ(ids(model->rows()), QStringList({"a"})) << "b was closed by the user";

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
    for (const Case &tc : {Case{"", {"a", "b"}}, Case{"  hk ", {"a"}}, Case{"direct", {"b"}}, Case{"FIREFOX", {"a"}},
                           Case{"b.example", {"b"}}, Case{"nothing", {}}}) {
        model->setFilterText(tc.filter);
        EXPECT_EQ(ids(model->rows()), tc.ids) << tc.filter.toStdString();
    }
    EXPECT_EQ(model->filterText(), "nothing");
}

TEST_F(Connections, AgeTexts)
{
    struct Case {
        int seconds;
        const char *text;
    };
    for (const Case &tc : {Case{3725, "1h2m"}, Case{125, "2m5s"}, Case{42, "42s"}, Case{0, "0s"}, Case{-3, "0s"}})
        EXPECT_EQ(connectionAge(now.addSecs(-tc.seconds), now), tc.text);
}

TEST_F(Connections, CloseAllOnlyAfterTheUserAgrees)
{
    reply = QList<models::Connection>{connection("a", 1, now)};
    auto model = open();
    confirm = false;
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
    refresh(*model);
    refresh(*model);
    EXPECT_EQ(fetches, 3);
    model.reset();
    clock.advance(5s);
    EXPECT_EQ(fetches, 3);
}

TEST_F(Connections, TheHistoryKeepsTheNewestFiveHundred)
{
    QList<models::Connection> many;
    for (int i = 0; i < 520; ++i)
        many << connection(QStringLiteral("c%1").arg(i), 600 - i, now);
    reply = many;
    auto model = open();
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
    EXPECT_TRUE(model->swipeEnabled());
    model->setTab(1);
    EXPECT_FALSE(model->swipeEnabled());
    model->setTab(0);

    test::useMaterialStyle();
    QQmlEngine engine;
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
    std::unique_ptr<QQuickWindow> window = test::createApplicationWindow(engine, {600, 600});
    ASSERT_NE(window, nullptr);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Vesk\n"
                      "CommonScaffold { anchors.fill: parent; property alias view: page\n"
                      "  ConnectionsView { id: page; anchors.fill: parent } }",
                      QUrl());
    std::unique_ptr<QObject> scaffold(component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(window->contentItem())}}, engine.rootContext()));
    ASSERT_NE(scaffold, nullptr) << component.errorString().toStdString();
    scaffold->property("view").value<QObject *>()->setProperty("connections",
                                                               QVariant::fromValue<QObject *>(model.get()));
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
    std::unique_ptr<QObject> button(action->create(action->creationContext()));
    ASSERT_NE(button, nullptr);
    QMetaObject::invokeMethod(button.get(), "clicked");
    for (int i = 0; i < 5; ++i) {
        clock.advance(50ms);
        test::drainEvents();
    }
    EXPECT_EQ(closeAllCalls, 1);
    button.reset();
    scaffold.reset();
    window.reset();
    test::drainEvents();
    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}

} // namespace
} // namespace vesk
