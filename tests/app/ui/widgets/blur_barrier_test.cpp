// The blurred barrier behind modals captures the page, never a tree that holds the barrier itself (which the
// scene graph draws as solid black), wherever the modal was placed.
#include "support/qml_window.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace vesk {
namespace {

bool holds(QQuickItem *tree, QQuickItem *item)
{
    for (QQuickItem *at = item; at; at = at->parentItem()) {
        if (at == tree) {
            return true;
        }
    }
    return false;
}

TEST(BlurBarrier, CapturesThePageWhereverTheModalSits)
{
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window = test::createApplicationWindow(engine, {800, 600});
    ASSERT_NE(window, nullptr);
    QQmlComponent component(&engine);
    // On the page itself, on the window's root item (as the dialog service places dialogs) and on the popup layer
    // (as sheets are placed).
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        import Vesk
        Rectangle {
            id: page
            objectName: "page"
            anchors.fill: parent
            BlurBarrier { objectName: "onPage"; parent: page.Overlay.overlay; source: page }
            BlurBarrier { objectName: "onWindow"; parent: page.Overlay.overlay; source: page.Window.contentItem }
            BlurBarrier { objectName: "onOverlay"; parent: page.Overlay.overlay; source: page.Overlay.overlay }
        })",
                      QUrl(QStringLiteral("qrc:/blur_barrier_test.qml")));
    QObject *created = component.beginCreate(engine.rootContext());
    ASSERT_NE(created, nullptr) << component.errorString().toStdString();
    auto *page = qobject_cast<QQuickItem *>(created);
    // Inside the application window's content area, as the client's pages are.
    auto *contentArea = window->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(contentArea, nullptr);
    ASSERT_NE(contentArea, window->contentItem());
    page->setParentItem(contentArea);
    component.completeCreate();
    std::unique_ptr<QObject> owned(created);
    test::drainEvents();

    for (const char *name : {"onPage", "onWindow", "onOverlay"}) {
        SCOPED_TRACE(name);
        auto *barrier = page->findChild<QQuickItem *>(QString::fromLatin1(name));
        ASSERT_NE(barrier, nullptr);
        auto *behind = barrier->property("behindItem").value<QQuickItem *>();
        ASSERT_NE(behind, nullptr);
        EXPECT_FALSE(holds(behind, barrier)) << "the capture must not hold the barrier";
        EXPECT_EQ(behind, contentArea) << "the capture is the window's content, page included";
    }
}

} // namespace
} // namespace vesk
