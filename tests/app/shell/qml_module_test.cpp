#include "app/state/state_fixture.h"
#include "common/app_localizations.h"
#include "l10n/locale_name.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>

#include <gtest/gtest.h>

#include <memory>

namespace {

QStringList moduleQmlFiles()
{
    QStringList files;
    QDirIterator it(QStringLiteral(":/qt/qml/Vesk"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(it.next());
    }
    files.sort();
    return files;
}

} // namespace

// Every component of the module loads and instantiates on its own without a single QML warning,
// so a typo in a binding or an import is caught here rather than on a user's screen.
TEST(QmlModule, EveryFileLoadsWithoutWarnings)
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The pages the shell registers make their own models over the client's state, as in the running client.
    vesk::test::VirtualClock clock;
    // The running client has its catalogue loaded before the first page exists.
    vesk::AppLocalizations::load(*vesk::Locale::parse(u"zh_CN"));
    vesk::globalState().setAppState(vesk::StateBootstrap::defaultInitialAppState(10));
    vesk::globalState().setConfig(vesk::models::Config{});
    vesk::ProviderContainer container;
    vesk::ProviderContainer::setRoot(&container);
    struct ResetRoot {
        ~ResetRoot() { vesk::ProviderContainer::setRoot(nullptr); }
    } resetRoot;
    const QStringList files = moduleQmlFiles();
    ASSERT_FALSE(files.isEmpty());
    ASSERT_TRUE(files.contains(QStringLiteral(":/qt/qml/Vesk/shell/Main.qml")));

    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QList<QQmlError> warnings;
        QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
        vesk::test::clearCapturedQtMessages();

        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc") + file));
        ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
        std::unique_ptr<QObject> object(component.create());
        ASSERT_NE(object, nullptr) << component.errorString().toStdString();
        vesk::test::drainEvents();
        object.reset();
        vesk::test::drainEvents();

        for (const QQmlError &warning : warnings) {
            ADD_FAILURE() << warning.toString().toStdString();
        }
        for (const QString &message : vesk::test::capturedQtMessages()) {
            if (message.contains(QStringLiteral("qml"), Qt::CaseInsensitive)) {
                ADD_FAILURE() << message.toStdString();
            }
        }
    }
}
