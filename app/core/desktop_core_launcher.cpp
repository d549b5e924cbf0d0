/*
 * Offers two ways to run the core behind one launcher interface. The first passes start and stop
 * on to a child process object and repeats its state changes. The second asks the helper to start
 * the core, polls the controller until it answers, and then leaves the running core to a health
 * watch. Since the second has no process of its own to observe, its state comes from helper
 * replies, probes and that watch.
 */
#include "core/desktop_core_launcher.h"

#include "common/core_executable.h"

#include <QPointer>

namespace vesk {

DesktopCoreLauncher::DesktopCoreLauncher(QString corePath, QString homeDir,
                                         std::shared_ptr<MihomoController> controller)
    : corePath(std::move(corePath)), homeDir(std::move(homeDir)), controller(std::move(controller)),
      process(std::make_unique<DesktopMihomoProcess>())
{
    connect(process.get(), &DesktopMihomoProcess::stateChanged, this, &DesktopCoreLauncher::announce);
}

Task<bool> DesktopCoreLauncher::start(QString configPath)
{
    co_return co_await process->start(corePath, configPath, controller, homeDir);
}

Task<void> DesktopCoreLauncher::stop()
{
    co_await process->stop();
}

QMap<QString, QString> DesktopCoreLauncher::diagnosticTags() const
{
    // There is no snapshot until a start or a running core has failed, and the tags are empty
    // then.
    const auto d = process->diagnostics();
    return d ? d->toTags() : QMap<QString, QString>{};
}

DesktopHelperLauncher::DesktopHelperLauncher(QString homeDir, std::shared_ptr<MihomoController> controller,
                                             CoreHelperClient &helper)
    : homeDir(std::move(homeDir)), controller(std::move(controller)), helper(helper),
      health([this] { return currentState == MihomoState::running; },
             [this](const QString &why) {
                 // The reason is stored before the state changes, so a listener reacting to the
                 // crash can already read it from lastError().
                 error = QStringLiteral("helper 起的内核已退出(") + why + u')';
                 setState(MihomoState::crashed);
             })
{
}

void DesktopHelperLauncher::setState(MihomoState state)
{
    currentState = state;
    announce(state);
}

Task<bool> DesktopHelperLauncher::start(QString configPath)
{
    // The launcher may be deleted while a call is awaited, so self is tested after each await
    // before any member is touched.
    QPointer<DesktopHelperLauncher> self(this);
    setState(MihomoState::starting);
    Task<bool> asking = helper.startCoreByHelper(coreRunArguments(homeDir, configPath));
    const bool accepted = co_await asking;
    if (!self) {
        co_return false;
    }
    if (accepted) {
        // With 10 s and a pause of 250 ms this allows about 40 probes when each answers at once,
        // and fewer when probes are slow.
        const qint64 deadline = Clock::instance().monotonicMs() + kReadyDeadline.count();
        while (Clock::instance().monotonicMs() < deadline) {
            ++probeAttempts;
            Task<std::optional<QString>> probe = controller->getVersion();
            const auto version = co_await probe;
            // A stop() during the probe has already moved the state on. Leaving quietly keeps this
            // start from overwriting it with running or crashed.
            if (!self || currentState != MihomoState::starting) {
                co_return false;
            }
            if (version) {
                setState(MihomoState::running);
                // Started only after the state is running, because the watch asks that state
                // through its first callback.
                health.start(controller);
                co_return true;
            }
            co_await sleepFor(kProbePause);
            if (!self || currentState != MihomoState::starting) {
                co_return false;
            }
        }
        error = QStringLiteral("helper 已拉起内核但 10s 内控制面(external-controller)未就绪"
                               "(可能被配置卡住/端口被占/防火墙拦截)");
    } else {
        error =
            QStringLiteral("root helper 拒绝/未能拉起内核(核 SHA256 不匹配 baked TOKEN、helper 未授权、或提权失败)");
    }
    setState(MihomoState::crashed);
    co_return false;
}

Task<void> DesktopHelperLauncher::stop()
{
    QPointer<DesktopHelperLauncher> self(this);
    // The watch ends before the helper takes the core down, so the silence of a core stopped on
    // purpose is not reported as a crash.
    health.stop();
    setState(MihomoState::stopping);
    Task<void> stopping = helper.stopCoreByHelper();
    co_await stopping;
    if (!self) {
        co_return;
    }
    setState(MihomoState::stopped);
    closeStream();
}

QMap<QString, QString> DesktopHelperLauncher::diagnosticTags() const
{
    return {{QStringLiteral("core_spawned_by"), QStringLiteral("helper")},
            {QStringLiteral("core_probe_attempts"), QString::number(probeAttempts)},
            {QStringLiteral("core_last_probe_error"), controller->lastProbeError().value_or(QStringLiteral("none"))}};
}

} // namespace vesk
