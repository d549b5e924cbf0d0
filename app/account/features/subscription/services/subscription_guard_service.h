#pragma once

#include "account/features/subscription/models/subscription_download_result.h"
#include "account/features/subscription/services/subscription_status_service.h"
#include "log/file_logger.h"
#include "models/profile.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace vesk::account {

// A subscription document fetched through the URL pool: the URL that answered, the body, the file name of its
// content-disposition header and its subscription-userinfo header (none when absent).
using PoolDownloadResult = SubscriptionDownloadResult;

// What the guard calls outside the account state it reads. An empty hook is skipped; the comments say what an
// empty one counts as.
struct SubscriptionGuardHooks {
    // Re-reads the user and the subscription from the panel and publishes them (which reaches
    // onSubscriptionInfoChanged through the account home). Empty: nothing is refreshed.
    std::function<Task<void>(bool silent, bool reimportProfile)> refreshSubscriptionInfo;
    // The URL pool's serial download with an optional SOCKS5 fall-back, and its demotion of a URL whose content
    // could not be used. An empty download counts as failed.
    std::function<Task<PoolDownloadResult>(std::optional<QString> socksFallback)> serialDownload;
    std::function<void(const QString &url)> reportContentInvalid;
    // The panel's API proxy URL, used as the SOCKS5 fall-back; empty is none.
    std::function<QString()> apiProxyUrl;
    // Writes the document into the profile's file and answers the saved profile.
    std::function<Task<models::Profile>(models::Profile profile, QByteArray bytes)> saveFile;
    // The application controller: a disconnect that is not waited for, the merge of a refreshed profile (false
    // when it was removed meanwhile), the debounced re-apply and the ordinary single-URL update.
    std::function<void(bool isStart)> updateStatus;
    std::function<bool(const models::Profile &)> commitUpdatedProfile;
    std::function<void(bool silence)> applyProfileDebounce;
    std::function<Task<void>(models::Profile)> updateProfile;
    // Whether a connection is up (the application state holds a run time). Empty: not connected.
    std::function<bool()> isConnected;
    // Dialogs and navigation: whether a mounted navigator exists, the message dialog (true for confirm), the
    // router's replacing navigation and the account area's error notice.
    std::function<bool()> hasNavigator;
    std::function<Task<std::optional<bool>>(QString title, QString message, QString confirmText, bool cancelable)>
        showMessage;
    std::function<void(const QString &location)> navigate;
    std::function<void(const QString &text)> showError;
    // Installs the exit-IP detection's node-unreachable callback.
    std::function<void(std::function<void()>)> setNodeUnreachableHook;
};

// Keeps the proxy connection in step with the signed-in user's subscription: refuses a connect for a lapsed
// subscription, and while connected disconnects at the subscription's end, refreshes the account every 300 s
// and reacts to a changed or unreachable account. One instance in the process; everything runs on the event loop.
class SubscriptionGuardService {
public:
    static constexpr std::chrono::seconds kRefreshInterval{300};
    static constexpr std::chrono::seconds kNodeCheckSpacing{60};

    SubscriptionGuardService() = default;
    SubscriptionGuardService(const SubscriptionGuardService &) = delete;
    SubscriptionGuardService &operator=(const SubscriptionGuardService &) = delete;

    static SubscriptionGuardService &instance();

    // Hooks set after initialize install the node-unreachable callback all the same.
    void setHooks(SubscriptionGuardHooks hooks);

    // The account home hands over its provider reader; the latest one wins.
    void initialize(Ref ref);

    void startGuard();
    void stopGuard();

    // None when a connect may start, else the refusing status. Never prompts.
    std::optional<SubscriptionStatusResult> checkBeforeConnect();
    // Whether a connect may proceed; a refusal asked for by the user is shown.
    bool enforceBeforeConnect(bool userInitiated);
    void promptBlockedConnect(const SubscriptionStatusResult &result);

    void onSubscriptionInfoChanged();
    Task<void> onNodeUnreachable();

    SubscriptionStatusType evaluateFromUserInfo();

    bool isGuarding() const { return guarding; }
    std::optional<SubscriptionStatusType> lastStatus() const { return last; }
    bool hasExpiryTimer() const { return expiryTimer.isActive(); }
    bool hasRefreshTimer() const { return refreshTimer.isActive(); }
    bool hasRef() const { return ref.has_value(); }

    // Back to the state of a new process (tests).
    void resetForTesting();

private:
    void installNodeUnreachableHook();
    // The profile header's record, corrected by a later end the panel knows, or the panel's figures.
    std::optional<models::SubscriptionInfo> effectiveSubscriptionInfo();
    qint64 currentLatestExpirySec();
    void startExpiryTimer();
    void onExpiryTimer(qint64 armedFor);
    Task<void> periodicRefresh();
    void autoDisconnect(SubscriptionStatusType status);
    bool promptSubscriptionAction(SubscriptionStatusType status);
    // Waits for the dialog and, when confirmed, opens the plans page.
    Task<void> followDialog(Task<std::optional<bool>> dialog, bool opensPlans);
    Task<void> navigateToRenew();
    Task<void> triggerProfileRefresh();
    Task<void> refreshFromPool(models::Profile profile);

    std::optional<Ref> ref;
    SubscriptionGuardHooks hooks;
    Timer expiryTimer;
    Timer refreshTimer;
    bool guarding = false;
    std::optional<SubscriptionStatusType> last;
    bool endedPromptShown = false;
    bool nodeCheckInFlight = false;
    // Monotonic milliseconds of the last check after an unreachable node: the spacing is a span.
    std::optional<qint64> lastNodeCheckMs;
    FileLogger log{QStringLiteral("subscription_guard_service")};
};

inline SubscriptionGuardService &subscriptionGuardService()
{
    return SubscriptionGuardService::instance();
}

} // namespace vesk::account
