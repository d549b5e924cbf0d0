#pragma once

// What the subscription status, the guard and the plan list read of the sign-in session and of the account
// initialisation. The sign-in notifier and the initialisation notifier own these values and write them; until
// they exist the values stay at their signed-out, not-initialised defaults.

#include "account/common/domain_records.h"
#include "state/provider_container.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk::account {

struct UserAuthState {
    bool isAuthenticated = false;
    bool isInitialized = true;
    QString email;
    bool isLoading = false;
    // An error text, or one of the markers "TOKEN_EXPIRED" and "PARTIAL_LOGIN".
    std::optional<QString> errorMessage;
    std::optional<QString> errorDetail;
    std::optional<DomainUser> userInfo;
    std::optional<DomainSubscription> subscriptionInfo;

    bool operator==(const UserAuthState &) const = default;
};

inline const StateProvider<UserAuthState> boardUserAuthProvider{UserAuthState{}};
// The same provider under the name the account home and the guard use.
inline const StateProvider<UserAuthState> &boardUserProvider = boardUserAuthProvider;

// The panel's current subscription record; none when there is none.
inline const StateProvider<std::optional<DomainSubscription>> subscriptionInfoProvider{
    std::optional<DomainSubscription>{}};

// The account area's shared state of its actions: written whole by the plan list, the orders and the payments.
struct UIState {
    bool isLoading = false;
    // An error text, or the marker "__pending_order_kept__".
    std::optional<QString> errorMessage;
    std::optional<QDateTime> lastUpdated;

    bool operator==(const UIState &) const = default;
};
inline const StateProvider<UIState> userUIStateProvider{UIState{}};

enum class InitializationStatus { idle, checkingDomain, initializingSDK, ready, failed };

struct InitializationState {
    InitializationStatus status = InitializationStatus::idle;
    std::optional<QString> errorMessage;

    bool operator==(const InitializationState &) const = default;
};
inline const StateProvider<InitializationState> initializationProvider{InitializationState{}};

} // namespace vesk::account
