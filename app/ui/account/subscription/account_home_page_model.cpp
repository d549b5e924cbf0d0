/*
 * Turns shared provider state into what the signed-in home page shows and routes the page's taps
 * to a replaceable set of service callbacks. Construction mounts the shared resume branch and sets
 * up the watches whose signals make QML read the properties again; the status getters keep no copy
 * and read the container each time. start() then hands the guard its reader, follows the sign-in
 * and the subscription, and queues afterFirstFrame(). Longer work runs as coroutines that hold the
 * shared `alive` flag to learn after an await whether the model still exists. The default
 * constructor copies the installed services, so they must be installed before the page is made.
 */
#include "ui/account/subscription/account_home_page_model.h"

#include "account/common/board_notification.h"
#include "account/config/board_config.h"
#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/initialization/board_initialization_provider.h"
#include "account/features/latency/auto_latency_service.h"
#include "account/features/notice/notice_notifier.h"
#include "account/features/profile/providers/profile_import_provider.h"
#include "account/features/profile/services/profile_import_errors.h"
#include "account/features/subscription/services/subscription_guard_service.h"
#include "account/features/support/customer_service_helper.h"
#include "common/app_localizations.h"
#include "common/node_flag.h"
#include "common/utils.h"
#include "log/file_logger.h"
#include "runtime/launch.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"
#include "state/global_state.h"
#include "state/histories.h"
#include "state/node_line.h"
#include "ui/account/account_navigation.h"
#include "ui/account/home/notice_dialog_model.h"

#include <QGuiApplication>
#include <QTimer>

namespace vesk::account {

namespace {

const FileLogger homeLogger(QStringLiteral("account_home_page"));

// The page's reader, handed to the guard: built while a home page watches it.
std::optional<Ref> homeReader;
// The value 0 carries nothing; the provider exists for its side effect. Building it fills
// homeReader and disposing of it empties homeReader again, so a reader is there only while
// something listens.
const Provider<int> accountHomeReaderProvider{[](Ref &ref) {
    homeReader = ref;
    ref.onDispose([] { homeReader.reset(); });
    return 0;
}};

// The home branch, kept while the shell is: it follows the application's state from the first home page until the
// sign-out.
const Provider<std::shared_ptr<AccountHomeBranch>> accountHomeBranchProvider{
    [](Ref &ref) {
        auto branch = std::make_shared<AccountHomeBranch>();
        // The callbacks below hold the branch weakly, so neither of them prolongs its life; each
        // must lock it and do nothing when it is gone.
        const std::weak_ptr<AccountHomeBranch> weak = branch;
        ProviderContainer *c = &ref.container();
        ref.listen(boardUserAuthProvider, [weak](const UserAuthState *previous, const UserAuthState &next) {
            // Only the step from signed in to signed out unmounts. A first report without a
            // previous state, or a second signed-out state, changes nothing. Afterwards the branch
            // ignores resumes until another page model mounts it.
            if (previous && previous->isAuthenticated && !next.isAuthenticated) {
                if (const auto kept = weak.lock()) {
                    kept->unmount();
                }
            }
        });
        // A plain QCoreApplication, or none at all, has no application state to follow; the cast
        // then gives null and the branch is driven only by direct calls.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            const QMetaObject::Connection watching = QObject::connect(
                qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp, [weak, c](Qt::ApplicationState appState) {
                    if (const auto kept = weak.lock()) {
                        kept->didChangeAppLifecycleState(appState, c->read(boardUserAuthProvider).isAuthenticated);
                    }
                });
            // The handler holds the container as a raw pointer, so the connection must end with
            // the provider; left in place, it would read a container that may be gone.
            ref.onDispose([watching] { QObject::disconnect(watching); });
        }
        return branch;
    },
    Lifetime::KeepAlive};

ProviderContainer *homeContainerOf(ProviderContainer *given)
{
    return given ? given : &ProviderContainer::root();
}

std::optional<AccountHomeServices> &installedServices()
{
    // The empty optional means that nothing was installed, which differs from an installed set
    // whose callbacks are empty. As a local static it is built on first use, whatever the order of
    // static initialisation.
    static std::optional<AccountHomeServices> services;
    return services;
}

// A support chip that led nowhere would be worse than none: it shows only while a channel can be picked.
bool configOffersSupport()
{
    return pickActiveChannel(ChatChannelConfig::current()).has_value();
}

} // namespace

void setAccountHomeServices(AccountHomeServices services)
{
    // Replaces the whole set. Models already made keep the copy they took in their constructor.
    installedServices() = std::move(services);
}

bool hasAccountHomeServices()
{
    return installedServices().has_value();
}

const AccountHomeServices &accountHomeServices()
{
    // Every callback in this set is empty, and calling an empty std::function throws, so users of
    // the services test a callback before calling it.
    static const AccountHomeServices none;
    return installedServices() ? *installedServices() : none;
}

AccountHomeServices AccountHomeServices::standard(ProviderContainer &state)
{
    // The callbacks keep this raw pointer, so the container must outlive the returned set and each
    // copy of it.
    ProviderContainer *c = &state;
    AccountHomeServices s;
    s.refreshSilently = [c]() -> Task<void> {
        co_await c->read(boardUserAuthProvider.notifier()).refreshSubscriptionInfo(true, true);
    };
    s.initializeGuard = [](Ref reader) { subscriptionGuardService().initialize(std::move(reader)); };
    s.startGuard = [] { subscriptionGuardService().startGuard(); };
    s.subscriptionChanged = [] { subscriptionGuardService().onSubscriptionInfoChanged(); };
    s.initializeLatency = [](QObject *page, ProviderContainer &state) { autoLatencyService().initialize(page, state); };
    s.clearTokenExpired = [c] { c->read(boardUserAuthProvider.notifier()).clearTokenExpiredError(); };
    s.handleTokenExpired = [c]() -> Task<void> {
        co_await c->read(boardUserAuthProvider.notifier()).handleTokenExpired();
    };
    s.resumeRefresh = [c]() -> Task<void> {
        // Differs from refreshSilently only in the first argument: false here, true there for the
        // variant with the re-import.
        co_await c->read(boardUserAuthProvider.notifier()).refreshSubscriptionInfo(false, true);
    };
    s.fetchNotices = [c](bool force) -> Task<void> { co_await c->read(noticeProvider.notifier()).fetchNotices(force); };
    s.supportAvailable = [] { return configOffersSupport(); };
    s.openSupport = [] { CustomerServiceHelper::open(); };
    s.changeMode = [](models::Mode mode) {
        // The controller is looked up at each call; while there is none, the switch is dropped
        // silently.
        if (AppControllerInterface *controller = globalState().appController()) {
            controller->changeMode(mode);
        }
    };
    s.showNotices = [c](QList<DomainNotice> notices) -> Task<void> {
        co_await showNoticeDialog(*c, std::move(notices), 0, false);
    };
    s.retryImport = [c]() -> Task<void> {
        // Held by value, because the provider may replace its subscription while the import is
        // awaited. An absent subscription and one with an empty URL both take the reload path.
        const std::optional<DomainSubscription> subscription = c->read(subscriptionInfoProvider);
        if (subscription && !subscription->subscribeUrl.isEmpty()) {
            co_await c->read(profileImportProvider.notifier()).importSubscription(subscription->subscribeUrl, true);
        } else {
            co_await c->read(boardUserAuthProvider.notifier()).refreshSubscriptionInfo(true, true);
        }
    };
    return s;
}

QString homeStatusNodeName(const QList<models::Group> &groups, models::Mode mode, const models::TextMap &selected)
{
    if (groups.isEmpty()) {
        return {};
    }
    const models::Group *group = nullptr;
    for (const models::Group &candidate : groups) {
        const bool global = candidate.name == u"GLOBAL";
        // A missing hidden flag counts as shown, and direct mode picks like rule mode. With
        // GLOBAL, a hidden Auto and Proxy in that order, rule mode picks Proxy and global mode
        // picks GLOBAL. In global mode the hidden flag is not looked at.
        if (mode == models::Mode::global ? global : !global && !candidate.hidden.value_or(false)) {
            group = &candidate;
            break;
        }
    }
    if (!group) {
        // Reached when global mode finds no GLOBAL group, or when every other group is hidden. The
        // list is known not to be empty here, so first() is valid.
        group = &groups.first();
    }
    // An absent or empty `now` falls through to the user's selection below.
    if (group->type == models::GroupType::URLTest && group->now && !group->now->isEmpty()) {
        return *group->now;
    }
    return group->getCurrentSelectedName(selected.value(group->name));
}

AccountHomePageModel::AccountHomePageModel(QObject *parent)
    : AccountHomePageModel(nullptr, accountHomeServices(), parent)
{
}

AccountHomePageModel::AccountHomePageModel(ProviderContainer *given, AccountHomeServices s, QObject *parent)
    : QObject(parent), container(given), services(std::move(s))
{
    // Registered as the application's lifecycle observer when made; the branch answers while it is kept.
    branch = state().read(accountHomeBranchProvider);
    // Makes this page's reload the current one and sets the resume handling up again after a
    // sign-out. An empty callback leaves the earlier page's reload in place.
    branch->mount(services.resumeRefresh);
    // One signal serves all status properties, so any of these changes makes QML read them all
    // again. A provider that a status getter newly reads must be watched here too, or its property
    // goes stale.
    const auto status = [this] { emit statusChanged(); };
    ProviderContainer &c = state();
    statusWatches.push_back(c.listen(runTimeProvider, status));
    statusWatches.push_back(c.listen(coreRecoveringProvider, status));
    statusWatches.push_back(c.listen(trafficsProvider, status));
    statusWatches.push_back(c.listen(groupsProvider, status));
    statusWatches.push_back(c.listen(selectedMapProvider, status));
    statusWatches.push_back(c.listen(patchClashConfigProvider, status));
    statusWatches.push_back(c.listen(nodeLineProvider, status));
    // The view width rather than the mobile-view provider: that one also reads the global application state.
    statusWatches.push_back(c.listen(viewWidthProvider, status));
    noticeWatch = c.listen(noticeProvider, [this] { emit noticesChanged(); });
    // The configuration (and so the support channel) is known once the account area is initialised.
    initializedWatch = c.listen(isInitializedProvider, [this] { emit supportChanged(); });
    importWatch = c.listen(profileImportProvider, [this] { emit importChanged(); });
    // importFailure() also depends on whether there are groups, so the message must go once nodes
    // arrive, even if the import state itself does not change.
    statusWatches.push_back(c.listen(groupsProvider, [this] { emit importChanged(); }));
}

// Running coroutines share this flag through their own pointer, so they can still read it after
// the model is destroyed.
AccountHomePageModel::~AccountHomePageModel()
{
    *alive = false;
}

ProviderContainer &AccountHomePageModel::state() const
{
    return *homeContainerOf(container);
}

void AccountHomePageModel::start()
{
    // QML can call this again; a second pass would initialise the guard twice and repeat the
    // watches.
    if (started) {
        return;
    }
    started = true;
    ProviderContainer &c = state();
    authWatch = c.listen(boardUserAuthProvider, [this](const UserAuthState *previous, const UserAuthState &next) {
        onAuthChanged(previous ? previous->errorMessage : std::nullopt, next.errorMessage);
    });
    // The empty callback is deliberate: listening is what builds the provider and so fills
    // homeReader for the next step. The member keeps the reader in place while the page lives.
    readerWatch = c.listen(accountHomeReaderProvider, [](const int *, const int &) {});
    if (homeReader && services.initializeGuard) {
        services.initializeGuard(*homeReader);
    }
    // Covers a connection that was already running when the page opened. It comes after
    // initializeGuard, so the guard has its reader before its timers start.
    if (c.read(runTimeProvider) && services.startGuard) {
        services.startGuard();
    }
    subscriptionWatch = c.listen(subscriptionInfoProvider, [this](const std::optional<DomainSubscription> *,
                                                                  const std::optional<DomainSubscription> &next) {
        // A subscription that was cleared is not passed on; only a present one counts as a change
        // for the guard.
        if (next && services.subscriptionChanged) {
            services.subscriptionChanged();
        }
    });
    // The first-frame work waits for the page's first frame.
    QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
}

QString AccountHomePageModel::importFailure() const
{
    ProviderContainer &c = state();
    const ImportState &import = c.read(profileImportProvider);
    // A failure shows only when it is final and there are no nodes: a running import, a succeeded
    // result or a single existing group hides it.
    if (import.isImporting || import.status != ImportStatus::failed || !import.lastResult ||
        import.lastResult->succeeded || !c.read(groupsProvider).isEmpty()) {
        return {};
    }
    // The result's own message comes first, then the import state's, then an empty string. With no
    // message in the result and "timeout" in the state, "timeout" is what gets converted for the
    // screen.
    return importMessageForScreen(import.lastResult->message.value_or(import.message.value_or(QString())));
}

void AccountHomePageModel::retryImport()
{
    // Repeated taps during a running import are ignored, so they do not start a second one.
    if (!services.retryImport || state().read(profileImportProvider).isImporting) {
        return;
    }
    homeLogger.info(QStringLiteral("[首页] 导入失败后用户重试"));
    launch(QStringLiteral("home import retry"), services.retryImport());
}

void AccountHomePageModel::afterFirstFrame()
{
    // Both the timer from start() and QML can call this; whichever comes first does the work.
    if (initialRefreshDone) {
        return;
    }
    initialRefreshDone = true;
    ProviderContainer &c = state();
    const std::optional<DomainSubscription> sub = c.read(subscriptionInfoProvider);
    // A subscription with an email but an absent or empty plan name still counts as incomplete, as
    // does a missing subscription.
    const bool incomplete = !sub || sub->email.isEmpty() || sub->planName.value_or(QString()).isEmpty();
    if (c.read(boardUserAuthProvider).isAuthenticated && incomplete && services.refreshSilently) {
        homeLogger.info(QStringLiteral("[首页] 订阅信息不完整，静默刷新"));
        launch(QStringLiteral("home first refresh"), services.refreshSilently());
    }
    // The latency test and the notices depend neither on the sign-in nor on the refresh above,
    // which is launched and not awaited.
    if (services.initializeLatency) {
        services.initializeLatency(this, c);
    }
    if (services.fetchNotices) {
        launch(QStringLiteral("home notices"), services.fetchNotices(false));
    }
}

void AccountHomePageModel::onAuthChanged(const std::optional<QString> &previous, const std::optional<QString> &next)
{
    const QString marker = QStringLiteral("TOKEN_EXPIRED");
    // Only the arrival of the marker counts. Going from no message to the marker opens the dialog;
    // the marker followed by the marker does not, so unrelated sign-in updates do not raise it
    // again. An empty optional never equals the marker.
    if (next != marker || previous == marker || dialogShowing) {
        return;
    }
    // After the next frame, and only while this page is still there.
    QTimer::singleShot(0, this, [this] {
        // If the marker comes, is cleared and comes again before the event loop turns, two of
        // these calls are queued; the second finds the dialog open and stops.
        if (dialogShowing) {
            return;
        }
        dialogShowing = true;
        emit tokenDialogChanged();
    });
}

void AccountHomePageModel::relogin()
{
    launch(QStringLiteral("relogin"), reloginNow());
}

Task<void> AccountHomePageModel::reloginNow()
{
    // Taken before the first await, because afterwards the model may be gone and no member may be
    // touched until this flag has been read.
    const std::shared_ptr<bool> shown = alive;
    dialogShowing = false;
    emit tokenDialogChanged();
    // Clearing the marker before the sign-out lets a later expiry count as a new arrival in
    // onAuthChanged(); with the marker still set, the dialog would not open again.
    if (services.clearTokenExpired) {
        services.clearTokenExpired();
    }
    // A copy: the page may go while the sign-out runs.
    const std::function<Task<void>()> signOut = services.handleTokenExpired;
    // The local copy also keeps the closure alive, since a coroutine lambda reads its captures
    // from the closure while it runs. Without a sign-out service the page goes straight to the
    // login route.
    if (signOut) {
        try {
            co_await signOut();
        } catch (...) {
            // A failed sign-out leaves the user where they are; the sign-out reports its own failure.
            homeLogger.warning(QStringLiteral("[首页] 登录过期登出失败"), describeError(std::current_exception()));
            // The dialog is already closed and the marker cleared at this point; only the move to
            // the login page is left out.
            co_return;
        }
    }
    if (*shown) {
        goAccountRoute(QStringLiteral("/login"));
    }
}

void AccountHomePageModel::applicationStateChanged(Qt::ApplicationState appState)
{
    // The branch also hears the application's own signal, so one change may be reported twice; a
    // report within kSpacing of the last reload starts nothing.
    branch->didChangeAppLifecycleState(appState, state().read(boardUserAuthProvider).isAuthenticated);
}

bool AccountHomePageModel::connected() const
{
    // A connection whose core is being started again does not hold meanwhile.
    return state().read(runTimeProvider).has_value() && !state().read(coreRecoveringProvider);
}

QString AccountHomePageModel::statusTitle() const
{
    if (!connected()) {
        return appLocalizations().disconnected();
    }
    ProviderContainer &c = state();
    const QString node =
        homeStatusNodeName(c.read(groupsProvider), c.read(patchClashConfigProvider).mode, c.read(selectedMapProvider));
    // A region label "Japan" with a line named "Fast" gives "Japan · Fast"; without a label the
    // plain connected text takes its place, and without a line the suffix is left out.
    QString title = nodeRegionLabel(node);
    if (title.isEmpty()) {
        title = appLocalizations().connected();
    }
    if (const std::optional<NodeLine> line = c.read(nodeLineProvider)) {
        title += QStringLiteral(" · ") + line->name;
    }
    return title;
}

// Must make the same label test as statusTitle(), or colour and text would disagree. The line name
// does not count: a plain title with a line suffix is still plain.
bool AccountHomePageModel::statusPlainConnected() const
{
    if (!connected()) {
        return false;
    }
    ProviderContainer &c = state();
    return nodeRegionLabel(homeStatusNodeName(c.read(groupsProvider), c.read(patchClashConfigProvider).mode,
                                              c.read(selectedMapProvider)))
        .isEmpty();
}

QString AccountHomePageModel::statusSubtitle() const
{
    // The run time is tested apart from connected(), which is false both when stopped and while
    // the core recovers. The first case needs the tap prompt, the second an empty text.
    const std::optional<qint64> runTime = state().read(runTimeProvider);
    if (runTime && !connected()) {
        // The connection is on its way back: no run time to show, and no tap is asked for.
        return QString();
    }
    return runTime ? utils::getTimeText(*runTime) : appLocalizations().tapButtonToConnect();
}

QString AccountHomePageModel::downloadRate() const
{
    const auto &traffics = state().read(trafficsProvider);
    // Takes the last sample of the list; before the first sample a default value is formatted, so
    // the strip still has text.
    const models::TrafficValue value = traffics.isEmpty() ? models::TrafficValue{} : traffics[traffics.size() - 1].down;
    return value.show() + QStringLiteral("/s");
}

QString AccountHomePageModel::uploadRate() const
{
    const auto &traffics = state().read(trafficsProvider);
    const models::TrafficValue value = traffics.isEmpty() ? models::TrafficValue{} : traffics[traffics.size() - 1].up;
    return value.show() + QStringLiteral("/s");
}

bool AccountHomePageModel::noticeFilled() const
{
    // Follows the banner's list, while the dialog in openNoticesNow() filters on isVisible alone.
    // The chip can therefore be unfilled although the dialog has notices to show.
    return !state().read(noticeProvider).visibleForBanner().isEmpty();
}

QString AccountHomePageModel::bannerTitle() const
{
    // bannerTitle(), bannerText() and closeBanner() all take the first entry; they must keep the
    // same choice, or the user would dismiss a different notice from the one on screen.
    const QList<DomainNotice> shown = state().read(noticeProvider).visibleForBanner();
    return shown.isEmpty() ? QString() : shown.first().title;
}

QString AccountHomePageModel::bannerText() const
{
    const QList<DomainNotice> shown = state().read(noticeProvider).visibleForBanner();
    return shown.isEmpty() ? QString() : shown.first().content;
}

void AccountHomePageModel::closeBanner()
{
    const QList<DomainNotice> shown = state().read(noticeProvider).visibleForBanner();
    // A tap that arrives after the list has emptied does nothing.
    if (!shown.isEmpty()) {
        state().read(noticeProvider.notifier()).dismissBanner(shown.first().id);
    }
}

bool AccountHomePageModel::supportAvailable() const
{
    return services.supportAvailable && services.supportAvailable();
}

void AccountHomePageModel::openSupport()
{
    if (services.openSupport) {
        services.openSupport();
    }
}

void AccountHomePageModel::openNotices()
{
    launch(QStringLiteral("home notice dialog"), openNoticesNow());
}

Task<void> AccountHomePageModel::openNoticesNow()
{
    const std::shared_ptr<bool> shown = alive;
    const NoticeState before = state().read(noticeProvider);
    // A fetch that is already loading is not doubled; the list as it stands is used then.
    if (before.notices.isEmpty() && !before.isLoading && services.fetchNotices) {
        // The copy lives in this coroutine's frame, so the callback and its captures outlast a
        // page that is destroyed during the fetch.
        const std::function<Task<void>(bool)> fetch = services.fetchNotices;
        co_await fetch(true);
        if (!*shown) {
            co_return;
        }
    }
    // Every notice the panel wants shown, whatever the user closed in the banner or the popup.
    QList<DomainNotice> shownNotices;
    QVariantList visible;
    // Read afresh, because the fetch may have changed the notices since `before` was taken.
    for (const DomainNotice &notice : state().read(noticeProvider).notices) {
        if (notice.isVisible) {
            shownNotices.append(notice);
            visible.append(QVariantMap{{QStringLiteral("id"), notice.id},
                                       {QStringLiteral("title"), notice.title},
                                       {QStringLiteral("content"), notice.content}});
        }
    }
    if (visible.isEmpty()) {
        BoardNotification::showInfo(appLocalizations().noAnnouncements());
        emit snack(appLocalizations().noAnnouncements());
        co_return;
    }
    // Sent before the service is awaited, because that call completes only when the dialog has
    // closed.
    emit noticeDialogRequested(visible);
    const std::function<Task<void>(QList<DomainNotice>)> show = services.showNotices;
    if (show) {
        // Nothing after this await touches the model, so the page may go while the dialog is open.
        co_await show(std::move(shownNotices));
    }
}

QString AccountHomePageModel::mode() const
{
    return models::toJsonName(state().read(patchClashConfigProvider).mode);
}

void AccountHomePageModel::setMode(const QString &name)
{
    const std::optional<models::Mode> next = models::fromJsonName<models::Mode>(name);
    // An unknown name, the mode already in force and a missing service all end here. The model
    // stores no mode of its own: the property changes once patchClashConfigProvider does.
    if (!next || *next == state().read(patchClashConfigProvider).mode || !services.changeMode) {
        return;
    }
    services.changeMode(*next);
}

QString AccountHomePageModel::selectorGroup() const
{
    ProviderContainer &c = state();
    const QList<models::Group> groups = c.read(groupsProvider);
    if (groups.isEmpty()) {
        return {};
    }
    const models::Mode current = c.read(patchClashConfigProvider).mode;
    for (const models::Group &group : groups) {
        const bool global = group.name == u"GLOBAL";
        // The same choice as in homeStatusNodeName(), fallback included; the two must change
        // together, or selectorNode() would name a node from another group than the one shown.
        if (current == models::Mode::global ? global : !global && !group.hidden.value_or(false)) {
            return group.name;
        }
    }
    return groups.first().name;
}

QString AccountHomePageModel::selectorNode() const
{
    ProviderContainer &c = state();
    // Not tied to connected(), so the selector names its node while disconnected too, unlike the
    // status title.
    return homeStatusNodeName(c.read(groupsProvider), c.read(patchClashConfigProvider).mode,
                              c.read(selectedMapProvider));
}

void AccountHomePageModel::openNodes()
{
    pushAccountRoute(QStringLiteral("/proxies"));
}

bool AccountHomePageModel::showRecommendApps() const
{
    return utils::getViewMode(state().read(viewWidthProvider)) == models::ViewMode::mobile;
}

QVariantList AccountHomePageModel::recommendApps() const
{
    QVariantList apps;
    // Without an installed configuration the list is empty; supportChanged, sent when the
    // initialised state changes, makes QML ask again.
    if (!BoardConfig::installed()) {
        return apps;
    }
    for (const RecommendApp &app : BoardConfig::recommendApps()) {
        apps.append(QVariantMap{
            {QStringLiteral("name"), app.name}, {QStringLiteral("logo"), app.logo}, {QStringLiteral("url"), app.url}});
    }
    return apps;
}

} // namespace vesk::account
