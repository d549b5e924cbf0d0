#pragma once

#include "core/core_session_steps.h"
#include "runtime/clock.h"
#include "runtime/json.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/task.h"

#include <QList>
#include <QString>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace vesk {

class CoreService;
class ExternalCoreHandler;
class MihomoController;

// The client's own steps on a running core: mode and IPv6 re-application, node selection replay with its
// retries, the GLOBAL seeding, the TUN reconcile of a helper-run core and the TUN self-heal. Bound to the handler
// that owns it; everything runs on the event loop.
class CoreSession final : public CoreSessionSteps {
public:
    static constexpr std::array<std::chrono::milliseconds, 5> kReplayRetryDelays{
        std::chrono::milliseconds(600), std::chrono::milliseconds(900), std::chrono::milliseconds(1500),
        std::chrono::milliseconds(2500), std::chrono::milliseconds(3000)};
    static constexpr std::chrono::milliseconds kSeedPoll{300};
    // A fresh health check counts when its record is at most this much older than the seeding run.
    static constexpr std::chrono::milliseconds kSeedSinceSlack{2000};
    static constexpr std::chrono::milliseconds kReconcileInterval{3000};
    static constexpr std::chrono::milliseconds kGlobalRepairGap{60'000};
    static constexpr std::chrono::milliseconds kSelfHealMinGap{10'000};
    static constexpr std::chrono::milliseconds kSelfHealWindow{60'000};
    static constexpr int kSelfHealAttempts = 3;

    explicit CoreSession(ExternalCoreHandler &handler);
    ~CoreSession() override;
    CoreSession(const CoreSession &) = delete;
    CoreSession &operator=(const CoreSession &) = delete;

    void resetGlobalSeed() override;
    Task<void> reapplyMode() override;
    Task<void> reapplyIpv6() override;
    Task<void> replaySelections() override;
    Task<void> seedGlobal() override;
    Task<void> ensureGlobalSeeded() override;
    Task<void> verifyGlobalOrReseed() override;
    void startTunReconcile() override;
    void stopTunReconcile() override;
    void checkLogForTunSelfHeal(const QString &payload) override;

    // One seeding run, outside the single flight (the reconcile uses it directly).
    Task<void> seedGlobalIfNeeded();
    // Sends the failed choices again after 600, 900, 1500, 2500 and 3000 ms while `service` is still the running
    // one.
    Task<void> retrySelectedLater(std::shared_ptr<CoreService> service, QList<std::pair<QString, QString>> failed);
    // One reconcile pass; the timer runs it every 3 s.
    Task<void> reconcileTick();

    bool isSeeded() const { return seeded; }
    quint64 seedGeneration() const { return generation; }
    bool isReconciling() const { return reconcileTimer.isActive(); }
    int selfHealCount() const { return selfHeals; }

private:
    using Outcome = detail::SharedOutcome<bool>;

    // The user's GLOBAL choice as recorded, if any.
    std::optional<QString> recordedGlobalChoice() const;
    // GET /proxies on the running core: the "proxies" object, or null when the reply has none.
    static Task<Json> fetchProxies(std::shared_ptr<MihomoController> controller);
    void refreshGroups() const;
    Task<void> selfHealReload();
    Task<void> disconnectAfterSelfHeal(QString payload);

    ExternalCoreHandler &handler;
    // Work started without waiting checks it before it touches the handler again.
    std::shared_ptr<const int> alive = std::make_shared<const int>(0);
    bool seeded = false;
    quint64 generation = 0;
    std::shared_ptr<Outcome> inFlight;
    Timer reconcileTimer;
    bool reconcileBusy = false;
    std::optional<qint64> lastGlobalRepairMs;
    int selfHeals = 0;
    std::optional<qint64> lastSelfHealMs;
};

} // namespace vesk
