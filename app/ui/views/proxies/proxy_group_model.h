#pragma once

// One group's grid of proxy cards: the group's shown members in the configured order with favourites first, and
// what each card shows. Rows are rebuilt when the group's grid state, the favourites or the profile change; the
// cards' delays, selection and marks follow the state on their own without reordering.

#include "models/common.h"
#include "models/selector.h"
#include "state/provider_container.h"
#include "ui/views/proxies/proxies_layout.h"
#include "ui/views/proxies/proxy_card.h"
#include "ui/views/proxies/shown_delays.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace vesk {

class DelayTester;
class ProxiesController;

// Everything a card shows, so a change can be told from no change.
struct CardRow {
    models::Proxy proxy;
    QString displayName;
    QString description;
    bool selected = false;
    bool favorite = false;
    // The user's pin in a URL-test or fallback group.
    bool pinned = false;
    CardDelay delay;
    bool operator==(const CardRow &) const = default;
};

// The card of a member of a group, as the state shows it now.
CardRow cardRowOf(ProviderContainer &state, const QString &groupName, models::GroupType groupType,
                  const std::optional<QString> &testUrl, const models::Proxy &proxy);

// A group's members in the order its grid and list show them: the configured sort, then favourites first.
QList<models::Proxy> orderedProxies(ProviderContainer &state, const QList<models::Proxy> &proxies,
                                    models::ProxiesSortType sortType, const std::optional<QString> &testUrl);

class ProxyGroupModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the proxies page")
    Q_PROPERTY(QString groupName READ groupName CONSTANT)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    Q_PROPERTY(double itemHeight READ itemHeight NOTIFY layoutChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(int cardType READ cardType NOTIFY layoutChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        DisplayNameRole,
        TypeRole,
        DescriptionRole,
        SelectedRole,
        FavoriteRole,
        PinnedRole,
        DelayKindRole,
        DelayTextRole,
        DelayColorRole,
    };

    // state, controller, tester: none uses the process's.
    ProxyGroupModel(QString groupName, ProviderContainer *state = nullptr, ProxiesController *controller = nullptr,
                    DelayTester *tester = nullptr, QObject *parent = nullptr);
    ~ProxyGroupModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString groupName() const { return name; }
    int columns() const { return grid.columns; }
    double itemHeight() const;
    int cardType() const { return int(grid.proxyCardType); }
    models::GroupType groupType() const { return grid.groupType; }
    const std::optional<QString> &testUrl() const { return grid.testUrl; }
    // The members as shown, in order.
    const QList<models::Proxy> &proxies() const { return shown; }
    const CardRow &row(int index) const { return rows.at(size_t(index)); }

    // A tap on a card selects its node (or tells that the group chooses for itself).
    Q_INVOKABLE void select(int index);
    // A tap on the delay tests that node.
    Q_INVOKABLE void testDelay(int index);
    // The star and the long-press menu.
    Q_INVOKABLE void toggleFavorite(int index);
    // The same by name, for an action that outlives the row it came from.
    Q_INVOKABLE void toggleFavoriteOf(const QString &proxyName);
    // Where to scroll to show the selected node: none (−1) when the grid does not scroll, else the row's offset plus
    // the top padding, at most maxExtent.
    Q_INVOKABLE double scrollToSelectedTarget(double maxExtent) const;

signals:
    void layoutChanged();
    void countChanged();

private:
    ProviderContainer &state() const;
    void rebuild();
    // The rows of these members, from the state, with a reset.
    void rebuildRows(QList<models::Proxy> ordered);
    // The rows in the order the state gives now, moved rather than rebuilt.
    void reorder();
    void refreshRows();
    void refreshDelays();
    void indexDelays();

    QString name;
    ProviderContainer *container;
    ProxiesController *controller;
    DelayTester *tester;
    models::ProxyGroupSelectorState grid;
    QList<models::Proxy> shown;
    std::vector<CardRow> rows;
    ShownDelays<int> delays;
    TextMetrics metrics = TextMetrics::current();
    std::vector<ProviderSubscription> subscriptions;
};

} // namespace vesk
