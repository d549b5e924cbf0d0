#pragma once

#include "runtime/task.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {
class ProviderContainer;
}

namespace vesk::account {

// What the commission dialogs reach outside: the invite notifier's operations and figures, the panel's withdrawal
// methods and the account notices. Empty hooks take the signed-in account's.
struct CommissionDialogPorts {
    std::function<Task<bool>(double yuan)> transfer;
    std::function<Task<bool>(QString account, QString method)> withdraw;
    // The invite state's available commission (yuan) and its last error text.
    std::function<double()> available;
    std::function<std::optional<QString>()> lastError;
    // The panel's "withdraw_methods"; throws or gives an empty list when there are none.
    std::function<Task<QStringList>()> withdrawMethods;
    std::function<void(const QString &)> showSuccess;
    std::function<void(const QString &)> showError;
};
void setCommissionDialogPorts(CommissionDialogPorts ports);

// A transfer or withdrawal request entered in yuan, checked in whole cents: the cents, or none when the text is
// not a positive amount of at least one cent that fits.
std::optional<qint64> commissionCents(const QString &text);

// What the two commission dialogs share: idle, busy while a request runs, done for 1.5 s before closing itself.
class CommissionDialogModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    // "idle", "busy" or "done".
    Q_PROPERTY(QString phase READ phase NOTIFY changed FINAL)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed FINAL)
    // What can be moved, "12.50".
    Q_PROPERTY(QString availableText READ availableText NOTIFY changed FINAL)

public:
    static constexpr std::chrono::milliseconds closeDelay{1500};

    explicit CommissionDialogModel(CommissionDialogPorts ports, QObject *parent = nullptr);
    ~CommissionDialogModel() override;

    QString phase() const;
    virtual QString statusText() const = 0;
    QString availableText() const;
    // The dialog went away (closed by the user or by itself): late answers change nothing.
    Q_INVOKABLE void dismissed();

signals:
    void changed();
    // The dialog should close now.
    void closeRequested();

protected:
    enum class Phase { idle, busy, done };
    using Request = std::function<Task<bool>()>;
    // The failure notice from the error a request threw, or none when it was refused.
    using FailureText = std::function<QString(const std::optional<QString> &thrown)>;
    void setPhase(Phase next);
    // Busy while the request runs; then done (closing after the delay and saying `success`) or idle again with
    // the failure notice.
    Task<void> runRequest(Request request, QString success, FailureText failureText);
    // After a success: closes after the delay, then shows `notice`, unless the dialog went away first.
    void closeLaterAndSay(QString notice);

    CommissionDialogPorts ports;
    Phase current = Phase::idle;
    // The amount that can be moved, as it stood when the dialog was last redrawn.
    double maxYuan = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

class TransferDialogModel : public CommissionDialogModel {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit TransferDialogModel(QObject *parent = nullptr);
    explicit TransferDialogModel(CommissionDialogPorts ports, QObject *parent = nullptr);

    QString statusText() const override;
    // "Confirm Transfer".
    Q_INVOKABLE void confirm(const QString &input);
    Task<void> performTransfer(QString input);
};

class WithdrawDialogModel : public CommissionDialogModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList methods READ methods NOTIFY changed FINAL)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed FINAL)
public:
    explicit WithdrawDialogModel(QObject *parent = nullptr);
    explicit WithdrawDialogModel(CommissionDialogPorts ports, QObject *parent = nullptr);

    QString statusText() const override;
    QStringList methods() const { return methodList; }
    int selectedIndex() const;
    Q_INVOKABLE void selectMethod(int index);
    // Replaces the built-in methods by the panel's when it lists any; silent on failure.
    Task<void> loadWithdrawMethods();
    // "Submit Request".
    Q_INVOKABLE void submit(const QString &account);
    Task<void> performWithdraw(QString account);

private:
    QStringList methodList;
    std::optional<QString> selected;
};

// Opens the dialogs over the current window; each finishes when it closes.
Task<void> showTransferDialog();
Task<void> showWithdrawDialog();

} // namespace vesk::account
