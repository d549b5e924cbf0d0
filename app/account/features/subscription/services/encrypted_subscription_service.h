#pragma once

#include "account/features/subscription/services/subscription_fetch.h"
#include "boardsdk/api/models/subscription_model.h"
#include "models/profile.h"
#include "runtime/task.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace vesk::account {

// The answer of the encrypted subscription service. The key that decrypted the document is kept only as a label
// ("default", "alternate" or "active") and never shows in the text form.
struct SubscriptionResult {
    bool success = false;
    // Decrypted for the encrypted route, as received for the plain one.
    std::optional<QString> data;
    bool encryption = false;
    std::optional<QString> keyUsed;
    // The subscription-userinfo header of the response.
    std::optional<QString> subscriptionInfo;
    std::optional<QString> error;

    static SubscriptionResult succeeded(QString data, bool encryption, std::optional<QString> keyUsed,
                                        std::optional<QString> subscriptionInfo);
    static SubscriptionResult failure(QString error);
    const std::optional<QString> &subscriptionUserinfo() const { return subscriptionInfo; }
    QString toString() const;
    bool operator==(const SubscriptionResult &) const = default;
};

// The answer of one fetch of an endpoint.
struct DataResult {
    bool success = false;
    QString data;
    std::optional<QString> subscriptionInfo;
    std::optional<QString> error;

    static DataResult succeeded(QString data, std::optional<QString> subscriptionInfo);
    static DataResult failure(QString error);
    bool operator==(const DataResult &) const = default;
};

// Fetches the user's subscription from the endpoints the remote configuration lists (not from the URL the panel
// hands out), built from the subscription token: the encrypted variant is decrypted, the plain one returned as it
// came. When encryption is preferred a failure of the encrypted route is final. Every operation answers a result
// and never fails.
class EncryptedSubscriptionService {
public:
    static constexpr int maxAttempts = 3;
    static constexpr auto requestTimeout = std::chrono::seconds(30);

    static Task<SubscriptionResult> getSubscriptionSmart(std::optional<QString> token, bool useRacing,
                                                         bool preferEncrypt);
    // The plain endpoint of the section's first entry (or the fastest plain endpoint when racing).
    static Task<SubscriptionResult> fallbackToNormalSubscription(std::optional<QString> token, bool useRacing);
    static Task<SubscriptionResult> getEncryptedSubscription(QString token, bool useRacing, bool useEncrypt);
    static Task<SubscriptionResult> getEncryptedSubscriptionFromLogin(bool useRacing, bool useEncrypt);
    // Up to 3 attempts, 2 s after the first failure and 4 s after the second.
    static Task<DataResult> fetchEncryptedData(QString url);
    // The payload of a 200 answer: the "data" text of a JSON object wrapper, else the whole body.
    static QString payloadOf(const QString &body);
    // The "token" query parameter, else a last path segment of at least 16 characters.
    static std::optional<QString> extractTokenFromSubscriptionUrl(const QString &url);

    // What the service reaches outside itself; tests replace them.
    struct Hooks {
        SubscriptionFetch fetch;
        // BoardConfig::getFastestSubscriptionUrl unless set.
        std::function<Task<std::optional<QString>>(QString token, bool useEncrypt)> fastestUrl;
        // The signed-in user's subscription, once the panel SDK is ready.
        std::function<Task<boardsdk::SubscriptionModel>()> loadSubscription;
    };
    static void setHooks(Hooks hooks);
};

class ProfileSubscriptionInfoService {
public:
    // The usage record of a subscription-userinfo header; all zero without one.
    Task<models::SubscriptionInfo> getSubscriptionInfo(std::optional<QString> header) const;
};
inline const ProfileSubscriptionInfoService profileSubscriptionInfoService{};

} // namespace vesk::account
