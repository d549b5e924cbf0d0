/*
 * Holds the asynchronous steps the ticket models share: getting a ready ticket API, picking and
 * uploading a picture, and counting overlapping refreshes. Callers pass their own busy flag,
 * callbacks and a shared `alive` flag. That flag is checked again after an await, because the
 * model that owns the rest may have been destroyed meanwhile.
 */
#include "ui/account/ticket/ticket_actions.h"

#include "account/common/board_data_providers.h"
#include "account/features/ticket/imgbb_service.h"
#include "account/services/sdk_provider.h"
#include "boardsdk/board_sdk.h"
#include "common/app_localizations.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/launch.h"
#include "ui/account/ticket/ticket_ports.h"
#include "ui/account/ticket/ticket_texts.h"

namespace vesk::account {
namespace {

const FileLogger actionsLogger(QStringLiteral("ticket_actions"));

} // namespace

Task<std::shared_ptr<boardsdk::TicketApi>> readyTicketApi(ProviderContainer &container)
{
    BoardSdkHandle handle = container.read(boardSdkHandleProvider);
    // A handle without an SDK falls back to the process-wide one; the pointer is dereferenced
    // next, so one of the two must be set.
    boardsdk::BoardSDK *sdk = handle.sdk ? handle.sdk : processBoardSdk().sdk;
    co_await ensureSdkReadyByPolling(*sdk);
    co_return sdk->ticket();
}

Task<void> uploadTicketImage(bool &uploading, std::shared_ptr<bool> alive, std::function<void()> changed,
                             std::function<void(const QString &url)> apply)
{
    const AppLocalizations &l10n = appLocalizations();
    const TicketPorts &ports = ticketPorts();
    const QString key = ports.imgbbApiKey();
    if (key.isEmpty()) {
        ports.showError(l10n.imageUploadNotConfigured());
        co_return;
    }
    if (uploading) {
        co_return;
    }
    // Raised before the first co_await, so a second tap finds it set and returns above.
    uploading = true;
    changed();
    try {
        // The copied callable lives in this coroutine's frame and so outlasts the wait.
        const auto pick = ports.pickImage;
        const std::optional<QString> path = co_await pick();
        // A pick that returns nothing skips the upload without a message and still reaches the
        // reset below.
        if (path && *alive) {
            const ImgBBService service(key);
            const QString url = co_await service.uploadImage(*path);
            if (*alive) {
                apply(url);
            }
        }
    } catch (...) {
        actionsLogger.warning(QStringLiteral("[工单] 图片上传失败: ") +
                              scrubForLog(describeError(std::current_exception())));
        if (*alive) {
            ports.showError(ticketFailureText(l10n.imageUploadFailed(), std::current_exception()));
        }
    }
    // The screen may be gone with its model.
    if (*alive) {
        uploading = false;
        changed();
    }
}

Task<void> TicketRefresh::run(std::function<Task<void>()> reload, std::function<void()> changed,
                              std::shared_ptr<bool> alive)
{
    ++active;
    changed();
    try {
        co_await reload();
    } catch (...) {
        // The page shows the failure itself; the icon only has to stop.
    }
    if (!*alive) {
        co_return;
    }
    // Two overlapping runs take the count 1, 2, 1, 0, so running() turns false only when the
    // second ends. The count lives inside the model, hence the check above.
    --active;
    changed();
}

} // namespace vesk::account
