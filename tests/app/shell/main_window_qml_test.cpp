#include "app/desktop/fake_window.h"

#include "common/dialog_service.h"
#include "desktop/window_manager.h"
#include "support/qml_window.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace vesk {
namespace {

// The client's window, as the start-up creates it: held, its first frame shows the splash picture alone, so the
// graphics driver prepares one image shader before the window appears; released, it is built whole.
class MainWindowQml : public ::testing::Test {
protected:
    void load(const QVariantMap &properties)
    {
        test::useMaterialStyle();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vesk/shell/Main.qml")));
        window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(properties)));
        ASSERT_NE(window, nullptr) << component.errorString().toStdString();
        QCoreApplication::processEvents();
    }

    // The objects of the window whose QML type is `type`, the overlay's and the loaders' included.
    int count(const char *type) const
    {
        int found = 0;
        for (QObject *object : window->findChildren<QObject *>()) {
            found += QByteArray(object->metaObject()->className()).startsWith(type) ? 1 : 0;
        }
        return found;
    }

    // What the first frame draws: the visible items with content of their own.
    QStringList drawn() const
    {
        QStringList names;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item->isVisible()) {
                return;
            }
            if (item->flags().testFlag(QQuickItem::ItemHasContents)) {
                names << QString::fromLatin1(item->metaObject()->className());
            }
            for (QQuickItem *child : item->childItems()) {
                walk(child);
            }
        };
        walk(window->contentItem());
        return names;
    }

    void TearDown() override
    {
        window.reset();
        test::drainEvents();
        for (const QQmlError &warning : warnings) {
            ADD_FAILURE() << warning.toString().toStdString();
        }
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QList<QQmlError> warnings;
};

TEST_F(MainWindowQml, HeldItDrawsTheSplashPictureAloneAndReleasedItIsBuiltWhole)
{
    load({{QStringLiteral("held"), true}, {QStringLiteral("width"), 400}, {QStringLiteral("height"), 820}});
    EXPECT_EQ(drawn(), QStringList{QStringLiteral("vesk::SplashPicture")});
    EXPECT_EQ(count("WindowHeader"), 0);
    EXPECT_EQ(count("WindowFrame"), 0);
    EXPECT_EQ(window->size(), QSize(400, 820)) << "the start-up's size holds from the first frame";

    window->setProperty("held", false);
    QCoreApplication::processEvents();
    EXPECT_GE(count("WindowHeader"), 1);
    EXPECT_GE(count("WindowFrame"), 1);
    EXPECT_GT(drawn().size(), 1) << "the header and the splash's name and progress bar";
    EXPECT_TRUE(drawn().contains(QStringLiteral("vesk::SplashPicture"))) << "the splash stays until the shell is ready";
}

// Loaded on its own, as previews and tests load it, nothing is held back.
TEST_F(MainWindowQml, LoadedOnItsOwnTheWindowIsBuiltWhole)
{
    load({});
    EXPECT_GE(count("WindowHeader"), 1);
    EXPECT_GE(count("WindowFrame"), 1);
}

// Esc and Backspace while typing in a field of the page stay with the field; a second Esc, once the field is left, goes
// back: a half-typed reply is not lost to a key meant for the field.
TEST_F(MainWindowQml, EscInAFieldLeavesTheFieldAndOnlyThenThePage)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString page = folder.filePath(QStringLiteral("Page.qml"));
    {
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick\nimport QtQuick.Controls\n"
                   "Item { TextField { objectName: \"field\"; width: 200; text: \"half a reply\" } }\n");
    }
    QQmlComponent shellComponent(&engine);
    shellComponent.setData("import QtQuick\n"
                           "QtObject {\n"
                           "  property bool ready: true\n"
                           "  property bool pre: false\n"
                           "  property QtObject messages: null\n"
                           "  property QtObject router: QtObject {\n"
                           "    property url page\n"
                           "    property bool framed: false\n"
                           "    property bool inShell: false\n"
                           "    property int currentIndex: 0\n"
                           "    property bool logsFlag: false\n"
                           "    property var navItems: []\n"
                           "    property string location: \"/page\"\n"
                           "    property int popped: 0\n"
                           "    function pop() { popped++; return true }\n"
                           "  }\n"
                           "}\n",
                           QUrl());
    std::unique_ptr<QObject> shell(shellComponent.create());
    ASSERT_NE(shell, nullptr) << shellComponent.errorString().toStdString();
    QObject *router = shell->property("router").value<QObject *>();
    router->setProperty("page", QUrl::fromLocalFile(page));
    load({{QStringLiteral("shell"), QVariant::fromValue(shell.get())}});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QQuickItem *field = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (field = window->findChild<QQuickItem *>(QStringLiteral("field"))); }));
    field->forceActiveFocus();
    ASSERT_TRUE(field->hasActiveFocus());

    QTest::keyClick(window.get(), Qt::Key_Backspace);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(router->property("popped").toInt(), 0);
    EXPECT_FALSE(field->hasActiveFocus());
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("half a repl"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(router->property("popped").toInt(), 1);
    window.reset();
}

// A dialog lies in the area below the client's own title bar: its barrier leaves the title bar free, so the window
// can still be minimised, moved and closed while it is open, and it is centred in that area.
class MainWindowDialogQml : public MainWindowQml {
protected:
    void SetUp() override
    {
        WindowManager::Hooks hooks;
        hooks.backOrExit = [this]() -> Task<void> {
            closes++;
            co_return;
        };
        manager = std::make_unique<WindowManager>(fake, std::move(hooks));
        load({{QStringLiteral("width"), 400},
              {QStringLiteral("height"), 820},
              {QStringLiteral("windowModel"), QVariant::fromValue<QObject *>(manager.get())}});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        DialogService::instance().setRootWindow(window.get());
        QObject::connect(&DialogService::instance(), &DialogService::dialogOpened, &engine,
                         [this](QObject *d) { opened = d; });
    }
    void TearDown() override
    {
        DialogService::instance().setRootWindow(nullptr);
        MainWindowQml::TearDown();
        manager.reset();
    }

    QQuickItem *named(const char *name) const { return window->findChild<QQuickItem *>(QString::fromLatin1(name)); }
    QQuickItem *popupLayer() const
    {
        for (QQuickItem *child : window->contentItem()->childItems()) {
            if (QByteArray(child->metaObject()->className()) == "QQuickOverlay") {
                return child;
            }
        }
        return nullptr;
    }
    static QRectF sceneRect(const QQuickItem *item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    void click(QPointF at)
    {
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, at.toPoint());
        test::drainEvents();
    }

    test::FakeWindow fake;
    std::unique_ptr<WindowManager> manager;
    QPointer<QObject> opened;
    int closes = 0;
};

TEST_F(MainWindowDialogQml, TheTitleBarStaysFreeAndTheDialogCentresBelowIt)
{
    Task<std::optional<bool>> answer = DialogService::instance().showMessage(QStringLiteral("Proceed?"));
    test::drainEvents();
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(opened->property("visible").toBool());

    QQuickItem *layer = popupLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(sceneRect(layer), QRectF(0, 40, 400, 780)) << "the popup layer starts under the 40-pixel title bar";
    for (QQuickItem *child : layer->childItems()) {
        if (child->isVisible()) {
            EXPECT_GE(sceneRect(child).top(), 40) << child->metaObject()->className() << " lies over the title bar";
        }
    }
    auto *frame = qvariant_cast<QQuickItem *>(opened->property("background"));
    ASSERT_NE(frame, nullptr);
    EXPECT_NEAR(sceneRect(frame).center().x(), 200, 1);
    EXPECT_NEAR(sceneRect(frame).center().y(), 40 + 780 / 2, 1) << "centred in the area below the title bar";

    // The title bar's buttons are shown and take their clicks; the dialog stays open.
    for (const char *name : {"minimizeButton", "closeButton"}) {
        QQuickItem *button = named(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->isVisible()) << name;
        click(sceneRect(button).center());
    }
    EXPECT_TRUE(fake.calls.contains(QStringLiteral("minimize"))) << fake.calls.join(u',').toStdString();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(opened->property("visible").toBool()) << "a click on the title bar is no click on the barrier";

    // The layer keeps to the area under the title bar when the window changes size.
    window->resize(800, 650);
    test::drainEvents();
    EXPECT_EQ(sceneRect(layer), QRectF(0, 40, 800, 610));

    // The barrier below still closes the dialog without an answer.
    click(QPointF(400, 60));
    EXPECT_EQ(test::await(std::move(answer)), std::nullopt);
}

} // namespace
} // namespace vesk
