#pragma once

#include "account/features/invite/invite_provider.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::account {

// What the invite page reaches outside the invite state. Empty hooks take the account configuration, the system
// clipboard, the product's dialogs and the account notices.
struct InvitePagePorts {
    std::function<QString()> inviteDomain;
    std::function<std::optional<QString>()> panelUrl;
    std::function<void(const QString &)> copyText;
    std::function<void()> openTransfer;
    std::function<void()> openWithdraw;
    std::function<void(const QString &)> showSuccess;
    std::function<void(const QString &)> showError;
};
void setInvitePagePorts(InvitePagePorts ports);

// The invite link of a code on a base, used as it is: "<base>/#/register?code=<code>", or the bare code without a
// base.
QString inviteLink(const QString &base, const QString &code);
// The first non-empty of the configured invite domain, the panel's site address and the panel address.
QString inviteLinkBase(const QString &inviteDomain, const QString &siteUrl, const std::optional<QString> &panelUrl);
// A commission record's status label and colour; unknown codes in grey.
QString commissionStatusLabel(qint64 status);
QString commissionStatusColor(qint64 status);

// The invite page: balances with the transfer and withdraw actions, the invite figures, the codes with their links
// and the commission history, all from the invite state. InvitePage.qml draws it.
class InvitePageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "content", "error" or "loading".
    Q_PROPERTY(QString view READ view NOTIFY changed FINAL)
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
    Q_PROPERTY(QString walletBalance READ walletBalance NOTIFY changed FINAL)
    Q_PROPERTY(QString commissionBalance READ commissionBalance NOTIFY changed FINAL)
    // invitees, rate, earnings, pending: the four figures as texts.
    Q_PROPERTY(QVariantMap stats READ stats NOTIFY changed FINAL)
    Q_PROPERTY(QString codesTitle READ codesTitle NOTIFY changed FINAL)
    // One map a code: code, created, link.
    Q_PROPERTY(QVariantList codes READ codes NOTIFY changed FINAL)
    Q_PROPERTY(bool generating READ generating NOTIFY changed FINAL)
    // One map a record: amount, tradeNo, statusLabel, statusColor, date.
    Q_PROPERTY(QVariantList history READ history NOTIFY changed FINAL)
    Q_PROPERTY(bool historyLoading READ historyLoading NOTIFY changed FINAL)
    Q_PROPERTY(bool hasMoreHistory READ hasMoreHistory NOTIFY changed FINAL)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed FINAL)
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY changed FINAL)

public:
    explicit InvitePageModel(QObject *parent = nullptr);
    InvitePageModel(ProviderContainer &container, QObject *parent = nullptr);
    ~InvitePageModel() override;

    QString view() const;
    QString error() const;
    QString walletBalance() const { return s().formattedWalletBalance(); }
    QString commissionBalance() const { return s().formattedAvailableCommission(); }
    QVariantMap stats() const;
    QString codesTitle() const;
    QVariantList codes() const;
    bool generating() const { return s().isGenerating; }
    QVariantList history() const;
    bool historyLoading() const { return s().isLoadingHistory; }
    bool hasMoreHistory() const { return s().hasMoreHistory; }
    bool refreshing() const { return refreshRuns > 0; }
    int tab() const { return currentTab; }
    void setTab(int index);

    // Once, after the page's first frame.
    Q_INVOKABLE void afterFirstFrame();
    // The refresh button, pull-to-refresh and Retry; overlapping refreshes are allowed.
    Q_INVOKABLE void refresh();
    Task<void> doRefresh();
    Q_INVOKABLE void createCode();
    Task<void> doCreateCode();
    Q_INVOKABLE void loadMore();
    // Copies the link of the code at this row, or the text given, and says so.
    Q_INVOKABLE void copyLink(int row);
    Q_INVOKABLE void copyText(const QString &text);
    Q_INVOKABLE void openTransfer();
    Q_INVOKABLE void openWithdraw();

signals:
    void changed();

private:
    const InviteState &s() const { return container->read(inviteProvider); }
    QString linkBase() const;

    ProviderContainer *container;
    InvitePagePorts ports;
    ProviderSubscription watching;
    ProviderSubscription watchingSite;
    QString siteUrl;
    int refreshRuns = 0;
    int currentTab = 0;
    bool started = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace vesk::account
