#pragma once

// The flat list of the proxies page: one header per group, the expanded groups' cards in rows, the heights of every
// item, and the header pinned under the top edge. Follows the groups themselves too, so a subscription update that
// changes a group's members shows at once.

#include "models/common.h"
#include "models/selector.h"
#include "state/provider_container.h"
#include "ui/views/proxies/proxies_layout.h"
#include "ui/views/proxies/proxy_group_model.h"

#include <QAbstractListModel>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vesk {

class DelayTester;
class ProxiesController;

// The cards of one row of the list, for the row's repeater: a changed card tells only its own delegate, so a delay
// result redraws one card and the row keeps the others.
class ProxyCardRowModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { CardRole = Qt::UserRole + 1 };

    explicit ProxyCardRowModel(std::vector<CardRow> cards, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row's cards now: the cards that differ are told; another count resets the row.
    void assign(const std::vector<CardRow> &next);
    void assign(size_t card, const CardRow &next);

private:
    std::vector<CardRow> cards;
};

class ProxiesListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double headerHeight READ headerHeight CONSTANT)
    Q_PROPERTY(double cardHeight READ cardHeight NOTIFY layoutChanged)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    // The configured card type (ProxyCardType), so a card draws the layout its row height was made for.
    Q_PROPERTY(int cardType READ cardType NOTIFY layoutChanged)
    // How a group header shows its icon (ProxiesIconStyle: standard, none, icon).
    Q_PROPERTY(int iconStyle READ iconStyle NOTIFY layoutChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY layoutChanged)
    Q_PROPERTY(double pinnedOffset READ pinnedOffset NOTIFY pinnedChanged)
    Q_PROPERTY(int pinnedIndex READ pinnedIndex NOTIFY pinnedChanged)
    // The pinned group's header item, or −1 when none is pinned.
    Q_PROPERTY(int pinnedRow READ pinnedRow NOTIFY pinnedChanged)

public:
    enum class Kind { header, spacer, row };
    enum Role {
        KindRole = Qt::UserRole + 1,
        HeightRole,
        GroupNameRole,
        GroupTypeRole,
        SelectedNameRole,
        ExpandedRole,
        IconRole,
        BusyRole,
        CardsRole,
        // The row's cards as a ProxyCardRowModel, which the list keeps while its rows stay.
        CardModelRole,
    };

    struct Item {
        Kind kind = Kind::spacer;
        QString group;
        double height = 8;
        // Rows: the cards, at most `columns`.
        std::vector<CardRow> cards;
        bool operator==(const Item &) const = default;
    };

    // state, controller, tester: none uses the process's.
    explicit ProxiesListModel(QObject *parent = nullptr);
    ProxiesListModel(ProviderContainer *state, ProxiesController *controller, DelayTester *tester,
                     QObject *parent = nullptr);
    ~ProxiesListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    double headerHeight() const { return listHeaderHeight(metrics); }
    double cardHeight() const { return getItemHeight(selector.proxyCardType, metrics); }
    int columns() const { return selector.columns; }
    int cardType() const { return int(selector.proxyCardType); }
    int iconStyle() const { return int(headerIconStyle); }
    bool empty() const { return selector.groupNames.isEmpty(); }
    double pinnedOffset() const { return pinned.offset; }
    int pinnedIndex() const { return pinned.currentIndex; }
    int pinnedRow() const;

    const std::vector<Item> &items() const { return list; }
    const QList<double> &headerOffsets() const { return offsets; }
    // The proxies shown for a group in the last build, in order.
    QList<models::Proxy> shownProxies(const QString &group) const;

    // The list's scroll position, without its top padding.
    Q_INVOKABLE void setScrollOffset(double offset);
    // A header item's fields by role name, for the pinned copy of it.
    Q_INVOKABLE QVariantMap headerAt(int row) const;
    Q_INVOKABLE void toggle(const QString &group);
    // Where to scroll to show a group's selected node: −1 when the list does not scroll.
    Q_INVOKABLE double locateTarget(const QString &group, double maxExtent) const;
    // The header's delay test of all the group's members; a press while it runs does nothing.
    Q_INVOKABLE void delayTestGroup(const QString &group);
    Q_INVOKABLE void selectProxy(const QString &group, const QString &proxy);
    Q_INVOKABLE void testDelay(const QString &group, const QString &proxy);
    Q_INVOKABLE void toggleFavorite(const QString &proxy);

    Task<void> runDelayTestGroup(QString group);
    bool isBusy(const QString &group) const { return busy.contains(group); }

signals:
    void layoutChanged();
    void pinnedChanged();

private:
    ProviderContainer &state() const;
    ProxiesController &actions() const;
    void rebuild();
    void refreshCards();
    void refreshDelays();
    void indexDelays();
    std::optional<models::Group> groupOf(const QString &name) const;
    void emitHeader(const QString &group);
    // Tells a row's changed cards to the row's card model, if a delegate asked for one.
    void rowCardsChanged(int row);
    void dropCardModels();

    ProviderContainer *container = nullptr;
    ProxiesController *controller = nullptr;
    DelayTester *tester = nullptr;
    std::unique_ptr<DelayTester> ownTester;
    TextMetrics metrics = TextMetrics::current();
    models::ProxiesListSelectorState selector;
    models::ProxiesIconStyle headerIconStyle = models::ProxiesIconStyle::standard;
    std::vector<Item> list;
    // Beside `list`: the card model of each row a delegate has shown, made when first asked for.
    mutable std::vector<ProxyCardRowModel *> cardModels;
    // Positions are an entry of `list` and a card of its row.
    ShownDelays<std::pair<int, int>> delays;
    QList<double> offsets;
    std::map<QString, QList<models::Proxy>> shown;
    QSet<QString> busy;
    double scrollOffset = 0;
    PinnedHeader pinned;
    std::vector<ProviderSubscription> subscriptions;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

} // namespace vesk
