/*
 * Drives the registration form, whose fields and rules follow the guest configuration of the panel
 * in use. Both the code request and the registration first switch to the chain resolved for the
 * address, then pass the captcha gate, and only then call the panel. The switch invalidates the
 * guest configuration, so the registration awaits it afresh before it applies the invite and code
 * rules. Both coroutines keep copies of the alive flag and the sinks, and test the flag after
 * suspending before they touch the model. Each has its own busy flag, which refuses a second run
 * of the same action.
 */
#include "ui/account/auth/register_page_model.h"

#include "account/config/board_config.h"
#include "account/config/oss_mode.h"
#include "account/features/auth/captcha/captcha.h"
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/auth/providers/config_provider.h"
#include "account/features/auth/utils/board_error_text.h"
#include "account/services/account_wiring.h"
#include "account/storage/board_storage_service.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/board_exception.h"
#include "common/app_localizations.h"
#include "common/utils.h"
#include "runtime/clock.h"
#include "runtime/json.h"
#include "runtime/launch.h"

#include <QUrl>

#include <tuple>

namespace vesk::account {
namespace {

// Starts from an object, so an empty map still yields an object.
Json captchaBody(const QMap<QString, QString> &fields)
{
    Json body = Json::object();
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        body[it.key().toStdString()] = it.value().toStdString();
    }
    return body;
}

} // namespace

RegisterPageModel::RegisterPageModel(QObject *parent) : RegisterPageModel(nullptr, {}, {}, parent) {}

RegisterPageModel::RegisterPageModel(ProviderContainer *state, AuthPageSinks given, RegisterPageSources from,
                                     QObject *parent)
    : QObject(parent), container(state), sinks(given.filled()), sources(std::move(from))
{
    // Each source left empty gets its BoardConfig default, so the calls elsewhere need no test.
    if (!sources.fixedInviteCode) {
        sources.fixedInviteCode = [] { return BoardConfig::fixedInviteCode(); };
    }
    if (!sources.websiteUrl) {
        sources.websiteUrl = [] { return BoardConfig::websiteUrl(); };
    }
    // Watching keeps the guest configuration loaded while the page is shown.
    configWatch = this->state().listen(configProvider.select([](const AsyncValue<boardsdk::ConfigModel> &value) {
        // Selects just the values the page shows. A missing configuration counts as no suffixes,
        // no code and no forced invite.
        const boardsdk::ConfigModel *config = value.value();
        return std::make_tuple(int(value.isLoading()), config ? config->emailWhitelistSuffix : QStringList(),
                               config && config->isEmailVerify, config && config->isInviteForce);
    }),
                                       [this] { emit configChanged(); });
    // Runs after the sources are filled, because it calls fixedInviteCode.
    syncFromConfig();
    // The signal is connected only when a live BoardConfig exists. With this object as receiver,
    // Qt drops the connection when the model is destroyed.
    if (BoardConfig::installed()) {
        remoteConfigWatch =
            connect(BoardConfig::live().get(), &BoardConfig::configChanged, this, &RegisterPageModel::syncFromConfig);
    }
}

// Coroutines still suspended hold this flag too and learn from it that the model is gone.
RegisterPageModel::~RegisterPageModel()
{
    *alive = false;
}

// A model created without a container, as QML does, works on the root one.
ProviderContainer &RegisterPageModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

// Returns a copy, so the caller's value does not change when the provider is invalidated or
// reloaded.
std::optional<boardsdk::ConfigModel> RegisterPageModel::currentConfig() const
{
    const AsyncValue<boardsdk::ConfigModel> &value = state().read(configProvider);
    if (value.hasData() && value.value()) {
        return *value.value();
    }
    return std::nullopt;
}

bool RegisterPageModel::configLoading() const
{
    return state().read(configProvider).isLoading();
}

QStringList RegisterPageModel::suffixes() const
{
    const auto config = currentConfig();
    return config ? config->emailWhitelistSuffix : QStringList();
}

// False also while no configuration has been loaded.
bool RegisterPageModel::emailVerify() const
{
    const auto config = currentConfig();
    return config && config->isEmailVerify;
}

bool RegisterPageModel::inviteForce() const
{
    const auto config = currentConfig();
    return config && config->isInviteForce;
}

QString RegisterPageModel::inviteLabel() const
{
    return inviteForce() ? appLocalizations().vuzuziInviteCode() + QStringLiteral(" *")
                         : appLocalizations().inviteCodeOptional();
}

void RegisterPageModel::set(QString &field, const QString &value)
{
    if (field != value) {
        field = value;
        emit formChanged();
    }
}

// The selection starts unset, so choosing index 0 for the first time still counts as a change.
void RegisterPageModel::setSuffixIndex(int value)
{
    if (selectedSuffix != value) {
        selectedSuffix = value;
        emit formChanged();
    }
}

void RegisterPageModel::setSubmitting(bool value)
{
    if (submittingFlag != value) {
        submittingFlag = value;
        emit stateChanged();
    }
}

void RegisterPageModel::setSending(bool value)
{
    if (sendingFlag != value) {
        sendingFlag = value;
        emit stateChanged();
    }
}

// An empty fixed code leaves the field as it is, so a code typed by the user survives a
// configuration change.
void RegisterPageModel::syncFromConfig()
{
    const QString fixed = sources.fixedInviteCode();
    if (!fixed.isEmpty() && inviteText != fixed) {
        inviteText = fixed;
        emit formChanged();
    }
}

// An empty whitelist means the full address field is used. Otherwise an empty prefix gives a text
// that starts with an at sign, which sendCode and submit test for.
QString RegisterPageModel::composeEmail() const
{
    const QStringList list = suffixes();
    if (list.isEmpty()) {
        return emailText.trimmed();
    }
    // The whitelist can shrink after a choice was made. With two suffixes, index 1 takes the
    // second, while 5 or -1 falls back to the first.
    const int index = selectedSuffix.value_or(0);
    return prefixText.trimmed() + u'@' + list.value(index >= 0 && index < list.size() ? index : 0);
}

// A site without a scheme, such as a bare host name, counts as not openable and gives an empty
// string.
QString RegisterPageModel::websiteToOpen() const
{
    const QString site = sources.websiteUrl().trimmed();
    return !site.isEmpty() && !QUrl(site).scheme().isEmpty() ? site : QString();
}

void RegisterPageModel::openWebsite() const
{
    const QString site = websiteToOpen();
    if (!site.isEmpty()) {
        launchExternalSafely(site);
    }
}

// Fills all four messages instead of stopping at the first problem, then signals once. An empty
// message means the field passed, and the result is true only when all are empty.
bool RegisterPageModel::validate(const std::optional<boardsdk::ConfigModel> &config)
{
    AppLocalizations &l10n = appLocalizations();
    // The same test as in composeEmail, so the message belongs to the field the address is built
    // from.
    if (suffixes().isEmpty()) {
        emailMessage = emailText.isEmpty()         ? l10n.pleaseEnterEmailAddress()
                       : !emailText.contains(u'@') ? l10n.pleaseEnterValidEmailAddress()
                                                   : QString();
    } else {
        emailMessage = prefixText.trimmed().isEmpty() ? l10n.pleaseEnterEmailAddress()
                       : prefixText.contains(u'@')    ? l10n.pleaseEnterValidEmailAddress()
                                                      : QString();
    }
    // Seven characters are refused, eight pass.
    passwordMessage = passwordText.isEmpty()    ? l10n.pleaseEnterPassword()
                      : passwordText.size() < 8 ? l10n.passwordMin8Chars()
                                                : QString();
    confirmMessage = confirmText.isEmpty()         ? l10n.pleaseConfirmPassword()
                     : confirmText != passwordText ? l10n.passwordsDoNotMatch()
                                                   : QString();
    // The configuration handed in wins; without one the provider's current value decides.
    const bool verify = config ? config->isEmailVerify : emailVerify();
    // When no code is asked for, an earlier message is cleared. Otherwise the untrimmed text must
    // be exactly six characters long.
    codeMessage = !verify                ? QString()
                  : codeText.isEmpty()   ? l10n.pleaseEnterEmailVerificationCode()
                  : codeText.size() != 6 ? l10n.verificationCode6Digits()
                                         : QString();
    emit formChanged();
    return emailMessage.isEmpty() && passwordMessage.isEmpty() && confirmMessage.isEmpty() && codeMessage.isEmpty();
}

// Takes the address by value, so the coroutine owns it across its awaits. On failure it has
// already shown the error if the page still exists, so callers only reset their busy flag.
Task<bool> RegisterPageModel::switchToRegistrationChain(QString email)
{
    const auto guard = alive;
    const AuthPageSinks out = sinks;
    ProviderContainer &s = state();
    const std::shared_ptr<OssModeManager> modes = s.read(ossModeManagerProvider);
    std::optional<qint64> mode;
    try {
        mode = co_await modes->resolveModeForRegistration(email);
    } catch (...) {
        // Undecided: reported below like a missing answer.
    }
    // A failed lookup and a lookup without an answer both end here, before any switch.
    if (!mode) {
        if (*guard) {
            out.showError(appLocalizations().checkNetwork());
        }
        co_return false;
    }
    try {
        co_await modes->switchTo(static_cast<int>(*mode));
        // The loaded configuration belonged to the panel used before the switch; dropping it makes
        // the next read fetch that of the new panel.
        s.invalidate(configProvider);
        // True says only that the switch worked. The page may be gone by now, so callers must test
        // their own guard.
        co_return true;
    } catch (...) {
        if (*guard) {
            out.showError(appLocalizations().loadFailedCheckNetwork());
        }
        co_return false;
    }
}

void RegisterPageModel::sendEmailCode()
{
    launch(QStringLiteral("registration code"), sendCode());
}

void RegisterPageModel::registerAccount()
{
    launch(QStringLiteral("registration"), submit());
}

Task<void> RegisterPageModel::sendCode()
{
    AppLocalizations &l10n = appLocalizations();
    const QString email = composeEmail();
    // A leading at sign means that the prefix was left empty.
    if (email.isEmpty() || email.startsWith(u'@')) {
        sinks.showError(l10n.pleaseEnterEmailAddress());
        co_return;
    }
    // Can only hold for the full address field, since an address built from a suffix contains the
    // sign.
    if (!email.contains(u'@')) {
        sinks.showError(l10n.pleaseEnterValidEmailAddress());
        co_return;
    }
    if (sendingFlag) {
        co_return;
    }
    // Copied before the first await, because the members may be gone after it.
    const auto guard = alive;
    const AuthPageSinks out = sinks;
    ProviderContainer &s = state();
    setSending(true);
    try {
        // The helper has reported the reason, so only the busy flag is left to reset.
        if (!co_await switchToRegistrationChain(email)) {
            if (*guard) {
                setSending(false);
            }
            co_return;
        }
        BoardUserAuthNotifier &auth = s.read(boardUserAuthProvider.notifier());
        co_await auth.ensureSdk();
        if (!*guard) {
            co_return;
        }
        // Named tasks, not temporaries inside co_await: g++ 12 destroys such temporaries twice.
        auto gating = passCaptcha(s, [guard] { return *guard; });
        const CaptchaGateResult gate = co_await gating;
        // No fields means the gate was not passed, so no code is requested and nothing more is
        // shown here.
        if (!gate.extraFields) {
            if (*guard) {
                setSending(false);
            }
            co_return;
        }
        auto sending = auth.sdk().auth()->sendEmailVerifyCode(email, captchaBody(*gate.extraFields));
        const bool sent = co_await sending;
        if (*guard) {
            if (sent) {
                out.showSuccess(l10n.verificationCodeSentCheckEmail());
            } else {
                // When the captcha configuration could not be had, its hint follows on a second
                // line.
                out.showError(l10n.sendVerificationCodeFailed(
                    QStringLiteral("发送失败") + (gate.configUnavailable ? u'\n' + captchaConfigHint() : QString())));
            }
        }
    } catch (...) {
        if (*guard) {
            out.showError(l10n.sendVerificationCodeFailed(boardErrorText(std::current_exception())));
        }
    }
    // Reached after a sent code, a refusal and an exception; the early returns above reset the
    // flag themselves.
    if (*guard) {
        setSending(false);
    }
}

Task<void> RegisterPageModel::submit()
{
    AppLocalizations &l10n = appLocalizations();
    const QString email = composeEmail();
    // Without a usable address no chain can be resolved, so validate is called just to fill the
    // field messages.
    if (email.isEmpty() || email.startsWith(u'@') || !email.contains(u'@')) {
        validate(currentConfig());
        co_return;
    }
    if (submittingFlag) {
        co_return;
    }
    const auto guard = alive;
    const AuthPageSinks out = sinks;
    ProviderContainer &s = state();
    // This first busy period covers the chain switch and the loading of the configuration.
    setSubmitting(true);
    const bool switched = co_await switchToRegistrationChain(email);
    std::optional<boardsdk::ConfigModel> config;
    if (switched && *guard) {
        // The configuration of the panel now in use decides the invite and code rules.
        try {
            // If this throws, config stays empty, and both force and verify below are false.
            config = co_await awaitGuestConfig(s);
        } catch (...) {
        }
    }
    if (!*guard) {
        co_return;
    }
    // Released before the checks, so their early returns need no reset; it is raised again for the
    // registration itself.
    setSubmitting(false);
    if (!switched) {
        co_return;
    }
    const bool force = config && config->isInviteForce;
    const bool verify = config && config->isEmailVerify;
    const QString fixed = sources.fixedInviteCode();
    // A configured fixed code takes precedence over the field.
    const QString invite = !fixed.isEmpty() ? fixed : inviteText.trimmed();
    if (force && invite.isEmpty()) {
        emit inviteCodeRequired();
        co_return;
    }
    // A missing code is reported as a message here; its length is left to validate.
    if (verify && codeText.trimmed().isEmpty()) {
        out.showError(l10n.pleaseEnterVerificationCode());
        co_return;
    }
    if (!validate(config)) {
        co_return;
    }
    setSubmitting(true);
    // Copies, since the user can edit the fields while the captcha and the registration are
    // awaited. The saved password is then the one that was registered.
    const QString password = passwordText;
    const QString code = verify && !codeText.trimmed().isEmpty() ? codeText : QString();
    try {
        // Named tasks, not temporaries inside co_await: g++ 12 destroys such temporaries twice.
        auto gating = passCaptcha(s, [guard] { return *guard; });
        const CaptchaGateResult gate = co_await gating;
        // Not passed: the attempt ends without a registration.
        if (!gate.extraFields) {
            if (*guard) {
                setSubmitting(false);
            }
            co_return;
        }
        if (!*guard) {
            co_return;
        }
        BoardUserAuthNotifier &auth = s.read(boardUserAuthProvider.notifier());
        // An empty invite is handed over as no value rather than as an empty string.
        auto registering =
            auth.registerAccount(email, password, invite.isEmpty() ? std::nullopt : std::optional(invite), code,
                                 captchaBody(*gate.extraFields));
        const bool registered = co_await registering;
        if (!*guard) {
            co_return;
        }
        if (registered) {
            // The password is kept only when the user chose "remember me" on the login page, and then only in the
            // secure store; the login page shows the new address either way.
            const std::shared_ptr<BoardStorageService> storage = s.read(storageServiceProvider);
            const bool remember = co_await storage->getRememberPassword();
            auto saving = storage->saveCredentials(email, remember ? password : QString(), remember);
            co_await saving;
            if (*guard) {
                out.showSuccess(l10n.vuzuziRegisterSuccess());
                // The page is asked to close one second after the success message is shown.
                singleShot(std::chrono::seconds(1), this, [this] { emit closeRequested(); });
            }
        } else {
            QString message = s.read(boardUserAuthProvider).errorMessage.value_or(l10n.vuzuziRegisterFailed());
            // A refusal that looks like a captcha problem opens the website dialog through the
            // signal instead of showing an error. The panel's own words are added below the body
            // unless they are blank.
            if (looksLikeCaptchaError(message)) {
                QString body = l10n.captchaGateBody();
                if (!message.trimmed().isEmpty()) {
                    body += QStringLiteral("\n\n") + l10n.captchaGatePanelHint(message.trimmed());
                }
                emit captchaBlocked(body);
            } else {
                // The gate went through without its configuration, so the hint is added to the
                // refusal.
                if (gate.configUnavailable) {
                    message += u'\n' + captchaConfigHint();
                }
                out.showError(message);
            }
        }
    } catch (...) {
        if (*guard) {
            QString text = boardErrorText(std::current_exception());
            // The prefix is 11 characters long with its space, so mid(11) keeps just the message:
            // "Exception: timeout" becomes "timeout".
            if (text.startsWith(QStringLiteral("Exception: "))) {
                text = text.mid(11);
            }
            out.showError(text);
        }
    }
    // Common reset for a finished registration, a refusal and an exception.
    if (*guard) {
        setSubmitting(false);
    }
}

} // namespace vesk::account
