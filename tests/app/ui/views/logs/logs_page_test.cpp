#include "../qml_page.h"
#include "app/ui/views/settings/view_fixture.h"
#include "state/histories.h"
#include "ui/views/logs/logs_model.h"
#include "ui/widgets/scaffold.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk {
namespace {

class LogsPage : public test::ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        ProviderContainer::setRoot(&c);
        updateConfig([](models::Config &config) { config.patchClashConfig.logLevel = models::LogLevel::debug; });
        for (const auto &[level, text] :
             {std::pair{models::LogLevel::error, "Dial failed"}, std::pair{models::LogLevel::info, "dial ok"},
              std::pair{models::LogLevel::warning, "slow"}})
            notifier(logsProvider).addLog(models::Log{level, text, text});
    }
    void TearDown() override
    {
        ProviderContainer::setRoot(nullptr);
        ViewFixture::TearDown();
    }
    LogsModel::ExportLogs exporter()
    {
        return [this]() -> Task<bool> {
            ++exports;
            loadingWhileExporting = scaffold.loading();
            if (exportThrows)
                throw std::runtime_error("disk full");
            co_return exportAnswer;
        };
    }
    // The logs page inside a page frame, found by the frame's state as the page scaffold does it.
    void hostInScaffold(QQuickItem &page, QQuickItem &entry)
    {
        page.setProperty("scaffoldState", QVariant::fromValue<QObject *>(&scaffold));
        entry.setParentItem(&page);
    }

    CommonScaffoldState scaffold;
    int exports = 0;
    std::optional<bool> loadingWhileExporting;
    bool exportAnswer = true, exportThrows = false;
};

// The app bar's export runs under the frame's loading bar: a saved archive is confirmed, a cancelled save dialog
// says nothing, a failure is the frame's dialog titled "Export logs"; without a frame nothing runs.
TEST_F(LogsPage, TheExportRunsUnderTheFramesLoadingBar)
{
    LogsModel model(&c, exporter());
    EXPECT_EQ(model.appBarActions(), QStringList{"export"});
    QQuickItem page, view;
    hostInScaffold(page, view);

    struct Case {
        bool answer, throws;
        QStringList messages;
        std::optional<QString> title;
    } cases[] = {
        {true, false, {"Export Success"}, QStringLiteral("Tip")},
        {false, false, {}, std::nullopt},
        {true, true, {"disk full"}, QStringLiteral("Export logs")},
    };
    for (const Case &k : cases) {
        exportAnswer = k.answer;
        exportThrows = k.throws;
        dialogs->messages.clear();
        loadingWhileExporting.reset();
        test::await(model.runExportLogs(&view), &clock);
        settle();
        EXPECT_EQ(loadingWhileExporting, true);
        EXPECT_FALSE(scaffold.loading());
        ASSERT_EQ(dialogs->messages.size(), k.messages.size());
        if (!k.messages.isEmpty()) {
            EXPECT_TRUE(dialogs->messages[0].text.contains(k.messages[0])) << dialogs->messages[0].text.toStdString();
            EXPECT_EQ(dialogs->messages[0].title, k.title);
        }
    }
    EXPECT_TRUE(dialogs->notices.isEmpty());

    QQuickItem alone;
    const int before = exports;
    test::await(model.runExportLogs(&alone), &clock);
    settle();
    EXPECT_EQ(exports, before);
}

// Shown in a page frame (a full page, or a side sheet), the page installs its export action and search into the
// frame; the search text and the frame's keyword chips filter the list, and a level chip becomes a removable chip.
TEST_F(LogsPage, TheFrameCarriesItsSearchKeywordsAndExport)
{
    const char *frames[] = {
        "CommonScaffold { objectName: \"frame\"; anchors.fill: parent; title: \"Logs\"\n"
        "  LogsView { objectName: \"page\"; anchors.fill: parent; logs: testLogs } }",
        "AdaptiveSheetScaffold { objectName: \"frame\"; anchors.fill: parent; title: \"Logs\"; type: "
        "SheetKit.sideSheet\n"
        "  LogsView { objectName: \"page\"; anchors.fill: parent; logs: testLogs } }",
    };
    for (const char *frame : frames) {
        SCOPED_TRACE(frame);
        LogsModel logs(&c, exporter());
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("testLogs"), &logs);
        test::openPageInWindowWithoutWarnings(
            engine, QByteArray("import QtQuick\nimport Vesk\n") + frame, {420, 700}, clock,
            [&](QQuickWindow &, QObject &root) {
                auto *state = qobject_cast<CommonScaffoldState *>(root.property("scaffoldState").value<QObject *>());
                ASSERT_NE(state, nullptr) << "a page frame offers its state to the page inside";
                auto *page = root.findChild<QQuickItem *>(QStringLiteral("page"));
                ASSERT_NE(page, nullptr);
                EXPECT_EQ(CommonScaffoldState::of(page), state);
                EXPECT_EQ(state->appBarState().actions.size(), 1) << "the export action";
                EXPECT_TRUE(state->showSearchButton());

                state->startSearch();
                state->editSearchText(QStringLiteral("DIAL"));
                EXPECT_EQ(logs.query(), "DIAL");
                EXPECT_EQ(logs.rowCount(), 2);
                state->handleExitSearching();
                EXPECT_EQ(logs.rowCount(), 3);

                logs.tapLevel(page, QStringLiteral("error"));
                EXPECT_EQ(state->keywords(), QStringList{"error"}) << "a chip the user can remove";
                settle();
                EXPECT_EQ(logs.keywords(), QStringList{"error"});
                EXPECT_EQ(logs.rowCount(), 1);
                state->deleteKeyword(QStringLiteral("error"));
                settle();
                EXPECT_EQ(logs.keywords(), QStringList{});
                EXPECT_EQ(logs.rowCount(), 3);
            });
    }
}

// Entries that arrive while the user reads older ones leave those rows where they are; a list left at its newest
// entry shows the new ones on top.
TEST_F(LogsPage, NewEntriesLeaveTheRowsBeingReadInPlace)
{
    const auto add = [this](const QString &payload) {
        notifier(logsProvider).addLog(models::Log{models::LogLevel::info, payload, payload});
    };
    for (int i = 0; i < 60; ++i)
        add(QStringLiteral("line %1").arg(i));
    LogsModel logs(&c, exporter());
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("testLogs"), &logs);
    test::openPageInWindowWithoutWarnings(
        engine, "import QtQuick\nimport Vesk\nLogsView { anchors.fill: parent; logs: testLogs }", {420, 500}, clock,
        [&](QQuickWindow &window, QObject &root) {
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            auto *list = root.findChild<QQuickItem *>(QStringLiteral("logList"));
            ASSERT_NE(list, nullptr);
            // The entry drawn at the top of the list's window, once the list has taken in the model's changes
            // (it does when the window next polishes it).
            const auto topRow = [&] {
                list->ensurePolished();
                int index = -1;
                QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 10.0),
                                          Q_ARG(qreal, list->property("contentY").toReal() + 1));
                return index >= 0 && index < logs.rows().size() ? logs.rows().at(index).payload : QString();
            };
            const auto arrive = [&](const QString &payload) {
                add(payload);
                clock.advance(std::chrono::milliseconds(300));
                settle();
            };
            settle();
            EXPECT_EQ(topRow(), "line 59");
            arrive(QStringLiteral("new 1"));
            EXPECT_EQ(topRow(), "new 1") << "left at the newest entry, the list shows the new one";

            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 30), Q_ARG(int, 0));
            settle();
            const QString reading = topRow();
            ASSERT_EQ(reading, logs.rows().at(30).payload);
            arrive(QStringLiteral("new 2"));
            arrive(QStringLiteral("new 3"));
            EXPECT_EQ(logs.rows().front().payload, "new 3");
            EXPECT_EQ(topRow(), reading) << "the rows being read stay in place";
        });
}

} // namespace
} // namespace vesk
