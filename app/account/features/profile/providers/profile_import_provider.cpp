/*
 * Runs subscription imports one after another and publishes their progress as an ImportState.
 * importSubscription joins a running import of the same URL, answers from a recent success or
 * waits its turn; run then does the work through the import service and releases whoever waited.
 * cancelImport sets a flag and raises the epoch, and a request gives up when the epoch is no
 * longer the one it was asked under. After a cancel, no new import starts until resumeAfterSignIn
 * clears the flag.
 */
#include "account/features/profile/providers/profile_import_provider.h"

#include "common/app_localizations.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "state/app_state_providers.h"
#include "state/derived_state.h"

#include <utility>

namespace vesk::account {

namespace {

const FileLogger importProviderLogger(QStringLiteral("profile_import_provider"));

} // namespace

// An absent argument keeps the current value, so nothing can be emptied through this method;
// cancelImport assigns a fresh ImportState for that. The progress argument is ignored, and
// lastSuccessMs has no parameter, which is why run sets it directly.
ImportState ImportState::copyWith(ImportStatus nextStatus, std::optional<QString> nextMessage,
                                  std::optional<double> /*progress*/, std::optional<QString> nextUrl,
                                  std::optional<bool> importing, std::optional<ImportResult> result,
                                  std::optional<QDateTime> successTime) const
{
    ImportState next = *this;
    next.status = nextStatus;
    if (nextMessage) {
        next.message = std::move(nextMessage);
    }
    if (nextUrl) {
        next.currentUrl = std::move(nextUrl);
    }
    if (importing) {
        next.isImporting = *importing;
    }
    if (result) {
        next.lastResult = std::move(result);
    }
    if (successTime) {
        next.lastSuccessTime = std::move(successTime);
    }
    return next;
}

ImportState ProfileImportNotifier::build()
{
    // A connection that starts runs on the profile at hand: a failed import's report no longer describes what holds
    // (the profile it could not bring is there, or the old one works), so it goes. The result stays for whoever
    // compares results; the next failed import reports again.
    ref().listen(runTimeProvider, [this](const std::optional<qint64> *previous, const std::optional<qint64> &next) {
        // True only when a run time appears where there was none, so later changes of a running
        // connection's time do nothing. A null previous counts as not running.
        const bool started = next.has_value() && !(previous && previous->has_value());
        if (started && !state().isImporting && state().status == ImportStatus::failed) {
            importProviderLogger.info(QStringLiteral("已连接,清除上次导入失败的提示"));
            setState(state().copyWith(ImportStatus::idle));
        }
    });
    return {};
}

void ProfileImportNotifier::onProgress(ImportStatus status, const QString &message)
{
    // Touches status and message only, so the URL and isImporting set by run stay in force.
    setState(state().copyWith(status, message));
}

void ProfileImportNotifier::cancelImport()
{
    // Both marks are needed. The flag blocks imports while signed out; the epoch still stops older
    // requests once resumeAfterSignIn has lowered the flag. A request asked under epoch 3 that is
    // still waiting after a sign-out and a new sign-in finds epoch 4 and returns false.
    cancelled = true;
    ++epoch;
    // Also drops the last success, so a request after the next sign-in is not answered from the
    // previous account's import. inFlight is left alone, because the running import clears it and
    // releases its waiters itself.
    setState(ImportState{});
    importProviderLogger.info(QStringLiteral("请求取消导入操作(已清除导入记录)"));
}

void ProfileImportNotifier::resumeAfterSignIn()
{
    cancelled = false;
}

Task<bool> ProfileImportNotifier::importSubscription(QString url, bool forceRefresh)
{
    // Whatever this request was asked for belongs to the account signed in now; a sign-out after this moment
    // cancels it even when it only starts later, behind another import.
    const quint64 askedUnder = epoch;
    for (;;) {
        // Tested afresh on each pass, since another request may have started this URL during the
        // wait below. A caller that joins takes the running import's outcome even if it asked for
        // forceRefresh.
        if (inFlight && inFlightUrl == url) {
            importProviderLogger.info(QStringLiteral("同URL正在导入，合并等待结果: ") + maskUrl(url));
            co_return co_await Completion::wait(inFlight);
        }
        if (!forceRefresh) {
            const ImportState &s = state();
            const bool fresh =
                s.currentUrl == url && s.lastResult && s.lastResult->succeeded && s.lastSuccessMs &&
                Clock::instance().monotonicMs() - *s.lastSuccessMs < std::chrono::milliseconds(kRepeatWindow).count();
            // A recent success counts only while there is a current profile; if that is gone, the
            // import runs again inside the window.
            if (fresh && ref().read(currentProfileProvider).has_value()) {
                importProviderLogger.info(QString::number(kRepeatWindow.count()) +
                                          QStringLiteral("s 内已成功导入相同URL，跳过: ") + maskUrl(url));
                co_return true;
            }
        }
        if (inFlight) {
            importProviderLogger.info(QStringLiteral("等待前一次导入结束后再开始: ") + maskUrl(url));
            try {
                co_await Completion::wait(inFlight);
            } catch (...) {
                // The earlier import's outcome is its own callers' concern.
            }
            continue;
        }
        // Checked last, right before the start, because the wait above may have spanned a
        // sign-out.
        if (cancelled || epoch != askedUnder) {
            // Asked for before a sign-out, or while signed out: the previous account's profile must not come back.
            importProviderLogger.info(QStringLiteral("import 被取消 (logout), 跳过: ") + maskUrl(url));
            co_return false;
        }
        Task<bool> running = run(url, askedUnder, forceRefresh);
        co_return co_await running;
    }
}

Task<bool> ProfileImportNotifier::run(QString url, quint64 askedUnder, bool forceRefresh)
{
    importProviderLogger.info(QStringLiteral("开始导入订阅: ") + maskUrl(url) + QStringLiteral(", forceRefresh: ") +
                              (forceRefresh ? QStringLiteral("true") : QStringLiteral("false")));
    const auto completion = std::make_shared<Completion>();
    // Registered before the first suspension, so that a request arriving during the import finds
    // it and joins or waits.
    inFlight = completion;
    inFlightUrl = url;
    setState(state().copyWith(ImportStatus::downloading, QStringLiteral("开始导入订阅"), 0.0, url, true));

    bool succeeded = false;
    std::exception_ptr failure;
    try {
        const std::shared_ptr<BoardProfileImportService> service = ref().read(boardProfileImportServiceProvider);
        // The first callback reads the live flag and epoch but holds askedUnder by value, so a
        // cancelImport during the import shows the next time the service asks.
        Task<ImportResult> importing = service->importSubscription(
            url, [this, askedUnder] { return cancelled || epoch != askedUnder; },
            [this](ImportStatus status, const QString &message) { onProgress(status, message); });
        const ImportResult result = co_await importing;
        succeeded = result.succeeded;
        // Read again after the wait, because progress reports have replaced the state in the
        // meantime.
        ImportState next = state();
        next.status = succeeded ? ImportStatus::success : ImportStatus::failed;
        next.message = succeeded ? QStringLiteral("导入成功") : result.message.value_or(QStringLiteral("导入失败"));
        next.isImporting = false;
        next.lastResult = result;
        if (succeeded) {
            next.lastSuccessTime = Clock::instance().now();
            next.lastSuccessMs = Clock::instance().monotonicMs();
        }
        setState(next);
    } catch (...) {
        failure = std::current_exception();
    }
    // An exception becomes a failed result and a false return instead of being rethrown, so the
    // completion below is still set and waiters are not left hanging.
    if (failure) {
        const QString text = QStringLiteral("导入失败: ") + describeError(failure);
        ImportState next = state();
        next.status = ImportStatus::failed;
        next.message = text;
        next.isImporting = false;
        next.lastResult = ImportResult::failure(text);
        setState(next);
        succeeded = false;
    }
    // Cleared before setValue: a waiter resumed by it would otherwise find the finished import
    // still registered. The comparison keeps this run from removing an entry that is not its own.
    if (inFlight == completion) {
        inFlight.reset();
        inFlightUrl.reset();
    }
    completion->setValue(succeeded);
    co_return succeeded;
}

// Kept alive because the notifier itself holds the running import, the epoch and the last success,
// which a new instance would not know.
const NotifierProvider<ProfileImportNotifier> profileImportProvider{Lifetime::KeepAlive};

} // namespace vesk::account
