#pragma once

#include "account/features/subscription/providers/account_session_inputs.h"

#include "account/common/domain_records.h"
#include "boardsdk/api/models/invite_model.h"
#include "boardsdk/api/models/notice_model.h"
#include "boardsdk/api/models/order_model.h"
#include "boardsdk/api/models/payment_method_model.h"
#include "boardsdk/api/models/plan_model.h"
#include "boardsdk/api/models/subscription_model.h"
#include "boardsdk/api/models/ticket_model.h"
#include "boardsdk/api/models/user_model.h"
#include "runtime/json.h"
#include "state/provider_container.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace vesk::boardsdk {
class BoardSDK;

// The SDK's models bring the SDK's own generic value comparison along by argument-dependent lookup, which makes
// the provider container's comparison of their asynchronous values ambiguous; this more specific one settles it
// with the same meaning.
template <class T> bool sameValue(const AsyncValue<T> &a, const AsyncValue<T> &b)
{
    return a == b;
}
} // namespace vesk::boardsdk

namespace vesk::account {

// The panel SDK the data providers call. The SDK provider owns the SDK and sets a new handle (a higher build
// number) for every SDK it builds, which discards every panel value fetched through the previous one. Until it
// does, the handle is the process-wide SDK, whose operations fail with the SDK's not-initialised error.
struct BoardSdkHandle {
    boardsdk::BoardSDK *sdk = nullptr;
    quint64 build = 0;
    bool operator==(const BoardSdkHandle &) const = default;
};
BoardSdkHandle processBoardSdk();
extern const StateProvider<BoardSdkHandle> boardSdkHandleProvider;
// The SDK of the current handle; the SDK's not-initialised error when there is none.
boardsdk::BoardSDK &watchBoardSdk(Ref &ref);

// Panel data as the SDK gives it; discarded when nobody watches, so every visit of a screen fetches afresh.
extern const FutureProvider<boardsdk::UserModel> getUserInfoProvider;
extern const FutureProvider<boardsdk::SubscriptionModel> getSubscriptionProvider;
extern const FutureProvider<QList<boardsdk::PlanModel>> getPlansProvider;
extern const FutureProvider<QList<boardsdk::OrderModel>> getOrdersProvider;
extern const FutureProvider<QList<boardsdk::TicketModel>> getTicketsProvider;
extern const FutureProvider<QList<boardsdk::NoticeModel>> getNoticesProvider;
extern const FutureProvider<boardsdk::InviteInfoModel> getInviteInfoProvider;
extern const FutureProvider<QList<boardsdk::PaymentMethodModel>> getPaymentMethodsProvider;

// One member per argument: a plan id, a ticket id, a commission page.
extern const FutureProviderFamily<std::optional<boardsdk::PlanModel>, qint64> getPlanProvider;
extern const FutureProviderFamily<boardsdk::TicketDetailModel, qint64> getTicketProvider;
extern const FutureProviderFamily<QList<boardsdk::CommissionDetailModel>, int> getCommissionDetailsProvider;

// What of the signed-in account makes the knowledge base fetch again: the user's e-mail (none when signed out)
// and the subscription's plan id and expiry ("<plan id>|<expiry>", "null" for an absent part), read from the
// sign-in state, so that a change of either rebuilds only what watches this key.
struct KnowledgeAccountKey {
    std::optional<QString> email;
    QString planAndExpiry = QStringLiteral("null|null");
    bool operator==(const KnowledgeAccountKey &) const = default;
};
KnowledgeAccountKey knowledgeAccountKey(const std::optional<DomainUser> &user,
                                        const std::optional<DomainSubscription> &subscription);
extern const Provider<KnowledgeAccountKey> knowledgeAccountProvider;

// The panel's knowledge-base replies as JSON objects; kept for the process, fetched again for a new SDK or
// another account, plan or expiry. A language without articles falls back to "zh-CN" once.
extern const FutureProviderFamily<Json, QString> knowledgeArticlesProvider;
extern const FutureProviderFamily<Json, qint64> knowledgeArticleDetailProvider;
// Whether a knowledge-base reply holds no articles.
bool isEmptyKnowledgeReply(const Json &reply);

// The notice notifier's state.
struct NoticeState {
    QList<DomainNotice> notices;
    bool isLoading = false;
    std::optional<QString> error;
    QSet<qint64> bannerDismissedIds;
    QSet<qint64> popupDismissedIds;
    // "yyyy-MM-dd" of the local day on which the user asked for no more automatic popups.
    std::optional<QString> suppressedAutoPopupDate;

    // Every change that gives no error clears the error.
    struct Changes {
        std::optional<QList<DomainNotice>> notices;
        std::optional<bool> isLoading;
        std::optional<QString> error;
        std::optional<QSet<qint64>> bannerDismissedIds;
        std::optional<QSet<qint64>> popupDismissedIds;
        std::optional<std::optional<QString>> suppressedAutoPopupDate;
    };
    NoticeState copyWith(const Changes &changes) const;

    QList<DomainNotice> visibleForBanner() const;
    QList<DomainNotice> visibleForPopup() const;
    // Popup notices remain and the user did not turn automatic popups off today.
    bool shouldAutoPopup(const QDate &today) const;
    static QString dateText(const QDate &day);

    bool operator==(const NoticeState &) const = default;
};

} // namespace vesk::account
