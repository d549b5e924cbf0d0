#pragma once

// The sign-in state of the whole client and the one notifier that changes it: start-up with a stored token, login,
// registration, password reset, the account refreshes, logout and token expiry.

#include "account/common/domain_records.h"
#include "boardsdk/api/models/subscription_model.h"
#include "boardsdk/api/models/user_model.h"
#include "models/common.h"
#include "runtime/json.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vesk::boardsdk {
class BoardSDK;
}

namespace vesk::account {

class BoardStorageService;

struct UserAuthState {
    bool isAuthenticated = false;
    // Always true; kept because screens read it.
    bool isInitialized = true;
    std::optional<QString> email;
    bool isLoading = false;
    // An error text, or one of the markers "TOKEN_EXPIRED" and "PARTIAL_LOGIN".
    std::optional<QString> errorMessage;
    // The five-line diagnostic a failed or partial login leaves for the user.
    std::optional<QString> errorDetail;
    std::optional<DomainUser> userInfo;
    std::optional<DomainSubscription> subscriptionInfo;

    // An absent argument keeps the field. Only the two error fields can be cleared, by an explicit
    // `std::optional<QString>{}` inside the outer optional.
    struct Changes {
        std::optional<bool> isAuthenticated;
        std::optional<QString> email;
        std::optional<bool> isLoading;
        std::optional<std::optional<QString>> errorMessage;
        std::optional<std::optional<QString>> errorDetail;
        std::optional<DomainUser> userInfo;
        std::optional<DomainSubscription> subscriptionInfo;
    };
    UserAuthState copyWith(const Changes &changes) const;

    // The state after a logout.
    static UserAuthState signedOut() { return {}; }

    // isInitialized is constant and takes no part.
    bool operator==(const UserAuthState &other) const
    {
        return isAuthenticated == other.isAuthenticated && email == other.email && isLoading == other.isLoading &&
               errorMessage == other.errorMessage && errorDetail == other.errorDetail && userInfo == other.userInfo &&
               subscriptionInfo == other.subscriptionInfo;
    }
};

inline constexpr auto tokenExpiredMarker = "TOKEN_EXPIRED";
inline constexpr auto partialLoginMarker = "PARTIAL_LOGIN";

// The account area's shared state of its actions: written whole by the plan list, the orders and the payments.
struct UIState {
    bool isLoading = false;
    // An error text, or the marker "__pending_order_kept__".
    std::optional<QString> errorMessage;
    std::optional<QDateTime> lastUpdated;

    bool operator==(const UIState &) const = default;
};
extern const StateProvider<UIState> userUIStateProvider;

// The panel's current user and subscription records; none when there is none.
extern const StateProvider<std::optional<DomainUser>> userInfoProvider;
extern const StateProvider<std::optional<DomainSubscription>> subscriptionInfoProvider;

// Whether a non-empty panel token was stored when the client started; the start-up sets it.
extern const StateProvider<bool> initialTokenProvider;

// What the sign-in reaches outside the account platform's own services. The start-up fills the parts that live
// above this layer (the controller's connection, profiles and preferences); every empty hook has a default over
// the account platform's services, so tests replace only what they watch.
struct SignInPorts {
    // The SDK the panel calls go through; default: the data providers' SDK handle.
    std::function<boardsdk::BoardSDK &()> sdk;
    // Completes once the SDK can be used; fails with the SDK's readiness error.
    std::function<Task<void>()> ensureSdkReady;
    // The account initialisation: a forced reload, and whether it is ready.
    std::function<Task<void>()> refreshInitialization;
    std::function<bool()> initializationReady;
    std::function<QString()> initializationError;
    // The support chat's warm-up after a sign-in.
    std::function<void()> preWarmCustomerService;
    // Delay test of the given nodes.
    std::function<Task<void>(QList<models::Proxy>)> delayTest;
    // Waits while the core or the tunnel is being rebuilt; true when it had to wait.
    std::function<Task<bool>()> waitNetworkSettled;
    // The operating system's version text for diagnostics.
    std::function<QString()> osVersion;
    // Sign-out: the connection, the profiles and the preferences belong to the controller.
    std::function<bool()> isConnected;
    std::function<Task<void>()> disconnect;
    // After the disconnect: the core itself stops, so that a signed-out client forwards nothing on its ports.
    std::function<Task<void>()> stopCore;
    // The panel ended the session: the user is told why the login page is back (the expired-sign-in words).
    std::function<void()> tellSessionExpired;
    std::function<Task<void>(QString profileId)> deleteProfile;
    std::function<Task<void>()> savePreferences;
    std::function<Task<void>()> clearNoticeUserState;
    std::function<Task<void>()> deletePersistedToken;
    std::function<Task<void>()> clearRacingCache;
    std::function<void()> invalidateSdk;
    std::function<QString()> homeDir;
    std::function<QString()> sharedProxyProvidersDir;
};
extern const StateProvider<SignInPorts> signInPortsProvider;

class BoardUserAuthNotifier : public Notifier<UserAuthState> {
public:
    BoardUserAuthNotifier() = default;
    ~BoardUserAuthNotifier() override;

    UserAuthState build() override;

    // Start-up with a stored token: true at once, with the cached records and the token check running behind.
    Task<bool> quickAuth();
    void clearTokenExpiredError();
    // One expiry sign-out at a time.
    Task<void> handleTokenExpired();

    Task<bool> login(QString email, QString password);
    Task<bool> loginWithMailVerify(QString email, QString mailToken);
    // The panel's registration; never signs in.
    Task<bool> registerAccount(QString email, QString password, std::optional<QString> inviteCode, QString emailCode,
                               std::optional<Json> captchaFields = std::nullopt);
    Task<bool> resetPassword(QString email, QString newPassword, QString emailCode);

    Task<void> refreshSubscriptionInfo(bool reimportProfile = true, bool silent = false);
    Task<void> refreshSubscriptionInfoAfterPayment();
    Task<void> refreshUserInfo();

    Task<void> logout(bool tokenExpired = false);

    int sessionGeneration() const { return generation; }

    // The SDK the panel calls go through, and its readiness wait (the pages' own panel calls use them too).
    boardsdk::BoardSDK &sdk();
    Task<void> ensureSdk();

    static DomainUser mapUser(const boardsdk::UserModel &user);
    static DomainSubscription mapSubscription(const boardsdk::SubscriptionModel &subscription);
    // For log lines: the local part reduced to its first and last character.
    static QString maskEmail(const QString &email);
    // "network", "auth", "server", "api_business", "data_format", "tls" or "unknown".
    static QString abstractKindOf(std::exception_ptr error);
    static QString humanizeLoginError(std::exception_ptr error);
    static bool isAuthError(std::exception_ptr error);

private:
    // The ports with every empty hook filled by its default.
    SignInPorts ports();
    std::shared_ptr<BoardStorageService> storage();

    Task<bool> loginImpl(QString email, QString password, std::optional<QString> mailVerify);
    Task<bool> loginBody(QString email, QString password, std::optional<QString> mailVerify, bool reentry);
    Task<void> loadCachedDataInBackground();
    Task<void> refreshAndProbeOnExpired(QString subscribeUrl);
    Task<void> backgroundTokenValidation();
    Task<void> silentUpdateUserData();
    Task<void> warmUpUrlPool();
    void showTokenExpiredDialog();
    // The panel refused the token while signed in: the expiry sign-out, then the user told why.
    Task<void> signOutRefusedSession();
    void applyProfileSubscriptionFallback();
    QString userDetail(const QString &id, const QString &kind, qint64 elapsedMs);
    void logFullDiagnostic(const QString &id, const QString &email, std::exception_ptr error, qint64 elapsedMs);
    void startImport(const QString &url, bool forceRefresh, const QString &where);

    std::shared_ptr<BoardStorageService> storageService;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool loginReentry = false;
    bool loginInFlight = false;
    bool tokenExpiryHandling = false;
    int generation = 0;
};

// Deletes the shared proxy-providers folder with its contents, but only when its path is non-empty, absolute, not a
// link and inside the client's data folder `dataRoot`. True when it was deleted.
bool removeSharedProxyProviders(const QString &folder, const QString &dataRoot);

extern const NotifierProvider<BoardUserAuthNotifier> boardUserAuthProvider;
// The same provider under the name the account home and the guard use.
inline const NotifierProvider<BoardUserAuthNotifier> &boardUserProvider = boardUserAuthProvider;

} // namespace vesk::account
