#include "shell/startup_notices.h"

#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/notice/notice_notifier.h"
#include "common/dialog_service.h"
#include "runtime/launch.h"
#include "state/provider_container.h"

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
    hooks.show = [](QList<account::DomainNotice> notices) -> Task<void> {
        // The notice dialog with its own choices is not part of this client yet: the plain message box shows the
        // first notice due.
        const account::DomainNotice first = notices.first();
        const std::optional<QString> title = first.title;
        co_await DialogService::instance().showMessage(first.content, title);
    };
    return hooks;
}

} // namespace vesk
