#pragma once

#include "account/common/domain_records.h"
#include "runtime/task.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {
class ProviderContainer;
}

namespace vesk::account {

// What the top-up reaches outside the payment notifier. Empty hooks take the product's dialogs, overlay launcher,
// notices and navigation.
struct RechargePorts {
    std::function<Task<std::optional<DomainPaymentMethod>>(QList<DomainPaymentMethod>, double)> selectMethod;
    std::function<Task<bool>(QList<DomainOrder>)> confirmRecentPending;
    std::function<bool(int, QVariant)> launchResult;
    std::function<void()> closeQr;
    std::function<void(const QString &)> showError;
    std::function<void(const QString &)> showInfo;
    std::function<void(const QString &)> showSuccess;
    // Leaves the top-up page (back to the user centre).
    std::function<void()> leave;
    // Starts a reload of the user record without waiting for it.
    std::function<void()> refreshUser;
};
void setRechargePorts(RechargePorts ports);

// The top-up amount in cents from the custom amount field, or none: trimmed, a positive number below
// 9,999,999 cents after rounding to whole cents.
std::optional<qint64> topUpCents(const QString &text);

// The top-up page: a preset or custom amount, a deposit order through the payment notifier, the method, the
// checkout and the waiting overlay. RechargePage.qml draws it.
class RechargePageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "¥12.50": the wallet balance when the page was opened.
    Q_PROPERTY(QString balance READ balance CONSTANT FINAL)
    // The preset amounts, whole yuan.
    Q_PROPERTY(QVariantList presets READ presets CONSTANT FINAL)
    Q_PROPERTY(int selectedPreset READ selectedPreset NOTIFY changed FINAL)
    Q_PROPERTY(QString amountText READ amountText NOTIFY changed FINAL)
    Q_PROPERTY(bool processing READ processing NOTIFY changed FINAL)
    // The field's input rule: up to seven digits, optionally a point and up to two decimals.
    Q_PROPERTY(QString amountPattern READ amountPattern CONSTANT FINAL)

public:
    static constexpr int presetYuan[] = {10, 50, 100, 200, 500, 1000};

    explicit RechargePageModel(QObject *parent = nullptr);
    RechargePageModel(ProviderContainer &container, QObject *parent = nullptr);
    ~RechargePageModel() override;

    QString balance() const { return balanceText; }
    QVariantList presets() const;
    int selectedPreset() const { return preset; }
    QString amountText() const { return amount; }
    bool processing() const { return busy; }
    static QString amountPattern();

    // A preset tile: selects it and fills the field with its amount.
    Q_INVOKABLE void selectPreset(int index);
    // The user typed: the text is taken when it follows the rule (else refused), and the preset is let go.
    Q_INVOKABLE bool editAmount(const QString &text);
    // "Recharge Now".
    Q_INVOKABLE void recharge();
    Task<void> handleRecharge();

signals:
    void changed();

private:
    ProviderContainer *container;
    RechargePorts ports;
    QString balanceText;
    QString amount;
    int preset = -1;
    bool busy = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
