#pragma once

// The account area's start: the remote configuration (snapshot first when there is one), the fastest panel domain
// and a started panel SDK, once per run, with its progress as a state the login page and the connect button read.

#include "account/racing/domain_racing_service.h"
#include "runtime/json.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::account {

enum class InitializationStatus { idle, checkingDomain, initializingSDK, ready, failed };
// "InitializationStatus." and the value name.
QString toString(InitializationStatus status);

struct InitializationState {
    InitializationStatus status = InitializationStatus::idle;
    std::optional<QString> currentDomain;
    std::optional<QString> errorMessage;
    std::optional<QDateTime> lastChecked;
    std::optional<QString> currentStepDescription;

    bool operator==(const InitializationState &) const = default;
};

// What the initialisation works through; every empty hook has a default over the account platform's services.
struct InitializationPorts {
    // The configuration facade.
    std::function<Task<bool>()> restoreSnapshot;
    std::function<QStringList()> panelUrls;
    std::function<Task<void>()> refreshConfig;
    std::function<Task<void>()> persistSnapshot;
    std::function<Task<void>()> clearSnapshot;
    std::function<Task<void>()> clearRacingCache;
    std::function<void()> reconcileNodeLines;
    // The direct fetch of the configuration document.
    std::function<Task<void>()> directFetch;
    // Racing: the fastest domain (as an https URL), and all reachable ones reported later through the callback.
    std::function<Task<std::optional<DomainRacingResult>>(QStringList)> raceFastest;
    std::function<void(QStringList, std::function<void(QList<DomainRacingResult>)>)> raceAll;
    // The selected panel domain and the reachable list, where the SDK, the URL pool and the import read them.
    std::function<void(QString)> setDomain;
    std::function<void(QList<DomainRacingResult>)> setReachableDomains;
    // Completes once the SDK provider's client is ready.
    std::function<Task<void>()> waitSdkReady;
    std::function<void()> invalidateSdk;
    // Where the diagnostic file goes (the client's home folder) and the probe of the first source.
    std::function<QString()> diagnosticFolder;
    std::function<Task<QStringList>()> probeLines;
};
extern const StateProvider<InitializationPorts> initializationPortsProvider;

class BoardInitializationNotifier : public Notifier<InitializationState> {
public:
    BoardInitializationNotifier() = default;
    ~BoardInitializationNotifier() override;

    InitializationState build() override;

    // Runs the initialisation once: a repeat after ready returns at once, one during racing or the SDK start returns
    // without waiting, one during the configuration load shares the run. Completes normally also when it ends in
    // the failed state for lack of panel URLs.
    Task<void> initialize(bool bypassCache = false);
    // A forced full reload: back to idle, a new SDK, no snapshot.
    Task<void> refresh();
    void resetReachableDomains();
    // Stores racing results of the given generation; false (and nothing stored) for an outdated one.
    bool applyReachableDomains(int generation, QList<DomainRacingResult> domains);

    QList<DomainRacingResult> reachableDomains() const { return reachable; }
    int racingGeneration() const { return generation; }
    // Called on every change of the remote configuration.
    void onConfigChanged();

private:
    InitializationPorts ports();
    Task<void> run(bool bypassCache);
    Task<void> fullInitialize();
    Task<void> runDomainAndSdk();
    Task<void> backgroundRefresh();
    Task<void> writeDiagnosticFile(QString errorText);
    void setStep(QString description, std::optional<InitializationStatus> status = std::nullopt);

    std::optional<QSet<QString>> lastKnownPanelUrls;
    QList<DomainRacingResult> reachable;
    int generation = 0;
    std::shared_ptr<void> inFlight;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

extern const NotifierProvider<BoardInitializationNotifier> initializationProvider;
extern const Provider<bool> isInitializedProvider;

// Starts bringing the chosen entry line in step with the lines the remote configuration now offers (not awaited);
// every reload of the configuration is followed by it.
void reconcileNodeLinesWithConfig(ProviderContainer &container);

// The diagnostic file's text, without the probe lines (which the caller appends before the closing line).
QStringList initializationDiagnosticLines(const QString &errorText, const QStringList &panelUrls,
                                          const QStringList &probe);

} // namespace vesk::account
