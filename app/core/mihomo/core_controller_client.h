#pragma once

#include "common/json.h"
#include "runtime/task.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace vesk {

// What the launchers, the core service and the facade ask of the controller client of one launch: the
// readiness probe and the few commands of the apply path.
class CoreControllerClient {
public:
    virtual ~CoreControllerClient() = default;

    // GET /version within 1 s; the version text, or none (and lastProbeError says why).
    virtual Task<std::optional<QString>> getVersion() = 0;
    // The class of the last failed probe; none after a successful one.
    virtual std::optional<QString> lastProbeError() const = 0;
    // PATCH /configs; an empty patch sends nothing and answers true.
    virtual Task<bool> patchConfigs(const Json &patch) = 0;
    // DELETE /connections/<id>, the id as one path segment; true on 200 or 204.
    virtual Task<bool> closeConnection(const QString &id) = 0;
    // Aborts requests in flight; later requests fail.
    virtual void close() = 0;
};

using CoreControllerFactory =
    std::function<std::shared_ptr<CoreControllerClient>(const QString &host, int port, const QString &secret)>;

// A plain HTTP client of the core's controller on loopback, never proxied.
class LoopbackCoreController final : public CoreControllerClient {
public:
    LoopbackCoreController(const QString &host, int port, const QString &secret);
    ~LoopbackCoreController() override;

    Task<std::optional<QString>> getVersion() override;
    std::optional<QString> lastProbeError() const override { return probeError; }
    Task<bool> patchConfigs(const Json &patch) override;
    Task<bool> closeConnection(const QString &id) override;
    void close() override;

    static CoreControllerFactory factory();

private:
    struct Reply {
        int status = 0;
        QByteArray body;
        std::optional<QString> errorClass;
    };
    Task<Reply> send(const QByteArray &method, const QString &path, const QByteArray &body, int timeoutMs);

    QString base;
    QString secret;
    std::unique_ptr<QNetworkAccessManager> network;
    std::optional<QString> probeError;
    bool closed = false;
};

} // namespace vesk
