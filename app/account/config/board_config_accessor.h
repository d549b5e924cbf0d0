#pragma once

#include "account/config/configuration_parser.h"
#include "account/config/remote_config_manager.h"
#include "models/record.h"
#include "runtime/json.h"
#include "runtime/task.h"
#include "state/node_line.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vesk::account {

enum class ConfigAccessorState { uninitialized, loading, ready, error };
QString toString(ConfigAccessorState state);

class PanelService {
public:
    explicit PanelService(PanelConfiguration panels) : panels(std::move(panels)) {}
    QList<ConfigEntry> getCurrentProviderPanels() const { return panels.currentProviderPanels(); }
    std::optional<QString> getFirstPanelUrl() const { return panels.firstUrl(); }
    QString toString() const;

private:
    PanelConfiguration panels;
};

class ProxyService {
public:
    explicit ProxyService(QList<ProxyInfo> proxies) : proxies(std::move(proxies)) {}
    QList<ProxyInfo> getAllProxies() const { return proxies; }
    QStringList getAvailableProtocols() const;
    QString toString() const;

private:
    QList<ProxyInfo> proxies;
};

class WebSocketService {
public:
    explicit WebSocketService(QList<WebSocketInfo> sockets) : sockets(std::move(sockets)) {}
    QList<WebSocketInfo> getSecureWebSockets() const;
    QList<WebSocketInfo> getInsecureWebSockets() const;
    QString toString() const;

private:
    QList<WebSocketInfo> sockets;
};

// The origin of the Crisp chat page when the configuration names no proxy for it.
QString crispDefaultEmbedOrigin();

// The one live holder of the remote configuration: fetches, normalises, parses and applies it, and reports its state
// and every changed configuration.
class BoardConfigAccessor : public QObject {
    Q_OBJECT
public:
    BoardConfigAccessor(QString apiPrefix, QString provider, ConfigurationParser parser,
                        std::shared_ptr<RemoteConfigManager> manager, QObject *parent = nullptr);

    // Fetches and applies the document; throws the error that stopped it (also kept in lastError).
    Task<void> refreshConfiguration();
    // Applies a document that was fetched and normalised elsewhere (the snapshot, the direct fallback fetch).
    Task<void> loadParsedConfig(Json document, QString sourceName);

    ConfigAccessorState state() const { return currentState; }
    std::optional<QString> lastError() const { return error; }
    QString getPanelType() const;
    QList<ConfigEntry> getPanelConfigList() const;
    std::optional<QString> getFirstPanelUrl() const;
    QList<ProxyInfo> getProxyConfigList() const;
    const std::optional<ParsedConfiguration> &config() const { return parsed; }
    const std::optional<Json> &rawData() const { return raw; }
    std::optional<QDateTime> lastUpdateTime() const { return updatedAt; }
    const QString &currentProvider() const { return provider; }

    // Only a SOCKS5 URL ("socks5://", "socks5h://", any case); else empty.
    QString apiProxyUrl() const;
    // Only an inline core node written as "{ … }"; else empty.
    QString apiProxyNodeYaml() const;
    QString crispEmbedBase() const;
    models::TextMap geoxUrl() const { return geox; }
    QList<NodeLine> nodeLines() const { return lines; }
    QStringList customerServiceOrder() const { return serviceOrder; }
    QList<RecommendApp> recommendApps() const { return apps; }
    Json getConfigStats() const;
    QString toString() const;

    // Contact, ticket and feature values, as the facade reads them.
    struct Values {
        QString crispWebsiteId, crispProxyUrl, salesmartlyToken, chatwootBaseUrl, chatwootWebsiteToken;
        QString websiteUrl, telegramGroupUrl, inviteDomain, fixedInviteCode, imgbbApiKey, subscriptionFlag;
        QString apiPrefix;
        bool trafficDetailsEnabled = true, knowledgeBaseEnabled = true, giftCardEnabled = true, joinGroupEnabled = true,
             couponEnabled = true, inviteEnabled = true;
        bool checkinEnabled = false, mailLoginEnabled = false, subscriptionEncrypted = false;
    };
    const Values &values() const { return v; }

    // Value readers of the untyped sections.
    static bool readBool(const Json *value, bool fallback);
    static QString readText(const Json *value);
    static QString sanitizeProxyUrl(const QString &text);

signals:
    // Only on a change of state; queued, so listeners run after the step that changed it.
    void stateChanged(vesk::account::ConfigAccessorState state);
    // Each time a document different from the last one was applied; queued like stateChanged.
    void configChanged();

private:
    void setState(ConfigAccessorState next);
    void process(const Json &document, const QString &sourceName);

    QString provider;
    ConfigurationParser parser;
    std::shared_ptr<RemoteConfigManager> manager;
    ConfigAccessorState currentState = ConfigAccessorState::uninitialized;
    std::optional<ParsedConfiguration> parsed;
    std::optional<Json> raw;
    std::optional<QString> error;
    std::optional<QDateTime> updatedAt;
    std::optional<PanelService> panelService;
    std::optional<ProxyService> proxyService;
    QString storedApiProxyUrl;
    QStringList serviceOrder;
    QList<RecommendApp> apps;
    QList<NodeLine> lines;
    models::TextMap geox;
    Values v;
};

} // namespace vesk::account
