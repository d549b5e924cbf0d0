/*
 * Declares the two launchers that bring up the core, one as a child process and one through the
 * helper service. Both take the controller as a shared pointer, because the readiness probes of a
 * start go through it. The child variant keeps no state of its own and answers from its process
 * object, while the helper variant stores state and error itself.
 */
#pragma once

#include "core/controller_health_watch.h"
#include "core/core_helper_client.h"
#include "core/core_launcher.h"
#include "core/desktop_mihomo_process.h"
#include "core/mihomo_controller.h"
#include "runtime/clock.h"

#include <chrono>
#include <memory>

namespace vesk {

// Starts the core as the client's own child process.
class DesktopCoreLauncher final : public CoreLauncher {
    Q_OBJECT
public:
    DesktopCoreLauncher(QString corePath, QString homeDir, std::shared_ptr<MihomoController> controller);

    Task<bool> start(QString configPath) override;
    Task<void> stop() override;
    MihomoState state() const override { return process->state(); }
    std::optional<QString> lastError() const override { return process->lastError(); }
    QMap<QString, QString> diagnosticTags() const override;
    QString typeName() const override { return QStringLiteral("DesktopCoreLauncher"); }

private:
    QString corePath;
    QString homeDir;
    std::shared_ptr<MihomoController> controller;
    // Sole owner of the process object, so destroying the launcher also ends a core that is still
    // running.
    std::unique_ptr<DesktopMihomoProcess> process;
};

// Asks the privileged helper service to start the core and watches the core's health from outside.
class DesktopHelperLauncher final : public CoreLauncher {
    Q_OBJECT
public:
    // Bounds the wait for the controller after the helper has accepted the request; the time the
    // helper itself takes is not counted.
    static constexpr std::chrono::milliseconds kReadyDeadline{10'000};
    static constexpr std::chrono::milliseconds kProbePause{250};
    static constexpr std::chrono::milliseconds kHealthInterval = ControllerHealthWatch::kInterval;
    static constexpr int kMissesUntilDead = ControllerHealthWatch::kMissesUntilDead;

    DesktopHelperLauncher(QString homeDir, std::shared_ptr<MihomoController> controller,
                          CoreHelperClient &helper = CoreHelperClient::instance());

    Task<bool> start(QString configPath) override;
    Task<void> stop() override;
    MihomoState state() const override { return currentState; }
    std::optional<QString> lastError() const override { return error; }
    QMap<QString, QString> diagnosticTags() const override;
    QString typeName() const override { return QStringLiteral("DesktopHelperLauncher"); }

private:
    void setState(MihomoState state);

    QString homeDir;
    std::shared_ptr<MihomoController> controller;
    // Held by reference and not owned, so a helper passed in has to outlive the launcher.
    CoreHelperClient &helper;
    MihomoState currentState = MihomoState::idle;
    std::optional<QString> error;
    int probeAttempts = 0;
    // Declared last, so it is destroyed first: its callbacks capture the launcher and use
    // currentState and error, which must still exist while the watch does.
    ControllerHealthWatch health;
};

} // namespace vesk
