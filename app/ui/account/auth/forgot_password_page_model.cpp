/*
 * Drives a two-step password reset: a code is requested for an e-mail address, then a new password
 * is submitted with that code. QML calls start coroutines that validate the form, set busy and
 * talk to the panel through the user-auth notifier. Results come back through the sinks, the step
 * flag and the two change signals. Since the page can be destroyed during any wait, each coroutine
 * holds a copy of the shared alive flag and checks it before touching members again.
 */
#include "ui/account/auth/forgot_password_page_model.h"

#include "account/config/oss_mode.h"
#include "account/features/auth/captcha/captcha.h"
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/auth/utils/board_error_text.h"
#include "account/services/account_wiring.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/board_exception.h"
#include "common/app_localizations.h"
#include "runtime/json.h"
#include "runtime/launch.h"

namespace vesk::account {

ForgotPasswordPageModel::ForgotPasswordPageModel(QObject *parent) : ForgotPasswordPageModel(nullptr, {}, parent) {}

ForgotPasswordPageModel::ForgotPasswordPageModel(ProviderContainer *state, AuthPageSinks given, QObject *parent)
    : QObject(parent), container(state), sinks(given.filled())
{
}

// Coroutines still suspended share this flag; clearing it tells them that the members are gone.
ForgotPasswordPageModel::~ForgotPasswordPageModel()
{
    *alive = false;
}

ProviderContainer &ForgotPasswordPageModel::state() const
{
    // A null container means the root one, looked up at each call rather than stored.
    return container ? *container : ProviderContainer::root();
}

void ForgotPasswordPageModel::setEmail(const QString &value)
{
    // An equal value emits nothing, so a two-way binding settles. An error message already shown
    // stays until the next submit.
    if (value != emailText) {
        emailText = value;
        emit formChanged();
    }
}

void ForgotPasswordPageModel::setCode(const QString &value)
{
    if (value != codeText) {
        codeText = value;
        emit formChanged();
    }
}

void ForgotPasswordPageModel::setNewPassword(const QString &value)
{
    if (value != passwordText) {
        passwordText = value;
        emit formChanged();
    }
}

void ForgotPasswordPageModel::setConfirmation(const QString &value)
{
    if (value != confirmText) {
        confirmText = value;
        emit formChanged();
    }
}

QString ForgotPasswordPageModel::title() const
{
    return inResetStep ? appLocalizations().setNewPassword() : appLocalizations().resetPassword();
}

QString ForgotPasswordPageModel::sentToText() const
{
    return appLocalizations().verificationCodeSentTo(emailText);
}

void ForgotPasswordPageModel::setLoading(bool value)
{
    if (busy != value) {
        busy = value;
        emit stateChanged();
    }
}

void ForgotPasswordPageModel::sendCode()
{
    // The QML caller gets no result; the outcome shows through the sinks, the field messages and
    // the step.
    launch(QStringLiteral("reset code"), sendVerificationCode());
}

void ForgotPasswordPageModel::resetPassword()
{
    launch(QStringLiteral("password reset"), submitReset());
}

void ForgotPasswordPageModel::goBackToSendCode()
{
    inResetStep = false;
    codeText.clear();
    passwordText.clear();
    confirmText.clear();
    codeMessage.clear();
    passwordMessage.clear();
    confirmMessage.clear();
    // Both signals are needed: the fields and their messages notify through formChanged, the step
    // and the title through stateChanged.
    emit formChanged();
    emit stateChanged();
}

void ForgotPasswordPageModel::back()
{
    if (inResetStep) {
        goBackToSendCode();
    } else {
        emit closeRequested();
    }
}

Task<void> ForgotPasswordPageModel::sendVerificationCode()
{
    AppLocalizations &l10n = appLocalizations();
    // An empty message means the field is valid, so this also clears the error of an earlier
    // attempt. Emptiness is tested first, to ask for an address before criticising its form.
    emailMessage = emailText.isEmpty()            ? l10n.pleaseEnterEmail()
                   : !isPlausibleEmail(emailText) ? l10n.pleaseEnterValidEmail()
                                                  : QString();
    emit formChanged();
    // Busy is tested after validation: a second press refreshes the message but starts no second
    // request.
    if (!emailMessage.isEmpty() || busy) {
        co_return;
    }
    // Taken before the first wait, while the page surely exists. After a wait only these locals
    // may be used until the flag has been checked.
    const auto guard = alive;
    const AuthPageSinks out = sinks;
    const QString email = emailText;
    ProviderContainer &s = state();
    setLoading(true);
    try {
        // The code comes from the configuration set that serves this user; when that cannot be decided, from the
        // panel in use.
        try {
            const std::shared_ptr<OssModeManager> modes = s.read(ossModeManagerProvider);
            // Named tasks, not temporaries inside co_await: g++ 12 destroys such temporaries twice.
            auto deciding = modes->resolveModeForEmail(email.trimmed());
            const OssModeDecision decision = co_await deciding;
            // Awaited before ensureSdk(), so that the SDK is prepared after the switch and not
            // before it.
            co_await modes->switchTo(static_cast<int>(decision.mode));
        } catch (...) {
        }
        BoardUserAuthNotifier &auth = s.read(boardUserAuthProvider.notifier());
        co_await auth.ensureSdk();
        // With the page gone there is nobody to solve a captcha, so no code is requested. The
        // loading flag is left alone because it is a member.
        if (!*guard) {
            co_return;
        }
        auto gating = passCaptcha(s, [guard] { return *guard; });
        const CaptchaGateResult gate = co_await gating;
        // No value at all means the gate did not let the request pass, and the page returns to
        // idle without a message from here. An empty set of fields is different: it passes, and
        // the request goes out with an empty JSON object.
        if (!gate.extraFields) {
            if (*guard) {
                setLoading(false);
            }
            co_return;
        }
        Json fields = Json::object();
        for (auto it = gate.extraFields->cbegin(); it != gate.extraFields->cend(); ++it) {
            fields[it.key().toStdString()] = it.value().toStdString();
        }
        const bool sent = co_await auth.sdk().auth()->sendEmailVerifyCode(email, fields);
        if (*guard) {
            if (sent) {
                inResetStep = true;
                emit stateChanged();
                out.showSuccess(l10n.verificationCodeSent());
            } else {
                // A refusal keeps the page on step 1. The captcha hint is added on its own line
                // only when the gate reported its configuration as unavailable.
                out.showError(l10n.sendCodeFailed() + QStringLiteral(": ") + l10n.sendFailed() +
                              (gate.configUnavailable ? u'\n' + captchaConfigHint() : QString()));
            }
        }
    } catch (...) {
        if (*guard) {
            out.showError(l10n.sendCodeFailed() + QStringLiteral(": ") + boardErrorText(std::current_exception()));
        }
    }
    // Shared exit for success, refusal and exception; the early returns above deal with the flag
    // themselves.
    if (*guard) {
        setLoading(false);
    }
}

Task<void> ForgotPasswordPageModel::submitReset()
{
    AppLocalizations &l10n = appLocalizations();
    // All three fields are checked before returning, so the user sees every problem at once. Code
    // "123" with password "abcde" marks both: 3 is below 4 and 5 is below 6.
    codeMessage = codeText.isEmpty()    ? l10n.pleaseEnterVerificationCode()
                  : codeText.size() < 4 ? l10n.pleaseEnterValidVerificationCode()
                                        : QString();
    passwordMessage = passwordText.isEmpty()    ? l10n.pleaseEnterNewPassword()
                      : passwordText.size() < 6 ? l10n.passwordMinLength()
                                                : QString();
    confirmMessage = confirmText.isEmpty()         ? l10n.pleaseConfirmNewPassword()
                     : confirmText != passwordText ? l10n.passwordMismatch()
                                                   : QString();
    emit formChanged();
    if (!codeMessage.isEmpty() || !passwordMessage.isEmpty() || !confirmMessage.isEmpty() || busy) {
        co_return;
    }
    const auto guard = alive;
    const AuthPageSinks out = sinks;
    ProviderContainer &s = state();
    setLoading(true);
    try {
        BoardUserAuthNotifier &auth = s.read(boardUserAuthProvider.notifier());
        const bool done = co_await auth.resetPassword(emailText, passwordText, codeText);
        if (!done) {
            const std::optional<QString> message = s.read(boardUserAuthProvider).errorMessage;
            // A refusal is thrown so that it shares the error path below with real exceptions.
            // When the state holds no message, the text is "Exception: 重置密码失败".
            throw std::runtime_error(
                (QStringLiteral("Exception: ") + message.value_or(QStringLiteral("重置密码失败"))).toStdString());
        }
        if (*guard) {
            out.showSuccess(l10n.passwordResetSuccessful());
            // Loading is reset before closeRequested because a handler may destroy the page.
            // Nothing after the signal touches a member, and the co_return skips the common exit
            // below.
            setLoading(false);
            emit closeRequested();
        }
        co_return;
    } catch (...) {
        if (*guard) {
            out.showError(l10n.passwordResetFailed() + QStringLiteral(": ") +
                          boardErrorText(std::current_exception()));
        }
    }
    if (*guard) {
        setLoading(false);
    }
}

} // namespace vesk::account
