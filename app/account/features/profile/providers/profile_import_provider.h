#pragma once

#include "account/features/profile/services/profile_import_service.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk::account {

// What the screens see of the subscription import.
struct ImportState {
    ImportStatus status = ImportStatus::idle;
    std::optional<QString> message;
    std::optional<QString> currentUrl;
    std::optional<ImportResult> lastResult;
    bool isImporting = false;
    std::optional<QDateTime> lastSuccessTime;
    // The same moment on the monotonic clock, which the repeat windows measure from: a wall clock set back would
    // otherwise stretch them by as much.
    std::optional<qint64> lastSuccessMs;

    // The status is always replaced; any other field given as none keeps its value. The progress value is taken
    // and dropped: nothing shows it.
    ImportState copyWith(ImportStatus nextStatus, std::optional<QString> nextMessage = std::nullopt,
                         std::optional<double> progress = std::nullopt, std::optional<QString> nextUrl = std::nullopt,
                         std::optional<bool> importing = std::nullopt,
                         std::optional<ImportResult> result = std::nullopt,
                         std::optional<QDateTime> successTime = std::nullopt) const;
    bool operator==(const ImportState &) const = default;
};

// The one way into a subscription import: one import at a time, a request for the URL that is importing joins it,
// a repeat within 10 s of a success is skipped, and a sign-out cancels every import requested before it.
class ProfileImportNotifier : public Notifier<ImportState> {
public:
    static constexpr std::chrono::seconds kRepeatWindow{10};

    ImportState build() override;

    // True on success.
    Task<bool> importSubscription(QString url, bool forceRefresh = false);
    // Sign-out: the running import and every import asked for before now end before they write anything, and no
    // import starts until the next sign-in.
    void cancelImport();
    // The next sign-in lifts the cancellation.
    void resumeAfterSignIn();

    bool isCancelled() const { return cancelled; }
    bool hasImportInFlight() const { return inFlight != nullptr; }

    // The progress hook the pipeline reports through.
    void onProgress(ImportStatus status, const QString &message);

private:
    using Completion = vesk::detail::SharedOutcome<bool>;

    Task<bool> run(QString url, quint64 askedUnder, bool forceRefresh);

    std::shared_ptr<Completion> inFlight;
    std::optional<QString> inFlightUrl;
    bool cancelled = false;
    // Grows with every cancellation; an import remembers the value it was asked for under.
    quint64 epoch = 0;
};

extern const NotifierProvider<ProfileImportNotifier> profileImportProvider;

} // namespace vesk::account
