#pragma once

#include "account/config/board_config_accessor.h"
#include "account/config/config_settings.h"
#include "account/config/remote_config_models.h"
#include "models/record.h"
#include "runtime/task.h"
#include "state/node_line.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vesk {
class PreferencesStore;
}

namespace vesk::account {

// The remote configuration as the rest of the client reads it. The account platform owns the accessor behind it;
// before that accessor exists every query of this interface answers empty.
//
// The static members are the facade over the one installed accessor. Those that need it throw the state error
// "BoardConfig not initialized. Call initialize() first." when none is installed; the plain value getters answer
// their defaults instead. `live()` is this interface over the installed accessor, for code that takes a BoardConfig.
class BoardConfig : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the remote-configuration accessor has been created.
    virtual bool hasAccessor() const = 0;
    // The accessor's state is ready: the remote configuration has been loaded.
    virtual bool isReady() const = 0;
    // Geodata kind ("mmdb", "asn", "geoip", "geosite") to download URL.
    virtual models::TextMap geoxUrl() const = 0;
    // The API-fallback node as YAML text; empty when there is none.
    virtual QString apiProxyNodeYaml() const = 0;
    // The current provider's panel URLs, through the panel domain whitelist.
    virtual QStringList allPanelUrls() const = 0;
    virtual QStringList allSubscriptionUrls() const = 0;

    // ---- The facade

    static std::shared_ptr<BoardConfig> live();
    // Installs the accessor every member reads from now on (the configuration module does); nullptr removes it.
    static void install(std::shared_ptr<BoardConfigAccessor> accessor);
    static std::shared_ptr<BoardConfigAccessor> installed();
    // Builds the accessor from the settings (the built-in fallback settings when none) through the configuration
    // module and installs it; fails with the module's error and leaves no accessor then.
    static Task<void> initialize(std::optional<ConfigSettings> settings = std::nullopt);
    // Removes the accessor and resets the configuration module, so the next initialize builds anew.
    static void reset();
    // Where the snapshot of the last document is kept; not owned.
    static void setPreferences(PreferencesStore *store);

    static ConfigAccessorState state();
    static std::optional<QString> lastError();
    static Json configStats();
    static Task<void> refresh();
    static Task<void> loadParsedConfig(Json document);

    static QList<ConfigEntry> panelList();
    // The first panel URL of the current provider that the whitelist allows (invitation links).
    static std::optional<QString> panelUrl();
    static QList<ProxyInfo> proxyList();
    static QStringList allProxyUrls();
    static std::optional<SubscriptionInfo> subscriptionInfo();
    static QList<SubscriptionUrlInfo> subscriptionUrlList();

    static std::optional<UpdateRichConfig> updateConfig();
    static QString apiProxyUrl();
    static QList<NodeLine> nodeLines();
    static QList<RecommendApp> recommendApps();
    static QString crispEmbedBase();
    static QString crispWebsiteId();
    static QString salesmartlyToken();
    static QString chatwootBaseUrl();
    static QString chatwootWebsiteToken();
    static QStringList customerServiceOrder();
    static bool hasCustomerService();
    static QString telegramGroupUrl();
    static QString websiteUrl();
    static QString fixedInviteCode();
    static QString inviteDomain();
    static QString imgbbApiKey();
    static QString subscriptionFlag();
    static bool isSubscriptionEncrypted();
    static bool isCheckinEnabled();
    static bool isMailLoginEnabled();
    static bool isTrafficDetailsEnabled();
    static bool isKnowledgeBaseEnabled();
    static bool isGiftCardEnabled();
    static bool isJoinGroupEnabled();
    static bool isInviteEnabled();
    static bool isCouponEnabled();

    // Keeps the URLs the panel domain whitelist allows; with a whitelist set this holds in every source mode.
    static QStringList applyPanelWhitelist(const QStringList &urls);

    static Task<void> persistSnapshot();
    // Whether the client now has panel URLs from the snapshot.
    static Task<bool> restoreSnapshot();
    static Task<void> clearSnapshot();
    // Makes sure no domain racing cache is left in the preferences (nothing writes one any more).
    static Task<void> clearRacingCache();
    // The subscription URL of every configured entry for the token, raced through each origin's public panel
    // endpoint, directly and through the configured SOCKS5 proxies; the fastest, or none.
    static Task<std::optional<QString>> getFastestSubscriptionUrl(QString token, bool useEncrypt);
    // The configured proxies that racing may go through: only socks5 and socks5h.
    static QStringList socksProxyUrls();

    static constexpr auto snapshotKey = "vuzuzi_config_snapshot_v1";
    static constexpr auto racingCacheKey = "vuzuzi_racing_cache";

signals:
    // Once each time the remote configuration's data change.
    void configChanged();
};

} // namespace vesk::account
