#pragma once

// The signed-in user's referral business: invite codes and figures, the wallet and commission balances and the
// commission history page by page, with the operations on them. Every operation catches its own failure and records
// its text in the state; none throws to its caller.

#include "account/common/board_data_providers.h"
#include "account/common/domain_records.h"
#include "boardsdk/api/models/invite_model.h"
#include "boardsdk/api/models/user_model.h"
#include "runtime/json.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::account {

struct InviteState {
    static constexpr int pageSize = 10;

    std::optional<DomainInvite> inviteData;
    QList<DomainCommission> commissionHistory;
    std::optional<DomainUser> userInfo;
    bool isLoading = false;
    bool isGenerating = false;
    bool isLoadingHistory = false;
    std::optional<QString> errorMessage;
    int currentHistoryPage = 1;
    bool hasMoreHistory = true;

    // Fields not given keep their value, except the error: a change that records none clears the last one.
    struct Changes {
        std::optional<std::optional<DomainInvite>> inviteData;
        std::optional<QList<DomainCommission>> commissionHistory;
        std::optional<std::optional<DomainUser>> userInfo;
        std::optional<bool> isLoading;
        std::optional<bool> isGenerating;
        std::optional<bool> isLoadingHistory;
        std::optional<QString> errorMessage;
        std::optional<int> currentHistoryPage;
        std::optional<bool> hasMoreHistory;
    };
    InviteState copyWith(const Changes &changes) const;

    // "¥12.30", "¥1.0k" from 1000 on; "···" where nothing is known yet.
    QString formattedAvailableCommission() const;
    QString formattedWalletBalance() const;
    QString formattedPendingCommission() const;
    QString formattedCommission() const;
    // What can be transferred or withdrawn, in yuan; 0 without invite data.
    double availableCommission() const;

    bool operator==(const InviteState &) const = default;
};

// Amounts in yuan as the invite screens show them: "¥12.30", from 1000 on "¥1.0k"; no separators.
QString formatCommissionAmount(double yuan);

DomainInvite mapInviteInfo(const boardsdk::InviteInfoModel &model);
DomainInviteCode mapInviteCode(const boardsdk::InviteCodeModel &model);
DomainCommission mapCommission(const boardsdk::CommissionDetailModel &model);

class InviteNotifier : public Notifier<InviteState> {
public:
    InviteState build() override;

    Task<void> refresh();
    Task<void> loadInviteData(bool force = false);
    Task<void> loadUserInfo();
    Task<std::optional<DomainInviteCode>> generateInviteCode();
    Task<bool> transferCommission(double amountYuan);
    Task<bool> withdrawCommission(QString account, QString method);
    Task<void> loadCommissionHistory(int page, bool append);
    Task<void> refreshCommissionHistory();
    Task<void> loadNextHistoryPage();

private:
    void change(const InviteState::Changes &changes);
    Task<void> ensureSdkReady();
};

extern const NotifierProvider<InviteNotifier> inviteProvider;

// The panel's public site address ("app_url" of its guest configuration) for invite links; empty when the panel
// has none or cannot be asked. Worked out again for every new panel SDK.
extern const FutureProvider<QString> panelSiteUrlProvider;

// The withdrawal methods of the panel's user configuration as texts, empty ones dropped; empty when it lists none.
QStringList withdrawMethodsFrom(const Json &reply);
// "app_url" of a guest-configuration reply; empty when missing or not text.
QString siteUrlFrom(const Json &reply);

} // namespace vesk::account
