#pragma once

#include "runtime/task.h"

#include <QCoroFuture>
#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

namespace vesk::platform {
class SecureStore;
}

namespace vesk::account {

// Credentials of the core's local SOCKS listener that the panel SDK's fallback client goes through.
struct InboundCredentials {
    QString user; // 12 lower-case hex digits
    QString pass; // 32 lower-case hex digits
    bool operator==(const InboundCredentials &) const = default;
};

// Owns the listener credentials: made once per installation, kept in the secure store, cached in memory.
class ApiFallback {
public:
    static constexpr const char *storageKey = "vesk_api_inbound_auth_v1";
    static constexpr int inboundPort = 28910;

    // Where earlier versions kept the credentials in the clear; they are moved out on first use.
    struct LegacyPreferences {
        std::function<std::optional<QString>(const QString &key)> read;
        std::function<void(const QString &key)> remove;
    };

    static ApiFallback &instance();

    // store: none means the process-wide secure store.
    explicit ApiFallback(platform::SecureStore *store = nullptr, LegacyPreferences legacy = {});

    void setLegacyPreferences(LegacyPreferences legacy);

    // Never fails: an unreadable store leads to new credentials. Calls that overlap the first one share
    // its computation, so every caller gets the same pair and it is stored once.
    Task<InboundCredentials> inboundCredentials();
    // "socks5://user:pass@127.0.0.1:28910".
    Task<QString> inboundSocksUrlWithAuth();

    static bool isValidStoredText(const QString &text);

private:
    Task<void> compute(QFutureInterface<InboundCredentials> promise);
    platform::SecureStore &store() const;

    platform::SecureStore *storeOverride;
    LegacyPreferences legacy;
    std::optional<InboundCredentials> cached;
    std::optional<QFuture<InboundCredentials>> pending;
};

} // namespace vesk::account
