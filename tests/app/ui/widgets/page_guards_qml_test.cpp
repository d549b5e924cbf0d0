#include "support/qml_window.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace vesk {
namespace {

// A window of the kit's module with a 48-pixel header, like the client's own; `body` goes into its content.
class PageGuardsQml : public ::testing::Test {
protected:
    void load(const QByteArray &body)
    {
        test::useMaterialStyle();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Vesk\n"
                          "ApplicationWindow { width: 600; height: 500; visible: true\n"
                          "header: Rectangle { height: 48 }\n" +
                              body + "\n}",
                          QUrl());
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        ASSERT_NE(window, nullptr) << component.errorString().toStdString();
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 10; ++i) {
            clock.advance(std::chrono::milliseconds(50));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    QObject *find(const char *name) const { return window->findChild<QObject *>(QString::fromLatin1(name)); }
    static QVariant call(QObject *object, const char *method)
    {
        QVariant result;
        EXPECT_TRUE(QMetaObject::invokeMethod(object, method, Q_RETURN_ARG(QVariant, result))) << method;
        return result;
    }
    // Opens the page of an OpenContainer; its route (null when none opened).
    QPointer<QObject> openPage(QObject *opener)
    {
        call(opener, "openContainer");
        settle();
        return opener->property("route").value<QObject *>();
    }
    void TearDown() override
    {
        window.reset();
        test::drainEvents();
        for (const QQmlError &warning : warnings) {
            ADD_FAILURE() << warning.toString().toStdString();
        }
    }

    test::VirtualClock clock;
    QQmlEngine engine;
    QList<QQmlError> warnings;
    std::unique_ptr<QQuickWindow> window;
};

// A frame's own close and back requests go through the guard inside it: refused, nothing closes; allowed, the frame
// closes once. Once the guard is gone, the frame closes directly.
TEST_F(PageGuardsQml, AFrameAsksTheGuardInsideBeforeItCloses)
{
    load(R"(
        AdaptiveSheetScaffold {
            objectName: "frame"
            anchors.fill: parent
            type: SheetKit.sideSheet
            property int closed: 0
            close: () => closed++
            Loader {
                objectName: "holder"
                anchors.fill: parent
                sourceComponent: CommonPopScope {
                    objectName: "scope"
                    property int asked: 0
                    property bool allow: false
                    popHandler: () => { asked++; return allow }
                }
            }
        })");
    QObject *frame = find("frame");
    QObject *scope = find("scope");
    ASSERT_TRUE(frame && scope);
    EXPECT_EQ(frame->property("popScope").value<QObject *>(), scope);

    call(frame, "requestClose");
    EXPECT_EQ(scope->property("asked").toInt(), 1);
    EXPECT_EQ(frame->property("closed").toInt(), 0) << "refused: the sheet stays";
    scope->setProperty("allow", true);
    call(frame, "requestClose");
    EXPECT_EQ(scope->property("asked").toInt(), 2);
    EXPECT_EQ(frame->property("closed").toInt(), 1);

    find("holder")->setProperty("active", false);
    settle();
    EXPECT_EQ(frame->property("popScope").value<QObject *>(), nullptr);
    call(frame, "requestClose");
    EXPECT_EQ(frame->property("closed").toInt(), 2);
}

// A page grown from a row sends its back button through the guard of the page inside it, and the guard's later
// answer (a question answered after the click) closes the page through the container.
TEST_F(PageGuardsQml, ARowsPageBackAsksTheGuardAndALateYesClosesIt)
{
    load(R"(
        CommonScaffold {
            objectName: "page"
            anchors.fill: parent
            backButton: true
            property int closed: 0
            property int backs: 0
            closeAction: () => closed++
            onBack: backs++
            CommonPopScope {
                objectName: "scope"
                anchors.fill: parent
                property int asked: 0
                // Asks the user: the page stays now and goes once the answer comes.
                popHandler: () => { asked++; return false }
            }
        })");
    QObject *page = find("page");
    QObject *scope = find("scope");
    ASSERT_TRUE(page && scope);
    call(page, "requestBack");
    EXPECT_EQ(scope->property("asked").toInt(), 1);
    EXPECT_EQ(page->property("closed").toInt(), 0);
    EXPECT_EQ(page->property("backs").toInt(), 0) << "the plain back would have skipped the question";
    call(scope, "pop");
    EXPECT_EQ(page->property("closed").toInt(), 1);
}

// Kept once shown: leaving the tab keeps the same content (its state, its scroll position); without keep it goes.
TEST_F(PageGuardsQml, KeepScopeKeepsItsContentOnceShown)
{
    load(R"(
        KeepScope {
            objectName: "keep"
            sourceComponent: Rectangle { width: 10; height: 10 }
        })");
    QObject *keep = find("keep");
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->property("item").value<QObject *>(), nullptr) << "nothing is built before it is shown";
    keep->setProperty("shown", true);
    QPointer<QObject> first = keep->property("item").value<QObject *>();
    ASSERT_NE(first, nullptr);
    keep->setProperty("shown", false);
    settle();
    EXPECT_EQ(keep->property("item").value<QObject *>(), first.data());
    keep->setProperty("keep", false);
    settle();
    EXPECT_EQ(keep->property("item").value<QObject *>(), nullptr);
    EXPECT_TRUE(first.isNull());
}

// The page grown from a row fills the window's content below its header and leaves the header usable (not modal);
// a row that moved while the page was open is shrunk into its new place.
TEST_F(PageGuardsQml, ContainerPageStaysBelowTheHeaderAndClosesIntoTheRowsNewPlace)
{
    load(R"(
        Column {
            anchors.fill: parent
            Item { objectName: "spacer"; width: 10; height: 100 }
            Rectangle {
                id: row
                objectName: "row"
                width: 300
                height: 40
                OpenContainer {
                    objectName: "opener"
                    source: row
                    transitionDuration: 0
                    openBuilder: Component { Rectangle { color: "white" } }
                }
            }
        })");
    QObject *opener = find("opener");
    ASSERT_NE(opener, nullptr);
    const QPointer<QObject> route = openPage(opener);
    ASSERT_NE(route, nullptr);
    EXPECT_FALSE(route->property("modal").toBool()) << "the header's buttons stay usable";
    auto *routeParent = route->property("parent").value<QQuickItem *>();
    ASSERT_NE(routeParent, nullptr);
    const QPointF topLeft =
        routeParent->mapToScene(QPointF(route->property("x").toReal(), route->property("y").toReal()));
    EXPECT_GE(topLeft.y(), 48.0) << "the page covers the header";
    EXPECT_DOUBLE_EQ(topLeft.y() + route->property("height").toReal(), window->contentItem()->height())
        << "the page reaches the window's bottom";
    EXPECT_DOUBLE_EQ(route->property("beginRect").toRectF().y(), 100.0);

    find("spacer")->setProperty("height", 180);
    // The row moves at the column's next layout pass, which a loaded machine can leave for a later turn.
    auto *row = qobject_cast<QQuickItem *>(find("row"));
    ASSERT_NE(row, nullptr);
    for (int turn = 0; turn < 100 && row->y() != 180.0; ++turn)
        settle();
    QVariant ignored;
    ASSERT_TRUE(QMetaObject::invokeMethod(opener, "closeContainer", Q_RETURN_ARG(QVariant, ignored),
                                          Q_ARG(QVariant, QVariant())));
    ASSERT_FALSE(route.isNull());
    EXPECT_DOUBLE_EQ(route->property("beginRect").toRectF().y(), 180.0);
    settle();
    EXPECT_EQ(opener->property("route").value<QObject *>(), nullptr);
}

// The grown page is the way back's first stop: Esc closes it (and leaves the page beneath alone), and a page
// beneath that goes anyway (the navigator left it) takes the grown page with it.
TEST_F(PageGuardsQml, ContainerPageTakesEscAndGoesWithTheViewThatOpenedIt)
{
    load(R"(
        Item {
            anchors.fill: parent
            focus: true
            property int escapes: 0
            // The navigator beneath holds the keys, as the client's does, and leaves its page on Esc.
            Keys.onEscapePressed: escapes++
            Component.onCompleted: forceActiveFocus()
            objectName: "beneath"
            Loader {
                objectName: "holder"
                active: true
                sourceComponent: Rectangle {
                    id: row
                    width: 300
                    height: 40
                    OpenContainer {
                        objectName: "opener"
                        source: row
                        transitionDuration: 0
                        openBuilder: Component { Rectangle { color: "white" } }
                    }
                }
            }
        })");
    QObject *beneath = find("beneath");
    ASSERT_NE(beneath, nullptr);
    QObject *opener = find("opener");
    ASSERT_NE(opener, nullptr);
    QPointer<QObject> route = openPage(opener);
    ASSERT_NE(route, nullptr);
    EXPECT_TRUE(route->property("opened").toBool());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(opener->property("route").value<QObject *>(), nullptr) << "Esc left the page open";
    EXPECT_EQ(beneath->property("escapes").toInt(), 0) << "Esc also reached the page beneath";

    route = openPage(opener);
    ASSERT_NE(route, nullptr);
    find("holder")->setProperty("active", false);
    settle();
    EXPECT_TRUE(route.isNull()) << "the page outlived the view that opened it";
}

// A section header leaves its actions `space` apart (4 when not given) and 8 after them, with or without actions:
// the title gets what is left of the 16 + 8 insets.
TEST_F(PageGuardsQml, SectionHeaderSpacesItsActionsAndEndsWithEightWide)
{
    load(R"(
        Column {
            width: 400
            Component { id: action; Item { implicitWidth: 40; implicitHeight: 20 } }
            ListHeader { objectName: "none"; width: 400; title: "A" }
            ListHeader { objectName: "one"; width: 400; title: "B"; actions: [action] }
            ListHeader { objectName: "two"; width: 400; title: "C"; actions: [action, action] }
            ListHeader { objectName: "spaced"; width: 400; title: "D"; space: 10; actions: [action, action] }
        })");
    struct Case {
        const char *header;
        const char *title;
        double titleWidth;
    };
    for (const Case c :
         {Case{"none", "A", 400 - 16 - 8 - 8}, Case{"one", "B", 400 - 16 - 8 - 40 - 8},
          Case{"two", "C", 400 - 16 - 8 - 40 - 4 - 40 - 8}, Case{"spaced", "D", 400 - 16 - 8 - 40 - 10 - 40 - 8}}) {
        SCOPED_TRACE(c.header);
        auto *header = qobject_cast<QQuickItem *>(find(c.header));
        ASSERT_NE(header, nullptr);
        QQuickItem *title = nullptr;
        for (QQuickItem *item : header->findChildren<QQuickItem *>()) {
            if (item->property("text").toString() == QLatin1String(c.title))
                title = item;
        }
        ASSERT_NE(title, nullptr);
        EXPECT_DOUBLE_EQ(title->width(), c.titleWidth);
    }
}
} // namespace
} // namespace vesk
