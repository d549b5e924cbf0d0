/*
 * Runs an update check and publishes its progress and outcome as the notifier's state.
 * checkForUpdates() marks the state as checking, asks the service for the current version, then
 * for the update result, and ends in one of three states: a result, an expected failure or an
 * unknown one. Since the notifier may disappear while the coroutine waits, the code tests for that
 * after each wait before it touches the state.
 */
#include "account/features/update_check/providers/update_check_provider.h"

#include "log/file_logger.h"
#include "runtime/launch.h"

namespace vesk::account {

namespace {
const FileLogger providerLogger(QStringLiteral("update_check_provider"));

// Maps both a missing key and a null value to "not given", which copyWith() treats as keeping the
// earlier value; other values are converted to text.
std::optional<QString> textOf(const QVariantMap &result, const char *key)
{
    const auto it = result.find(QString::fromLatin1(key));
    if (it == result.end() || it->isNull()) {
        return std::nullopt;
    }
    return it->toString();
}
} // namespace

UpdateCheckState UpdateCheckNotifier::build()
{
    service = ref().watch(updateServiceProvider);
    return UpdateCheckState{};
}

Task<void> UpdateCheckNotifier::checkForUpdates()
{
    // Taken before the first wait, as reading the member later would already need a living
    // notifier.
    const std::weak_ptr<int> weak = alive;
    if (!mounted()) {
        co_return;
    }
    // A reference of its own keeps the service alive across the waits, even if the notifier goes
    // away.
    const std::shared_ptr<UpdateService> checker = service;
    // Giving no failure here also clears the reason and message of the previous check.
    setState(state().copyWith({.isChecking = true}));
    QVariantMap result;
    std::exception_ptr failure;
    try {
        const QString version = co_await checker->getCurrentVersion();
        // The weak pointer must be tested first: mounted() may only be called while the notifier
        // exists, and the short circuit ensures that.
        if (weak.expired() || !mounted()) {
            co_return;
        }
        providerLogger.info(QStringLiteral("当前版本: ") + version);
        // Published before the second request, so the version remains in the state if that request
        // fails.
        setState(state().copyWith({.currentVersion = version}));
        result = co_await checker->checkForUpdatesWithFallback();
    } catch (...) {
        // Stored instead of handled here, so that the single test below guards both the success
        // and the failure path.
        failure = std::current_exception();
    }
    if (weak.expired() || !mounted()) {
        co_return;
    }
    if (!failure) {
        // A missing key yields an invalid QVariant, which converts to false, so a result without
        // "hasUpdate" counts as no update.
        const bool hasUpdate = result.value(QStringLiteral("hasUpdate")).toBool();
        setState(state().copyWith({.isChecking = false,
                                   .hasUpdate = hasUpdate,
                                   .latestVersion = textOf(result, "latestVersion"),
                                   .updateUrl = textOf(result, "updateUrl"),
                                   .expectedSha256 = textOf(result, "sha256"),
                                   .expectedSig = textOf(result, "sig"),
                                   .releaseNotes = textOf(result, "releaseNotes"),
                                   .forceUpdate = result.value(QStringLiteral("forceUpdate")).toBool()}));
        providerLogger.info(hasUpdate
                                ? QStringLiteral("发现新版本: ") + textOf(result, "latestVersion").value_or(QString())
                                : QStringLiteral("已是最新版本"));
        co_return;
    }
    try {
        // Rethrown to sort the stored failure by type; the specific handler must stand before the
        // catch-all.
        std::rethrow_exception(failure);
    } catch (const UpdateCheckException &e) {
        providerLogger.warning(QStringLiteral("检查更新失败 (%1): %2").arg(toString(e.failure()), e.message()));
        setState(state().copyWith(
            {.isChecking = false, .hasUpdate = false, .failureReason = e.failure(), .error = e.message()}));
    } catch (...) {
        const QString text = describeError(std::current_exception());
        providerLogger.error(QStringLiteral("检查更新异常"), text);
        setState(state().copyWith({.isChecking = false,
                                   .hasUpdate = false,
                                   .forceUpdate = false,
                                   .failureReason = UpdateCheckFailure::unknown,
                                   .error = text}));
    }
}

// Shared ownership is what lets a running check hold on to the service by itself.
const Provider<std::shared_ptr<UpdateService>> updateServiceProvider{
    [](Ref &) { return std::make_shared<UpdateService>(); }, Lifetime::KeepAlive};

const NotifierProvider<UpdateCheckNotifier> updateCheckProvider{Lifetime::KeepAlive};

} // namespace vesk::account
