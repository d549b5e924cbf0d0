#pragma once

#include "runtime/task.h"
#include "state/provider_container.h"
#include "ui/account/mine/mine_services.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace vesk::account {

// The e-mail as the account card shows it while hidden: the first three characters of the local part (one when
// it is shorter than three), "***", then the at sign and the domain. Without an at sign after the second
// character the address is shown as it is.
QString maskEmailForDisplay(const QString &email);
// "2026-3-7" style dates are never shown: the year unpadded, month and day on two digits, from the stored time.
QString mineDateText(const QDateTime &time);
// The traffic-reset line: whole days until the reset, truncated toward zero; 0 days reads "today".
QString trafficResetText(const QDateTime &nextResetAt, const QDateTime &now);

// The user centre of "/mine": the account card, the service, reminder, settings and account-management entries,
// and the account actions that act from the page itself (renew, refresh, subscription reset, web quick login, the
// reminder switches, the group and the website). Entries are {id, title, trailing}; the page tells the model
// which one was tapped.
class MinePageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email NOTIFY changed FINAL)
    Q_PROPERTY(bool emailHidden READ emailHidden NOTIFY changed FINAL)
    Q_PROPERTY(bool hasExpiry READ hasExpiry NOTIFY changed FINAL)
    Q_PROPERTY(QString expiryDate READ expiryDate NOTIFY changed FINAL)
    Q_PROPERTY(bool expired READ expired NOTIFY changed FINAL)
    Q_PROPERTY(QString planName READ planName NOTIFY changed FINAL)
    Q_PROPERTY(QString usedText READ usedText NOTIFY changed FINAL)
    Q_PROPERTY(double progress READ progress NOTIFY changed FINAL)
    // The expired line (drawn red) or the reset countdown; empty when neither applies.
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList services READ services NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList accountEntries READ accountEntries NOTIFY changed FINAL)
    Q_PROPERTY(bool showReminders READ showReminders NOTIFY changed FINAL)
    Q_PROPERTY(bool remindExpire READ remindExpire NOTIFY changed FINAL)
    Q_PROPERTY(bool remindTraffic READ remindTraffic NOTIFY changed FINAL)
    Q_PROPERTY(bool savingExpire READ savingExpire NOTIFY changed FINAL)
    Q_PROPERTY(bool savingTraffic READ savingTraffic NOTIFY changed FINAL)
    // The refresh icon turns while a refresh or a subscription reset runs.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed FINAL)

public:
    explicit MinePageModel(QObject *parent = nullptr);
    MinePageModel(ProviderContainer *state, MineServices services, QObject *parent = nullptr);
    ~MinePageModel() override;

    QString email() const;
    bool emailHidden() const { return hideEmail; }
    bool hasExpiry() const;
    QString expiryDate() const;
    bool expired() const;
    QString planName() const;
    QString usedText() const;
    double progress() const;
    QString statusLine() const;
    QVariantList services() const;
    QVariantList accountEntries() const;
    bool showReminders() const;
    bool remindExpire() const;
    bool remindTraffic() const;
    bool savingExpire() const { return savingExpireFlag; }
    bool savingTraffic() const { return savingTrafficFlag; }
    bool refreshing() const { return refreshes > 0 || resetting; }

    // After the page's first frame: a card without an e-mail or plan starts one refresh.
    Q_INVOKABLE void afterFirstFrame();
    Q_INVOKABLE void toggleEmail();
    Q_INVOKABLE void refresh();
    Task<void> refreshNow();
    Q_INVOKABLE void renew();
    Task<void> renewNow();
    // A tapped entry: pushes its page or route, asks the page for a sheet or dialog, or runs its action.
    Q_INVOKABLE void openEntry(const QString &id);
    // After the reset dialog answered yes.
    Q_INVOKABLE void resetSubscription();
    Task<void> resetSubscriptionNow();
    Task<void> openWebQuickLoginNow();
    Q_INVOKABLE void setReminder(const QString &which, bool on);
    Task<void> setReminderNow(QString which, bool on);
    Task<void> openGroupNow();
    Task<void> openWebsiteNow();

signals:
    void changed();
    // The page opens these.
    void giftCardRequested();
    void changePasswordRequested();
    void resetConfirmRequested();
    void logoutRequested();

private:
    ProviderContainer &state() const;
    std::optional<DomainSubscription> subscription() const;
    std::optional<QDateTime> expiredAt() const;

    ProviderContainer *container;
    MineServices svc;
    bool hideEmail = true;
    int refreshes = 0;
    bool resetting = false;
    bool openingQuickLogin = false;
    bool firstFrameDone = false;
    // A fetch of the commission figure is queued for the next turn of the event loop.
    mutable bool inviteLoadQueued = false;
    std::optional<bool> expireOverride;
    std::optional<bool> trafficOverride;
    bool savingExpireFlag = false;
    bool savingTrafficFlag = false;
    std::vector<ProviderSubscription> watches;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// The back arrow of the pages the user centre stacks over itself: back to the user centre.
class MineBack : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;
    Q_INVOKABLE void back();
};

} // namespace vesk::account
