#pragma once

#include "account/features/payment/payment_models.h"
#include "runtime/clock.h"
#include "runtime/task.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace vesk {
class ProviderContainer;
}

namespace vesk::account {

// What the waiting overlay reaches outside itself. Empty hooks fall back to the signed-in account's panel SDK and
// the application's dialogs.
struct PaymentWaitingPorts {
    // The order's panel status code; -1 when the panel returned no order.
    std::function<Task<qint64>(QString tradeNo)> orderStatus;
    std::function<Task<void>(QString tradeNo)> cancelOrder;
    // Starts the account refresh after a payment, without waiting for it.
    std::function<void()> refreshAfterPayment;
    // The cancel confirmation: true to cancel the order.
    std::function<Task<bool>()> confirmCancel;
};

// The state of the one waiting overlay: the payment step it shows and, once the user has been sent to pay, the
// polling of the order's status every 3 seconds for at most 30 minutes. PaymentWaitingOverlay.qml draws it.
class PaymentWaitingOverlayModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PaymentWaitingManager")
    Q_PROPERTY(QString step READ stepName NOTIFY changed FINAL)
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(QString description READ description NOTIFY changed FINAL)
    Q_PROPERTY(QString glyph READ glyph NOTIFY changed FINAL)
    // A colour name, or "accent" for the theme's accent colour.
    Q_PROPERTY(QString tint READ tint NOTIFY changed FINAL)
    Q_PROPERTY(bool manualChecking READ manualChecking NOTIFY changed FINAL)
    Q_PROPERTY(QString tradeNo READ tradeNoText NOTIFY changed FINAL)

public:
    using Callback = std::function<void()>;
    static constexpr std::chrono::seconds pollInterval{3};
    static constexpr std::chrono::minutes pollWindow{30};

    PaymentWaitingOverlayModel(PaymentWaitingPorts ports, Callback onClose, Callback onSuccess,
                               std::optional<QString> tradeNo, QObject *parent = nullptr);
    ~PaymentWaitingOverlayModel() override;

    PaymentStep step() const { return current; }
    QString stepName() const;
    QString title() const;
    QString description() const;
    QString glyph() const;
    QString tint() const;
    bool manualChecking() const { return manualRunning; }
    QString tradeNoText() const { return trade.value_or(QString()); }
    std::optional<int> lastStatus() const { return last; }
    bool polling() const { return pollTimer.isActive(); }

    void updateStep(PaymentStep step);
    void updateTradeNo(const QString &tradeNo);

    // "I've Paid".
    Q_INVOKABLE void checkNow();
    // "Cancel Payment": asks first, then cancels the order on the panel and closes.
    Q_INVOKABLE void cancelPayment();
    // "Confirm" after the payment was seen.
    Q_INVOKABLE void confirmSuccess();

    Task<void> checkPaymentStatus(bool manual = false);
    Task<void> confirmCancelOrder();
    void applicationStateChanged(Qt::ApplicationState state);
    // The manager removed the overlay: nothing more is shown or called.
    void unmount();

signals:
    void changed();

private:
    void startPaymentStatusCheck();
    Task<void> endPolling();
    void owedNotice(bool manual, const QString &text);

    PaymentWaitingPorts ports;
    Callback closeCallback;
    Callback successCallback;
    std::optional<QString> trade;
    PaymentStep current = PaymentStep::cancelingOrders;
    Timer pollTimer;
    std::optional<qint64> pollStartMs;
    bool inFlight = false;
    bool manualRunning = false;
    bool noticeOwed = false;
    bool ending = false;
    std::optional<int> last;
    bool mounted = true;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// The one waiting overlay above every page. It outlives the page that showed it and reaches back only through the
// callbacks given to show(); each of them removes the overlay first, so a second call of either does nothing.
class PaymentWaitingManager {
public:
    static void show(PaymentWaitingOverlayModel::Callback onClose,
                     PaymentWaitingOverlayModel::Callback onPaymentSuccess,
                     std::optional<QString> tradeNo = std::nullopt);
    static void hide();
    static void updateStep(PaymentStep step);
    static void updateTradeNo(const QString &tradeNo);
    // The overlay shown now, or none.
    static PaymentWaitingOverlayModel *current();
    // Tests replace the hooks; empty ones take the defaults.
    static void setPorts(PaymentWaitingPorts ports);
    // The defaults, over the given container.
    static PaymentWaitingPorts defaultPorts(ProviderContainer &container);
};

} // namespace vesk::account
