#pragma once

#include "core/core_launcher.h"
#include "core/mihomo_controller.h"
#include "core/mihomo_state.h"
#include "platform/atomic_file.h"
#include "runtime/clock.h"
#include "runtime/json.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/task.h"
#include "runtime/worker.h"

#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// Picks a free loopback port: binds 127.0.0.1:0, reads the port, releases it. None when that fails.
std::optional<int> freeLoopbackPort();

// One run of the core for one applied configuration: secret and port, controller client, running
// configuration on disk, the launch, and bounded recovery after a crash. Made with std::make_shared.
class CoreService final : public QObject, public std::enable_shared_from_this<CoreService> {
    Q_OBJECT
public:
    using LauncherFactory = std::function<std::shared_ptr<CoreLauncher>(std::shared_ptr<MihomoController>)>;

    static constexpr int kMaxRecoveryAttempts = 3;
    static constexpr std::chrono::milliseconds kRecoveryStep{500};
    static constexpr std::chrono::milliseconds kHealthyAfter{60'000};
    // What building, writing and reading back a configuration weighs, measured by its nodes.
    static qsizetype profileBytes(const Json &config)
    {
        const auto proxies = config.find("proxies");
        return proxies != config.end() && proxies->is_array() ? bytesOfNodes(proxies->size()) : 0;
    }
    static bool largeProfile(const Json &config) { return runsOnWorker(profileBytes(config)); }

    CoreService(LauncherFactory launcherFactory, int fallbackPort,
                MihomoControllerFactory controllerFactory = plainMihomoControllerFactory());
    ~CoreService() override;

    // True when the core runs and answers its controller.
    Task<bool> start(Json configuration, QString configurationPath, bool tun, bool viaHelper);
    // The same with a configuration the caller shares: a large one is not copied, and is freed on a worker.
    Task<bool> start(std::shared_ptr<const Json> configuration, QString configurationPath, bool tun, bool viaHelper);
    // Stops for good: every later launch step gives up.
    Task<void> stop();

    MihomoState state() const;
    QMap<QString, QString> diagnosticTags() const;
    std::optional<QString> launcherError() const;
    std::optional<QString> lastError() const { return error; }
    int controllerPort() const { return port; }
    QString secret() const { return currentSecret; }
    std::shared_ptr<MihomoController> controller() const { return client; }
    bool tunFlag() const { return tun; }
    // Rewritten when TUN is switched on the running core, so a relaunch keeps it.
    void setTunFlag(bool value) { tun = value; }
    QString configurationPath() const { return path; }
    bool isStopped() const { return stopped; }
    int recoveryAttempts() const { return attempts; }
    bool isStreamClosed() const { return streamClosed; }

signals:
    // Every state of every launcher this service makes, in order, until the service stops.
    void stateChanged(vesk::MihomoState state);
    // A crash the recovery could not mend: the core stays down until the budget refills or a new start.
    void recoveryGaveUp();

private:
    using Outcome = detail::SharedOutcome<bool>;

    Task<bool> launch();
    Task<bool> launchInner();
    // Failures are ignored.
    Task<void> stopLauncher();
    Task<void> recover();
    void watchCrash();
    void cancelWatches();
    // Lets a worker free a large configuration this service no longer needs.
    void releaseLargeConfig();
    void armHealthyReset();
    // After a first write failed: mends what a retry can mend and writes once more, or throws.
    void writeConfiguration(const QByteArray &text, platform::AtomicWriteError firstFailure);
    void announce(MihomoState state);

    LauncherFactory launcherFactory;
    int fallbackPort;
    MihomoControllerFactory controllerFactory;
    QString host = QStringLiteral("127.0.0.1");
    QString currentSecret;
    std::shared_ptr<MihomoController> client;
    std::shared_ptr<CoreLauncher> launcher;
    std::optional<QString> error;
    int port = 0;
    // Shared read-only with the worker that writes it out.
    std::shared_ptr<const Json> config = std::make_shared<const Json>(Json::object());
    QString path;
    bool tun = false;
    bool helper = false;
    bool stopped = false;
    int attempts = 0;
    QMetaObject::Connection crashWatch;
    QMetaObject::Connection forwarding;
    std::shared_ptr<Outcome> launchInProgress;
    bool recovering = false;
    Timer healthyTimer;
    bool streamClosed = false;
};

} // namespace vesk
