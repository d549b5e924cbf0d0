#pragma once

#include "core/mihomo_controller.h"
#include "models/common.h"
#include "models/core.h"
#include "runtime/task.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class CoreEventSubscriptions;

// The requests of the core facade to the running core's controller, with the answers the rest of the client
// relies on: every operation first checks that a core runs (else it sends nothing and answers its "not running"
// value) and turns failures into its failure value; only the record readers' errors of the group and provider
// lists reach the caller.
class CoreRequests {
public:
    // The controller client of the current core when a core service exists and runs; null otherwise. Each
    // request holds it until it ends: a relaunch meanwhile closes it, and the request then fails.
    using RunningController = std::function<std::shared_ptr<MihomoController>()>;

    static constexpr int defaultDelayTimeoutMs = 5000;
    inline static const QString notRunningMarker = QStringLiteral("__core_not_running__");
    inline static const QString dnsNotReadyMessage = QStringLiteral("内核未就绪或请求失败");

    explicit CoreRequests(RunningController running, const CoreEventSubscriptions *samples = nullptr);

    Task<QList<models::Group>> getProxiesGroups();
    Task<QList<models::ExternalProvider>> getExternalProviders();
    Task<std::optional<models::ExternalProvider>> getExternalProvider(QString name);
    // How many provider health checks succeeded.
    Task<int> refreshProviderHealthChecks();
    Task<models::Delay> getDelay(QString url, QString name, int timeoutMs = defaultDelayTimeoutMs);
    // Empty when no core runs, none when the request or the reading fails.
    Task<std::optional<QList<models::Connection>>> tryGetConnections();
    Task<QList<models::Connection>> getConnections();
    Task<bool> closeConnections();
    // True when the core closed it; false when no core runs or the request fails.
    Task<bool> closeConnection(QString id);
    Task<models::DnsQueryResult> dnsQuery(QString name, QString type);
    Task<bool> flushDnsCache();
    Task<bool> flushFakeIp();
    // None on success, the marker without a core, otherwise the error's text.
    Task<std::optional<QString>> updateGeoDatabases();
    Task<models::Traffic> getTotalTraffic();
    // The version probe, bounded by its own 3 s connect and 1 s receive limits (4 s in all).
    Task<bool> coreAlive();
    // The running core's own version text; none when no core runs, the request fails or the core names none.
    Task<std::optional<QString>> getVersion();
    // The last samples of the streams (zero without one).
    qint64 getMemory() const;
    models::Traffic getTraffic() const;

    // The provider list's objects in the form the ExternalProvider reader expects.
    static Json mapProvider(const Json &provider);
    // The group list from a /proxies "proxies" object: GLOBAL, then the groups GLOBAL lists.
    static QList<models::Group> groupsFromProxies(const Json &proxies);

private:
    // GET on the running core: the reply body, or its member `key`; null when no core runs or the request fails.
    Task<Json> fetchMember(QString path, const char *key);
    // Runs a command whose success is any 2xx status.
    Task<bool> command(QByteArray method, QString path);

    RunningController running;
    const CoreEventSubscriptions *samples;
};

} // namespace vesk
