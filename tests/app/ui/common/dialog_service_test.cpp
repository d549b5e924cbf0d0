/*
 * Checks dialogs at three levels: the message model on its own, the helpers that choose snack bar
 * margins and route kinds, and the DialogService singleton with a real window. Service tests share
 * one pattern: start a show call and keep its task, drain events so the dialog gets built, answer
 * it through its model or by a QML call, then await the task for the result. The fixture learns of
 * the dialog through the dialogOpened signal. The singleton outlives each test, so the tests
 * install the window and notifier sink they need and TearDown takes both away again.
 */
#include "common/dialog_service.h"
#include "state/global_state.h"

#include "support/qml_window.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>

namespace vesk {
namespace {

TEST(MessageDialogModel, ButtonsTextsAndFirstAnswerWins)
{
    // The order is title, cancel, confirm. These are the fallbacks used where the constructor gets
    // std::nullopt, as the title and confirm text of the first model do.
    const MessageDialogModel::Texts texts{QStringLiteral("Tip"), QStringLiteral("Cancel"), QStringLiteral("Confirm")};
    MessageDialogModel plain(QStringLiteral("Delete?"), std::nullopt, std::nullopt, true, texts);
    EXPECT_EQ(plain.title(), QStringLiteral("Tip"));
    EXPECT_EQ(plain.confirmText(), QStringLiteral("Confirm"));
    EXPECT_EQ(plain.cancelText(), QStringLiteral("Cancel"));
    // The first answer closes the model with false. The confirm that follows must not turn it into
    // true, so a late second click cannot change what the caller receives.
    plain.cancel();
    plain.confirm();
    EXPECT_EQ(plain.result(), std::optional<bool>(false));

    MessageDialogModel single(QStringLiteral("m"), QStringLiteral("Notice"), QStringLiteral("OK"), false, texts);
    EXPECT_FALSE(single.cancelable());
    EXPECT_EQ(single.title(), QStringLiteral("Notice"));
    single.cancel(); // no cancel button: nothing happens
    EXPECT_FALSE(single.isClosed());
    // dismiss works even where cancel is refused. It closes without an answer, so the result stays
    // nullopt, which a caller can tell apart from false for a cancel.
    single.dismiss();
    EXPECT_TRUE(single.isClosed());
    EXPECT_EQ(single.result(), std::nullopt);
}

TEST(DialogServiceLayout, SnackBarMarginsAndRoutes)
{
    // Margins are left, top, right, bottom. Widths of 1000 and 600 both leave 300 for the bar
    // (1000 - 2 * 350, 600 - 2 * 150), while 500 falls back to side margins of 16 and leaves 468.
    EXPECT_EQ(snackBarMargins(1000), QMarginsF(350, 0, 350, 16));
    EXPECT_EQ(snackBarMargins(600), QMarginsF(150, 0, 150, 16));
    EXPECT_EQ(snackBarMargins(500), QMarginsF(16, 0, 16, 16));
    EXPECT_EQ(routeKindFor(utils::getViewMode(500)), RouteKind::common);
    EXPECT_EQ(routeKindFor(utils::getViewMode(1000)), RouteKind::desktop);
}

class DialogServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = test::createApplicationWindow(engine, {1000, 700});
        ASSERT_NE(window, nullptr);
        // The engine is the context object, so the connection ends when this fixture's engine is
        // destroyed. The service lives on, and a connection left behind would write to the opened
        // member of a fixture that no longer exists.
        QObject::connect(&DialogService::instance(), &DialogService::dialogOpened, &engine,
                         [this](QObject *d) { opened = d; });
    }
    void TearDown() override
    {
        // The service must let go of the window before it is destroyed below. The sink goes too,
        // because the tests' lambdas capture a local list by reference and that list is gone once
        // the test body returns.
        DialogService::instance().setRootWindow(nullptr);
        DialogService::instance().setNotifierSink({});
        window.reset();
        test::drainEvents();
    }
    MessageDialogModel *openedModel() const
    {
        // Null if no dialog was opened, if the dialog has been deleted since (opened is a
        // QPointer), or if its model is of another type.
        return opened ? qobject_cast<MessageDialogModel *>(opened->property("model").value<QObject *>()) : nullptr;
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QPointer<QObject> opened;
};

TEST_F(DialogServiceTest, NothingBeforeTheWindowExists)
{
    auto &service = DialogService::instance();
    QStringList shown;
    service.setNotifierSink([&](const QString &t) { shown.append(t); });
    // Without a root window the tasks complete with nullopt although nobody answers. The sink is
    // already installed here, so the empty list further down shows that the missing window alone
    // holds the notifier back.
    EXPECT_EQ(test::await(service.showMessage(QStringLiteral("hi"))), std::nullopt);
    EXPECT_EQ(
        test::await(service.showCommonDialog(QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/common/MessageDialog.qml")))),
        std::nullopt);
    service.showNotifier(QStringLiteral("hi"));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(opened, nullptr);

    service.setRootWindow(window.get());
    // An empty text is dropped even with a window. The list then holds just "Saved", which also
    // shows that the "hi" sent earlier was not queued until the window arrived.
    service.showNotifier(QString());
    service.showNotifier(QStringLiteral("Saved"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Saved")});
}

TEST_F(DialogServiceTest, GlobalStateShowsThroughTheServiceWhenNothingElseIsInstalled)
{
    GlobalState state;
    auto &service = DialogService::instance();
    QStringList shown;
    service.setNotifierSink([&](const QString &t) { shown.append(t); });
    service.setRootWindow(window.get());

    state.showNotifier(QStringLiteral("Saved"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Saved")});
    // GlobalState was given no handlers of its own, so both calls have to reach the service. The
    // task is kept while the dialog is open and awaited after confirm has supplied the answer.
    Task<std::optional<bool>> answer = state.showMessage(QStringLiteral("Proceed?"));
    test::drainEvents();
    ASSERT_NE(openedModel(), nullptr);
    openedModel()->confirm();
    EXPECT_EQ(test::await(std::move(answer)), std::optional<bool>(true));
}

TEST_F(DialogServiceTest, MessageConfirmCancelAndBarrier)
{
    auto &service = DialogService::instance();
    service.setRootWindow(window.get());

    Task<std::optional<bool>> confirmed = service.showMessage(QStringLiteral("Proceed?"));
    test::drainEvents();
    ASSERT_NE(openedModel(), nullptr);
    EXPECT_TRUE(opened->property("visible").toBool());
    openedModel()->confirm();
    EXPECT_EQ(test::await(std::move(confirmed)), std::optional<bool>(true));

    Task<std::optional<bool>> cancelled = service.showMessage(QStringLiteral("Proceed?"));
    // Each dialogOpened overwrites opened. Draining first makes sure openedModel() gives the
    // second dialog's model and not that of the one already confirmed.
    test::drainEvents();
    openedModel()->cancel();
    EXPECT_EQ(test::await(std::move(cancelled)), std::optional<bool>(false));

    // Closing through the barrier gives no answer, also for a message without a cancel button.
    Task<std::optional<bool>> barrier = service.showMessage(QStringLiteral("Info"), std::nullopt, std::nullopt, false);
    test::drainEvents();
    EXPECT_FALSE(openedModel()->cancelable());
    // Calls the popup's own close and so bypasses the model's confirm and cancel. cancel() would
    // do nothing here, since the message is not cancelable, yet the task must still finish.
    QMetaObject::invokeMethod(opened, "close");
    EXPECT_EQ(test::await(std::move(barrier)), std::nullopt);
}

TEST_F(DialogServiceTest, CommonDialogFinishesWithValue)
{
    auto &service = DialogService::instance();
    service.setRootWindow(window.get());
    // The last argument arrives in the popup as its dismissible property, which is checked below
    // before the dialog is finished.
    Task<std::optional<QVariant>> running =
        service.showCommonDialog(QUrl(QStringLiteral("qrc:/qt/qml/Vesk/ui/common/CommonDialogPopup.qml")), {}, false);
    test::drainEvents();
    ASSERT_NE(opened, nullptr);
    EXPECT_FALSE(opened->property("dismissible").toBool());
    // Untyped QML function parameters are QVariant, so the number is wrapped to match the
    // signature. The same value comes back as the task's result.
    QMetaObject::invokeMethod(opened, "finish", Q_ARG(QVariant, QVariant(42)));
    EXPECT_EQ(test::await(std::move(running)), std::optional<QVariant>(QVariant(42)));
}

TEST_F(DialogServiceTest, PageTransitionsDriveAStackView)
{
    QQmlComponent component(&engine);
    // pushPage exists so that C++ can push through a plain one-argument function. The transitions
    // object needs the stack itself as its view, hence the id.
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        import Vesk
        StackView {
            id: stack
            width: 500; height: 400
            property CommonPageTransitions routes: CommonPageTransitions { view: stack }
            pushEnter: routes.slidePushEnter
            pushExit: routes.slidePushExit
            popEnter: routes.slidePopEnter
            popExit: routes.slidePopExit
            initialItem: Rectangle {}
            function pushPage(page) { push(page) }
        })",
                      QUrl());
    // Messages captured before this point belong to other work. Clearing them makes the loop at
    // the end judge just this stack and its push.
    test::clearCapturedQtMessages();
    std::unique_ptr<QObject> stack(component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(window->contentItem())}}));
    ASSERT_NE(stack, nullptr) << component.errorString().toStdString();
    QQmlComponent page(&engine);
    page.setData("import QtQuick\nRectangle { color: 'white' }", QUrl());
    // Passes the component, not an item: StackView creates the page from it. The depth is then 2,
    // the initial rectangle plus the pushed one.
    QMetaObject::invokeMethod(stack.get(), "pushPage", Q_ARG(QVariant, QVariant::fromValue<QObject *>(&page)));
    test::drainEvents();
    EXPECT_EQ(stack->property("depth").toInt(), 2);
    // A broken binding or transition does not make the push fail, it just prints a message. Any
    // captured message that mentions qml in either case therefore fails the test.
    for (const QString &message : test::capturedQtMessages()) {
        EXPECT_FALSE(message.contains(QStringLiteral("qml"), Qt::CaseInsensitive)) << message.toStdString();
    }
}

} // namespace
} // namespace vesk
