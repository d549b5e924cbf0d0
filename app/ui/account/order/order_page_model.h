#pragma once

#include "boardsdk/api/models/order_model.h"
#include "runtime/task.h"
#include "state/async_value.h"
#include "state/provider_container.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vesk::account {

// How one order reads on its card: title, state badge, period, amount, time, trade number and whether it can be
// paid from here.
QVariantMap orderCardFields(const boardsdk::OrderModel &order);
// The state's label and badge colour by panel code; other codes read as unknown, in grey.
QString orderStatusLabel(std::optional<qint64> status);
QString orderStatusColor(std::optional<qint64> status);
// The period's label; a key not in the table is shown as it is.
QString orderPeriodLabel(const std::optional<QString> &period);
// "¥ 9.90" for 990 cents.
QString orderAmountText(std::optional<double> cents);
// "2026-03-07 09:05".
QString orderCreatedText(const QDateTime &at);

// The order history page: the panel's orders, loaded each time the page is shown, with a refresh and the continued
// payment of an unpaid order. OrderPage.qml draws it.
class OrderPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "loading", "error", "empty" or "list".
    Q_PROPERTY(QString view READ view NOTIFY changed FINAL)
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList orders READ orders NOTIFY changed FINAL)
    // A refresh runs: the app-bar icon turns.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged FINAL)

public:
    explicit OrderPageModel(QObject *parent = nullptr);
    OrderPageModel(ProviderContainer &container, QObject *parent = nullptr);
    ~OrderPageModel() override;

    QString view() const;
    QString error() const;
    QVariantList orders() const;
    bool refreshing() const { return refreshRuns > 0; }

    // The refresh button, pull-to-refresh and Retry.
    Q_INVOKABLE void refresh();
    Task<void> doRefresh();
    // "Go to Pay" on the card at this row.
    Q_INVOKABLE void pay(int row);
    Task<void> payRow(int row);

signals:
    void changed();
    void refreshingChanged();

private:
    const boardsdk::OrderModel *orderAt(int row) const;

    ProviderContainer *container;
    AsyncValue<QList<boardsdk::OrderModel>> current;
    ProviderSubscription watching;
    int refreshRuns = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
