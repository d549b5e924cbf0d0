#pragma once

#include "account/common/domain_records.h"
#include "state/provider_container.h"

#include <QAbstractListModel>
#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vesk::account {

enum class PlanFilter { all, periodic, onetime };

// The plans a filter lets through, in the list's order: recurring ones have some period price, one-time ones a
// one-time price (a price of 0 counts as present).
QList<DomainPlan> filterPlans(const QList<DomainPlan> &plans, PlanFilter filter);
// "#1a7f37", "80FF0000", "f80" …: six digits are opaque, eight read as AARRGGBB, three and four are the CSS
// shorthands (RGB, RGBA); anything else, or a text that is not hexadecimal, gives the fallback.
QColor planHexColor(const std::optional<QString> &text, const QColor &fallback);
// The cheapest present price among the periods (one-time included) in cents with the name of its period; among
// equal amounts the period listed last names it. None without a price.
std::optional<std::pair<qint64, QString>> lowestPlanPrice(const DomainPlan &plan);
// What one plan card shows: id, name, badge (text, background, textColor), hasPrice, priceAmount, pricePeriod,
// traffic, speed, devices, description (cleaned rich text that loads nothing) and descriptionIsHtml (the panel
// sent HTML, whose links open; Markdown is centred and its links stay inert).
QVariantMap planCardFields(const DomainPlan &plan);

// The plan cards in rows of `columns` for a list view, which asks only for the rows it shows: a card's fields (its
// cleaned description above all) are worked out when its row is first shown and kept while the list stays. One
// role, "cards": the planCardFields of the row's plans, in the list's order.
class PlanCardRows : public QAbstractListModel {
    Q_OBJECT
public:
    explicit PlanCardRows(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A new list (kept cards stay only when it is the same list).
    void setPlans(const QList<DomainPlan> &plans);
    int columns() const { return perRow; }
    void setColumns(int value);
    // Every card's fields, in order (working out the ones not yet shown).
    QVariantList cards() const;

private:
    QVariantMap card(int plan) const;

    QList<DomainPlan> shown;
    int perRow = 1;
    mutable QList<std::optional<QVariantMap>> built;
};

// The plans page: the panel's plans as cards under three filters, the shared loading and error state, and the way
// to the purchase page. PlansView.qml draws it.
class PlansViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "loading", "error", "empty" (no plans at all), "filteredEmpty" or "list".
    Q_PROPERTY(QString view READ view NOTIFY changed FINAL)
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed FINAL)
    // 0 all, 1 recurring, 2 one-time.
    Q_PROPERTY(int filter READ filterIndex WRITE setFilterIndex NOTIFY changed FINAL)
    // The filtered plans' cards in rows of `columns`, made as the page scrolls to them.
    Q_PROPERTY(QAbstractItemModel *cardRows READ cardRows CONSTANT FINAL)
    // Cards per row: the page sets two from a content width of 480.
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged FINAL)
    // The plan the address named ("/plans?planId=…"), highlighted on its card; 0 for none.
    Q_PROPERTY(qint64 pickedPlanId READ pickedPlanId NOTIFY changed FINAL)

public:
    explicit PlansViewModel(QObject *parent = nullptr);
    // `location` is the page's address with its query.
    PlansViewModel(ProviderContainer &container, QString location, QObject *parent = nullptr);
    ~PlansViewModel() override;

    QString view() const;
    QString error() const;
    QString emptyText() const;
    int filterIndex() const { return int(current); }
    void setFilterIndex(int index);
    // The filtered plans' cards, all of them.
    QVariantList plans() const { return rows.cards(); }
    QAbstractItemModel *cardRows() { return &rows; }
    int columns() const { return rows.columns(); }
    void setColumns(int value);
    qint64 pickedPlanId() const { return picked.value_or(0); }

    // Pull-to-refresh and Retry.
    Q_INVOKABLE void refresh();
    // "Buy Now" on a card: the purchase page for that plan.
    Q_INVOKABLE void buy(qint64 planId);
    Q_INVOKABLE void openLink(const QString &url);

    // The first display: a stale list is refreshed, and the address is read once.
    void opened();

signals:
    void changed();
    void columnsChanged();

private:
    void checkUrlParams();

    ProviderContainer *container;
    QString address;
    PlanFilter current = PlanFilter::all;
    std::optional<qint64> picked;
    bool addressChecked = false;
    QList<DomainPlan> list;
    PlanCardRows rows{this};
    ProviderSubscription watchingPlans;
    ProviderSubscription watchingUi;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
