#pragma once

#include "models/common.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk::account {

// Measures the nodes of the group the user currently routes through, in one batch, when a screen asks. Nodes that
// answered within the last two minutes are left out of automatic runs, so reopening a view does not flood the core
// with probes; a run for a group that is already being measured joins that run.
class AutoLatencyService {
public:
    static constexpr int kMaxNodes = 999;
    static constexpr std::chrono::milliseconds kCoreWaitStep{400};
    // Asks in all; the waits between them add up to about 6 s.
    static constexpr int kCoreWaitAsks = 16;
    static constexpr qint64 kFreshMinutes = 2;

    struct Hooks {
        // Whether the core reports itself initialised; empty asks the running core.
        std::function<Task<bool>()> isCoreInit;
        // Measures the nodes with the test URL and stores each delay; empty uses the delay tester of the
        // screen's container.
        std::function<Task<void>(QList<models::Proxy>, QString testUrl)> delayTest;
    };

    explicit AutoLatencyService(Hooks hooks = {});
    AutoLatencyService(const AutoLatencyService &) = delete;
    AutoLatencyService &operator=(const AutoLatencyService &) = delete;

    // A screen hands over its state: `screen` is whose it is (its end makes the reference invalid), `container`
    // the state it reads.
    void initialize(QObject *screen, ProviderContainer &container);
    void detach(QObject *screen);

    // True when a run happened, joined another run or found every node fresh; false when it was skipped.
    Task<bool> testCurrentGroupNodes(bool forceTest = false);

    void clearCacheOnLogout();
    void clearCacheOnNetworkChange();

    bool isActive() const { return active; }
    bool hasRef() const { return screen != nullptr; }
    // When each node last gave a positive delay in a batch run.
    // Monotonic milliseconds of each node's last good measurement.
    const QHash<QString, qint64> &lastTested() const { return lastTestedAt; }
    bool isGroupInFlight(const QString &group) const { return inFlightByGroup.contains(group); }

    // The group a run would measure: see the .cpp; none without state, in direct mode or on an error.
    std::optional<models::Group> currentGroup();

private:
    using Outcome = vesk::detail::SharedOutcome<bool>;

    bool isRefValid();
    bool ensureServiceActive();
    bool shouldTestProxy(const QString &name, qint64 nowMs) const;
    Task<bool> waitForCore();
    Task<void> measure(QList<models::Proxy> nodes, QString testUrl);
    void finish(const QString &group, const std::shared_ptr<Outcome> &own, bool result);

    Hooks hooks;
    bool active = false;
    QPointer<QObject> screen;
    ProviderContainer *container = nullptr;
    QHash<QString, qint64> lastTestedAt;
    QHash<QString, std::shared_ptr<Outcome>> inFlightByGroup;
};

// The process-wide service, made on first use.
AutoLatencyService &autoLatencyService();

} // namespace vesk::account
