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

} // namespace
} // namespace vesk
