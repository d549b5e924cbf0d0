/*
 * Opens the ticket list, the new-ticket sheet and the conversation page in a QML engine and fails
 * on a QML warning. Models written as QML text are pasted into the page source, so a state is
 * chosen by editing a string before it is compiled. The fixture holds the language, the provider
 * container and a virtual clock, while each opening gets its own engine in light or dark colours.
 * One test walks through the states; the other drags the list with the mouse and follows the pull
 * indicator through a reload whose end the test decides.
 */
#include "../../views/qml_page.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "state/provider_container.h"
#include "support/test_kit.h"
#include "ui/widgets/card.h"

#include <QDeadlineTimer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Stand-in models with the members the pages read, so each state of each page can be drawn.
const char *const ticketListQml = R"qml(QtObject {
    property string view: "list"
    property string error: ""
    property bool refreshing: true
    property var tickets: [
        { id: 3, subject: "A subject long enough to need two lines on a narrow window, and then some more words",
          stateLabel: "Replied", stateTone: "green", priorityLabel: "High", priorityTone: "red", time: "5 min ago" },
        { id: 2, subject: "Closed one", stateLabel: "Closed", stateTone: "grey",
          priorityLabel: "Normal", priorityTone: "grey", time: "2026-01-02" }
    ]
    function refresh() {}
    function retry() {}
    function back() {}
    function openTicket(id) {}
})qml";

const char *const ticketSheetQml = R"qml(QtObject {
    property string subject: "Subject"
    property string description: "Line one\nLine two"
    property int priority: 2
    property bool submitting: true
    property bool uploading: false
    property bool imageUpload: true
    property var images: ["qrc:/qt/qml/Vesk/assets/images/icon.ico"]
    signal submitted()
    function submit() {}
    function pickAndUploadImage() {}
    function removeImage(index) {}
})qml";

// %1 has to be replaced by true or false before use, as it is no QML value. The qml delimiter is
// needed because the help address is followed by a parenthesis and a quote, which would end a
// plain raw string.
const char *const ticketConversationQml = R"qml(QtObject {
    property string view: "data"
    property string error: ""
    property bool refreshing: false
    property string subject: "Cannot connect"
    property string stateLabel: "Replied"
    property string stateTone: "green"
    property string number: "#12"
    property string createdDate: "2026-03-05"
    property bool closed: %1
    property bool sending: true
    property bool uploading: false
    property bool imageUpload: true
    property string replyText: "draft"
    property var messages: [
        { isMe: true, markdown: false, time: "09:07", parts: [{ kind: "text", value: "It does not connect." }] },
        { isMe: false, markdown: true, time: "3/5 09:08",
          parts: [{ kind: "text", value: "See [help](https://help.example)",
                    rich: "<p>See <a href=\"https://help.example\">help</a></p>" },
                  { kind: "image", value: "qrc:/qt/qml/Vesk/assets/images/icon.ico" }] }
    ]
    signal scrollToBottom()
    function start() {}
    function refresh() {}
    function retry() {}
    function back() {}
    function send() {}
    function requestClose() {}
    function pickAndUploadImage() {}
    function openLink(link) {}
})qml";

class TicketQml : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        ProviderContainer::setRoot(&container);
    }
    // The container is a member and is destroyed after this call, so the root is cleared first and
    // no pointer to it stays behind.
    void TearDown() override { ProviderContainer::setRoot(nullptr); }

    // Compiles source as a page in a 420 by 720 area. The colours are set on the engine's
    // singleton before the page exists, so its first bindings already see the chosen mode. The
    // trace prints the QML source with a failure, which tells the pages apart.
    void show(const QByteArray &source, bool dark)
    {
        SCOPED_TRACE(source.toStdString());
        QQmlEngine engine;
        if (auto *colors = engine.singletonInstance<KitColors *>(qmlTypeId("Vesk", 1, 0, "KitColors")))
            colors->setDark(dark);
        test::openPageWithoutWarnings(engine, QByteArray("import QtQuick\nimport Vesk\n") + source, {420, 720}, clock);
    }

    ProviderContainer container;
    test::VirtualClock clock;
};

TEST_F(TicketQml, EveryStateOfThePagesOpensWithoutWarnings)
{
    // The newline before sheetContent ends the model property; two QML properties on one line
    // would need a semicolon.
    const QByteArray pages[] = {
        QByteArray("TicketPage { anchors.fill: parent; model: ") + ticketListQml + " }",
        QByteArray("TicketPage { anchors.fill: parent; sheetOpen: true; model: ") + ticketListQml +
            "\nsheetContent: Component { CreateTicketSheet { model: " + ticketSheetQml + " } } }",
        QByteArray("TicketDetailPage { anchors.fill: parent; model: ") +
            QByteArray(ticketConversationQml).replace("%1", "false") + " }",
        QByteArray("TicketDetailPage { anchors.fill: parent; model: ") +
            QByteArray(ticketConversationQml).replace("%1", "true") + " }",
        // The real models without a panel: the error views.
        QByteArray("TicketPage { anchors.fill: parent }"),
        QByteArray("TicketDetailPage { anchors.fill: parent }"),
        QByteArray("CreateTicketSheet { width: 420 }"),
    };
    for (const QByteArray &page : pages) {
        show(page, false);
        show(page, true);
    }
}

// Pulling the list down past its top reloads it, and the pull shows a spinner until that reload ends; a reload
// from the app bar's button does not.
TEST_F(TicketQml, PullingTheListShowsItsIndicatorUntilTheReloadEnds)
{
    // This refresh counts its calls and leaves refreshing at true until the test sets it back, so
    // the indicator can be checked during the reload. Both replacements must match the text of
    // ticketListQml exactly, or they change nothing.
    const QByteArray model =
        QByteArray(ticketListQml)
            .replace("property bool refreshing: true", "property bool refreshing: false\n"
                                                       "property int refreshes: 0")
            .replace("function refresh() {}", "function refresh() { refreshes++; refreshing = true }");
    for (const bool dark : {false, true}) {
        QQmlEngine engine;
        if (auto *colors = engine.singletonInstance<KitColors *>(qmlTypeId("Vesk", 1, 0, "KitColors")))
            colors->setDark(dark);
        test::openPageInWindowWithoutWarnings(
            engine,
            QByteArray("import QtQuick\nimport Vesk\nTicketPage { width: 420; height: 720; model: ") + model + " }",
            {420, 720}, clock, [&](QQuickWindow &window, QObject &page) {
                QObject *list = page.property("model").value<QObject *>();
                ASSERT_NE(list, nullptr);
                auto *indicator = page.findChild<QQuickItem *>(QStringLiteral("pullRefreshIndicator"));
                ASSERT_NE(indicator, nullptr) << "the list has a pull indicator";
                // Alternates the virtual clock with Qt's own event loop, because work finished in
                // one can queue work in the other. processEvents returns early when nothing is
                // pending, so 5 ms is a limit for each round and not a fixed wait.
                const auto settle = [this] {
                    for (int i = 0; i < 30; ++i) {
                        clock.settle();
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                    }
                };
                EXPECT_FALSE(indicator->isVisible());
                // The button's reload shows no pull indicator.
                list->setProperty("refreshing", true);
                settle();
                EXPECT_FALSE(indicator->isVisible());
                list->setProperty("refreshing", false);
                settle();

                // The drag goes down in twelve steps of 20, from y 200 to y 440, inside the 720
                // high window. Small moves let the list recognise a drag and follow it. The
                // release is at the last position, 12 * 20 = 240 below the start, so it adds no
                // movement.
                const QPoint from(210, 200);
                QTest::mousePress(&window, Qt::LeftButton, {}, from);
                for (int step = 1; step <= 12; ++step) {
                    QTest::mouseMove(&window, from + QPoint(0, 20 * step), 16);
                    settle();
                }
                EXPECT_TRUE(indicator->isVisible()) << "it follows the pull";
                QTest::mouseRelease(&window, Qt::LeftButton, {}, from + QPoint(0, 240), 16);
                // The list springs back to its top (an animation of its own).
                const auto springBack = [&] {
                    // Waits in real time for the list to return; the deadline keeps a list that
                    // never does from hanging the test.
                    QDeadlineTimer deadline(vesk::test::eventWaitLimitMs);
                    while (indicator->property("pull").toDouble() > 0 && !deadline.hasExpired()) {
                        settle();
                        QTest::qWait(10);
                    }
                };
                springBack();
                // Setting the property earlier did not call refresh, so the one call counted here
                // comes from the pull.
                EXPECT_EQ(list->property("refreshes").toInt(), 1);
                // With the pull back at 0, it is the reload and not the drag that keeps the
                // indicator visible.
                EXPECT_TRUE(indicator->isVisible()) << "it stays while the reload runs";
                EXPECT_TRUE(indicator->property("spinning").toBool());
                list->setProperty("refreshing", false);
                settle();
                EXPECT_FALSE(indicator->isVisible());
            });
    }
}

} // namespace
} // namespace vesk
