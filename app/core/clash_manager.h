#pragma once

#include "core/core_messages.h"
#include "models/common.h"
#include "state/provider_container.h"

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// What the core-message manager reaches outside itself. Empty hooks are filled with the client's own (the log
// file sink, the crash reporter, the global state's notices); the controller's hooks stay empty until the shell
// installs them, and an empty one does nothing.
struct ClashManagerHooks {
    std::function<void(const QString &line)> writeLogFileLine;
    std::function<void(const models::Log &log)> addLog;
    std::function<void(const QString &text)> showNotifier;
    std::function<void(const QString &issue, const std::optional<QString> &detail, const QMap<QString, QString> &tags,
                       const std::optional<QString> &groupBy)>
        reportIssue;
    std::function<void(const QString &line)> log;

    std::function<void()> handleChangeProfile;
    std::function<void()> setupClashConfigDebounce;
    std::function<void()> updateClashConfigDebounce;
    std::function<bool()> canHotToggleTun;
    std::function<void()> startLog;
};

// Listens to the core-message bus and to the configuration: writes every core log line to the log file and the
// in-app log, shows core errors as notices (noise filtered, each text at most once per 10 s), reports bursts of
// failed dials, and turns configuration changes into the controller's setup and update calls.
class ClashManager final : public AppMessageListener {
public:
    ClashManager(ProviderContainer &container, ClashManagerHooks hooks, MihomoMessage &bus = clashMessage(),
                 DialFailureWatch &watch = dialFailureWatch());
    ~ClashManager() override;
    ClashManager(const ClashManager &) = delete;
    ClashManager &operator=(const ClashManager &) = delete;

    // Registers on the bus and subscribes to the configuration (no immediate delivery).
    void start();

    void onLog(const models::Log &log) override;

    // The hooks in use once the empty sinks took the client's own; the start-up's wiring report reads them.
    const ClashManagerHooks &installedHooks() const { return hooks; }

    // "2026-01-01T10:00:00.000 [WARNING] [CORE] text"
    static QString logFileLine(const QDateTime &localTime, const models::Log &log);

private:
    ProviderContainer &container;
    ClashManagerHooks hooks;
    MihomoMessage &bus;
    DialFailureWatch &watch;
    CoreNotifyThrottle throttle;
    std::vector<ProviderSubscription> subscriptions;
    bool registered = false;
};

} // namespace vesk
