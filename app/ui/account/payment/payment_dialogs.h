#pragma once

#include "account/common/domain_records.h"
#include "account/features/payment/payment_models.h"
#include "runtime/task.h"

#include <QColor>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

namespace vesk::account {

// The payment method selector: one row per method for an amount in yuan; a method that refuses the amount is shown
// dimmed and cannot be picked. PaymentMethodSelectorDialog.qml draws it.
class PaymentMethodSelectorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PaymentMethodSelectorDialog")
    // One map a method: name, iconUrl, feeLine, rangeLine (texts, empty when none), accepts, selected.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed FINAL)
    Q_PROPERTY(bool noneAccepts READ noneAccepts CONSTANT FINAL)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed FINAL)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed FINAL)

public:
    PaymentMethodSelectorModel(QList<DomainPaymentMethod> methods, double amount, QObject *parent = nullptr);

    QVariantList rows() const;
    bool noneAccepts() const;
    bool canConfirm() const;
    int selectedIndex() const { return selected; }
    // Ignored for a method that refuses the amount.
    Q_INVOKABLE void select(int index);
    std::optional<DomainPaymentMethod> selectedMethod() const;

signals:
    void changed();

private:
    QList<DomainPaymentMethod> methods;
    double amount;
    int selected = -1;
};

class PaymentMethodSelectorDialog {
public:
    // The picked method, or none when the user cancels or dismisses the dialog.
    static Task<std::optional<DomainPaymentMethod>> show(QList<DomainPaymentMethod> methods, double amount);
};

// What the launcher reaches outside: the browser, the clipboard and the QR dialog. Tests replace them.
struct PaymentLauncherPorts {
    std::function<bool(const QUrl &)> openUrl;
    std::function<void(const QString &)> copyText;
    std::function<void(const QString &)> showQr;
    std::function<void()> closeQr;
};

// Acts on a checkout's result: nothing for a paid order, the QR dialog for QR content, the system browser for a
// payment page (https only).
class PaymentResultLauncher {
public:
    static PaymentResultKind classify(int type, const QVariant &data);
    // True when the result was handled.
    static bool launch(int type, const QVariant &data);
    // Closes the QR dialog when one is open.
    static void closeQrDialog();
    // Only asks the system browser to open the address: true when it did; what the platform throws passes on.
    // Callers that report a refusal themselves use it instead of launch, which copies and informs on its own.
    static bool openInBrowser(const QUrl &url);
    // The same, waiting for the desktop's answer: false also when no browser took the address (a desktop without
    // one), which the platform tells only after the request.
    static Task<bool> openInBrowserChecked(QUrl url);
    static void setPorts(PaymentLauncherPorts ports);
};

// The QR dialog's one action besides closing.
class QrPayDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PaymentResultLauncher")
    Q_PROPERTY(QString data READ data CONSTANT FINAL)
public:
    explicit QrPayDialogModel(QString data, QObject *parent = nullptr) : QObject(parent), text(std::move(data)) {}
    QString data() const { return text; }
    Q_INVOKABLE void copyLink();

private:
    QString text;
};

// A QR code of `text`, black modules on white with a quiet zone, scaled to the item.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);
    QString text() const { return content; }
    void setText(const QString &text);
    void paint(QPainter *painter) override;
    // The modules, row by row; empty when the text cannot be encoded.
    static std::vector<std::vector<bool>> encode(const QString &text);

signals:
    void textChanged();

private:
    QString content;
    std::vector<std::vector<bool>> modules;
};

// What the recent-pending-order dialog says.
class RecentPendingOrderDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by showRecentPendingOrderDialog")
    Q_PROPERTY(QString text READ text CONSTANT FINAL)
public:
    RecentPendingOrderDialogModel(const QList<DomainOrder> &orders, const QDateTime &now, QObject *parent = nullptr);
    QString text() const { return body; }

private:
    QString body;
};

// True when the user chose to cancel the recent unpaid orders and order anew.
Task<bool> showRecentPendingOrderDialog(QList<DomainOrder> orders);

} // namespace vesk::account
