#pragma once

// The service's inside, shared by the files that hold its stages; nothing outside the service includes it.

#include "boardsdk/core/auth_interceptor.h"
#include "boardsdk/core/certificate_pinning.h"
#include "boardsdk/core/http_service.h"
#include "boardsdk/core/one_shot_event.h"
#include "boardsdk/core/panel_client.h"
#include "runtime/json.h"
#include "runtime/task.h"

#include <QHostAddress>
#include <QString>

#include <memory>
#include <optional>

namespace vesk::boardsdk {

namespace detail {

// The fallback proxy as the last check found it: an address already resolved.
struct ProxySettings {
    QHostAddress address;
    quint16 port = 0;
    std::optional<QString> username;
    std::optional<QString> password;
};

} // namespace detail

struct HttpService::State {
    Options options;
    QString currentBaseUrl;
    std::unique_ptr<PanelClient> client;
    std::unique_ptr<PanelClient> fallbackClient;
    std::unique_ptr<AuthInterceptor> authInterceptor;
    CertificatePinning pinning;
    std::optional<qint64> lastFailoverAtMs;
    std::optional<QString> lastFailoverTarget;
    // The candidate lookup in flight, shared by every request that fails over meanwhile.
    std::shared_ptr<OneShotEvent> pendingNextBaseUrl;
    std::optional<QString> pendingResult;
    std::optional<detail::ProxySettings> fallbackProxySettings;
    int baseUrlEpoch = 0;
    std::shared_ptr<OneShotEvent> fallbackPrewarm;
    std::optional<QString> fallbackProxyUrl;
    bool disposed = false;

    // The stages. A stage that waits takes `self`, which keeps the service, and so this state, alive until
    // it is done.

    // http_service.cpp: a client's settings, the request run and its failure handling. The settings' pin
    // check holds the service weakly: a client must not keep its own service alive.
    PanelClient::Settings clientSettings(const std::shared_ptr<HttpService> &self, bool viaProxy) const;
    Task<Json> send(std::shared_ptr<HttpService> self, PanelRequest request);
    Task<Json> run(std::shared_ptr<HttpService> self, bool fallback, PanelRequest request);

    // panel_failover.cpp: the fallback route through the SOCKS5 proxy, and the switch to the next base URL.
    Task<std::optional<Json>> tryFallbackRoute(std::shared_ptr<HttpService> self, const TransportFailure &failure);
    // `panelAnswer`: the failed reply's body is the panel's own answer (read beforehand, off the event loop).
    Task<Json> failover(std::shared_ptr<HttpService> self, TransportFailure failure, bool panelAnswer);
    void startPrewarm(const std::shared_ptr<HttpService> &self);
    // Takes a weak reference: the check must not keep a disposed service alive.
    static Task<void> prewarm(std::weak_ptr<HttpService> weak, QString url);
};

} // namespace vesk::boardsdk
