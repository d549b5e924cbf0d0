/*
 * Runs one update flow at a time on behalf of request(). A flow weighs the stored time and
 * signature against the current configuration, has the update-check notifier do the check, stores
 * the outcome and may end in a dialog. The flags running and again tie request() to loop(): a call
 * during a flow only sets again, and loop() then makes another pass. A failed check leaves a time
 * too, so both outcomes throttle later flows.
 */
#include "account/features/update_check/services/update_auto_check.h"

#include "account/features/update_check/providers/update_check_provider.h"
#include "log/file_logger.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "state/preferences.h"
#include "state/provider_container.h"

namespace vesk::account {

namespace {

const FileLogger autoCheckLogger(QStringLiteral("update_auto_check"));

qint64 nowMs()
{
    return Clock::instance().now().toMSecsSinceEpoch();
}

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

UpdateAutoCheck::UpdateAutoCheck(ProviderContainer &container, ShowDialog showDialog)
    : container(container), showDialog(std::move(showDialog))
{
}

// A dismissal holds for one version and 259,200,000 ms (72 hours), the last millisecond included.
// A forced update, another version or a stored time of 0 makes it void.
bool UpdateAutoCheck::isDismissed(const UpdateCheckState &state, const std::optional<QString> &dismissedVersion,
                                  qint64 dismissedAtMs, qint64 now)
{
    if (state.forceUpdate || !dismissedVersion || *dismissedVersion != state.latestVersion.value_or(QString())) {
        return false;
    }
    return dismissedAtMs != 0 && now - dismissedAtMs <= kDismissalMs;
}

void UpdateAutoCheck::request()
{
    if (running) {
        again = true;
        return;
    }
    // Set before the launch: loop() clears it at its end, and setting it afterwards could
    // overwrite that.
    running = true;
    launch(QStringLiteral("update auto check"), loop());
}

Task<void> UpdateAutoCheck::loop()
{
    do {
        // Cleared before the pass, so a request made while runOnce() is suspended survives until
        // the loop condition. Several such requests still lead to one extra pass.
        again = false;
        std::exception_ptr failure;
        try {
            co_await runOnce();
        } catch (...) {
            // Keeping the exception here lets the loop go on to a queued pass and reach the reset
            // of running; otherwise later requests would only set again.
            failure = std::current_exception();
        }
        if (failure) {
            autoCheckLogger.error(QStringLiteral("自动检查更新出错"), describeError(failure));
        }
    } while (again);
    running = false;
}

Task<void> UpdateAutoCheck::runOnce()
{
    PreferencesStore *store = Preferences::instance().store();
    std::shared_ptr<UpdateService> service = container.read(updateServiceProvider);
    qint64 lastAt = store ? store->getInt(key(lastAtKey)).value_or(0) : 0;
    const qint64 started = nowMs();
    if (lastAt > started) {
        // A clock that was set back must not hold the check off for hours.
        if (store) {
            store->remove(key(lastAtKey));
        }
        lastAt = 0;
    }
    const QString storedSignature = store ? store->getString(key(signatureKey)).value_or(QString()) : QString();
    const QString signature = service->autoCheckSignature();
    if (UpdateService::shouldSkipAutoCheck(signature, lastAt, started, storedSignature, kWindowMs)) {
        co_return;
    }
    auto checking = container.read(updateCheckProvider.notifier()).checkForUpdates();
    co_await checking;
    const UpdateCheckState state = container.read(updateCheckProvider);
    // Fetched anew, because the check above may have suspended for a while.
    store = Preferences::instance().store();
    if (store) {
        if (!state.failureReason) {
            store->setInt(key(lastAtKey), nowMs());
            // An empty signature means the configuration had no version to offer before the check;
            // it may have loaded meanwhile, so it is asked again.
            store->setString(key(signatureKey), signature.isEmpty() ? service->autoCheckSignature() : signature);
        } else {
            // The stored signature stays as it was, so the shortened wait applies only while it
            // matches the current one.
            store->setInt(key(lastAtKey), nowMs() - kFailureBackdateMs);
        }
    }
    if (state.failureReason) {
        autoCheckLogger.info(QStringLiteral("自动检查更新失败, 稍后再试: ") + state.error.value_or(QString()));
        co_return;
    }
    if (!state.hasUpdate) {
        co_return;
    }
    if (!state.forceUpdate && store) {
        const std::optional<QString> dismissed = store->getString(key(dismissedVersionKey));
        const qint64 dismissedAt = store->getInt(key(dismissedAtKey)).value_or(0);
        if (isDismissed(state, dismissed, dismissedAt, nowMs())) {
            co_return;
        }
    }
    if (showDialog) {
        // Awaiting the dialog keeps running set until it closes, so a second dialog cannot open
        // from request() meanwhile.
        auto showing = showDialog(state, !state.forceUpdate);
        co_await showing;
    }
}

} // namespace vesk::account
