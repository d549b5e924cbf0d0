/*
 * Loads the gallery pages from the source tree and fails on QML warnings. A page gets a new engine
 * and window for each pass, runs for a while and is torn down before the warnings are read. Two
 * channels are checked, the engine's warnings signal and the captured Qt messages.
 */
#include "ui/widgets/card.h"

#include "support/qml_window.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

namespace vesk {
namespace {

// The widget gallery pages the screenshots are taken from, each opened in a real window, narrow and wide,
// light and dark, without a single QML warning: the kit's components working together, with their popups
// open.
TEST(WidgetGallery, EveryPageOpensWithoutWarnings)
{
    const QDir pages(qEnvironmentVariable("VESK_SOURCE_DIR") + QStringLiteral("/tests/screens/pages"));
    const QStringList files = pages.entryList({QStringLiteral("widgets-*.qml")}, QDir::Files, QDir::Name);
    // Without this check an unset VESK_SOURCE_DIR would find no pages and the test would pass with
    // nothing opened.
    ASSERT_FALSE(files.isEmpty()) << pages.path().toStdString();

    for (const QString &file : files) {
        // Width and theme are paired, not crossed: two passes per page, wide with light and narrow
        // with dark.
        for (const auto &[width, dark] : {std::pair{1000, false}, std::pair{400, true}}) {
            SCOPED_TRACE((file + QStringLiteral(" at %1").arg(width)).toStdString());
            QQmlEngine engine;
            QList<QQmlError> warnings;
            QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
            test::clearCapturedQtMessages();
            // The theme is set before the window and page exist, so they are built in it from the
            // start.
            if (auto *colors = engine.singletonInstance<KitColors *>(qmlTypeId("Vesk", 1, 0, "KitColors"))) {
                colors->setDark(dark);
            }

            std::unique_ptr<QQuickWindow> window = test::createApplicationWindow(engine, {width, 700});
            ASSERT_NE(window, nullptr);

            QQmlComponent page(&engine, QUrl::fromLocalFile(pages.filePath(file)));
            ASSERT_FALSE(page.isError()) << page.errorString().toStdString();
            QObject *created = page.beginCreate(engine.rootContext());
            ASSERT_NE(created, nullptr) << page.errorString().toStdString();
            auto *item = qobject_cast<QQuickItem *>(created);
            ASSERT_NE(item, nullptr);
            // Parenting between beginCreate and completeCreate lets the page's completion handlers
            // run with the window already in place. It sets only the visual parent; the unique_ptr
            // below owns the page.
            item->setParentItem(window->contentItem());
            page.completeCreate();
            std::unique_ptr<QObject> owned(created);
            for (int i = 0; i < 30; ++i) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            test::drainEvents();
            owned.reset();
            window.reset();
            test::drainEvents();

            for (const QQmlError &warning : warnings) {
                ADD_FAILURE() << warning.toString().toStdString();
            }
            for (const QString &message : test::capturedQtMessages()) {
                if (message.contains(QStringLiteral("qml"), Qt::CaseInsensitive)) {
                    ADD_FAILURE() << message.toStdString();
                }
            }
        }
    }
}

} // namespace
} // namespace vesk
