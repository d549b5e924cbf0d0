#include "ui/views/proxies/proxies_list_model.h"

#include "account/features/proxy_chain/proxy_chain_notifier.h"
#include "common/app_localizations.h"
#include "core/delay_test.h"
#include "runtime/clock.h"
#include "runtime/enum_table.h"
#include "runtime/launch.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/node_favorites.h"
#include "state/node_resolution.h"
#include "state/proxy_state.h"
#include "ui/views/proxies/proxies_controller.h"

#include <QVariantMap>

#include <algorithm>

#include <set>

namespace vesk {

namespace {

constexpr double groupGap = 8;

QVariantMap cardMap(const CardRow &card)
{
    return {{QStringLiteral("name"), card.proxy.name},      {QStringLiteral("displayName"), card.displayName},
            {QStringLiteral("type"), card.proxy.type},      {QStringLiteral("description"), card.description},
            {QStringLiteral("selected"), card.selected},    {QStringLiteral("favorite"), card.favorite},
            {QStringLiteral("pinned"), card.pinned},        {QStringLiteral("delayKind"), int(card.delay.kind)},
            {QStringLiteral("delayText"), card.delay.text}, {QStringLiteral("delayColor"), card.delay.color}};
}

} // namespace

ProxyCardRowModel::ProxyCardRowModel(std::vector<CardRow> cards, QObject *parent)
    : QAbstractListModel(parent), cards(std::move(cards))
{
}

int ProxyCardRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(cards.size());
}

QVariant ProxyCardRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(cards.size()) || role != CardRole)
        return {};
    return cardMap(cards[size_t(index.row())]);
}

QHash<int, QByteArray> ProxyCardRowModel::roleNames() const
{
    return {{CardRole, "card"}};
}

void ProxyCardRowModel::assign(const std::vector<CardRow> &next)
{
    if (next.size() != cards.size()) {
        beginResetModel();
        cards = next;
        endResetModel();
        return;
    }
    for (size_t i = 0; i < next.size(); ++i)
        assign(i, next[i]);
}

void ProxyCardRowModel::assign(size_t card, const CardRow &next)
{
    if (card >= cards.size() || cards[card] == next)
        return;
    cards[card] = next;
    emit dataChanged(index(int(card)), index(int(card)), {CardRole});
}

ProxiesListModel::ProxiesListModel(QObject *parent) : ProxiesListModel(nullptr, nullptr, nullptr, parent) {}

ProxiesListModel::ProxiesListModel(ProviderContainer *state, ProxiesController *controller, DelayTester *tester,
                                   QObject *parent)
    : QAbstractListModel(parent), container(state), controller(controller), tester(tester)
{
    if (!this->tester) {
        ownTester = std::make_unique<DelayTester>(state);
        this->tester = ownTester.get();
    }
    ProviderContainer &c = this->state();
    subscriptions.push_back(c.listen(proxiesListSelectorStateProvider, [this] { rebuild(); }));
    subscriptions.push_back(c.listen(groupsProvider, [this] { rebuild(); }));
    subscriptions.push_back(c.listen(nodeFavoritesProvider, [this] { rebuild(); }));
    subscriptions.push_back(c.listen(currentProfileIdProvider, [this] { rebuild(); }));
    subscriptions.push_back(c.listen(proxiesStyleSettingProvider, [this] { rebuild(); }));
    subscriptions.push_back(c.listen(delayDataSourceProvider, [this] { refreshDelays(); }));
    subscriptions.push_back(c.listen(selectedMapProvider, [this] { refreshCards(); }));
    // Some names are shown in the language shown.
    connect(new AppLocalizations(this), &AppLocalizations::localeChanged, this, &ProxiesListModel::refreshCards);
    rebuild();
}

ProxiesListModel::~ProxiesListModel() = default;

void ProxiesListModel::rowCardsChanged(int row)
{
    if (size_t(row) < cardModels.size() && cardModels[size_t(row)])
        cardModels[size_t(row)]->assign(list[size_t(row)].cards);
    // Only the cards role: a row's delegate reads its cards from the card model, so it is not rebuilt.
    emit dataChanged(index(row), index(row), {CardsRole});
}

void ProxiesListModel::dropCardModels()
{
    // Delegates of the old rows may still hold theirs until the list has let them go.
    for (ProxyCardRowModel *model : cardModels) {
        if (model)
            model->deleteLater();
    }
    cardModels.clear();
}

ProviderContainer &ProxiesListModel::state() const
{
    return container ? *container : ProviderContainer::root();
}

ProxiesController &ProxiesListModel::actions() const
{
    return controller ? *controller : proxiesController();
}

std::optional<models::Group> ProxiesListModel::groupOf(const QString &name) const
{
    const models::Group *group = models::getGroup(state().read(groupsProvider), name);
    return group ? std::optional(*group) : std::nullopt;
}

void ProxiesListModel::rebuild()
{
    ProviderContainer &c = state();
    const models::ProxiesListSelectorState next = c.read(proxiesListSelectorStateProvider);
    const models::ProxiesSortType sortType = c.read(proxiesStyleSettingProvider).sortType;
    const models::ProxiesIconStyle iconStyleNow = c.read(proxiesStyleSettingProvider).iconStyle;
    // The sort counter moves at the end of every delay test; without a delay order nothing it orders changes.
    if (!list.empty() && next.sortNum != selector.sortNum && sortType != models::ProxiesSortType::delay &&
        iconStyleNow == headerIconStyle) {
        models::ProxiesListSelectorState unchanged = next;
        unchanged.sortNum = selector.sortNum;
        if (unchanged == selector) {
            selector = next;
            return;
        }
    }
    const double cardRowHeight = getItemHeight(next.proxyCardType, metrics);
    std::vector<Item> items;
    QList<double> headerOffsets;
    std::map<QString, QList<models::Proxy>> shownNow;
    double sum = 0;
    const auto add = [&](Item item) {
        sum += item.height;
        items.push_back(std::move(item));
    };
    for (const QString &name : next.groupNames) {
        const std::optional<models::Group> group = groupOf(name);
        if (!group)
            continue;
        headerOffsets.push_back(sum);
        add(Item{Kind::header, name, listHeaderHeight(metrics), {}});
        add(Item{Kind::spacer, name, groupGap, {}});
        if (!next.currentUnfoldSet.contains(name))
            continue;
        // Unlike the grid, DIRECT and REJECT stay in GLOBAL here.
        QList<models::Proxy> members;
        for (const models::Proxy &proxy : group->all) {
            if (proxy.name != apiFallbackProxyName && proxy.name.toLower().contains(next.query))
                members.push_back(proxy);
        }
        const QList<models::Proxy> ordered = orderedProxies(c, members, sortType, group->testUrl);
        shownNow[name] = ordered;
        const int columns = std::max(next.columns, 1);
        for (qsizetype start = 0; start < ordered.size(); start += columns) {
            Item row{Kind::row, name, cardRowHeight, {}};
            for (qsizetype i = start; i < std::min(start + columns, ordered.size()); ++i)
                row.cards.push_back(cardRowOf(c, name, group->type, group->testUrl, ordered[i]));
            add(std::move(row));
            add(Item{Kind::spacer, name, groupGap, {}});
        }
    }
    const bool layoutDiffers = next.columns != selector.columns || next.proxyCardType != selector.proxyCardType ||
                               next.groupNames.isEmpty() != selector.groupNames.isEmpty() ||
                               iconStyleNow != headerIconStyle;
    const auto adopt = [&] {
        selector = next;
        headerIconStyle = iconStyleNow;
        list = std::move(items);
        offsets = std::move(headerOffsets);
        shown = std::move(shownNow);
        indexDelays();
    };
    // The same rows with other contents (a delay order moved cards between rows): only those rows change, so the
    // list keeps its place and its other delegates.
    const bool sameRows =
        !layoutDiffers && items.size() == list.size() &&
        std::equal(items.begin(), items.end(), list.begin(), [](const Item &a, const Item &b) {
            return a.kind == b.kind && a.group == b.group && a.height == b.height && a.cards.size() == b.cards.size();
        });
    if (sameRows) {
        std::vector<int> changed;
        for (size_t i = 0; i < items.size(); ++i) {
            // A header shows live state (selection, busy) beside its item: always told.
            if (items[i].kind == Kind::header || !(items[i] == list[i]))
                changed.push_back(int(i));
        }
        adopt();
        for (const int i : changed) {
            if (list[size_t(i)].kind == Kind::row)
                rowCardsChanged(i);
            else
                emit dataChanged(index(i), index(i));
        }
        return;
    }
    beginResetModel();
    adopt();
    dropCardModels();
    endResetModel();
    if (layoutDiffers)
        emit layoutChanged();
    setScrollOffset(scrollOffset);
}

void ProxiesListModel::refreshCards()
{
    ProviderContainer &c = state();
    for (size_t i = 0; i < list.size(); ++i) {
        Item &item = list[i];
        if (item.kind == Kind::header) {
            emit dataChanged(index(int(i)), index(int(i)));
            continue;
        }
        if (item.kind != Kind::row)
            continue;
        const std::optional<models::Group> group = groupOf(item.group);
        if (!group)
            continue;
        bool changed = false;
        for (CardRow &card : item.cards) {
            CardRow next = cardRowOf(c, item.group, group->type, group->testUrl, card.proxy);
            if (next != card) {
                card = std::move(next);
                changed = true;
            }
        }
        if (changed)
            rowCardsChanged(int(i));
    }
    indexDelays();
}

void ProxiesListModel::indexDelays()
{
    ProviderContainer &c = state();
    // The real test URL is the settings' one, whatever the group names.
    delays.reset(c.read(getRealTestUrlProvider(std::nullopt)), c.read(delayDataSourceProvider));
    for (size_t i = 0; i < list.size(); ++i) {
        const std::vector<CardRow> &cards = list[i].cards;
        for (size_t card = 0; card < cards.size(); ++card)
            delays.add(c.read(getProxyCardStateProvider(cards[card].proxy.name)).proxyName, {int(i), int(card)});
    }
}

void ProxiesListModel::refreshDelays()
{
    ProviderContainer &c = state();
    const std::optional<std::vector<std::pair<int, int>>> changed =
        delays.changedIn(c.read(getRealTestUrlProvider(std::nullopt)), c.read(delayDataSourceProvider));
    if (!changed) {
        refreshCards();
        return;
    }
    std::set<int> rowsChanged;
    for (const auto &[i, card] : *changed) {
        CardRow &row = list[size_t(i)].cards[size_t(card)];
        CardDelay next =
            cardDelayOf(row.proxy, delays.delayOf(c.read(getProxyCardStateProvider(row.proxy.name)).proxyName));
        if (next == row.delay)
            continue;
        row.delay = std::move(next);
        rowsChanged.insert(i);
    }
    for (const int i : rowsChanged)
        rowCardsChanged(i);
}

int ProxiesListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(list.size());
}

QVariant ProxiesListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(list.size()))
        return {};
    const Item &item = list[size_t(index.row())];
    switch (role) {
    case KindRole:
        return int(item.kind);
    case HeightRole:
        return item.height;
    case GroupNameRole:
        return item.group;
    case GroupTypeRole: {
        const std::optional<models::Group> group = groupOf(item.group);
        return group ? models::toJsonName(group->type) : QString();
    }
    case SelectedNameRole:
        return account::proxy_chain::shownNodeName(
            state().read(getSelectedProxyNameProvider(item.group)).value_or(QString()));
    case ExpandedRole:
        return selector.currentUnfoldSet.contains(item.group);
    case IconRole: {
        const std::optional<models::Group> group = groupOf(item.group);
        return group ? groupIconOf(*group, state().read(proxiesStyleSettingProvider).iconMap) : QString();
    }
    case BusyRole:
        return busy.contains(item.group);
    case CardsRole: {
        QVariantList cards;
        for (const CardRow &card : item.cards)
            cards.push_back(cardMap(card));
        return cards;
    }
    case CardModelRole: {
        if (item.kind != Kind::row)
            return QVariant::fromValue<QObject *>(nullptr);
        const size_t row = size_t(index.row());
        if (cardModels.size() < list.size())
            cardModels.resize(list.size(), nullptr);
        if (!cardModels[row]) {
            // Parented, so the engine never takes it for its own; dropped when the rows are rebuilt.
            cardModels[row] = new ProxyCardRowModel(item.cards, const_cast<ProxiesListModel *>(this));
        }
        return QVariant::fromValue<QObject *>(cardModels[row]);
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ProxiesListModel::roleNames() const
{
    return {{KindRole, "kind"},
            {HeightRole, "itemHeight"},
            {GroupNameRole, "groupName"},
            {GroupTypeRole, "groupType"},
            {SelectedNameRole, "selectedName"},
            {ExpandedRole, "expanded"},
            {IconRole, "icon"},
            {BusyRole, "busy"},
            {CardsRole, "cards"},
            {CardModelRole, "cardModel"}};
}

int ProxiesListModel::pinnedRow() const
{
    if (pinned.currentIndex < 0 || pinned.currentIndex >= offsets.size())
        return -1;
    int headers = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].kind == Kind::header && ++headers == pinned.currentIndex)
            return int(i);
    }
    return -1;
}

QList<models::Proxy> ProxiesListModel::shownProxies(const QString &group) const
{
    const auto found = shown.find(group);
    return found == shown.end() ? QList<models::Proxy>() : found->second;
}

QVariantMap ProxiesListModel::headerAt(int row) const
{
    QVariantMap out;
    if (row < 0 || row >= int(list.size()))
        return out;
    const QHash<int, QByteArray> roles = roleNames();
    for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
        if (it.key() != CardsRole && it.key() != CardModelRole)
            out.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
    }
    return out;
}

void ProxiesListModel::setScrollOffset(double offset)
{
    scrollOffset = offset;
    PinnedHeader next = pinnedHeaderAt(offsets, offset, headerHeight());
    // An index past the last group falls back to the first.
    if (next.currentIndex >= offsets.size())
        next.currentIndex = 0;
    if (next == pinned)
        return;
    pinned = next;
    emit pinnedChanged();
}

void ProxiesListModel::toggle(const QString &group)
{
    models::TextSet unfolded = selector.currentUnfoldSet;
    if (!unfolded.remove(group))
        unfolded.insert(group);
    actions().updateCurrentUnfoldSet(unfolded);
    std::weak_ptr<int> weak = alive;
    singleShot(std::chrono::milliseconds(0), this, [this, weak] {
        if (!weak.expired())
            setScrollOffset(scrollOffset);
    });
}

double ProxiesListModel::locateTarget(const QString &group, double maxExtent) const
{
    if (maxExtent <= 0)
        return -1;
    const QStringList names = [&] {
        QStringList out;
        for (const models::Group &g : state().read(currentGroupsStateProvider).value)
            out << g.name;
        return out;
    }();
    const qsizetype at = std::max<qsizetype>(names.indexOf(group), 0);
    const double headerOffset = at < offsets.size() ? offsets[at] : 0;
    const QString selected = state().read(getSelectedProxyNameProvider(group)).value_or(QString());
    const double target =
        headerOffset + groupGap +
        getScrollToSelectedOffset(selected, shownProxies(group), selector.columns, selector.proxyCardType, metrics);
    return std::min(target, maxExtent);
}

void ProxiesListModel::emitHeader(const QString &group)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].kind == Kind::header && list[i].group == group)
            emit dataChanged(index(int(i)), index(int(i)), {BusyRole});
    }
}

Task<void> ProxiesListModel::runDelayTestGroup(QString group)
{
    if (busy.contains(group))
        co_return;
    const std::optional<models::Group> found = groupOf(group);
    if (!found)
        co_return;
    busy.insert(group);
    emitHeader(group);
    std::weak_ptr<int> weak = alive;
    co_await tester->delayTest(found->all, found->testUrl);
    if (weak.expired())
        co_return;
    busy.remove(group);
    emitHeader(group);
}

void ProxiesListModel::delayTestGroup(const QString &group)
{
    launch(QStringLiteral("proxies: header delay test"), runDelayTestGroup(group));
}

void ProxiesListModel::selectProxy(const QString &group, const QString &proxy)
{
    const std::optional<models::Group> found = groupOf(group);
    if (found)
        selectProxyInGroup(actions(), group, found->type, proxy);
}

void ProxiesListModel::testDelay(const QString &group, const QString &proxy)
{
    const std::optional<models::Group> found = groupOf(group);
    if (!found)
        return;
    const auto member = std::ranges::find_if(found->all, [&](const models::Proxy &p) { return p.name == proxy; });
    if (member == found->all.end())
        return;
    DelayTester *t = tester;
    const models::Proxy node = *member;
    const std::optional<QString> url = found->testUrl;
    launch(QStringLiteral("proxies: tap delay test"), [t, node, url]() -> Task<void> {
        if (co_await ensureVpnRunningForLatencyTest())
            launch(QStringLiteral("proxies: tap delay test"), t->proxyDelayTest(node, url));
    });
}

void ProxiesListModel::toggleFavorite(const QString &proxy)
{
    const NodeFavoritesView favorites = state().read(nodeFavoritesProvider);
    launch(QStringLiteral("proxies: favourite"), favorites->toggle(state().read(currentProfileIdProvider), proxy));
}

} // namespace vesk
