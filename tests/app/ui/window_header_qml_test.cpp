/*
 * Loads the header and frame from inline QML into an exposed 900 x 650 window and checks them from
 * outside, by object name. Mouse clicks travel through the items to the window model, which acts
 * on a fake that records its calls; the close button ends in a hook that counts instead. Geometry
 * is read straight from the items, so the expected numbers depend on the window size set up here.
 * QML warnings are collected throughout and turned into failures at teardown.
 */
#include "app/desktop/fake_window.h"

#include "desktop/window_manager.h"
#include "support/qml_window.h"
#include "support/virtual_clock.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The title bar and the frame in a real window, driving a window model over a recording window.
class WindowHeaderQml : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::useMaterialStyle();
        WindowManager::Hooks hooks;
        hooks.backOrExit = [this]() -> Task<void> {
            closes++;
            co_return;
        };
        manager = std::make_unique<WindowManager>(fake, std::move(hooks));
        // Connected before anything is loaded, so warnings raised while the items are created are
        // collected too.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
        window = test::createApplicationWindow(engine, {900, 650});
        ASSERT_NE(window, nullptr);
        // The QML below binds to windowModel by this name, so it has to be set before creation.
        // The context does not take ownership of the manager.
        engine.rootContext()->setContextProperty(QStringLiteral("windowModel"), manager.get());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vesk\nItem { anchors.fill: parent\n"
                          "WindowHeader { objectName: 'header'; width: parent.width; model: windowModel }\n"
                          "WindowFrame { anchors.fill: parent; model: windowModel } }",
                          QUrl());
        // Creation is split in two so the item has its parent before completeCreate evaluates the
        // bindings; anchors.fill: parent then finds the window's content item.
        QObject *created = component.beginCreate(engine.rootContext());
        ASSERT_NE(created, nullptr) << component.errorString().toStdString();
        root.reset(created);
        qobject_cast<QQuickItem *>(created)->setParentItem(window->contentItem());
        component.completeCreate();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The items go while their window still exists. Draining before the loop lets warnings
        // from pending events be reported as well. This also runs after a failed SetUp, when
        // either pointer may be null.
        root.reset();
        window.reset();
        test::drainEvents();
        for (const QQmlError &warning : warnings) {
            ADD_FAILURE() << warning.toString().toStdString();
        }
    }

    QQuickItem *item(const char *name) { return root->findChild<QQuickItem *>(QString::fromLatin1(name)); }
    void click(const char *name)
    {
        // A failed assertion here leaves only this helper; the calling test carries on.
        QQuickItem *target = item(name);
        ASSERT_NE(target, nullptr) << name;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        test::drainEvents();
    }

    // Members are destroyed in reverse order, so the engine goes before the manager its context
    // points to, and the manager before the fake it was built on.
    test::FakeWindow fake;
    std::unique_ptr<WindowManager> manager;
    QQmlEngine engine;
    QList<QQmlError> warnings;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QObject> root;
    int closes = 0;
};

TEST_F(WindowHeaderQml, ButtonsReachTheWindowThroughTheModel)
{
    QQuickItem *header = item("header");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->height(), 40);

    click("pinButton");
    click("minimizeButton");
    click("maximizeButton");
    click("maximizeButton");
    click("closeButton");
    // The second click on maximize restores the window. Closing leaves no entry, because it goes
    // to the backOrExit hook.
    EXPECT_EQ(fake.calls, QStringList({"onTop true", "minimize", "maximize", "unmaximize"}));
    EXPECT_EQ(closes, 1);

    // Clearing makes the compact request the first entry; calls that follow it are not checked.
    fake.calls.clear();
    fake.current = QSize(900, 650);
    click("compactTab");
    EXPECT_EQ(fake.calls.first(), "size 400x820");
}

TEST_F(WindowHeaderQml, ResizeHandlesSitOnTheEdgesAndCorners)
{
    // Edges are 4 thick and stop 12 short of each corner square: 900 − 24 = 876 wide, 650 − 24 =
    // 626 high. The right edge starts at 900 − 4 = 896.
    const struct {
        const char *name;
        QRectF expected;
    } handles[] = {
        {"resizeTop", QRectF(12, 0, 876, 4)},       {"resizeLeft", QRectF(0, 12, 4, 626)},
        {"resizeRight", QRectF(896, 12, 4, 626)},   {"resizeBottom", QRectF(12, 646, 876, 4)},
        {"resizeTopLeft", QRectF(0, 0, 12, 12)},    {"resizeBottomLeft", QRectF(0, 638, 12, 12)},
        {"resizeTopRight", QRectF(888, 0, 12, 12)}, {"resizeBottomRight", QRectF(888, 638, 12, 12)},
    };
    for (const auto &h : handles) {
        QQuickItem *handle = item(h.name);
        ASSERT_NE(handle, nullptr) << h.name;
        EXPECT_EQ(QRectF(handle->x(), handle->y(), handle->width(), handle->height()), h.expected) << h.name;
    }
    QQuickItem *tab = item("compactTab");
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(QSizeF(tab->width(), tab->height()), QSizeF(22, 64));
    // The tab sits flush with the right edge and is centred on the height, 650 / 2 = 325.
    EXPECT_EQ(tab->x() + tab->width(), 900);
    EXPECT_EQ(tab->y() + tab->height() / 2, 325);
}

// The header's left edge carries the product mark: the application's own icon in a circle, and the name.
TEST_F(WindowHeaderQml, TheLeftEdgeShowsTheProductMark)
{
    QQuickItem *mark = item("appIcon");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->x(), 0);
    EXPECT_TRUE(mark->property("iconShown").toBool()) << "the application icon itself, not a stand-in";
    QQuickItem *image = item("appIconImage");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(QSizeF(image->width(), image->height()), QSizeF(24, 24));
    // Mapped into the mark's coordinates, so items nested between the two do not affect the inset
    // of 8.
    EXPECT_EQ(image->mapToItem(mark, QPointF(0, 0)).x(), 8);
    QQuickItem *name = item("appIconName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->property("text").toString(), "Talmir");
}

} // namespace
} // namespace vesk
