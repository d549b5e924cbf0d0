#pragma once

#include "runtime/exceptions.h"
#include "runtime/json.h"
#include "runtime/task.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

// One proxy group of the core's /proxies answer and the member it uses now.
struct MihomoGroup {
    QString name;
    std::optional<QString> now;
    bool operator==(const MihomoGroup &) const = default;
};
using ProxiesSnapshot = QList<MihomoGroup>;

// A controller request that failed; a reply outside 2xx keeps its status and decoded body (the core's error
// object), which some callers read.
class ControllerRequestError : public HttpClientException {
public:
    ControllerRequestError(Kind kind, const QString &message, int statusCode = 0, Json body = nullptr)
        : HttpClientException(kind, message, statusCode), replyBody(std::move(body))
    {
    }
    // The decoded reply body (a text when it is not JSON); null when no reply arrived.
    const Json &body() const { return replyBody; }

private:
    Json replyBody;
};

// Query parameters in order; each key and value is percent-encoded as a whole (also "&", "=", "+" and "#").
using QueryItems = QList<std::pair<QString, QString>>;
QString encodeQuery(const QueryItems &items);

// A path under the controller built from segments, each percent-encoded as a whole, so a name such as
// "../configs" or "a?b#c" stays one segment naming only its own resource.
QString controllerPath(const QStringList &segments);

// The client of one launch's core controller: plain HTTP on loopback with the launch's bearer secret, never
// through a proxy. Made by the core service for each launch and closed when that core stops.
class MihomoController {
public:
    static constexpr std::chrono::milliseconds receiveTimeout{10000};
    static constexpr std::chrono::milliseconds versionTimeout{1000};

    struct Reply {
        int status = 0;
        // Decoded JSON; the text itself when the body is not JSON; null for an empty body.
        Json body;
    };

    MihomoController(QString host, int port, std::optional<QString> secret);
    virtual ~MihomoController();
    MihomoController(const MihomoController &) = delete;
    MihomoController &operator=(const MihomoController &) = delete;

    QString host() const { return hostName; }
    int port() const { return portNumber; }

    // One request; `path` is already encoded (controllerPath). Throws ControllerRequestError (status outside
    // 2xx, time-outs, connection failures, a closed client). Every operation below goes through it, so a test
    // can stand in for the core's answers here and still exercise the operations themselves.
    virtual Task<Reply> request(QByteArray method, QString path, QueryItems query = {},
                                std::optional<Json> body = std::nullopt,
                                std::chrono::milliseconds receiveLimit = receiveTimeout);

    // The readiness and health probe: the version, or none after any failure (which sets the probe error).
    Task<std::optional<QString>> getVersion();
    // The class of the last failed probe; none after a successful one.
    std::optional<QString> lastProbeError() const { return probeError; }
    static QString classifyProbeError(std::exception_ptr error);
    // Requests of every controller client of the process still waiting for their reply. Whoever drives
    // time by hand (the tests' virtual clock) holds it while a live core is answering, so a slow machine
    // is not taken for a dead core.
    static int requestsInFlight();

    // Selects `proxy` in `group`: true for 200 and 204, false for another 2xx; failures reach the caller.
    Task<bool> changeProxy(QString group, QString proxy);
    Task<ProxiesSnapshot> getProxies();
    static ProxiesSnapshot parseProxies(const Json &reply);
    // An empty map sends nothing and answers true; otherwise true only for 200 and 204, false on failure.
    Task<bool> patchConfigs(Json settings);
    Task<bool> closeConnections();
    Task<bool> flushDnsCache();
    Task<std::optional<QList<Json>>> getRules();
    Task<std::optional<Json>> getConfigs();

    // Closes the client at once: requests in flight fail, later ones fail without being sent.
    void close();
    // A request's reply and the coroutine waiting for it (the source file has it).
    struct Pending;
    bool isClosed() const { return closed; }

private:
    Task<bool> yesOrNo(QByteArray method, QString path, std::optional<Json> body = std::nullopt);

    QString hostName;
    int portNumber = 0;
    std::optional<QString> secretText;
    // Qt opens at most six connections to one host per manager; a group's delay test runs two dozen
    // requests at once, so requests take turns over a few managers.
    static constexpr std::size_t managerCount = 4;
    std::array<QPointer<QNetworkAccessManager>, managerCount> clients;
    std::size_t nextClient = 0;
    std::optional<QString> probeError;
    bool closed = false;
    // The requests waiting for their replies, so that closing can end them.
    std::vector<std::weak_ptr<Pending>> waiting;
};

// Makes the controller client of one launch; the core service calls it with 127.0.0.1, the launch's port and
// its fresh secret.
using MihomoControllerFactory =
    std::function<std::shared_ptr<MihomoController>(const QString &host, int port, const QString &secret)>;
MihomoControllerFactory plainMihomoControllerFactory();

// True for the statuses the controller client's own yes-or-no operations accept.
inline bool isPlainSuccess(int status)
{
    return status == 200 || status == 204;
}

} // namespace vesk
