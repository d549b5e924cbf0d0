#pragma once

#include "core_log.h"
#include "core_model.h"
#include "mixed_proxy.h"
#include "traffic_stats.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace vesk::stub {

class ControllerServer;

// What the command line asks for, after the environment fallbacks.
struct CoreOptions {
    QString homeDir;
    QString configPath;    // empty when the configuration comes from -config or standard input
    QByteArray configText; // the configuration itself when it does not come from a file
    bool configFromText = false;
    std::optional<QString> externalController;
    // A Unix socket the controller also serves, without the secret.
    std::optional<QString> externalControllerUnix;
    std::optional<QString> secret;
};

// The outcome of one scripted delay test.
struct DelayPlan {
    int waitMs = 0;
    int delay = 0;  // the reported delay on success
    int status = 0; // 0 success, 503 failed test, 504 time-out
};

// The running core: configuration, controller, mixed port, statistics and what tests scripted.
class CoreApp : public QObject {
    Q_OBJECT
public:
    explicit CoreApp(CoreOptions options);
    ~CoreApp() override;

    // Reads the configuration, starts the controller and the listeners; false when the core cannot run.
    bool start();
    // Re-reads the configuration file, as on SIGHUP.
    void reloadFromFile();

    CoreModel &model() { return coreModel; }
    TrafficStats &stats() { return trafficStats; }
    const CoreOptions &options() const { return opts; }
    QString secret() const { return currentSecret; }
    QString configPath() const { return opts.configPath; }

    // Full reload from configuration text (PUT /configs); the error text is the core's.
    std::optional<QString> applyConfigText(const QByteArray &text);
    // Applies a PATCH /configs body; false when the body is invalid.
    bool patchGeneral(const Json &patch);

    bool proxiesReady() const { return ready; }
    DelayPlan planDelay(const std::string &name, qint64 timeoutMs) const;
    int tickMs() const { return streamTickMs; }
    std::vector<std::string> dnsAnswers(const std::string &host) const;
    std::optional<QString> geoUpdateError() const { return geoError; }
    // A scripted error reply (status, message) for a method and an encoded path without query.
    std::optional<std::pair<int, QString>> scriptedFailure(const QByteArray &method, const QByteArray &path) const;

    // Applies a test script: the same keys at start (from the home folder) and through the control route.
    void applyScript(const Json &script, bool atStart);
    void recordRequest(const Json &entry);
    Json requestLog() const;

    static QString version();

private:
    // Keeps the event loop and a processor busy for `forMs`, answering nothing meanwhile.
    void spin(int forMs);
    void applyListeners(bool first);
    void becomeReady();
    RouteDecision route(const QString &host, quint16 port) const;

    CoreOptions opts;
    CoreModel coreModel;
    TrafficStats trafficStats;
    std::unique_ptr<MixedProxy> mixed;
    std::unique_ptr<ControllerServer> controller;
    QString currentSecret;
    bool ready = true;
    int readyAfterMs = 0;
    int streamTickMs = 1000;
    std::map<std::string, Json> delayScript;
    std::map<std::string, std::vector<std::string>> dnsScript;
    std::optional<QString> geoError;
    std::map<std::string, std::pair<int, QString>> failures; // key: "METHOD /encoded/path"
    std::deque<Json> requests;
    std::int64_t recordedRequests = 0;
    QTimer crashTimer;
    QTimer hangTimer;
    QTimer busyTimer;
    quint16 mixedPort = 0;
};

} // namespace vesk::stub
