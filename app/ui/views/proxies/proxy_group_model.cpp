/*
 * Builds the card rows of one group from the state store and keeps them in step with it, doing as
 * little as each change allows. A change of members, favourites or profile resets the rows, a
 * finished delay test only moves them, and other changes refresh the cards that differ. The rows,
 * the shown members and the delay index all go by row number, so they have to change together.
 * Taps go the other way, to the controller, the delay tester or the favourites, and their effect
 * comes back through the store's listeners.
 */
#include "ui/views/proxies/proxy_group_model.h"

#include "account/features/proxy_chain/proxy_chain_notifier.h"
#include "common/app_localizations.h"
#include "common/node_flag.h"
#include "core/delay_test.h"
#include "runtime/launch.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"
#include "state/node_favorites.h"
#include "state/node_resolution.h"
#include "state/proxy_state.h"
#include "ui/views/proxies/proxies_controller.h"

namespace vesk {

namespace {

DelayTester &defaultTester()
{
    // Made on first use and then shared by every model that was given no tester of its own.
    static DelayTester tester;
    return tester;
}

// Straight from the store: the per-entry providers are brought up to date after the store's own listeners ran, and
// the models refresh from one of those.
std::optional<int> displayedDelay(ProviderContainer &state, const QString &name, const std::optional<QString> &url)
{
    const QString realUrl = state.read(getRealTestUrlProvider(url));
    // A member can stand for another node, so the delay is looked up under the node it resolves
    // to.
    const QString node = state.read(getProxyCardStateProvider(name)).proxyName;
    const models::DelayMap &store = state.read(delayDataSourceProvider);
    const auto byUrl = store.constFind(realUrl);
    // No results at all under this test URL counts as untested, the same as a node missing from
    // the results.
    return byUrl == store.cend() ? std::nullopt : byUrl->value(node);
}

} // namespace

CardRow cardRowOf(ProviderContainer &state, const QString &groupName, models::GroupType groupType,
                  const std::optional<QString> &testUrl, const models::Proxy &proxy)
{
    CardRow row;
    row.proxy = proxy;
    const QString shown = account::proxy_chain::shownNodeName(proxy.name);
    // The flag is added only when the chain lookup leaves the name as it was; a name it replaced
    // is shown as it comes.
    row.displayName = shown == proxy.name ? withNodeFlag(proxy.name) : shown;
    row.description = state.read(getProxyDescProvider(proxy));
    row.selected = state.read(getSelectedProxyNameProvider(groupName)) == std::optional(proxy.name);
    // Read from a different provider than the selection above, and only for computed groups, so a
    // card can be selected without being pinned.
    row.pinned = models::isComputedSelected(groupType) &&
                 state.read(getProxyNameProvider(groupName)) == std::optional(proxy.name);
    const NodeFavoritesView favorites = state.read(nodeFavoritesProvider);
    row.favorite = favorites->isFavorite(state.read(currentProfileIdProvider), proxy.name);
    row.delay = cardDelayOf(proxy, displayedDelay(state, proxy.name, testUrl));
    return row;
}

QList<models::Proxy> orderedProxies(ProviderContainer &state, const QList<models::Proxy> &proxies,
                                    models::ProxiesSortType sortType, const std::optional<QString> &testUrl)
{
    // Sorting comes first, so that the favourites are then taken out of a list already in the
    // configured order.
    const QList<models::Proxy> sorted = sortProxies(
        proxies, sortType, [&](const models::Proxy &proxy) { return displayedDelay(state, proxy.name, testUrl); });
    const NodeFavoritesView favorites = state.read(nodeFavoritesProvider);
    return arrangeNodes(sorted, favorites->favoritesOf(state.read(currentProfileIdProvider)),
                        [](const models::Proxy &proxy) { return proxy.name; });
}

ProxyGroupModel::ProxyGroupModel(QString groupName, ProviderContainer *state, ProxiesController *controller,
                                 DelayTester *tester, QObject *parent)
    : QAbstractListModel(parent), name(std::move(groupName)), container(state), controller(controller), tester(tester)
{
    ProviderContainer &c = this->state();
    // Listeners fall into three grades: the first three can change which rows there are or their
    // order, the delay store changes only delay lines, and the last two change what existing cards
    // show.
    subscriptions.push_back(c.listen(proxyGroupSelectorStateProvider(name), [this] { rebuild(); }));
    subscriptions.push_back(c.listen(nodeFavoritesProvider, [this] { rebuild(); }));
    subscriptions.push_back(c.listen(currentProfileIdProvider, [this] { rebuild(); }));
    subscriptions.push_back(c.listen(delayDataSourceProvider, [this] { refreshDelays(); }));
    subscriptions.push_back(c.listen(groupsProvider, [this] { refreshRows(); }));
    subscriptions.push_back(c.listen(selectedMapProvider, [this] { refreshRows(); }));
    // Some names are shown in the language shown.
    connect(new AppLocalizations(this), &AppLocalizations::localeChanged, this, &ProxyGroupModel::refreshRows);
    // The listeners only report later changes, so the first fill is done here.
    rebuild();
}

ProxyGroupModel::~ProxyGroupModel() = default;

ProviderContainer &ProxyGroupModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

double ProxyGroupModel::itemHeight() const
{
    return getItemHeight(grid.proxyCardType, metrics);
}

void ProxyGroupModel::rebuild()
{
    ProviderContainer &c = state();
    const models::ProxyGroupSelectorState next = c.read(proxyGroupSelectorStateProvider(name));
    // The sort counter moves at the end of every delay test. Only a delay order can change with it, and then the
    // rows move without changing: a reset would rebuild every card of a large group and lose the scroll position.
    if (!rows.empty() && next.sortNum != grid.sortNum) {
        // With the counters evened out, any difference left means that more than the order may
        // have changed, and the full rebuild below is taken.
        models::ProxyGroupSelectorState unchanged = next;
        unchanged.sortNum = grid.sortNum;
        if (unchanged == grid) {
            grid = next;
            reorder();
            return;
        }
    }
    // Has to be worked out before grid is overwritten, since it compares the old layout with the
    // new one.
    const bool layoutDiffers = next.columns != grid.columns || next.proxyCardType != grid.proxyCardType;
    grid = next;
    rebuildRows(orderedProxies(c, grid.proxies, grid.proxiesSortType, grid.testUrl));
    // This is the class's own signal for columns, itemHeight and cardType. It hides the base
    // model's signal of the same name, which reorder() therefore emits with its class name.
    if (layoutDiffers)
        emit layoutChanged();
}

void ProxyGroupModel::rebuildRows(QList<models::Proxy> ordered)
{
    ProviderContainer &c = state();
    // Views drop what they know of the rows between the begin and end calls, so shown and rows may
    // be out of step only inside them.
    beginResetModel();
    shown = std::move(ordered);
    rows.clear();
    rows.reserve(size_t(shown.size()));
    for (const models::Proxy &proxy : shown)
        rows.push_back(cardRowOf(c, name, grid.groupType, grid.testUrl, proxy));
    indexDelays();
    endResetModel();
    emit countChanged();
}

void ProxyGroupModel::reorder()
{
    ProviderContainer &c = state();
    QList<models::Proxy> next = orderedProxies(c, grid.proxies, grid.proxiesSortType, grid.testUrl);
    // Under an order that the test did not affect nothing moves, and the views are not told
    // anything.
    if (next == shown) {
        return;
    }
    // The same members in another order: each row goes where its node now stands (a name listed twice keeps the
    // order of its copies).
    QHash<QString, std::vector<int>> from;
    // Maps each name to its old rows in ascending order. Example: shown is A, B, C and next is C,
    // A, B. Then oldOf becomes 2, 0, 1 (which old row goes to each place) and newOf becomes 1, 2,
    // 0 (where each old row went).
    for (int i = 0; i < int(shown.size()); ++i) {
        from[shown[i].name].push_back(i);
    }
    std::vector<int> oldOf;
    oldOf.reserve(size_t(next.size()));
    for (const models::Proxy &proxy : next) {
        auto found = from.find(proxy.name);
        if (found == from.end() || found->empty()) {
            // Stopping early leaves oldOf shorter than rows, which the size check below turns into
            // a rebuild. A list that lost members ends up short in the same way.
            break;
        }
        oldOf.push_back(found->front());
        // Each old row is used up once, so no row is moved from twice below.
        found->erase(found->begin());
    }
    if (oldOf.size() != rows.size()) {
        // Not a permutation after all: the members changed under the same state.
        rebuildRows(std::move(next));
        return;
    }
    // Has to be sent before rows changes, so that views can save their positions as persistent
    // indexes. The hint says that rows were only sorted.
    emit QAbstractItemModel::layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<CardRow> moved;
    moved.reserve(rows.size());
    std::vector<int> newOf(rows.size());
    for (size_t i = 0; i < oldOf.size(); ++i) {
        moved.push_back(std::move(rows[size_t(oldOf[i])]));
        newOf[size_t(oldOf[i])] = int(i);
    }
    rows = std::move(moved);
    shown = std::move(next);
    // These indexes still carry the old row numbers, which is what newOf is looked up by.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &at : before) {
        after.push_back(index(newOf[size_t(at.row())]));
    }
    // Without this, a view's current item and scroll anchor would stay at the old row number and
    // point at another node.
    changePersistentIndexList(before, after);
    indexDelays();
    emit QAbstractItemModel::layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ProxyGroupModel::refreshRows()
{
    ProviderContainer &c = state();
    for (size_t i = 0; i < rows.size(); ++i) {
        // The whole card is computed again and compared, so only cards that look different are
        // announced to the views.
        CardRow next = cardRowOf(c, name, grid.groupType, grid.testUrl, rows[i].proxy);
        if (next == rows[i])
            continue;
        rows[i] = std::move(next);
        const QModelIndex at = index(int(i));
        emit dataChanged(at, at);
    }
    // A new selection can make a member resolve to another node, so the index is built again even
    // when no card changed.
    indexDelays();
}

void ProxyGroupModel::indexDelays()
{
    ProviderContainer &c = state();
    // The reset takes over the current results and empties the node map, so every row has to be
    // added again afterwards.
    delays.reset(c.read(getRealTestUrlProvider(grid.testUrl)), c.read(delayDataSourceProvider));
    for (size_t i = 0; i < rows.size(); ++i)
        delays.add(c.read(getProxyCardStateProvider(rows[i].proxy.name)).proxyName, int(i));
}

void ProxyGroupModel::refreshDelays()
{
    ProviderContainer &c = state();
    // The call also makes the new results the shown ones, so delayOf() below already returns the
    // new values.
    const std::optional<std::vector<int>> changed =
        delays.changedIn(c.read(getRealTestUrlProvider(grid.testUrl)), c.read(delayDataSourceProvider));
    // No list means the test URL changed, so no delay on show applies any more. refreshRows() also
    // starts the index over under the new URL. An empty list, by contrast, means there is nothing
    // to do.
    if (!changed) {
        refreshRows();
        return;
    }
    for (const int i : *changed) {
        CardRow &row = rows[size_t(i)];
        CardDelay next =
            cardDelayOf(row.proxy, delays.delayOf(c.read(getProxyCardStateProvider(row.proxy.name)).proxyName));
        // The results can differ while the line stays the same, as with two different negative
        // values, which both read "Timeout".
        if (next == row.delay)
            continue;
        row.delay = std::move(next);
        const QModelIndex at = index(i);
        // Naming the three delay roles spares the card's other bindings a new evaluation.
        emit dataChanged(at, at, {DelayKindRole, DelayTextRole, DelayColorRole});
    }
}

int ProxyGroupModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a row has no children, so a valid parent has to give 0.
    return parent.isValid() ? 0 : int(rows.size());
}

QVariant ProxyGroupModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows.size()))
        return {};
    const CardRow &r = rows[size_t(index.row())];
    switch (role) {
    case NameRole:
        return r.proxy.name;
    case DisplayNameRole:
        return r.displayName;
    case TypeRole:
        return r.proxy.type;
    case DescriptionRole:
        return r.description;
    case SelectedRole:
        return r.selected;
    case FavoriteRole:
        return r.favorite;
    case PinnedRole:
        return r.pinned;
    case DelayKindRole:
        return int(r.delay.kind);
    case DelayTextRole:
        return r.delay.text;
    case DelayColorRole:
        return r.delay.color;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProxyGroupModel::roleNames() const
{
    return {{NameRole, "name"},           {DisplayNameRole, "displayName"},
            {TypeRole, "type"},           {DescriptionRole, "description"},
            {SelectedRole, "selected"},   {FavoriteRole, "favorite"},
            {PinnedRole, "pinned"},       {DelayKindRole, "delayKind"},
            {DelayTextRole, "delayText"}, {DelayColorRole, "delayColor"}};
}

void ProxyGroupModel::select(int index)
{
    // The index comes from QML and may be out of date after a rebuild, so it is checked before
    // use.
    if (index < 0 || index >= int(rows.size()))
        return;
    selectProxyInGroup(controller ? *controller : proxiesController(), name, grid.groupType,
                       rows[size_t(index)].proxy.name);
}

void ProxyGroupModel::testDelay(int index)
{
    if (index < 0 || index >= int(rows.size()))
        return;
    DelayTester &t = tester ? *tester : defaultTester();
    // Node and URL are copied, since the rows may move or be rebuilt while the VPN check is
    // awaited.
    const models::Proxy proxy = rows[size_t(index)].proxy;
    const std::optional<QString> url = grid.testUrl;
    launch(QStringLiteral("proxies: tap delay test"), [&t, proxy, url]() -> Task<void> {
        // The test starts only if the check succeeds, and as a task of its own that this one does
        // not wait for.
        if (co_await ensureVpnRunningForLatencyTest())
            launch(QStringLiteral("proxies: tap delay test"), t.proxyDelayTest(proxy, url));
    });
}

void ProxyGroupModel::toggleFavorite(int index)
{
    if (index < 0 || index >= int(rows.size()))
        return;
    toggleFavoriteOf(rows[size_t(index)].proxy.name);
}

void ProxyGroupModel::toggleFavoriteOf(const QString &proxyName)
{
    // The star is not changed here: the row follows when the favourites listener rebuilds the
    // rows.
    const NodeFavoritesView favorites = state().read(nodeFavoritesProvider);
    launch(QStringLiteral("proxies: favourite"), favorites->toggle(state().read(currentProfileIdProvider), proxyName));
}

double ProxyGroupModel::scrollToSelectedTarget(double maxExtent) const
{
    if (maxExtent <= 0)
        return -1;
    const QString selected = state().read(getSelectedProxyNameProvider(name)).value_or(QString());
    // The 16 is the top padding. A row offset of 384 gives 400, or 300 if the grid can scroll no
    // further than that.
    const double offset = getScrollToSelectedOffset(selected, shown, grid.columns, grid.proxyCardType, metrics) + 16;
    return std::min(offset, maxExtent);
}

} // namespace vesk
