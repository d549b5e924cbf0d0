/*
 * Brings due notices to the screen: a delayed fetch and a watch on the notice state both lead to
 * consider, which starts a series of timed tries ending in the dialog or in giving up. The flags
 * shown and trying are shared by both paths and keep them from running two series at once or
 * opening a second popup.
 */
#include "shell/startup_notices.h"

#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/notice/notice_notifier.h"
#include "common/dialog_service.h"
#include "log/common_print.h"
#include "runtime/launch.h"
#include "ui/account/home/notice_dialog_model.h"

#include <QGuiApplication>

namespace vesk {

namespace {

QDate today()
{
    return Clock::instance().now().toLocalTime().date();
}

} // namespace

StartupNotices::StartupNotices(ProviderContainer &state, Hooks hooks) : state(state), hooks(std::move(hooks))
{
    watch = state.listen(account::noticeProvider, [this] { consider(); });
}

void StartupNotices::start()
{
    fetchTimer.start(delay, [this] {
        // An empty signedIn hook counts as no obstacle, so the fetch then goes ahead.
        if (hooks.signedIn && !hooks.signedIn()) {
            waitingForSignIn = true;
            return;
        }
        launch(QStringLiteral("start-up notices"), run());
    });
}

void StartupNotices::signInChanged()
{
    // The flag is cleared before the launch, so further sign-in changes do not repeat the fetch.
    if (waitingForSignIn && hooks.signedIn && hooks.signedIn()) {
        waitingForSignIn = false;
        launch(QStringLiteral("start-up notices"), run());
    }
}

Task<void> StartupNotices::run()
{
    if (hooks.fetch) {
        co_await hooks.fetch();
    }
    consider();
}

void StartupNotices::consider()
{
    if (shown || trying || !hooks.show || !state.read(account::noticeProvider).shouldAutoPopup(today())) {
        return;
    }
    trying = true;
    tryIndex = 0;
    scheduleTry();
}

void StartupNotices::scheduleTry()
{
    // Waits run one after another: if refused at 300 ms, the second try comes 500 ms later, at
    // about 800 ms.
    tryTimer.start(attemptWaits[tryIndex], [this] { tryShow(); });
}

void StartupNotices::tryShow()
{
    // The state as it stands now: a choice made or loaded meanwhile holds.
    const account::NoticeState now = state.read(account::noticeProvider);
    if (shown || !now.shouldAutoPopup(today())) {
        trying = false;
        return;
    }
    if (hooks.canShow && !hooks.canShow()) {
        // The sixth refusal raises tryIndex to 6, the number of waits, and ends the series.
        if (++tryIndex < attemptWaits.size()) {
            scheduleTry();
            return;
        }
        // Since shown stays false, a later change of the notice state can start a new series from
        // the first wait.
        trying = false;
        commonPrint().log(QStringLiteral("[notice-popup] navigator ctx 在 7.3s 内仍未就绪, 放弃"));
        return;
    }
    trying = false;
    // Set before the dialog opens, so notice changes while it is up start nothing.
    shown = true;
    launch(QStringLiteral("notice popup"), hooks.show(now.visibleForPopup()));
}

StartupNotices::Hooks StartupNotices::standardHooks(ProviderContainer &state)
{
    Hooks hooks;
    // The hooks keep this plain pointer, so the container has to outlive them.
    ProviderContainer *c = &state;
    hooks.signedIn = [c] { return c->read(account::boardUserAuthProvider).isAuthenticated; };
    hooks.fetch = [c]() -> Task<void> { co_await c->read(account::noticeProvider.notifier()).fetchNotices(); };
    hooks.show = [c](QList<account::DomainNotice> notices) -> Task<void> {
        // The automatic popup is the one place that offers the two popup choices.
        co_await account::showNoticeDialog(*c, std::move(notices), 0, true);
    };
    hooks.canShow = [] {
        // A press that began before the popup would end on it: its click belongs to the control it began on.
        return DialogService::instance().hasNavigator() && QGuiApplication::mouseButtons() == Qt::NoButton;
    };
    return hooks;
}

} // namespace vesk
