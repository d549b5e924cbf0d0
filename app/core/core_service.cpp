#include "core/core_service.h"

#include "core/mihomo_config_builder.h"
#include "platform/atomic_file.h"
#include "platform/stray_process_killer.h"
#include "runtime/json.h"
#include "runtime/launch.h"
#include "runtime/worker.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace vesk {

std::optional<int> freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return std::nullopt;
    }
    const int found = probe.serverPort();
    probe.close();
    return found > 0 ? std::optional<int>(found) : std::nullopt;
}

namespace {

// Why the running configuration could not be written; the text starts as the system's callers expect. It holds
// node passwords and the controller's secret: owner-only before the first byte, even over an older file that was
// readable by others.
std::optional<platform::AtomicWriteError> tryWrite(const QString &path, const QByteArray &text)
{
    auto written = platform::writeFileAtomically(path, text);
    if (!written) {
        return platform::AtomicWriteError{QStringLiteral("FileSystemException: ") + written.error().message +
                                              QStringLiteral(", path = '") + path + u'\'',
                                          written.error().code};
    }
    return std::nullopt;
}

} // namespace

CoreService::CoreService(LauncherFactory launcherFactory, int fallbackPort, MihomoControllerFactory controllerFactory)
    : launcherFactory(std::move(launcherFactory)), fallbackPort(fallbackPort),
      controllerFactory(std::move(controllerFactory))
{
}

CoreService::~CoreService()
{
    cancelWatches();
    releaseLargeConfig();
}

void CoreService::releaseLargeConfig()
{
    if (config && largeProfile(*config)) {
        releaseOnWorker(std::exchange(config, nullptr));
    }
}

MihomoState CoreService::state() const
{
    return launcher ? launcher->state() : MihomoState::idle;
}

QMap<QString, QString> CoreService::diagnosticTags() const
{
    return launcher ? launcher->diagnosticTags() : QMap<QString, QString>{};
}

std::optional<QString> CoreService::launcherError() const
{
    return launcher ? launcher->lastError() : std::nullopt;
}

void CoreService::announce(MihomoState state)
{
    if (!streamClosed) {
        emit stateChanged(state);
    }
}

Task<bool> CoreService::start(Json configuration, QString configurationPath, bool tunFlag, bool viaHelper)
{
    auto shared = std::make_shared<const Json>(std::move(configuration));
    Task<bool> starting = start(std::move(shared), std::move(configurationPath), tunFlag, viaHelper);
    co_return co_await starting;
}

Task<bool> CoreService::start(std::shared_ptr<const Json> configuration, QString configurationPath, bool tunFlag,
                              bool viaHelper)
{
    const auto self = shared_from_this();
    releaseLargeConfig();
    config = std::move(configuration);
    path = std::move(configurationPath);
    tun = tunFlag;
    helper = viaHelper;
    stopped = false;
    attempts = 0;
    co_return co_await launch();
}

Task<bool> CoreService::launch()
{
    const auto self = shared_from_this();
    if (launchInProgress) {
        co_return co_await Outcome::wait(launchInProgress);
    }
    const auto outcome = std::make_shared<Outcome>();
    launchInProgress = outcome;
    bool result = false;
    try {
        Task<bool> inner = launchInner();
        result = co_await inner;
    } catch (...) {
        error = QStringLiteral("内核启动异常: ") + describeError(std::current_exception());
        if (!stopped) {
            announce(MihomoState::crashed);
        }
        result = false;
    }
    launchInProgress.reset();
    outcome->setValue(result);
    co_return result;
}

void CoreService::cancelWatches()
{
    QObject::disconnect(crashWatch);
    QObject::disconnect(forwarding);
}

Task<void> CoreService::stopLauncher()
{
    if (!launcher) {
        co_return;
    }
    const auto current = launcher;
    try {
        Task<void> stopping = current->stop();
        co_await stopping;
    } catch (...) {
        // Stopping is best effort: whatever comes next does not depend on the old core.
        static_cast<void>(std::current_exception());
    }
}

Task<bool> CoreService::launchInner()
{
    if (stopped) {
        co_return false;
    }
    cancelWatches();
    Task<void> stoppingOld = stopLauncher();
    co_await stoppingOld;
    if (stopped) {
        co_return false;
    }
    if (client) {
        client->close();
    }
    currentSecret = MihomoConfigBuilder::randomSecret();
    port = freeLoopbackPort().value_or(fallbackPort);
    if (stopped) {
        co_return false;
    }
    client = controllerFactory(host, port, currentSecret);
    launcher = launcherFactory(client);
    forwarding = connect(launcher.get(), &CoreLauncher::stateChanged, this, &CoreService::announce);
    // A profile of thousands of nodes is megabytes of text to build and write: on a worker, which shares the
    // configuration read-only. A small one is built in place: the hop to a worker would cost more than the work, and
    // a relaunch then keeps the pace its recovery sets. JSON is YAML, so the core reads this file under its usual
    // name.
    const auto build = [source = config, port = port, secret = currentSecret, tun = tun, helper = helper] {
        return json::dump(MihomoConfigBuilder::build(*source, port, secret, tun, helper), 2);
    };
    const qsizetype weight = profileBytes(*config);
    Task<QByteArray> building = onWorkerFor(weight, build);
    const QByteArray text = co_await building;
    if (stopped) {
        co_return false;
    }
    Task<std::optional<platform::AtomicWriteError>> writing =
        onWorkerFor(weight, [target = path, text] { return tryWrite(target, text); });
    std::optional<platform::AtomicWriteError> failure = co_await writing;
    if (failure) {
        writeConfiguration(text, std::move(*failure));
    }
    if (stopped) {
        co_return false;
    }
    const auto current = launcher;
    Task<bool> starting = current->start(path);
    const bool ok = co_await starting;
    if (stopped) {
        co_return false;
    }
    if (ok) {
        error.reset();
        watchCrash();
        armHealthyReset();
    } else {
        error = current->lastError().value_or(QStringLiteral("启动器(") + current->typeName() +
                                              QStringLiteral(")返回失败但未给出原因"));
    }
    co_return ok;
}

void CoreService::writeConfiguration(const QByteArray &text, platform::AtomicWriteError firstFailure)
{
    std::optional<platform::AtomicWriteError> failure = std::move(firstFailure);
    // A file left read-only, owned by another account or a folder in its place: remove it, reset its access
    // rules, try once more. A failure of the storage itself (a full disk) keeps the old file.
    const int code = failure->code;
    if (code == EACCES || code == EPERM || code == EISDIR || code == EBUSY || code == ETXTBSY) {
        if (QFile::exists(path)) {
            QFile::remove(path);
        }
        platform::FileAccessReset::instance().reset(path);
        failure = tryWrite(path, text);
    }
    if (failure) {
        throw std::runtime_error(failure->message.toStdString());
    }
}

void CoreService::watchCrash()
{
    QObject::disconnect(crashWatch);
    crashWatch = connect(launcher.get(), &CoreLauncher::stateChanged, this, [this](MihomoState state) {
        if (state == MihomoState::running) {
            return;
        }
        healthyTimer.stop();
        if (state == MihomoState::crashed && !stopped && !recovering) {
            ::vesk::launch(QStringLiteral("core recovery"), recover());
        }
    });
}

void CoreService::armHealthyReset()
{
    healthyTimer.start(kHealthyAfter, [this] {
        if (!stopped) {
            attempts = 0;
        }
    });
}

Task<void> CoreService::recover()
{
    const auto self = shared_from_this();
    recovering = true;
    bool recovered = false;
    try {
        while (!stopped && attempts < kMaxRecoveryAttempts) {
            ++attempts;
            co_await sleepFor(kRecoveryStep * attempts);
            if (stopped) {
                break;
            }
            Task<bool> relaunching = launch();
            if (co_await relaunching) {
                recovered = true;
                break;
            }
        }
    } catch (...) {
        recovering = false;
        throw;
    }
    recovering = false;
    // Nothing will relaunch the core before the budget refills: whoever shows it as running must know now,
    // not at the next periodic look.
    if (!recovered && !stopped && !streamClosed) {
        emit recoveryGaveUp();
    }
}

Task<void> CoreService::stop()
{
    const auto self = shared_from_this();
    stopped = true;
    healthyTimer.stop();
    if (launchInProgress) {
        co_await Outcome::wait(launchInProgress);
    }
    QObject::disconnect(crashWatch);
    Task<void> stopping = stopLauncher();
    co_await stopping;
    QObject::disconnect(forwarding);
    if (client) {
        client->close();
    }
    streamClosed = true;
}

} // namespace vesk
