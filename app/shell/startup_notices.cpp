#include "shell/startup_notices.h"

#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/notice/notice_notifier.h"
#include "runtime/launch.h"
#include "state/provider_container.h"
#include "ui/account/home/notice_dialog_model.h"

namespace vesk {

StartupNotices::StartupNotices(ProviderContainer &state, Hooks hooks) : state(state), hooks(std::move(hooks)) {}

void StartupNotices::start()
{
    timer.start(delay, [this] {
        if (hooks.signedIn && !hooks.signedIn()) {
            waitingForSignIn = true;
            return;
        }
        launch(QStringLiteral("start-up notices"), run());
    });
}

void StartupNotices::signInChanged()
{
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
    const account::NoticeState notices = state.read(account::noticeProvider);
    const QDate today = Clock::instance().now().toLocalTime().date();
    if (shown || !notices.shouldAutoPopup(today) || !hooks.show) {
        co_return;
    }
    shown = true;
    QList<account::DomainNotice> due = notices.visibleForPopup();
    co_await hooks.show(std::move(due));
}

StartupNotices::Hooks StartupNotices::standardHooks(ProviderContainer &state)
{
    Hooks hooks;
    ProviderContainer *c = &state;
    hooks.signedIn = [c] { return c->read(account::boardUserAuthProvider).isAuthenticated; };
    hooks.fetch = [c]() -> Task<void> { co_await c->read(account::noticeProvider.notifier()).fetchNotices(); };
    hooks.show = [c](QList<account::DomainNotice> notices) -> Task<void> {
        // The automatic popup is the one place that offers the two popup choices.
        co_await account::showNoticeDialog(*c, std::move(notices), 0, true);
    };
    return hooks;
}

} // namespace vesk
