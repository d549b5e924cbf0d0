/*
 * Carries out the account actions of the user centre: redeeming a gift card, changing the password
 * and signing out. The QML side calls a plain method, which launches a coroutine that does the
 * work and reports through the notify service. The two sheets share a pattern: refuse a second run
 * while busy, check the input, send the request, then test the shared flag before touching the
 * sheet again. Services are copied into each coroutine, so notices do not depend on the sheet
 * still being there.
 */
#include "ui/account/mine/account_action_models.h"

#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/auth/utils/board_error_text.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/http_service.h"
#include "common/app_localizations.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/launch.h"

namespace vesk::account {

namespace {

const FileLogger actionsLogger(QStringLiteral("mine_account_actions"));

// Gives the server's own words when the reply carries a "message" text that is not blank.
// Otherwise there is none, and the caller uses its localized text.
std::optional<QString> envelopeMessage(const Json &reply)
{
    if (reply.is_object() && reply.contains("message") && reply["message"].is_string()) {
        const QString text = QString::fromStdString(reply["message"].get<std::string>()).trimmed();
        if (!text.isEmpty()) {
            return mineUserText(text);
        }
    }
    return std::nullopt;
}

} // namespace

MineSheetModel::MineSheetModel(MineServices s, QObject *parent) : QObject(parent), services(std::move(s)) {}

// Running coroutines hold the same flag, so they learn from it that the sheet is gone and leave
// its members alone.
MineSheetModel::~MineSheetModel()
{
    *alive = false;
}

GiftCardSheetModel::GiftCardSheetModel(QObject *parent) : GiftCardSheetModel(installedMineServices(), parent) {}

GiftCardSheetModel::GiftCardSheetModel(MineServices s, QObject *parent) : MineSheetModel(std::move(s), parent) {}

void GiftCardSheetModel::redeem()
{
    launch(QStringLiteral("gift card"), redeemNow());
}

Task<void> GiftCardSheetModel::redeemNow()
{
    // Checked and set without an await in between, so two quick taps cannot both send the card.
    if (busy) {
        co_return;
    }
    const QString trimmed = code.trimmed();
    const MineServices s = services;
    if (trimmed.isEmpty()) {
        s.notify(MineNotice::error, appLocalizations().mineGiftCardEmpty());
        co_return;
    }
    const std::shared_ptr<bool> shown = alive;
    busy = true;
    emit changed();
    try {
        // The panel family decides both the path and the name of the field that carries the code,
        // so the two must be changed together.
        const bool v2board = s.features().isV2boardFamily();
        const std::shared_ptr<boardsdk::HttpService> http = mineHttp(s.sdk());
        const QString path =
            v2board ? QStringLiteral("/user/redeemgiftcard") : QStringLiteral("/user/gift-card/redeem");
        const Json body = {{v2board ? "giftcard" : "code", trimmed.toStdString()}};
        const Json reply = co_await http->postRequest(path, body);
        if (*shown) {
            // Success means that "data" is there and is neither null nor false: {"data": true}
            // passes, {"data": false} does not. Type and key are tested before the value is read.
            const bool ok =
                reply.is_object() && reply.contains("data") && !reply["data"].is_null() && reply["data"] != Json(false);
            const QString text = envelopeMessage(reply).value_or(ok ? appLocalizations().mineGiftCardSuccess()
                                                                    : appLocalizations().mineGiftCardFailed());
            // The sheet closes on any reply, a refusal included; only a thrown error leaves it
            // open for another try. Closing may end the model, so the lines that follow use local
            // copies.
            emit closeRequested();
            s.notify(ok ? MineNotice::success : MineNotice::error, text);
            if (ok) {
                // Launched and not awaited, so the sheet does not stay busy until the subscription
                // has been fetched.
                launch(QStringLiteral("subscription after gift card"), s.refreshSubscription);
            }
        }
    } catch (...) {
        if (*shown) {
            s.notify(MineNotice::error, appLocalizations().mineGiftCardFailed() + QStringLiteral(": ") +
                                            mineErrorText(std::current_exception()));
        }
    }
    // Tested again, because the close signal above may already have ended the sheet.
    if (*shown) {
        busy = false;
        emit changed();
    }
}

ChangePasswordSheetModel::ChangePasswordSheetModel(QObject *parent)
    : ChangePasswordSheetModel(installedMineServices(), parent)
{
}

ChangePasswordSheetModel::ChangePasswordSheetModel(MineServices s, QObject *parent)
    : MineSheetModel(std::move(s), parent)
{
}

// The first problem found is reported: "abc" with "abd" is a mismatch, not too short. Nothing is
// trimmed, so spaces count towards the 8 characters; a new password of 7 is refused.
std::optional<QString> ChangePasswordSheetModel::validate(const QString &current, const QString &next,
                                                          const QString &confirm)
{
    if (current.isEmpty() || next.isEmpty() || confirm.isEmpty()) {
        return appLocalizations().minePasswordEmpty();
    }
    if (next != confirm) {
        return appLocalizations().minePasswordMismatch();
    }
    if (next.size() < 8) {
        return appLocalizations().minePasswordTooShort();
    }
    return std::nullopt;
}

void ChangePasswordSheetModel::submit()
{
    launch(QStringLiteral("change password"), submitNow());
}

Task<void> ChangePasswordSheetModel::submitNow()
{
    if (busy) {
        co_return;
    }
    const MineServices s = services;
    if (const std::optional<QString> problem = validate(current, next, confirm)) {
        s.notify(MineNotice::error, *problem);
        co_return;
    }
    const std::shared_ptr<bool> shown = alive;
    // Copied before the await, because the field can be edited or the sheet destroyed while the
    // request runs, and the remembered password must be the one that was sent.
    const QString newPassword = next;
    busy = true;
    emit changed();
    try {
        const Json body = {{"old_password", current.toStdString()}, {"new_password", newPassword.toStdString()}};
        const std::shared_ptr<boardsdk::HttpService> http = mineHttp(s.sdk());
        const Json reply = co_await http->postRequest(QStringLiteral("/user/changePassword"), body);
        // Stricter than for gift cards: only the boolean true counts as changed, so a 1 or the
        // text "true" is a failure.
        const bool ok = reply.is_object() && reply.contains("data") && reply["data"] == Json(true);
        if (ok) {
            // A remembered password would fail the next sign-in: it follows the change (or stays absent).
            co_await s.passwordChanged(newPassword);
        }
        // Only what the user sees depends on the sheet. The step above runs even when it was
        // closed meanwhile. A refusal keeps the sheet open, so the entries can be corrected.
        if (*shown) {
            if (ok) {
                emit closeRequested();
                s.notify(MineNotice::success, appLocalizations().minePasswordChangeSuccess());
            } else {
                s.notify(MineNotice::error,
                         envelopeMessage(reply).value_or(appLocalizations().minePasswordChangeFailed()));
            }
        }
    } catch (...) {
        // Logged before the flag is tested, so a failure leaves a trace even when nobody is there
        // to read the notice. The text is scrubbed first, as it may quote the request.
        actionsLogger.warning(QStringLiteral("[修改密码] 失败: ") +
                              scrubForLog(describeError(std::current_exception())));
        if (*shown) {
            s.notify(MineNotice::error, appLocalizations().minePasswordChangeFailed() + QStringLiteral(": ") +
                                            boardErrorTextForUser(std::current_exception()));
        }
    }
    if (*shown) {
        busy = false;
        emit changed();
    }
}

LogoutDialogModel::LogoutDialogModel(QObject *parent) : LogoutDialogModel(installedMineServices(), parent) {}

LogoutDialogModel::LogoutDialogModel(MineServices s, QObject *parent) : QObject(parent), services(std::move(s)) {}

LogoutDialogModel::~LogoutDialogModel()
{
    *alive = false;
}

void LogoutDialogModel::logout()
{
    launch(QStringLiteral("logout"), logoutNow());
}

Task<void> LogoutDialogModel::logoutNow()
{
    // The notices go to the root notifier, which outlives the dialog and the user centre: a sign-out leaves the
    // page before it ends, and its outcome must still be told.
    const MineServices s = services;
    try {
        // The success notice follows only when this returns without throwing; an error goes to the
        // failure notice with its reason.
        co_await s.logout();
        s.notify(MineNotice::success, appLocalizations().loggedOutSuccess());
    } catch (...) {
        s.notify(MineNotice::error, appLocalizations().logoutFailed(mineErrorText(std::current_exception())));
    }
}

} // namespace vesk::account
