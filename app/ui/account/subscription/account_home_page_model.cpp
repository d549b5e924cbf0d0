#include "ui/account/subscription/account_home_page_model.h"

#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/latency/auto_latency_service.h"
#include "account/features/subscription/services/subscription_guard_service.h"
#include "common/app_localizations.h"
#include "common/node_flag.h"
#include "common/utils.h"
#include "log/file_logger.h"
#include "runtime/launch.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"
#include "state/histories.h"
#include "state/node_line.h"
#include "ui/account/account_navigation.h"

#include <QGuiApplication>
#include <QTimer>

namespace vesk::account {

namespace {

const FileLogger homeLogger(QStringLiteral("account_home_page"));

// The page's reader, handed to the guard: built while a home page watches it.
std::optional<Ref> homeReader;
const Provider<int> accountHomeReaderProvider{[](Ref &ref) {
    homeReader = ref;
    ref.onDispose([] { homeReader.reset(); });
    return 0;
}};

ProviderContainer *homeContainerOf(ProviderContainer *given)
{
    return given ? given : &ProviderContainer::root();
}

} // namespace

AccountHomeServices AccountHomeServices::standard()
{
    AccountHomeServices s;
    s.refreshSilently = []() -> Task<void> {
        co_await ProviderContainer::root().read(boardUserAuthProvider.notifier()).refreshSubscriptionInfo(true, true);
    };
    s.initializeGuard = [](Ref reader) { subscriptionGuardService().initialize(std::move(reader)); };
    s.startGuard = [] { subscriptionGuardService().startGuard(); };
    s.subscriptionChanged = [] { subscriptionGuardService().onSubscriptionInfoChanged(); };
    s.initializeLatency = [](QObject *page, ProviderContainer &state) { autoLatencyService().initialize(page, state); };
    s.clearTokenExpired = [] {
        ProviderContainer::root().read(boardUserAuthProvider.notifier()).clearTokenExpiredError();
    };
    s.handleTokenExpired = []() -> Task<void> {
        co_await ProviderContainer::root().read(boardUserAuthProvider.notifier()).handleTokenExpired();
    };
    s.resumeRefresh = []() -> Task<void> {
        co_await ProviderContainer::root().read(boardUserAuthProvider.notifier()).refreshSubscriptionInfo(false, true);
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
        if (mode == models::Mode::global ? global : !global && !candidate.hidden.value_or(false)) {
            group = &candidate;
            break;
        }
    }
    if (!group) {
        group = &groups.first();
    }
    if (group->type == models::GroupType::URLTest && group->now && !group->now->isEmpty()) {
        return *group->now;
    }
    return group->getCurrentSelectedName(selected.value(group->name));
}

AccountHomePageModel::AccountHomePageModel(QObject *parent)
    : AccountHomePageModel(nullptr, AccountHomeServices::standard(), parent)
{
}

AccountHomePageModel::AccountHomePageModel(ProviderContainer *given, AccountHomeServices s, QObject *parent)
    : QObject(parent), container(given), services(std::move(s)), resume([this]() -> Task<void> {
          const std::function<Task<void>()> reload = services.resumeRefresh;
          if (reload) {
              co_await reload();
          }
      })
{
    const auto status = [this] { emit statusChanged(); };
    ProviderContainer &c = state();
    statusWatches.push_back(c.listen(runTimeProvider, status));
    statusWatches.push_back(c.listen(trafficsProvider, status));
    statusWatches.push_back(c.listen(groupsProvider, status));
    statusWatches.push_back(c.listen(selectedMapProvider, status));
    statusWatches.push_back(c.listen(patchClashConfigProvider, status));
    statusWatches.push_back(c.listen(nodeLineProvider, status));
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                &AccountHomePageModel::applicationStateChanged);
    }
}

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
    if (started) {
        return;
    }
    started = true;
    ProviderContainer &c = state();
    authWatch = c.listen(boardUserAuthProvider, [this](const UserAuthState *previous, const UserAuthState &next) {
        onAuthChanged(previous ? previous->errorMessage : std::nullopt, next.errorMessage);
    });
    readerWatch = c.listen(accountHomeReaderProvider, [](const int *, const int &) {});
    if (homeReader && services.initializeGuard) {
        services.initializeGuard(*homeReader);
    }
    if (c.read(runTimeProvider) && services.startGuard) {
        services.startGuard();
    }
    subscriptionWatch = c.listen(subscriptionInfoProvider, [this](const std::optional<DomainSubscription> *,
                                                                  const std::optional<DomainSubscription> &next) {
        if (next && services.subscriptionChanged) {
            services.subscriptionChanged();
        }
    });
    // The first-frame work waits for the page's first frame.
    QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
}

void AccountHomePageModel::afterFirstFrame()
{
    if (initialRefreshDone) {
        return;
    }
    initialRefreshDone = true;
    ProviderContainer &c = state();
    const std::optional<DomainSubscription> sub = c.read(subscriptionInfoProvider);
    const bool incomplete = !sub || sub->email.isEmpty() || sub->planName.value_or(QString()).isEmpty();
    if (c.read(boardUserAuthProvider).isAuthenticated && incomplete && services.refreshSilently) {
        homeLogger.info(QStringLiteral("[首页] 订阅信息不完整，静默刷新"));
        launch(QStringLiteral("home first refresh"), services.refreshSilently());
    }
    if (services.initializeLatency) {
        services.initializeLatency(this, c);
    }
}

void AccountHomePageModel::onAuthChanged(const std::optional<QString> &previous, const std::optional<QString> &next)
{
    const QString marker = QStringLiteral("TOKEN_EXPIRED");
    if (next != marker || previous == marker || dialogShowing) {
        return;
    }
    // After the next frame, and only while this page is still there.
    QTimer::singleShot(0, this, [this] {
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
    const std::shared_ptr<bool> shown = alive;
    dialogShowing = false;
    emit tokenDialogChanged();
    if (services.clearTokenExpired) {
        services.clearTokenExpired();
    }
    // A copy: the page may go while the sign-out runs.
    const std::function<Task<void>()> signOut = services.handleTokenExpired;
    if (signOut) {
        try {
            co_await signOut();
        } catch (...) {
            // A failed sign-out leaves the user where they are; the sign-out reports its own failure.
            homeLogger.warning(QStringLiteral("[首页] 登录过期登出失败"), describeError(std::current_exception()));
            co_return;
        }
    }
    if (*shown) {
        goAccountRoute(QStringLiteral("/login"));
    }
}

void AccountHomePageModel::applicationStateChanged(Qt::ApplicationState appState)
{
    resume.didChangeAppLifecycleState(appState, true, state().read(boardUserAuthProvider).isAuthenticated);
}

bool AccountHomePageModel::connected() const
{
    return state().read(runTimeProvider).has_value();
}

QString AccountHomePageModel::statusTitle() const
{
    if (!connected()) {
        return appLocalizations().disconnected();
    }
    ProviderContainer &c = state();
    const QString node =
        homeStatusNodeName(c.read(groupsProvider), c.read(patchClashConfigProvider).mode, c.read(selectedMapProvider));
    QString title = nodeRegionLabel(node);
    if (title.isEmpty()) {
        title = appLocalizations().connected();
    }
    if (const std::optional<NodeLine> line = c.read(nodeLineProvider)) {
        title += QStringLiteral(" · ") + line->name;
    }
    return title;
}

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
    const std::optional<qint64> runTime = state().read(runTimeProvider);
    return runTime ? utils::getTimeText(*runTime) : appLocalizations().tapButtonToConnect();
}

QString AccountHomePageModel::downloadRate() const
{
    const auto &traffics = state().read(trafficsProvider);
    const models::TrafficValue value = traffics.isEmpty() ? models::TrafficValue{} : traffics[traffics.size() - 1].down;
    return value.show() + QStringLiteral("/s");
}

QString AccountHomePageModel::uploadRate() const
{
    const auto &traffics = state().read(trafficsProvider);
    const models::TrafficValue value = traffics.isEmpty() ? models::TrafficValue{} : traffics[traffics.size() - 1].up;
    return value.show() + QStringLiteral("/s");
}

} // namespace vesk::account
