/*
 * Builds the sources a log export draws on. The self-test input is copied out of the providers
 * when the function is called, while the session log is read from the container each time an
 * export asks for it. The container must therefore outlive the returned sources.
 */
#include "desktop/app_log_export.h"

#include "desktop/connectivity_self_test.h"
#include "log/file_log_sink.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"
#include "state/global_state.h"

#include <QCoreApplication>

#include <stdexcept>

namespace vesk {

LogExportSources appLogExportSources(ProviderContainer &container)
{
    SelfTestState state;
    state.connected = container.read(runTimeProvider).has_value();
    state.systemProxySetting = container.read(networkSettingProvider).systemProxy;
    const models::ClashConfig &core = container.read(patchClashConfigProvider);
    state.mixedPort = core.mixedPort;
    state.mode = models::toJsonName(core.mode);
    // TUN counts only while connected: with tun.enable set but no run time, this is false.
    state.tunInEffect = state.connected && core.tun.enable;
    if (const std::optional<models::Profile> profile = container.read(currentProfileProvider)) {
        if (!profile->url.isEmpty()) {
            // Set only for a non-empty address, because the self-test probes the subscription host
            // whenever this holds a value.
            state.subscriptionUrl = profile->url;
        }
        for (const auto &[group, node] : profile->selectedMap) {
            state.selectedMap.emplace_back(group, node);
        }
    }
    LogExportSources sources;
    // Captures the snapshot by value, so later setting changes do not reach this test. The capture
    // lives in the closure and not in the coroutine's frame, so the closure has to stay alive
    // while its task runs.
    sources.selfTest = [state]() -> Task<QString> {
        SelfTestSeams seams;
        seams.osProxy = []() { return readDesktopProxy(); };
        seams.logLine = [](const QString &line) { FileLogSink::instance().write(line); };
        co_return co_await runConnectivitySelfTest(state, seams);
    };
    sources.sessionLog = [&container] {
        QStringList lines;
        const auto &logs = container.read(appStateProvider).logs;
        for (qsizetype i = 0; i < logs.size(); ++i) {
            lines << logs[i].dateTime + QLatin1Char(' ') + logs[i].payload;
        }
        return lines;
    };
    try {
        sources.appVersion = globalState().packageInfo().version;
    } catch (const std::logic_error &) {
        // The package information is not loaded yet: the version the process was started with.
        sources.appVersion = QCoreApplication::applicationVersion();
    }
    return sources;
}

} // namespace vesk
