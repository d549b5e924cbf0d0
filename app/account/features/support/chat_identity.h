#pragma once

#include "account/common/domain_records.h"
#include "models/profile.h"
#include "runtime/json.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace vesk {
class ProviderContainer;
}

namespace vesk::account {

// Who writes to the support chat and what the account looks like, so that the operator's agents need not ask.
struct ChatIdentity {
    QString email;
    std::optional<QString> plan;
    // "2025/3/7": local date without leading zeros.
    std::optional<QString> expiry;
    // "¥10.5"
    std::optional<QString> balance;
    // "12.5GB (37.5%)"
    std::optional<QString> remaining;

    // plan (when not empty), expiry, balance, remaining: the order in which the chat services list them.
    QList<std::pair<QString, QString>> attributes() const;
    // "套餐:… | 到期:… | 余额:… | 剩余流量:…" for the parts there are; empty without any.
    QString description() const;

    bool operator==(const ChatIdentity &) const = default;
};

// The account data the identity is made of.
struct ChatIdentitySources {
    std::optional<DomainUser> user;
    std::optional<DomainSubscription> subscription;
    // The sign-in state's e-mail.
    QString signInEmail;
    // The current profile's subscription usage header, when a profile is selected.
    std::optional<models::SubscriptionInfo> profileUsage;
};

// No identity without an e-mail address.
std::optional<ChatIdentity> chatIdentityFrom(const ChatIdentitySources &sources);
// The identity of the signed-in account in this state.
std::optional<ChatIdentity> buildChatIdentity(ProviderContainer &state);

// The scripts and map each chat service takes; empty (none) without an identity. Values are JSON-encoded, so a
// quote in an e-mail address cannot end the script's string.
QString crispIdentityJs(const std::optional<ChatIdentity> &identity);
QString chatwootIdentityJs(const std::optional<ChatIdentity> &identity);
std::optional<Json> buildSalesmartlyLoginInfo(const std::optional<ChatIdentity> &identity);

// 12 → "12", 12.5 → "12.5", 12.05 → "12.05".
QString formatYuan(double amount);
// A JSON text that is safe inside an HTML script element: "</" cannot close it.
QString jsonForScript(const Json &value);

} // namespace vesk::account
