/*
 * Runs the mail login sheet in two stages: ask the panel to mail a link, then sign in with the
 * token found in the pasted text. The setters only store text and signal changes, while the two
 * coroutines check their input, raise a busy flag, await the account services and report through
 * the sinks. Each coroutine copies the shared alive flag and the sinks before its first await,
 * because the sheet can be destroyed while it is suspended. After an await, members are touched
 * only once that flag has been tested.
 */
#include "ui/account/auth/mail_login_sheet_model.h"

#include "account/common/board_exception.h"
#include "account/config/oss_mode.h"
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/auth/utils/board_error_text.h"
#include "account/services/account_wiring.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/board_exception.h"
#include "common/app_localizations.h"
#include "runtime/launch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>

namespace vesk::account {
namespace {

// Gives a null string when there is no QGuiApplication, as under a plain QCoreApplication;
// pasteFromClipboard tells null from empty.
QString systemClipboardText()
{
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    return app && QGuiApplication::clipboard() ? QGuiApplication::clipboard()->text() : QString();
}

} // namespace

std::optional<QString> extractMailLoginToken(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // The parameter must follow ?, & or #, and the capture stops at the first character outside
    // the set: "?verify=ab12&x=1" gives ab12.
    static const QRegularExpression param(QStringLiteral("[?&#]verify=([A-Za-z0-9_-]+)"));
    if (const QRegularExpressionMatch m = param.match(trimmed); m.hasMatch()) {
        return m.captured(1);
    }
    // Anchored, so the whole trimmed text must match: 33 digits or an upper-case letter give no
    // token.
    static const QRegularExpression bare(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{32}")));
    if (bare.match(trimmed).hasMatch()) {
        return trimmed;
    }
    return std::nullopt;
}

MailLoginSheetModel::MailLoginSheetModel(QObject *parent) : MailLoginSheetModel(nullptr, {}, {}, parent) {}

MailLoginSheetModel::MailLoginSheetModel(ProviderContainer *state, AuthPageSinks given,
                                         std::function<QString()> clipboardText, QObject *parent)
    : QObject(parent), container(state), sinks(given.filled()), clipboard(std::move(clipboardText))
{
    // Calling an empty std::function throws, so the system clipboard takes its place.
    if (!clipboard) {
        clipboard = systemClipboardText;
    }
}

// Running coroutines share this flag and still read it after the model is gone.
MailLoginSheetModel::~MailLoginSheetModel()
{
    *alive = false;
}

ProviderContainer &MailLoginSheetModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

void MailLoginSheetModel::setEmail(const QString &value)
{
    if (value != emailText) {
        emailText = value;
        emit formChanged();
    }
}

void MailLoginSheetModel::setLink(const QString &value)
{
    if (value != linkText) {
        linkText = value;
        emit formChanged();
    }
}

// Takes the flag by reference, so one method serves all three state flags and signals only real
// changes.
void MailLoginSheetModel::setFlag(bool &flag, bool value)
{
    if (flag != value) {
        flag = value;
        emit stateChanged();
    }
}

void MailLoginSheetModel::send()
{
    launch(QStringLiteral("mail login link"), sendLink());
}

void MailLoginSheetModel::submit()
{
    launch(QStringLiteral("mail login"), signIn());
}

// Only the stage changes; the typed address and link stay.
void MailLoginSheetModel::sendAgain()
{
    setFlag(sentFlag, false);
}

void MailLoginSheetModel::pasteFromClipboard()
{
    const QString text = clipboard();
    // A null text leaves the field alone, while an empty one that is not null clears it.
    if (!text.isNull()) {
        setLink(text.trimmed());
    }
}

// Called by sendLink after a successful send. Its own catch keeps a clipboard failure from
// reaching sendLink's handler, which would report the send as failed.
void MailLoginSheetModel::tryClipboard()
{
    try {
        const QString text = clipboard();
        // Fills the field only when the clipboard holds a token and the user has entered nothing,
        // so typed text is not overwritten.
        if (text.isEmpty() || !extractMailLoginToken(text) || !linkText.trimmed().isEmpty()) {
            return;
        }
        setLink(text.trimmed());
        sinks.showSuccess(appLocalizations().mailLoginPastedFromClipboard());
    } catch (...) {
        // The user can still paste by hand.
    }
}

Task<void> MailLoginSheetModel::sendLink()
{
    AppLocalizations &l10n = appLocalizations();
    const QString email = emailText.trimmed();
    if (email.isEmpty()) {
        sinks.showError(l10n.pleaseEnterEmailAddress());
        co_return;
    }
    if (!email.contains(u'@')) {
        sinks.showError(l10n.pleaseEnterValidEmail());
        co_return;
    }
    // A second call during a send ends silently.
    if (sendingFlag) {
        co_return;
    }
    // Taken before the first await; from there on the members may be gone.
    const auto guard = alive;
    const AuthPageSinks out = sinks;
    ProviderContainer &s = state();
    setFlag(sendingFlag, true);
    try {
        // The inner try keeps a failed mode lookup or switch from ending the send.
        try {
            const std::shared_ptr<OssModeManager> modes = s.read(ossModeManagerProvider);
            const OssModeDecision decision = co_await modes->resolveModeForEmail(email);
            co_await modes->switchTo(static_cast<int>(decision.mode));
        } catch (...) {
            // The link is asked of the panel in use.
        }
        BoardUserAuthNotifier &auth = s.read(boardUserAuthProvider.notifier());
        co_await auth.ensureSdk();
        const boardsdk::MailLinkSendResult result = co_await auth.sdk().sendLoginMailLink(email);
        if (!*guard) {
            co_return;
        }
        switch (result.outcome) {
        case boardsdk::MailLinkSendOutcome::tooFrequent:
            out.showError(result.message && !result.message->isEmpty() ? *result.message : l10n.mailLoginTooFrequent());
            break;
        case boardsdk::MailLinkSendOutcome::unavailable:
            out.showError(l10n.mailLoginUnavailable());
            // This branch returns before the common reset at the end, so it clears the flag
            // itself.
            setFlag(sendingFlag, false);
            emit closeRequested();
            co_return;
        case boardsdk::MailLinkSendOutcome::sent:
            setFlag(sentFlag, true);
            out.showSuccess(l10n.mailLoginSent());
            tryClipboard();
            break;
        }
    } catch (...) {
        if (*guard) {
            out.showError(boardPanelMessage(std::current_exception()).value_or(l10n.sendFailed()));
        }
    }
    if (*guard) {
        setFlag(sendingFlag, false);
    }
}

Task<void> MailLoginSheetModel::signIn()
{
    AppLocalizations &l10n = appLocalizations();
    // Extracted again from the field, since pasting stores the whole text and not the token.
    const std::optional<QString> token = extractMailLoginToken(linkText);
    if (!token) {
        sinks.showError(l10n.mailLoginBadLink());
        co_return;
    }
    if (submittingFlag) {
        co_return;
    }
    const auto guard = alive;
    const AuthPageSinks out = sinks;
    ProviderContainer &s = state();
    setFlag(submittingFlag, true);
    try {
        // A named task, not temporaries inside co_await: g++ 12 destroys such temporaries twice.
        auto signingIn = s.read(boardUserAuthProvider.notifier()).loginWithMailVerify(emailText.trimmed(), *token);
        const bool signedIn = co_await signingIn;
        if (signedIn) {
            if (*guard) {
                // Cleared here because the return below skips the common reset.
                setFlag(submittingFlag, false);
                emit closeRequested();
            }
            // Shown by the window, also when the router has taken the login page and this sheet away meanwhile.
            out.showSuccess(l10n.vuzuziLoginSuccess());
            co_return;
        }
        if (!*guard) {
            co_return;
        }
        // Without a message from the notifier, the refusal is shown as a bad link.
        out.showError(s.read(boardUserAuthProvider).errorMessage.value_or(l10n.mailLoginBadLink()));
    } catch (...) {
        // Failures are shown only while the sheet lives, unlike the success message above.
        if (*guard) {
            out.showError(boardPanelMessage(std::current_exception()).value_or(l10n.operationFailed()));
        }
    }
    if (*guard) {
        setFlag(submittingFlag, false);
    }
}

} // namespace vesk::account
