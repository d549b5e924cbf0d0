#pragma once

#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "l10n/locale_name.h"
#include "support/qml_window.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

// Dialogs shown through the dialog service on a real window in Chinese: the last opened dialog is `opened`, and
// any QML warning fails the test at its end.
class DialogWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"zh_CN"));
        useMaterialStyle();
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
        window = createApplicationWindow(engine, {900, 700});
        ASSERT_NE(window, nullptr);
        DialogService::instance().setRootWindow(window.get());
        QObject::connect(&DialogService::instance(), &DialogService::dialogOpened, &engine,
                         [this](QObject *d) { opened = d; });
    }
    void TearDown() override
    {
        DialogService::instance().setRootWindow(nullptr);
        window.reset();
        drainEvents();
        for (const QQmlError &warning : warnings) {
            ADD_FAILURE() << warning.toString().toStdString();
        }
        for (const QString &line : capturedQtMessages()) {
            if (line.contains(QStringLiteral("qml"), Qt::CaseInsensitive)) {
                ADD_FAILURE() << line.toStdString();
            }
        }
    }
    void settle()
    {
        for (int i = 0; i < 10; ++i) {
            clock.settle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // Ends the opened dialog with an answer, as its buttons do.
    void finish(const QVariant &answer)
    {
        ASSERT_TRUE(opened);
        QMetaObject::invokeMethod(opened, "finish", Q_ARG(QVariant, answer));
    }

    VirtualClock clock;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QList<QQmlError> warnings;
    QPointer<QObject> opened;
};

} // namespace vesk::test
