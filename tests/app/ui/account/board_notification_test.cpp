#include "account/common/board_notification.h"

#include "common/app_localizations.h"
#include "common/dialog_service.h"
#include "l10n/locale_name.h"
#include "support/qml_window.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QFutureInterface>
#include <QPointer>
#include <QQmlEngine>

#include <QCoroFuture>

namespace vesk::account {
namespace {

using namespace std::chrono_literals;

class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::load(*Locale::parse(u"en"));
        window = test::createApplicationWindow(engine, {1000, 700});
        ASSERT_NE(window, nullptr);
        QObject::connect(&DialogService::instance(), &DialogService::dialogOpened, &engine,
                         [this](QObject *d) { opened = d; });
        bar.hide();
    }
    void TearDown() override
    {
        bar.hide();
        BoardNotification::setExportLogs({});
        DialogService::instance().setRootWindow(nullptr);
        window.reset();
        test::drainEvents();
    }
    ErrorDetailDialogModel *openedModel() const
    {
        return opened ? qobject_cast<ErrorDetailDialogModel *>(opened->property("model").value<QObject *>()) : nullptr;
    }

    test::VirtualClock clock;
    AccountSnackBar &bar = AccountSnackBar::instance();
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QPointer<QObject> opened;
};

TEST_F(NotificationTest, NoticesBeforeTheNavigatorAreDropped)
{
    BoardNotification::showError(QStringLiteral("early"));
    BoardNotification::showSuccess(QStringLiteral("early"));
    EXPECT_FALSE(bar.visible());
    test::await(BoardNotification::showErrorWithDetail(QStringLiteral("early")));
    EXPECT_EQ(opened, nullptr);
}

TEST_F(NotificationTest, ANewNoticeReplacesTheOneOnScreenAndBarsExpire)
{
    DialogService::instance().setRootWindow(window.get());
    BoardNotification::showInfo(QStringLiteral("first"));
    EXPECT_EQ(bar.text(), QStringLiteral("first"));
    clock.advance(1000ms);
    BoardNotification::showError(QStringLiteral("second"));
    EXPECT_EQ(bar.text(), QStringLiteral("❌ second"));
    EXPECT_EQ(bar.kind(), QStringLiteral("error"));
    clock.advance(1000ms);
    EXPECT_TRUE(bar.visible()) << "the replacement has its own 1.5 s";
    clock.advance(600ms);
    EXPECT_FALSE(bar.visible());
    BoardNotification::showSuccess(QStringLiteral("done"));
    EXPECT_EQ(bar.kind(), QStringLiteral("success"));
    EXPECT_EQ(bar.sideMargin(1000), 350);
    EXPECT_EQ(bar.sideMargin(500), 16);
}

TEST_F(NotificationTest, ErrorDetailsAreSanitised)
{
    DialogService::instance().setRootWindow(window.get());
    const QString raw = QStringLiteral("登录失败: GET https://panel.example.com/api/v1/user/info?token=abcdef123456 "
                                       "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig");
    BoardNotification::showError(raw);
    EXPECT_FALSE(bar.text().contains(QStringLiteral("abcdef123456")));
    EXPECT_FALSE(bar.text().contains(QStringLiteral("eyJhbGciOiJIUzI1NiJ9")));
    // What a user quotes to support stays: the host and the address of the failure.
    EXPECT_TRUE(bar.text().contains(QStringLiteral("https://panel.example.com/api/v1/user/info?token=")))
        << bar.text().toStdString();
    BoardNotification::showError(QStringLiteral("connect 203.0.113.7:443 (pay.example.com) refused"));
    EXPECT_EQ(bar.text(), QStringLiteral("❌ connect 203.0.113.7:443 (pay.example.com) refused"));

    Task<void> dialog = BoardNotification::showErrorWithDetail(raw);
    test::drainEvents();
    ErrorDetailDialogModel *model = openedModel();
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->message().contains(QStringLiteral("abcdef123456")));
    EXPECT_FALSE(model->message().contains(QStringLiteral("eyJhbGciOiJIUzI1NiJ9")));
    EXPECT_TRUE(model->message().startsWith(QStringLiteral("登录失败")));
    EXPECT_TRUE(model->message().contains(QStringLiteral("https://panel.example.com/api/v1/user/info")));
    QMetaObject::invokeMethod(opened, "close");
    test::await(std::move(dialog));
}

TEST_F(NotificationTest, ExportRunsOnceAndReportsItsOutcome)
{
    DialogService::instance().setRootWindow(window.get());
    int runs = 0;
    QFutureInterface<bool> pending;
    pending.reportStarted();
    ErrorDetailDialogModel model(QStringLiteral("x"), [&]() -> Task<bool> {
        ++runs;
        QFuture<bool> result = pending.future();
        co_return co_await result;
    });
    model.exportLogs();
    model.exportLogs();
    EXPECT_TRUE(model.exporting());
    EXPECT_EQ(runs, 1);
    pending.reportResult(true);
    pending.reportFinished();
    test::drainEvents();
    EXPECT_FALSE(model.exporting());
    EXPECT_EQ(bar.text(), QStringLiteral("✅ Diagnostic logs exported, please share with support"));
    EXPECT_EQ(bar.kind(), QStringLiteral("confirmed")) << "green, with the text's own mark and no second one";
    clock.advance(2900ms);
    EXPECT_TRUE(bar.visible()) << "an export result stays 3 s";
    clock.advance(200ms);
    EXPECT_FALSE(bar.visible());

    ErrorDetailDialogModel cancelled(QStringLiteral("x"), []() -> Task<bool> { co_return false; });
    test::await(cancelled.runExport());
    EXPECT_TRUE(bar.text().startsWith(QStringLiteral("❌ ")));

    bar.hide();
    ErrorDetailDialogModel closed(QStringLiteral("x"), []() -> Task<bool> { co_return true; });
    closed.markClosed();
    test::await(closed.runExport());
    EXPECT_FALSE(bar.visible()) << "a closed dialog shows no result";

    ErrorDetailDialogModel failing(QStringLiteral("x"), []() -> Task<bool> {
        throw std::runtime_error("disk full at /home/user/secret-token-abc");
        co_return true;
    });
    test::await(failing.runExport());
    EXPECT_EQ(bar.text(), QStringLiteral("❌ Export failed: disk full at /home/user/secret-token-abc"));
    EXPECT_FALSE(failing.exporting());
}

} // namespace
} // namespace vesk::account
