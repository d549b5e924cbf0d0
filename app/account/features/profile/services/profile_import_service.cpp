/*
 * Carries one subscription import from the download to the profile in use and the removal of the
 * profiles it replaces. importSubscription keeps a URL from being imported twice at once,
 * importWithRetry turns the outcome into an ImportResult and may run the import a second time, and
 * attempt does the steps in order. addProfile selects the new profile before it applies it, and
 * undoes this if the core rejects the profile or a sign-out interrupts the work. The caller's
 * isCancelled is asked only at certain points between steps, so a step that has begun runs to its
 * end. Old profiles are removed last, which leaves them in place after any earlier failure.
 */
#include "account/features/profile/services/profile_import_service.h"

#include "account/features/profile/services/profile_import_detail.h"
#include "account/features/profile/services/profile_import_errors.h"
#include "common/app_localizations.h"
#include "core/core_error.h"
#include "core/network_transition_gate.h"
#include "log/crash_reporter.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"
#include "runtime/launch.h"
#include "runtime/timeout.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"
#include "state/node_favorites.h"

#include <utility>

namespace vesk::account {

using namespace import_detail;

namespace {

// A local static is built at first use, so the ports can be installed or read during start-up
// whatever order the globals are built in.
ProfileImportPorts &installedPorts()
{
    static ProfileImportPorts ports;
    return ports;
}

} // namespace

// Replaces the whole set. A service copies the ports when it is built, so the installation has to
// come before the first read of boardProfileImportServiceProvider; a later one does not reach the
// existing service.
void setProfileImportPorts(ProfileImportPorts ports)
{
    installedPorts() = std::move(ports);
}

const ProfileImportPorts &profileImportPorts()
{
    return installedPorts();
}

BoardProfileImportService::BoardProfileImportService(ProviderContainer &ref, ProfileImportPorts ports)
    : ref(ref), ports(std::move(ports))
{
}

// A gate given through the ports takes the place of the shared one. Waiting and generation
// counting both go through here, so they always look at the same gate.
NetworkTransitionGate &BoardProfileImportService::gate() const
{
    return ports.gate ? *ports.gate : NetworkTransitionGate::instance();
}

// Merges the user's choices from the profile in use into the downloaded one. Id, address, label
// and subscription info stay those of the download, and with no old profile the download is
// returned as it is.
models::Profile BoardProfileImportService::inheritUserState(const models::Profile &next,
                                                            const std::optional<models::Profile> &old)
{
    if (!old) {
        return next;
    }
    models::Profile out = next;
    // The update settings come from the old profile without a condition. The fields below them are
    // taken over only where the download brings none: an empty selectedMap gets the old map, while
    // one with a single entry replaces the old map whole, without a merge.
    out.autoUpdate = old->autoUpdate;
    out.autoUpdateDuration = old->autoUpdateDuration;
    out.currentGroupName = next.currentGroupName ? next.currentGroupName : old->currentGroupName;
    out.selectedMap = next.selectedMap.isEmpty() ? old->selectedMap : next.selectedMap;
    out.unfoldSet = next.unfoldSet.isEmpty() ? old->unfoldSet : next.unfoldSet;
    // Override data equal to a default-built value counts as not set.
    out.overrideData = next.overrideData == models::OverrideData{} ? old->overrideData : next.overrideData;
    out.isUpdating = false;
    return out;
}

// Refuses a second import of a URL that is already running, with a failure result and without
// joining it. The guard is per URL, so different URLs are not held apart here.
Task<ImportResult> BoardProfileImportService::importSubscription(QString url, std::function<bool()> isCancelled,
                                                                 ProgressCallback onProgress)
{
    const AppLocalizations texts;
    if (running.contains(url)) {
        co_return ImportResult::failure(texts.impInProgressWait());
    }
    // There is no suspension between the check and this insert, so no other import can slip in
    // between them on the same thread.
    running.insert(url);
    std::exception_ptr failure;
    std::optional<ImportResult> result;
    try {
        Task<ImportResult> importing = importWithRetry(url, std::move(isCancelled), std::move(onProgress));
        result = co_await importing;
    } catch (...) {
        failure = std::current_exception();
    }
    // Has to run after success and failure alike, which is why the exception is held back until
    // here. A URL left in the set would be refused on every later import.
    running.remove(url);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return *result;
}

// Runs attempt() at most twice and turns every exception from it into a failure result. The second
// run takes place only if the first failed on the network or the download while the gate's
// generation changed.
Task<ImportResult> BoardProfileImportService::importWithRetry(QString url, std::function<bool()> isCancelled,
                                                              ProgressCallback onProgress)
{
    const AppLocalizations texts;

    const auto report = [&onProgress](ImportStatus status, const QString &text) {
        if (onProgress) {
            onProgress(status, text);
        }
    };
    const qint64 startedMs = Clock::instance().monotonicMs();
    // Taken before the attempt and compared after a failure. With 4 here and 5 at the failure, the
    // data path was rebuilt in the meantime and may be what broke the download.
    quint64 generation = gate().generation();
    bool retried = false;
    for (;;) {
        std::exception_ptr failure;
        try {
            // The callbacks are copied and not moved, because a second round needs them again.
            // This local hides the service's set of running URLs within the block.
            Task<void> running = attempt(url, isCancelled, onProgress);
            co_await running;
            logger.info(QStringLiteral("订阅配置导入成功，耗时: ") + elapsedSince(startedMs) + QStringLiteral("ms"));
            co_return ImportResult::success();
        } catch (const ImportCancelled &) {
            // A cancelled import returns at once: no failed status is reported, no retry is made
            // and no issue is sent.
            logger.info(QStringLiteral("import 被取消 (logout), 跳过写盘"));
            co_return ImportResult::failure(texts.impCanceled());
        } catch (...) {
            failure = std::current_exception();
        }
        const QString text = textOf(failure);
        logger.error(QStringLiteral("订阅配置导入失败"), text);
        ImportErrorType type = classifyImportError(text);
        QString userText = userFriendlyImportMessage(text, type);
        // Only the type tells a failure whose cause the core named, so it is thrown once more to
        // be matched. Its class is validationError or unknownError, which also keeps it out of the
        // retry below.
        try {
            std::rethrow_exception(failure);
        } catch (const ImportApplyFailed &e) {
            type = e.type();
            userText = e.shown();
        } catch (...) {
            // Every other failure is told by the words of its text.
            static_cast<void>(std::current_exception());
        }
        // Reported before the retry is decided, so a screen may see failed and then downloading
        // again when the second attempt starts.
        report(ImportStatus::failed, userText);
        const bool transition = gate().generation() != generation;
        const bool transportish = type == ImportErrorType::networkError || type == ImportErrorType::downloadError;
        if (!retried && transition && transportish) {
            logger.warning(QStringLiteral("导入失败发生在数据通路重建期间,等稳定后重试一次"));
            co_await gate().waitUntilSettled();
            // A fresh value lets the second attempt be judged by itself. After 4 became 5, a
            // second failure still at 5 counts as no transition and is reported as plain
            // "networkError"; a change to 6 gives "networkError|core_transition|retried".
            generation = gate().generation();
            retried = true;
            continue;
        }
        // Storage failures and unknown ones are told to the user but not sent as an issue.
        if (transportish || type == ImportErrorType::validationError) {
            QString detail = importErrorTypeName(type);
            if (transition) {
                detail += QStringLiteral("|core_transition");
                if (retried) {
                    detail += QStringLiteral("|retried");
                }
            }
            if (ports.reportIssue) {
                ports.reportIssue(QStringLiteral("subscription_import_failed"), detail);
            } else {
                CrashReporter::reportIssue(QStringLiteral("subscription_import_failed"), detail);
            }
        }
        co_return ImportResult::failure(userText);
    }
}

// One pass through all the steps; any exception ends it and leaves the remaining steps undone. A
// normal return means that the profile was applied and the old ones were removed.
Task<void> BoardProfileImportService::attempt(QString url, std::function<bool()> isCancelled,
                                              ProgressCallback onProgress)
{
    const AppLocalizations texts;
    const auto report = [&onProgress](ImportStatus status, const QString &text) {
        if (onProgress) {
            onProgress(status, text);
        }
    };
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };

    logger.info(QStringLiteral("开始导入订阅配置: ") + maskUrl(url) + QStringLiteral(", useRace=true"));
    if (co_await gate().waitUntilSettled()) {
        logger.info(QStringLiteral("数据通路重建中,已等待稳定后再下载"));
    }
    report(ImportStatus::downloading, texts.impStepDownloading());
    // Read before addProfile changes the selection, because later the current profile would be the
    // new one and the user's settings would be inherited from itself.
    const std::optional<models::Profile> old = ref.read(currentProfileProvider);

    Task<models::Profile> downloading = downloadAndValidateProfile(url);
    const models::Profile downloaded = co_await downloading;

    // The download's own routes check the text before they write it; a file written any other way is checked
    // once it is there.
    std::optional<QString> content;
    // Taking the note also removes it, so it covers this one import and not a later write to the
    // same path. Without both file ports nothing is read and the check is left out.
    try {
        if (ports.profileFile && ports.readProfileText) {
            const QString written = ports.profileFile(downloaded);
            if (!takeCheckedProfileFile(written)) {
                Task<QString> reading = ports.readProfileText(written);
                content = co_await reading;
            }
        }
    } catch (...) {
        // Unreadable here means the core will say more when the profile is applied.
        content.reset();
    }
    // Stands outside the try on purpose: inside it, the catch-all would swallow the refusal and
    // the unusable profile would be applied.
    if (content) {
        Task<void> checking = refuseUnusableProfileText(std::move(*content));
        co_await checking;
    }
    report(ImportStatus::validating, texts.impStepValidating());
    // The first look at a sign-out since the import began, however long the download took. It
    // comes before the favourites are copied and before the profile list changes.
    if (cancelled()) {
        throw ImportCancelled();
    }

    const models::Profile inherited = inheritUserState(downloaded, old);
    // The favourites are copied to the new id before that profile is selected, so they are in
    // place when it comes into use. With no old profile the port is given none as the source.
    if (ports.inheritFavorites) {
        Task<void> copying = ports.inheritFavorites(old ? std::optional<QString>(old->id) : std::nullopt, inherited.id);
        co_await copying;
    }
    report(ImportStatus::adding, texts.impStepApplying());
    Task<void> adding = addProfile(inherited, isCancelled);
    co_await adding;
    report(ImportStatus::cleaning, texts.impStepCleaning());
    // Reached only if addProfile did not throw. After a failed apply the old profiles are all
    // still there, and a rollback has one to return to.
    cleanOldUrlProfilesExcept(inherited.id);
    report(ImportStatus::success, texts.impSuccess());
}

// Applies with a time limit and turns running out of time into an ordinary import error. Without
// an apply port it counts as done; errors other than a timeout pass through unchanged.
Task<void> BoardProfileImportService::applyWithin(std::chrono::seconds limit, QString timeoutLog)
{
    if (!ports.applyProfile) {
        co_return;
    }
    bool late = false;
    try {
        Task<void> applying = withTimeout(ports.applyProfile(), limit, QStringLiteral("applyProfile"));
        co_await applying;
    } catch (const TimeoutException &) {
        late = true;
    }
    if (late) {
        // An apply that ran out of time has not been seen to succeed: the import fails and says so, rather than
        // report a profile as in use that the core may never have taken. Told as the apply's failure, not as a
        // network one.
        logger.warning(timeoutLog);
        // The text avoids the words the classifier looks for. With a limit of 30 it reads "应用配置 30
        // 秒内未完成", which matches no rule and gives unknownError, whereas "timeout" would give
        // networkError and could start the retry.
        throw ImportError(QStringLiteral("应用配置 %1 秒内未完成").arg(limit.count()));
    }
}

// Adds the profile, selects it and applies it. Everything after the applying flag is raised runs
// inside a try, so that the flag is lowered again on every path before the error goes on.
Task<void> BoardProfileImportService::addProfile(models::Profile profile, std::function<bool()> isCancelled)
{
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };
    // A sign-out while the favourites were copied: the previous account's profile is never added.
    if (cancelled()) {
        throw ImportCancelled();
    }
    ref.read(profilesProvider.notifier()).setProfile(profile);
    if (ports.setApplyingImport) {
        ports.setApplyingImport(true);
    }
    std::exception_ptr failure;
    try {
        // Must be read before the next line sets the new id; read later, a rollback would return
        // to the very profile it deletes.
        const std::optional<QString> previousId = ref.read(currentProfileIdProvider);
        ref.read(currentProfileIdProvider.notifier()).setValue(profile.id);

        std::exception_ptr applyFailure;
        bool cancelledBeforeApply = false;
        try {
            Task<void> first = applyWithin(kApplyLimit, QStringLiteral("⚠️ applyProfile 超时(30s)"));
            co_await first;
            // An apply can finish without error and still leave no groups. It is then repeated
            // once after a pause. The groups are not looked at again, so the import goes on even
            // if they are still empty, but an error in the repeat fails it.
            if (ref.read(groupsProvider).isEmpty()) {
                logger.warning(QStringLiteral("⚠️ applyProfile 完成但 groups 为空，尝试延迟重试..."));
                co_await sleepFor(kEmptyGroupsRetry);
                if (cancelled()) {
                    // A flag and not a throw: the handler just below would take ImportCancelled
                    // for a failure of the apply.
                    cancelledBeforeApply = true;
                } else {
                    Task<void> second =
                        applyWithin(kApplyLimit, QStringLiteral("⚠️ applyProfile 重试超时(30s)"));
                    co_await second;
                }
            }
        } catch (...) {
            applyFailure = std::current_exception();
        }

        // Puts the old selection back before it deletes the new profile, so the current id does
        // not point at a deleted one. Its own errors are only logged, so the original failure is
        // the one that gets out. The lambda captures by reference and is therefore awaited right
        // where it is called.
        const auto rollBack = [&]() -> Task<void> {
            try {
                ref.read(currentProfileIdProvider.notifier()).setValue(previousId);
                ref.read(profilesProvider.notifier()).deleteProfileById(profile.id);
                if (ports.clearEffect) {
                    Task<void> clearing = ports.clearEffect(profile.id);
                    co_await clearing;
                }
                logger.info(QStringLiteral("↩️ 已回滚 currentProfileId → ") + previousId.value_or(QString()) +
                            QStringLiteral(",并移除坏 profile ") + profile.id);
            } catch (...) {
                logger.warning(QStringLiteral("回滚导入失败态时出错(忽略,不掩盖原始错误)"),
                               textOf(std::current_exception()));
            }
        };
        if (cancelledBeforeApply) {
            co_await rollBack();
            throw ImportCancelled();
        }
        if (applyFailure) {
            const QString text = textOf(applyFailure);
            logger.error(QStringLiteral("❌ applyProfile 失败"), text);
            // Only a profile the core rejected is taken out again. After any other failure the new
            // profile stays in the list and stays selected, although the import is reported as
            // failed.
            if (isProfileRejectedByCore(applyFailure)) {
                co_await rollBack();
            } else {
                logger.warning(
                    QStringLiteral("⚠️ 失败与订阅内容无关(内核/环境问题),保留 profile ") +
                    profile.id + QStringLiteral(",不回滚"));
            }
            const QString message = QStringLiteral("applyProfile 失败: ") + text;
            if (const auto told = coreApplyFailure(applyFailure, message)) {
                // The prefix is written out so that both kinds of failure read alike. A plain
                // ImportError gets the same "添加配置失败: Exception: applyProfile 失败: ..." from the
                // last handler below, which adds the first part around the error's own text.
                throw ImportApplyFailed(QStringLiteral("添加配置失败: Exception: ") + message, told->second,
                                        told->first);
            }
            throw ImportError(message);
        }
    } catch (const ImportCancelled &) {
        // Cancellation and a failure named by the core keep their types, because importWithRetry
        // tells them apart by type. Everything else is wrapped and later judged by its words.
        failure = std::current_exception();
    } catch (const ImportApplyFailed &) {
        failure = std::current_exception();
    } catch (...) {
        failure =
            std::make_exception_ptr(ImportError(QStringLiteral("添加配置失败: ") + textOf(std::current_exception())));
    }
    if (ports.setApplyingImport) {
        ports.setApplyingImport(false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Removes every profile that has an address except the one to keep, whichever subscription it came
// from. Profiles without an address were not imported from a URL and stay.
void BoardProfileImportService::cleanOldUrlProfilesExcept(const QString &keepId)
{
    try {
        // The loop runs over its own copy of the list, so deleting from the provider's state does
        // not disturb it.
        const QList<models::Profile> profiles = ref.read(profilesProvider);
        int removed = 0;
        for (const models::Profile &profile : profiles) {
            if (profile.url.isEmpty() || profile.id == keepId) {
                continue;
            }
            logger.debug(QStringLiteral("删除旧的URL配置: ") + labelOrId(profile));
            ref.read(profilesProvider.notifier()).deleteProfileById(profile.id);
            if (ports.clearEffect) {
                // Started and not waited for: the import can report success while the leftovers of
                // old profiles are still being cleared.
                launch(QStringLiteral("clear old profile"), ports.clearEffect(profile.id));
            }
            ++removed;
        }
        logger.info(QStringLiteral("清理了 ") + QString::number(removed) + QStringLiteral(" 个旧的URL配置（保留: ") +
                    keepId + QStringLiteral("）"));
    } catch (...) {
        const QString text = textOf(std::current_exception());
        logger.warning(QStringLiteral("清理旧配置时出错"), text);
        throw ImportError(QStringLiteral("清理旧配置失败: ") + text);
    }
}

// The ports are read when the service is first asked for, not when this constant is set up.
// KeepAlive holds on to the one service, and with it the set of running URLs that the duplicate
// check relies on.
const Provider<std::shared_ptr<BoardProfileImportService>> boardProfileImportServiceProvider{
    [](Ref &ref) { return std::make_shared<BoardProfileImportService>(ref.container(), profileImportPorts()); },
    Lifetime::KeepAlive};

} // namespace vesk::account
