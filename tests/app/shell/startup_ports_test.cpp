#include "shell/startup_ports.h"

#include "app/shell/controller_fixture.h"
#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "platform/atomic_file.h"
#include "support/qml_window.h"
#include "support/test_kit.h"
#include "ui/widgets/pop_scope.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace vesk {
namespace {

class StartupPorts : public test::ControllerFixture {
protected:
    ControllerHooks hooks() override
    {
        ControllerHooks h = ControllerFixture::hooks();
        h.hideWindow = [this]() -> Task<void> {
            exitSteps << QStringLiteral("hide");
            co_return;
        };
        h.saveConfig = [this](models::Config) -> Task<bool> {
            exitSteps << QStringLiteral("save");
            co_return true;
        };
        h.preferencesReady = []() -> Task<bool> { co_return true; };
        // The product's own dialog on the root window.
        h.showDisclaimer = &showDisclaimerDialog;
        return h;
    }
    void TearDown() override
    {
        BackBlockGate::instance().reset();
        DialogService::instance().setRootWindow(nullptr);
        window.reset();
        test::drainEvents();
        ControllerFixture::TearDown();
    }
    void showWindow()
    {
        window = test::createApplicationWindow(engine, {900, 600});
        ASSERT_NE(window, nullptr);
        DialogService::instance().setRootWindow(window.get());
        QObject::connect(&DialogService::instance(), &DialogService::dialogOpened, &engine,
                         [this](QObject *d) { opened = d; });
    }
    MessageDialogModel *openedModel() const
    {
        return opened ? qobject_cast<MessageDialogModel *>(opened->property("model").value<QObject *>()) : nullptr;
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QPointer<QObject> opened;
};

// A page's back block reaches the controller through the gate, so the close button neither hides nor quits the
// window while a page holds a mode; once the page leaves it, the close button works again.
TEST_F(StartupPorts, ABackBlockFromAPageHoldsTheCloseButton)
{
    connectBackBlock([this] { return controller.get(); });
    BackBlockGate::instance().raise();
    run(controller->handleBackOrExit());
    run(controller->hideWindow());
    EXPECT_TRUE(exitSteps.isEmpty());
    BackBlockGate::instance().lower();
    run(controller->hideWindow());
    EXPECT_EQ(exitSteps, QStringList{QStringLiteral("hide")});
}

// A stored refusal of the disclaimer asks again at start in a dialog that cannot be dismissed from outside, with
// Exit and Agree; Agree keeps the client running and stores the answer, Exit ends it.
TEST_F(StartupPorts, TheDisclaimerIsAskedAtStartAndAgreeingIsStored)
{
    showWindow();
    for (const bool agree : {true, false}) {
        updateConfig([](models::Config &config) { config.appSetting.disclaimerAccepted = false; });
        exitSteps.clear();
        opened = nullptr;
        Task<void> starting = controller->init();
        for (int i = 0; i < 20 && !openedModel(); ++i) {
            clock.advance(std::chrono::milliseconds(50));
            test::drainEvents();
        }
        MessageDialogModel *model = openedModel();
        ASSERT_NE(model, nullptr) << "no disclaimer dialog";
        EXPECT_FALSE(opened->property("dismissible").toBool());
        const AppLocalizations &texts = appLocalizations();
        EXPECT_EQ(model->title(), texts.disclaimer());
        EXPECT_EQ(model->message(), texts.disclaimerDesc());
        EXPECT_EQ(model->cancelText(), texts.exit());
        EXPECT_EQ(model->confirmText(), texts.agree());
        agree ? model->confirm() : model->cancel();
        run(std::move(starting));
        EXPECT_EQ(globalState().config().appSetting.disclaimerAccepted, agree);
        EXPECT_EQ(exitSteps.contains(QStringLiteral("closeWindow")), !agree);
    }
}

// The screens' errors reach the crash reporter with the place they happened.
TEST(StartupUiErrors, QmlErrorsAreReported)
{
    QQmlEngine engine;
    QList<UiErrorDetails> reported;
    installUiErrorReporting(engine, [&](const UiErrorDetails &details) { reported.append(details); });
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nItem { Component.onCompleted: noSuchFunction() }", QUrl("qrc:/broken.qml"));
    std::unique_ptr<QObject> created(component.create());
    ASSERT_NE(created, nullptr);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_FALSE(reported[0].silent);
    try {
        std::rethrow_exception(reported[0].error);
    } catch (const std::exception &error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("noSuchFunction")));
    }
    EXPECT_TRUE(reported[0].stackTrace.value_or(QString()).startsWith(QStringLiteral("qrc:/broken.qml:2")));
}

// A failed save of the user's data is told once a run, in the user's language, on the event loop: also one that
// happened before the start-up installed the notice, and none for a write that is not the user's data.
TEST(StartupSaveFailure, TheUserIsToldOnceARun)
{
    platform::resetSaveFailureReportForTesting();
    // A folder where the file should be: the rename over it fails without a full disk.
    const QString blocked = QDir(test::testHome()).filePath(QStringLiteral("blocked.json"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    platform::AtomicWriteOptions cache;
    cache.userData = false;
    ASSERT_FALSE(platform::writeFileAtomically(blocked, "{}", cache));
    ASSERT_FALSE(platform::writeFileAtomically(blocked, "{}"));

    QStringList shown;
    installSaveFailureNotice([&shown](const QString &text) { shown << text; });
    EXPECT_TRUE(shown.isEmpty()) << "shown off the event loop";
    QCoreApplication::processEvents();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.front(), saveFailureText());
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(platform::writeFileAtomically(blocked, "{}"));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), 1);
    installSaveFailureNotice({});
    EXPECT_FALSE(platform::hasSaveFailureSink());

    const struct {
        const char16_t *locale;
        QString text;
    } cases[] = {
        {u"zh_CN", QStringLiteral("配置保存失败")},
        {u"en", QStringLiteral("Failed to save the config")},
        {u"ja", QStringLiteral("設定の保存に失敗しました")},
        {u"ru", QStringLiteral("Не удалось сохранить конфигурацию")},
    };
    for (const auto &c : cases) {
        AppLocalizations::load(*Locale::parse(c.locale));
        EXPECT_EQ(saveFailureText(), c.text) << QString::fromUtf16(c.locale).toStdString();
    }
}

} // namespace
} // namespace vesk
