#include "ui/views/proxies/proxies_page_model.h"

#include "core/delay_test.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/node_favorites.h"
#include "state/proxy_state.h"
#include "ui/views/proxies/proxies_controller.h"
#include "ui/views/proxies/proxy_group_model.h"

#include <QSet>

namespace vesk {

ProxiesPageModel::ProxiesPageModel(QObject *parent) : ProxiesPageModel(nullptr, nullptr, nullptr, parent) {}

ProxiesPageModel::ProxiesPageModel(ProviderContainer *state, ProxiesController *controller, DelayTester *tester,
                                   QObject *parent)
    : QObject(parent), container(state), controller(controller), tester(tester)
{
    if (!this->tester) {
        ownTester = std::make_unique<DelayTester>(state);
        this->tester = ownTester.get();
    }
    ProviderContainer &c = this->state();
    subscriptions.push_back(c.listen(
        proxiesActionsStateProvider, [this](const models::ProxiesActionsState &value) { onActionsState(value); },
        ListenOptions{.fireImmediately = true}));
    subscriptions.push_back(c.listen(
        proxiesSelectorStateProvider,
        [this](const models::ProxiesSelectorState *previous, const models::ProxiesSelectorState &next) {
            onSelectorState(previous, next);
        },
        ListenOptions{.fireImmediately = true}));
    const auto updateStyle = [this] {
        const bool list = this->state().read(proxiesStyleSettingProvider).type == models::ProxiesType::list;
        if (list != isList) {
            isList = list;
            emit styleChanged();
        }
    };
    subscriptions.push_back(c.listen(proxiesStyleSettingProvider, updateStyle));
    isList = c.read(proxiesStyleSettingProvider).type == models::ProxiesType::list;
    subscriptions.push_back(c.listen(
        isMobileViewProvider,
        [this](const bool &value) {
            if (value != mobile) {
                mobile = value;
                emit mobileViewChanged();
            }
        },
        ListenOptions{.fireImmediately = true}));
    std::weak_ptr<int> weak = alive;
    singleShot(std::chrono::milliseconds(0), this, [this, weak] {
        if (!weak.expired())
            pruneFavorites();
    });
}

ProxiesPageModel::~ProxiesPageModel() = default;

ProviderContainer &ProxiesPageModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

ProxiesController &ProxiesPageModel::actions() const
{
    return controller ? *controller : proxiesController();
}

QString ProxiesPageModel::currentGroupName() const
{
    return state().read(proxiesSelectorStateProvider).currentGroupName.value_or(QString());
}

void ProxiesPageModel::onActionsState(const models::ProxiesActionsState &value)
{
    if (lastActions == value)
        return;
    lastActions = value;
    if (value.pageLabel == models::PageLabel::proxies) {
        tabStyleFlag = value.type == models::ProxiesType::tab;
        installed = true;
        emit actionsChanged();
        return;
    }
    if (installed) {
        installed = false;
        emit actionsChanged();
    }
    // Inside another page (the node selection) the search field is not ours: an old query must not hide nodes.
    singleShot(std::chrono::milliseconds(0), this,
               [this] { state().read(proxiesQueryProvider.notifier()).setValue(QString()); });
}

void ProxiesPageModel::onSelectorState(const models::ProxiesSelectorState *previous,
                                       const models::ProxiesSelectorState &next)
{
    emit currentGroupNameChanged();
    if (previous && previous->groupNames == next.groupNames)
        return;
    names = next.groupNames;
    // Grids of groups that left the configuration go; the others keep their state.
    for (auto it = grids.begin(); it != grids.end();) {
        it = names.contains(it->first) ? std::next(it) : grids.erase(it);
    }
    emit groupsChanged();
    if (names.isEmpty()) {
        if (index != -1) {
            index = -1;
            emit currentIndexChanged();
        }
        return;
    }
    const qsizetype found = next.currentGroupName ? names.indexOf(*next.currentGroupName) : -1;
    index = int(std::max<qsizetype>(found, 0));
    emit currentIndexChanged();
    tabChanged(index);
}

void ProxiesPageModel::selectTab(int tabIndex)
{
    if (tabIndex < 0 || tabIndex >= names.size() || tabIndex == index)
        return;
    index = tabIndex;
    emit currentIndexChanged();
    tabChanged(index);
}

void ProxiesPageModel::chooseGroup(const QString &groupName)
{
    const qsizetype found = names.indexOf(groupName);
    if (found < 0)
        return;
    actions().updateCurrentGroupName(groupName);
    selectTab(int(found));
}

void ProxiesPageModel::tabChanged(int tabIndex)
{
    const QList<models::Group> &groups = state().read(currentGroupsStateProvider).value;
    if (tabIndex < 0 || tabIndex >= groups.size())
        return;
    const QString groupName = groups[tabIndex].name;
    std::weak_ptr<int> weak = alive;
    singleShot(std::chrono::milliseconds(0), this, [this, weak, groupName] {
        if (weak.expired())
            return;
        actions().updateCurrentGroupName(groupName);
        if (groupName == lastAutoTested)
            return;
        launch(QStringLiteral("proxies: automatic latency test"), [this, weak, groupName]() -> Task<void> {
            const bool tested = co_await actions().testCurrentGroupNodes();
            if (tested && !weak.expired())
                lastAutoTested = groupName;
        });
    });
}

ProxyGroupModel *ProxiesPageModel::groupModel(const QString &groupName)
{
    if (!names.contains(groupName))
        return nullptr;
    auto &grid = grids[groupName];
    if (!grid)
        grid = std::make_unique<ProxyGroupModel>(groupName, container, controller, tester);
    return grid.get();
}

void ProxiesPageModel::search(const QString &text)
{
    state().read(proxiesQueryProvider.notifier()).setValue(text);
}

void ProxiesPageModel::openProxyChain()
{
    actions().openProxyChain();
}

Task<void> ProxiesPageModel::runDelayTestCurrentGroup()
{
    const auto found = grids.find(currentGroupName());
    QList<models::Proxy> proxies;
    std::optional<QString> url;
    if (found != grids.end()) {
        proxies = found->second->proxies();
        url = found->second->testUrl();
    }
    co_await tester->delayTest(std::move(proxies), std::move(url));
}

void ProxiesPageModel::delayTestCurrentGroup()
{
    if (testing)
        return;
    testing = true;
    emit delayTestingChanged();
    std::weak_ptr<int> weak = alive;
    launch(QStringLiteral("proxies: group delay test"), [this, weak]() -> Task<void> {
        co_await runDelayTestCurrentGroup();
        if (weak.expired())
            co_return;
        testing = false;
        emit delayTestingChanged();
    });
}

void ProxiesPageModel::scrollToGroupSelected()
{
    const QString groupName = currentGroupName();
    if (grids.contains(groupName))
        emit scrollToSelectedRequested(groupName);
}

void ProxiesPageModel::pruneFavorites()
{
    QSet<QString> live;
    for (const models::Group &group : state().read(groupsProvider)) {
        for (const models::Proxy &proxy : group.all)
            live.insert(proxy.name);
    }
    const NodeFavoritesView favorites = state().read(nodeFavoritesProvider);
    launch(QStringLiteral("proxies: prune favourites"),
           favorites->prune(state().read(currentProfileIdProvider), std::move(live)));
}

} // namespace vesk
