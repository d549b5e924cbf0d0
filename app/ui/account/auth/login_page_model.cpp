#include "ui/account/auth/login_page_model.h"

#include "account/common/board_notification.h"
#include "account/config/board_config.h"
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/initialization/board_initialization_provider.h"
#include "account/storage/board_storage_service.h"
#include "common/app_localizations.h"
#include "runtime/launch.h"
#include "ui/account/support/customer_service.h"

namespace vesk::account {
namespace {

bool configFlag(bool (*read)())
{
    if (!BoardConfig::installed()) {
        return false;
    }
    try {
        return read();
    } catch (...) {
        return false;
    }
}

} // namespace

LoginPageModel::LoginPageModel(QObject *parent) : LoginPageModel(nullptr, {}, parent) {}

LoginPageModel::LoginPageModel(ProviderContainer *state, LoginPageSinks given, QObject *parent)
    : QObject(parent), container(state), sinks(std::move(given))
{
    if (!sinks.showSuccess) {
        sinks.showSuccess = [](const QString &text) { BoardNotification::showSuccess(text); };
    }
    if (!sinks.showErrorWithDetail) {
        sinks.showErrorWithDetail = [](QString text) {
            return BoardNotification::showErrorWithDetail(std::move(text));
        };
    }
    if (!sinks.mailLoginEnabled) {
        sinks.mailLoginEnabled = [] { return configFlag(&BoardConfig::isMailLoginEnabled); };
    }
    if (!sinks.supportAvailable) {
        // Shown only when a chat channel can be picked, so that the button always opens one.
        sinks.supportAvailable = [] { return CustomerService::instance().available(); };
    }
    initWatch = this->state().listen(initializationProvider, [this] { emit stateChanged(); });
    authWatch = this->state().listen(boardUserAuthProvider.select([](const UserAuthState &s) { return s.isLoading; }),
                                     [this] { emit stateChanged(); });
    // The button and the banner read their texts when a binding asks; the page carries the language picker, so a
    // language picked there must make those bindings ask again.
    connect(new AppLocalizations(this), &AppLocalizations::localeChanged, this, &LoginPageModel::stateChanged);
}

LoginPageModel::~LoginPageModel()
{
    *alive = false;
}

ProviderContainer &LoginPageModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

void LoginPageModel::setEmail(const QString &value)
{
    if (value != emailText) {
        emailText = value;
        emit formChanged();
    }
}

void LoginPageModel::setPassword(const QString &value)
{
    if (value != passwordText) {
        passwordText = value;
        emit formChanged();
    }
}

void LoginPageModel::setRemember(bool value)
{
    if (value != rememberFlag) {
        rememberFlag = value;
        emit formChanged();
    }
}

void LoginPageModel::setPasswordVisible(bool value)
{
    if (value != visibleFlag) {
        visibleFlag = value;
        emit formChanged();
    }
}

bool LoginPageModel::configLoading() const
{
    const InitializationStatus status = state().read(initializationProvider).status;
    return status != InitializationStatus::ready && status != InitializationStatus::failed;
}

bool LoginPageModel::initFailed() const
{
    return state().read(initializationProvider).status == InitializationStatus::failed;
}

QString LoginPageModel::initError() const
{
    return state().read(initializationProvider).errorMessage.value_or(appLocalizations().checkNetwork());
}

bool LoginPageModel::busy() const
{
    return state().read(boardUserAuthProvider).isLoading;
}

QString LoginPageModel::buttonLabel() const
{
    return configLoading() ? appLocalizations().vuzuziLoadingConfig() : appLocalizations().vuzuziLogin();
}

bool LoginPageModel::mailLoginEnabled() const
{
    return sinks.mailLoginEnabled();
}

bool LoginPageModel::supportAvailable() const
{
    return sinks.supportAvailable();
}

void LoginPageModel::start()
{
    launch(QStringLiteral("saved credentials"), loadSavedCredentials());
    initializeAccount();
}

void LoginPageModel::initializeAccount()
{
    // The notifier skips the call while it runs or once it is ready, so the page may ask at every visit.
    launch(QStringLiteral("login page initialisation"), [this, guard = alive]() -> Task<void> {
        if (!*guard) {
            co_return;
        }
        try {
            co_await state().read(initializationProvider.notifier()).initialize();
        } catch (...) {
            // The banner shows the failure from the initialisation's state.
        }
    });
}

Task<void> LoginPageModel::loadSavedCredentials()
{
    const auto guard = alive;
    try {
        const std::shared_ptr<BoardStorageService> storage = state().read(storageServiceProvider);
        const std::optional<QString> savedEmail = co_await storage->getSavedEmail();
        const std::optional<QString> savedPassword = co_await storage->getSavedPassword();
        const bool stored = co_await storage->getRememberPassword();
        if (!*guard) {
            co_return;
        }
        if (savedEmail && !savedEmail->isEmpty()) {
            emailText = *savedEmail;
        }
        // A password stays in the form only when the user asked for it to be remembered.
        if (stored && savedPassword && !savedPassword->isEmpty()) {
            passwordText = *savedPassword;
        }
        rememberFlag = stored;
        emit formChanged();
    } catch (...) {
        // Nothing remembered is nothing lost: the form stays as it is.
    }
}

bool LoginPageModel::validate()
{
    // Each message says what is wrong: the field's own name under the field told nothing.
    const AppLocalizations &texts = appLocalizations();
    emailMessage = emailText.isEmpty()         ? texts.pleaseEnterEmail()
                   : !emailText.contains(u'@') ? texts.pleaseEnterValidEmail()
                                               : QString();
    passwordMessage = passwordText.isEmpty() ? texts.pleaseEnterPassword() : QString();
    emit formChanged();
    return emailMessage.isEmpty() && passwordMessage.isEmpty();
}

void LoginPageModel::login()
{
    launch(QStringLiteral("login"), [this]() -> Task<void> { co_await submit(); });
}

Task<bool> LoginPageModel::submit()
{
    if (!canSubmit() || !validate()) {
        co_return false;
    }
    // Everything used after the wait is copied first: the page may be gone by then.
    const auto guard = alive;
    const LoginPageSinks out = sinks;
    const bool remembered = rememberFlag;
    const QString email = emailText;
    const QString password = passwordText;
    ProviderContainer &s = state();
    const std::shared_ptr<BoardStorageService> storage = s.read(storageServiceProvider);
    const bool signedIn = co_await s.read(boardUserAuthProvider.notifier()).login(email, password);
    if (signedIn) {
        // The password goes to the secure store only with "remember me"; without it any earlier copy is erased.
        // Chosen before the co_await, never inside it: g++ 12 builds both arms of a conditional in a co_await
        // expression and destroys the chosen one twice, and the password's shared text then lost a reference
        // and was freed under the password field, which wipes it when the page goes.
        const QString kept = remembered ? password : QString();
        auto saving = storage->saveCredentials(email, kept, remembered);
        co_await saving;
        // Shown by the window, also when the router has taken this page away in the meantime.
        out.showSuccess(appLocalizations().vuzuziLoginSuccess());
        co_return true;
    }
    if (!*guard) {
        co_return false;
    }
    if (const auto message = s.read(boardUserAuthProvider).errorMessage) {
        co_await out.showErrorWithDetail(*message);
    }
    co_return false;
}

void LoginPageModel::retryInitialization()
{
    launch(QStringLiteral("initialisation retry"), [this]() -> Task<void> {
        try {
            co_await state().read(initializationProvider.notifier()).refresh();
        } catch (...) {
            // The banner shows the failure again.
        }
    });
}

} // namespace vesk::account
