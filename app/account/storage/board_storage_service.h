#pragma once

#include "account/common/domain_records.h"
#include "account/common/result.h"
#include "account/storage/storage_interface.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace vesk::platform {
class SecureStore;
}

namespace vesk::account {

// The account's own entries: the sign-in form's remembered e-mail, flag and password, the signed-in e-mail and the
// last known user and subscription records.
//
// The remembered password lives only in the secure store. When the secure store refuses it, it is kept in this
// service's memory for the run and written nowhere else; a legacy obfuscated copy in the preferences is moved into
// the secure store and removed once the secure store holds it.
class BoardStorageService {
public:
    static constexpr const char *savedEmailKey = "vuzuzi_saved_email";
    static constexpr const char *rememberPasswordKey = "vuzuzi_remember_password";
    static constexpr const char *savedPasswordSecureKey = "vuzuzi_saved_password_v2";
    static constexpr const char *userEmailKey = "vuzuzi_user_email";
    static constexpr const char *domainUserKey = "vuzuzi_domain_user";
    static constexpr const char *domainSubscriptionKey = "vuzuzi_domain_subscription";
    static constexpr const char *legacyUserInfoKey = "vuzuzi_user_info";
    static constexpr const char *legacySubscriptionInfoKey = "vuzuzi_subscription_info";
    static constexpr const char *legacyObfuscatedPasswordKey = "vuzuzi_pwd_obf_v1";
    static constexpr const char *legacyPlainPasswordKey = "vuzuzi_saved_password";

    // secureStore: none means the process-wide secure store.
    explicit BoardStorageService(std::shared_ptr<StorageInterface> storage,
                                 platform::SecureStore *secureStore = nullptr);

    // True when both the e-mail and the flag were written; the password's fate does not change the answer.
    Task<Result<bool>> saveCredentials(QString email, QString password, bool rememberPassword);
    Task<bool> getRememberPassword();
    Task<std::optional<QString>> getSavedPassword();
    Task<std::optional<QString>> getSavedEmail();

    Task<Result<bool>> saveUserEmail(QString email);
    Task<Result<std::optional<QString>>> getUserEmail();

    Task<Result<bool>> saveDomainUser(DomainUser user);
    Task<Result<std::optional<DomainUser>>> getDomainUser();
    Task<Result<bool>> saveDomainSubscription(DomainSubscription subscription);
    Task<Result<std::optional<DomainSubscription>>> getDomainSubscription();

    // Removes the signed-in account's entries (not the remembered sign-in form, not the panel token); true only
    // when every removal succeeded, and every one is attempted.
    Task<Result<bool>> clearAuthData();

    // Removes the legacy clear-text password entry; errors are ignored.
    Task<void> scrubLegacySpPassword();

    // The stored form of a record: "obf:" and base64 of the UTF-8 bytes XORed with the program's mask.
    static QString obfuscate(const QString &text);
    // None for anything that is not such a form.
    static std::optional<QString> deobfuscate(const QString &stored);

    StorageInterface &storage() const { return *store; }

private:
    Task<std::optional<QString>> readPwdFallback();
    Task<void> writePwdFallback(std::optional<QString> password);
    bool writeSecurePassword(const QString &password);
    platform::SecureStore &secure() const;

    std::shared_ptr<StorageInterface> store;
    platform::SecureStore *secureStore;
    // The password of this run when the secure store refused it.
    std::optional<QString> passwordInMemory;
};

// The account storage; the start-up sets it to a SharedPrefsStorage over the preferences before any screen runs.
extern const StateProvider<std::shared_ptr<StorageInterface>> storageProvider;

// Reads storageProvider; a missing storage is a state error that says so.
std::shared_ptr<StorageInterface> requireStorage(Ref &ref);
std::shared_ptr<BoardStorageService> createStorageService(Ref &ref);

// One service per container, over the storage; creating it starts the removal of the legacy clear-text password.
extern const Provider<std::shared_ptr<BoardStorageService>> storageServiceProvider;

} // namespace vesk::account
