#pragma once

#include "account/common/domain_records.h"
#include "account/features/payment/payment_models.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::account {

// What the purchase flow reaches outside the payment notifier. Empty hooks take the product's dialogs, launcher,
// clipboard, notices and router.
struct PlanPurchasePorts {
    std::function<Task<std::optional<DomainPaymentMethod>>(QList<DomainPaymentMethod>, double)> selectMethod;
    // The recent-unpaid-order question: true cancels them and goes on.
    std::function<Task<bool>(QList<DomainOrder>)> confirmCancelRecent;
    // Hands a checkout's QR text or payment page over (type 0 or another type with text data); false when refused.
    std::function<bool(int, QVariant)> launchResult;
    // Opens a payment page in the system browser and waits for the desktop's answer: false when no browser took it.
    // Given launchResult alone, a page goes there.
    std::function<Task<bool>(QString url)> openPage;
    std::function<void()> closeQr;
    std::function<void(const QString &)> copyText;
    std::function<void(const QString &)> showError;
    std::function<void(const QString &)> showInfo;
    std::function<void(const QString &)> showSuccess;
    // Leaves the purchase page; back to the account area's first page.
    std::function<void()> leave;
    std::function<void()> goFirst;
};
void setPlanPurchasePorts(PlanPurchasePorts ports);

// One billing period the plan sells: its panel key, label and price. Listed when the price is present (0 too).
struct PurchasePeriod {
    QString period;
    QString label;
    qint64 priceCents = 0;
    bool operator==(const PurchasePeriod &) const = default;
};
// In the panel's fixed order, monthly first and the data reset pack last; a price that does not fit is left out.
QList<PurchasePeriod> availablePeriods(const DomainPlan &plan);

// The plan purchase page: period, coupon, price breakdown and the purchase flow from the order to the payment.
// PlanPurchasePage.qml draws it. Made from QML it takes the plan the route carried ({"planId", "initialPeriod"}).
class PlanPurchasePageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "loading" while the route's plan is looked up, "missing" when there is none, else "ready".
    Q_PROPERTY(QString view READ view NOTIFY changed FINAL)
    Q_PROPERTY(QString planName READ planName NOTIFY changed FINAL)
    Q_PROPERTY(QString trafficText READ trafficText NOTIFY changed FINAL)
    Q_PROPERTY(QString speedText READ speedText NOTIFY changed FINAL)
    // One map a period: period, label, price, shownPrice (after the coupon, on the selected card), struck,
    // selected.
    Q_PROPERTY(QVariantList periods READ periods NOTIFY changed FINAL)
    Q_PROPERTY(QString selectedPeriod READ selectedPeriod NOTIFY changed FINAL)
    Q_PROPERTY(bool couponEnabled READ couponEnabled CONSTANT FINAL)
    Q_PROPERTY(QString couponText READ couponText WRITE setCouponText NOTIFY couponTextChanged FINAL)
    Q_PROPERTY(bool couponChecking READ couponChecking NOTIFY changed FINAL)
    // "undecided", "valid" or "invalid".
    Q_PROPERTY(QString couponState READ couponState NOTIFY changed FINAL)
    Q_PROPERTY(QString couponError READ couponError NOTIFY changed FINAL)
    // "-¥6.00" while a valid coupon takes something off; empty otherwise.
    Q_PROPERTY(QString couponBadge READ couponBadge NOTIFY changed FINAL)
    // The price breakdown, once a period is chosen: rows {label, amount, struck, discount}, the amount due, the
    // balance line under it and the plan-change note.
    Q_PROPERTY(bool showSummary READ showSummary NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList summaryRows READ summaryRows NOTIFY changed FINAL)
    Q_PROPERTY(QString amountDue READ amountDue NOTIFY changed FINAL)
    Q_PROPERTY(QString balanceLine READ balanceLine NOTIFY changed FINAL)
    Q_PROPERTY(bool planChange READ planChange NOTIFY changed FINAL)
    Q_PROPERTY(bool canPurchase READ canPurchase NOTIFY changed FINAL)
    Q_PROPERTY(bool processing READ processing NOTIFY changed FINAL)

public:
    explicit PlanPurchasePageModel(QObject *parent = nullptr);
    // The plan the route carried: a map with "planId" and an optional "initialPeriod".
    PlanPurchasePageModel(ProviderContainer &container, const QVariant &routeExtra, QObject *parent = nullptr);
    PlanPurchasePageModel(ProviderContainer &container, DomainPlan plan, std::optional<QString> initialPeriod,
                          QObject *parent = nullptr);
    ~PlanPurchasePageModel() override;

    QString view() const;
    QString planName() const;
    QString trafficText() const;
    QString speedText() const;
    QVariantList periods() const;
    QString selectedPeriod() const { return selected.value_or(QString()); }
    bool couponEnabled() const;
    QString couponText() const { return coupon; }
    void setCouponText(const QString &text);
    bool couponChecking() const { return checking; }
    QString couponState() const;
    QString couponError() const { return couponErrorText.value_or(QString()); }
    QString couponBadge() const;
    bool showSummary() const { return selected.has_value(); }
    QVariantList summaryRows() const;
    QString amountDue() const;
    QString balanceLine() const;
    bool planChange() const;
    bool canPurchase() const;
    bool processing() const;

    // The list price of the selected period in cents; 0 without one.
    qint64 currentPrice() const;
    std::optional<qint64> priceAfterCouponCents() const { return priceAfterCoupon; }
    std::optional<qint64> couponDiscountCents() const { return discount; }
    std::optional<QString> validatedCouponCode() const { return validatedCode; }
    bool inFlight() const { return purchasing; }

    Q_INVOKABLE void selectPeriod(const QString &period);
    Q_INVOKABLE void validateCoupon();
    Q_INVOKABLE void clearCoupon();
    Q_INVOKABLE void purchase();
    // The app bar's back arrow.
    Q_INVOKABLE void back();

    Task<void> checkCoupon();
    Task<void> proceedToPurchase();
    // The waiting overlay saw the order paid.
    void handlePaymentSuccess();

signals:
    void changed();
    void couponTextChanged();

private:
    Task<void> resolvePlan(QVariant extra);
    void setPlan(DomainPlan value, std::optional<QString> initialPeriod);
    void watchUser();
    void loadUserBalance();
    // Asks the panel for the account record again, so that the balance shown is the panel's.
    void refreshBalance();
    void applyCoupon(const QString &code, std::optional<qint64> type, std::optional<qint64> value);
    void setCouponInvalid();
    void clearCouponData();
    Task<void> runPurchase();
    Task<bool> confirmCancelRecent(QList<DomainOrder> orders);
    Task<std::optional<DomainPaymentMethod>> selectPaymentMethod(QList<DomainPaymentMethod> methods, QString tradeNo,
                                                                 double amount);
    Task<void> submitPayment(QString tradeNo, DomainPaymentMethod method);
    Task<void> launchPaymentUrl(QString url, QString tradeNo);
    Task<void> handleBalancePaymentSuccess(QString tradeNo);
    void showPaymentWaiting(std::optional<QString> tradeNo);
    // The local estimate of the amount due when the panel's total cannot be read.
    qint64 estimatedAmountDue() const;

    ProviderContainer *container;
    std::optional<DomainPlan> plan;
    bool lookingUp = false;
    QList<PurchasePeriod> periodList;
    bool purchasing = false;
    bool qrShown = false;
    std::optional<QString> selected;
    QString coupon;
    bool checking = false;
    int couponGeneration = 0;
    std::optional<double> vipPercent;
    std::optional<qint64> currentPlanId;
    std::optional<bool> couponValid;
    std::optional<QString> couponErrorText;
    std::optional<QString> validatedCode;
    std::optional<qint64> couponType;
    std::optional<qint64> couponValue;
    std::optional<qint64> discount;
    std::optional<qint64> priceAfterCoupon;
    std::optional<qint64> balance;
    ProviderSubscription watchingUi;
    ProviderSubscription watchingUser;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
