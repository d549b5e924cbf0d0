#pragma once

#include "account/common/domain_records.h"
#include "models/common.h"
#include "runtime/task.h"
#include "state/provider_container.h"
#include "ui/account/subscription/account_home_resume_refresh.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace vesk::account {

// What the account home starts and calls; the defaults are the client's own services.
struct AccountHomeServices {
    // The sign-in notifier's silent subscription refresh (with a re-import when the subscription changed).
    std::function<Task<void>()> refreshSilently;
    // The subscription guard: the page's reader, the timers of a running connection, and a changed subscription.
    std::function<void(Ref)> initializeGuard;
    std::function<void()> startGuard;
    std::function<void()> subscriptionChanged;
    // The automatic latency test of the current group, given the page's state.
    std::function<void(QObject *page, ProviderContainer &state)> initializeLatency;
    // The expired sign-in: the marker cleared, then the full sign-out.
    std::function<void()> clearTokenExpired;
    std::function<Task<void>()> handleTokenExpired;
    // The foreground-resume reload: the silent refresh without a re-import.
    std::function<Task<void>()> resumeRefresh;
    // The panel's notices: a fetch (forced or reusing a fresh list).
    std::function<Task<void>(bool force)> fetchNotices;
    // Whether the remote configuration offers a support channel, and opening it.
    std::function<bool()> supportAvailable;
    std::function<void()> openSupport;
    // Switches the outbound mode through the shell's controller.
    std::function<void(models::Mode)> changeMode;
    // The notice dialog on the given notices (no popup choices); completes when it closed.
    std::function<Task<void>(QList<DomainNotice>)> showNotices;
    // A failed import asked for again: the subscription's URL imported once more, or, without one, the account
    // reloaded with its import.
    std::function<Task<void>()> retryImport;

    // The client's own services over the given state; the start-up installs them.
    static AccountHomeServices standard(ProviderContainer &state);
};

// The start-up installs the client's services here; a home page made from QML takes them. Without them (tests
// and pictures that run no start-up) the page starts nothing.
void setAccountHomeServices(AccountHomeServices services);
bool hasAccountHomeServices();
const AccountHomeServices &accountHomeServices();

// Where the status line picks its node when connected: in global mode the "GLOBAL" group, else the first shown
// group that is not "GLOBAL", falling back to the first group; a URL-test group's `now` wins over the selection.
QString homeStatusNodeName(const QList<models::Group> &groups, models::Mode mode, const models::TextMap &selected);

// The signed-in home of "/": starts the guard, the latency test and the first refresh, turns an expired sign-in
// into a blocking dialog that leads to the login page, reloads the subscription when the client comes back to the
// foreground, and decides the status line and speed strip under the connect button.
class AccountHomePageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool tokenDialogShowing READ tokenDialogShowing NOTIFY tokenDialogChanged FINAL)
    Q_PROPERTY(bool connected READ connected NOTIFY statusChanged FINAL)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY statusChanged FINAL)
    // The title is the plain "Connected" (drawn green) rather than a node's region.
    Q_PROPERTY(bool statusPlainConnected READ statusPlainConnected NOTIFY statusChanged FINAL)
    Q_PROPERTY(QString statusSubtitle READ statusSubtitle NOTIFY statusChanged FINAL)
    Q_PROPERTY(QString downloadRate READ downloadRate NOTIFY statusChanged FINAL)
    Q_PROPERTY(QString uploadRate READ uploadRate NOTIFY statusChanged FINAL)
    // The notice chip is drawn filled while notices are visible for the banner.
    Q_PROPERTY(bool noticeFilled READ noticeFilled NOTIFY noticesChanged FINAL)
    // The banner's first notice (empty when none): its title and content.
    Q_PROPERTY(QString bannerTitle READ bannerTitle NOTIFY noticesChanged FINAL)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY noticesChanged FINAL)
    // The support chip is there only while the configuration offers a channel.
    Q_PROPERTY(bool supportAvailable READ supportAvailable NOTIFY supportChanged FINAL)
    // "rule", "global" or "direct".
    Q_PROPERTY(QString mode READ mode NOTIFY statusChanged FINAL)
    // The node selector: the group the status line follows and its node.
    Q_PROPERTY(QString selectorGroup READ selectorGroup NOTIFY statusChanged FINAL)
    Q_PROPERTY(QString selectorNode READ selectorNode NOTIFY statusChanged FINAL)
    // The recommended apps ({name, logo, url}), shown only in the mobile view.
    Q_PROPERTY(bool showRecommendApps READ showRecommendApps NOTIFY statusChanged FINAL)
    Q_PROPERTY(QVariantList recommendApps READ recommendApps NOTIFY supportChanged FINAL)
    // Why the last import failed while there are no nodes to show; empty otherwise. The retry goes beside it.
    Q_PROPERTY(QString importFailure READ importFailure NOTIFY importChanged FINAL)

public:
    explicit AccountHomePageModel(QObject *parent = nullptr);
    AccountHomePageModel(ProviderContainer *state, AccountHomeServices services, QObject *parent = nullptr);
    ~AccountHomePageModel() override;

    bool tokenDialogShowing() const { return dialogShowing; }
    bool connected() const;
    QString statusTitle() const;
    bool statusPlainConnected() const;
    QString statusSubtitle() const;
    QString downloadRate() const;
    QString uploadRate() const;

    // The page's entry, then its first-frame work; each runs once for a model.
    Q_INVOKABLE void start();
    Q_INVOKABLE void afterFirstFrame();
    // The dialog's only action: sign out, then the login page.
    Q_INVOKABLE void relogin();
    // Awaitable form for tests.
    Task<void> reloginNow();
    // Chip icons: 28 px from a 600 px wide window on, else 24; the chip is 20 px larger.
    Q_INVOKABLE static int chipIconSize(double windowWidth) { return windowWidth >= 600 ? 28 : 24; }

    bool noticeFilled() const;
    QString bannerTitle() const;
    QString bannerText() const;
    bool supportAvailable() const;
    QString mode() const;
    QString selectorGroup() const;
    QString selectorNode() const;
    bool showRecommendApps() const;
    QVariantList recommendApps() const;

    // The notice chip: forces a fetch when no notice is known, then opens the notice dialog on the visible notices
    // (announced as noticeDialogRequested) or tells that there are none (snack).
    Q_INVOKABLE void openNotices();
    Task<void> openNoticesNow();
    Q_INVOKABLE void closeBanner();
    Q_INVOKABLE void openSupport();
    // The outbound-mode switch: "rule", "global" or "direct"; anything else changes nothing.
    Q_INVOKABLE void setMode(const QString &mode);
    // The node selector opens the proxies page.
    Q_INVOKABLE void openNodes();

    QString importFailure() const;
    // The retry beside a failed import.
    Q_INVOKABLE void retryImport();

    // The application state changed (the product follows the application object).
    void applicationStateChanged(Qt::ApplicationState state);

signals:
    void tokenDialogChanged();
    void statusChanged();
    void noticesChanged();
    void supportChanged();
    void importChanged();
    // Each notice: {id, title, content}.
    void noticeDialogRequested(const QVariantList &notices);
    void snack(const QString &text);

private:
    ProviderContainer &state() const;
    void onAuthChanged(const std::optional<QString> &previous, const std::optional<QString> &next);

    ProviderContainer *container;
    AccountHomeServices services;
    std::shared_ptr<AccountHomeBranch> branch;
    bool started = false;
    bool initialRefreshDone = false;
    bool dialogShowing = false;
    ProviderSubscription readerWatch;
    ProviderSubscription authWatch;
    ProviderSubscription subscriptionWatch;
    std::vector<ProviderSubscription> statusWatches;
    ProviderSubscription noticeWatch;
    ProviderSubscription initializedWatch;
    ProviderSubscription importWatch;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
