#pragma once

#include "runtime/task.h"
#include "ui/account/mine/mine_services.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vesk::account {

// What the two sheets of the user centre share: the services, the busy flag of their one action, and the
// close the page performs when the action asks for it.
class MineSheetModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

public:
    MineSheetModel(MineServices services, QObject *parent);
    ~MineSheetModel() override;

signals:
    void changed();
    void closeRequested();

protected:
    MineServices services;
    bool busy = false;
    // Results that arrive after the sheet has gone are dropped.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// The gift-card sheet: one code, redeemed with the panel's form for its kind. Every answer closes the sheet with
// the panel's message; only a failed request keeps it open for another try.
class GiftCardSheetModel : public MineSheetModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code MEMBER code NOTIFY changed FINAL)
    Q_PROPERTY(bool redeeming READ redeeming NOTIFY changed FINAL)

public:
    explicit GiftCardSheetModel(QObject *parent = nullptr);
    GiftCardSheetModel(MineServices services, QObject *parent = nullptr);

    bool redeeming() const { return busy; }
    Q_INVOKABLE void redeem();
    Task<void> redeemNow();

    QString code;
};

// The change-password sheet. The three texts are taken as typed (spaces count); checked on submit only.
class ChangePasswordSheetModel : public MineSheetModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString current MEMBER current NOTIFY changed FINAL)
    Q_PROPERTY(QString next MEMBER next NOTIFY changed FINAL)
    Q_PROPERTY(QString confirm MEMBER confirm NOTIFY changed FINAL)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed FINAL)

public:
    explicit ChangePasswordSheetModel(QObject *parent = nullptr);
    ChangePasswordSheetModel(MineServices services, QObject *parent = nullptr);

    bool submitting() const { return busy; }
    // The first problem of the three texts, or none.
    static std::optional<QString> validate(const QString &current, const QString &next, const QString &confirm);
    Q_INVOKABLE void submit();
    Task<void> submitNow();

    QString current;
    QString next;
    QString confirm;
};

// The sign-out confirmation: "Logout" closes the dialog, then signs out through the sign-in notifier.
class LogoutDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit LogoutDialogModel(QObject *parent = nullptr);
    LogoutDialogModel(MineServices services, QObject *parent = nullptr);
    ~LogoutDialogModel() override;

    Q_INVOKABLE void logout();
    Task<void> logoutNow();

private:
    MineServices services;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
