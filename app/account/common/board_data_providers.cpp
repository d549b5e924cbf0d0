#include "account/common/board_data_providers.h"

#include "account/services/account_wiring.h"
#include "account/services/sdk_provider.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/board_exception.h"
#include "boardsdk/core/http_service.h"

#include "runtime/launch.h"

#include <QTimer>
#include <QUrl>

namespace vesk::account {

using namespace boardsdk;

BoardSdkHandle processBoardSdk()
{
    return {&BoardSDK::instance(), 0};
}

namespace {

Task<void> rebuildSdk(BoardSdkProvider *provider)
{
    co_await provider->read();
}

} // namespace

BoardSDK &watchBoardSdk(Ref &ref)
{
    const BoardSdkHandle handle = ref.watch(boardSdkHandleProvider);
    // A configuration change disposes the SDK until its next use, and a page's data is such a use: without asking
    // for the rebuild here, every page failed with "not initialized", its retry too, until something else awaited
    // the SDK. The new build's handle makes each provider watching it fetch again.
    if (handle.sdk && !handle.sdk->isInitialized()) {
        // After this computation: the build publishes its handle, and no provider may change during another's.
        if (BoardSdkProvider *provider = ref.read(accountPlatformPartsProvider).sdkProvider) {
            QTimer::singleShot(0, [provider] { launch(QStringLiteral("board sdk rebuild"), rebuildSdk(provider)); });
        }
    }
    if (!handle.sdk) {
        throw ConfigException(QStringLiteral("BoardSDK is not initialized. Call initialize() first."));
    }
    return *handle.sdk;
}

// Each body watches the SDK handle before its first wait, so a new SDK build discards what it fetched.
const FutureProvider<UserModel> getUserInfoProvider{[](Ref ref) -> ProviderTask<UserModel> {
    const auto api = watchBoardSdk(ref).user();
    co_return co_await api->getUserInfo();
}};

const FutureProvider<SubscriptionModel> getSubscriptionProvider{[](Ref ref) -> ProviderTask<SubscriptionModel> {
    const auto api = watchBoardSdk(ref).subscription();
    co_return co_await api->getSubscription();
}};

const FutureProvider<QList<PlanModel>> getPlansProvider{[](Ref ref) -> ProviderTask<QList<PlanModel>> {
    const auto api = watchBoardSdk(ref).plan();
    co_return co_await api->getPlans();
}};

const FutureProvider<QList<OrderModel>> getOrdersProvider{[](Ref ref) -> ProviderTask<QList<OrderModel>> {
    const auto api = watchBoardSdk(ref).order();
    co_return co_await api->getOrders();
}};

const FutureProvider<QList<TicketModel>> getTicketsProvider{[](Ref ref) -> ProviderTask<QList<TicketModel>> {
    const auto api = watchBoardSdk(ref).ticket();
    co_return co_await api->getTickets();
}};

const FutureProvider<QList<NoticeModel>> getNoticesProvider{[](Ref ref) -> ProviderTask<QList<NoticeModel>> {
    const auto api = watchBoardSdk(ref).notice();
    co_return co_await api->getNotices();
}};

const FutureProvider<InviteInfoModel> getInviteInfoProvider{[](Ref ref) -> ProviderTask<InviteInfoModel> {
    const auto api = watchBoardSdk(ref).invite();
    co_return co_await api->getInviteInfo();
}};

const FutureProvider<QList<PaymentMethodModel>> getPaymentMethodsProvider{
    [](Ref ref) -> ProviderTask<QList<PaymentMethodModel>> {
        const auto api = watchBoardSdk(ref).payment();
        co_return co_await api->getPaymentMethods();
    }};

const FutureProviderFamily<std::optional<PlanModel>, qint64> getPlanProvider{
    [](Ref ref, qint64 id) -> ProviderTask<std::optional<PlanModel>> {
        const auto api = watchBoardSdk(ref).plan();
        co_return co_await api->getPlan(id);
    }};

const FutureProviderFamily<TicketDetailModel, qint64> getTicketProvider{
    [](Ref ref, qint64 id) -> ProviderTask<TicketDetailModel> {
        const auto api = watchBoardSdk(ref).ticket();
        co_return co_await api->getTicket(id);
    }};

const FutureProviderFamily<QList<CommissionDetailModel>, int> getCommissionDetailsProvider{
    [](Ref ref, int page) -> ProviderTask<QList<CommissionDetailModel>> {
        const auto api = watchBoardSdk(ref).invite();
        co_return co_await api->getCommissionDetails(page);
    }};

bool isEmptyKnowledgeReply(const Json &reply)
{
    if (!reply.is_object()) {
        return true;
    }
    const auto data = reply.find("data");
    if (data == reply.end() || data->is_null()) {
        return true;
    }
    if (data->is_array()) {
        return data->empty();
    }
    if (data->is_object()) {
        const auto inner = data->find("data");
        return inner != data->end() && inner->is_array() && inner->empty();
    }
    return false;
}

namespace {

QString knowledgeQuery(const char *name, const QString &value)
{
    // The value is escaped so a language tag cannot add parameters or change the path.
    return QStringLiteral("/user/knowledge/fetch?") + QString::fromLatin1(name) + u'=' +
           QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

const FutureProviderFamily<Json, QString> knowledgeArticlesProvider{
    [](Ref ref, QString language) -> ProviderTask<Json> {
        ref.watch(knowledgeAccountProvider);
        const auto http = watchBoardSdk(ref).httpService();
        const Json first = co_await http->getRequest(knowledgeQuery("language", language));
        if (isEmptyKnowledgeReply(first) && language.toLower() != u"zh-cn") {
            const Json fallback = co_await http->getRequest(knowledgeQuery("language", QStringLiteral("zh-CN")));
            if (!isEmptyKnowledgeReply(fallback)) {
                co_return fallback;
            }
        }
        co_return first;
    },
    Lifetime::KeepAlive};

const FutureProviderFamily<Json, qint64> knowledgeArticleDetailProvider{
    [](Ref ref, qint64 id) -> ProviderTask<Json> {
        ref.watch(knowledgeAccountProvider);
        const auto http = watchBoardSdk(ref).httpService();
        co_return co_await http->getRequest(knowledgeQuery("id", QString::number(id)));
    },
    Lifetime::KeepAlive};

NoticeState NoticeState::copyWith(const Changes &changes) const
{
    NoticeState next = *this;
    if (changes.notices) {
        next.notices = *changes.notices;
    }
    if (changes.isLoading) {
        next.isLoading = *changes.isLoading;
    }
    next.error = changes.error;
    if (changes.bannerDismissedIds) {
        next.bannerDismissedIds = *changes.bannerDismissedIds;
    }
    if (changes.popupDismissedIds) {
        next.popupDismissedIds = *changes.popupDismissedIds;
    }
    if (changes.suppressedAutoPopupDate) {
        next.suppressedAutoPopupDate = *changes.suppressedAutoPopupDate;
    }
    return next;
}

QList<DomainNotice> NoticeState::visibleForBanner() const
{
    QList<DomainNotice> out;
    for (const DomainNotice &n : notices) {
        if (n.isVisible && !bannerDismissedIds.contains(n.id)) {
            out << n;
        }
    }
    return out;
}

QList<DomainNotice> NoticeState::visibleForPopup() const
{
    QList<DomainNotice> out;
    for (const DomainNotice &n : notices) {
        if (n.isVisible && !popupDismissedIds.contains(n.id)) {
            out << n;
        }
    }
    return out;
}

QString NoticeState::dateText(const QDate &day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

bool NoticeState::shouldAutoPopup(const QDate &today) const
{
    return !visibleForPopup().isEmpty() && suppressedAutoPopupDate != dateText(today);
}

KnowledgeAccountKey knowledgeAccountKey(const std::optional<DomainUser> &user,
                                        const std::optional<DomainSubscription> &subscription)
{
    KnowledgeAccountKey key;
    if (user) {
        key.email = user->email;
    }
    const QString plan = subscription ? QString::number(subscription->planId) : QStringLiteral("null");
    const QString expiry = subscription && subscription->expiredAt
                               ? subscription->expiredAt->toString(Qt::ISODateWithMs)
                               : QStringLiteral("null");
    key.planAndExpiry = plan + QLatin1Char('|') + expiry;
    return key;
}

const StateProvider<BoardSdkHandle> boardSdkHandleProvider{[](Ref &) { return processBoardSdk(); }};

const Provider<KnowledgeAccountKey> knowledgeAccountProvider{[](Ref &ref) {
    return knowledgeAccountKey(ref.watch(boardUserAuthProvider).userInfo, ref.watch(subscriptionInfoProvider));
}};

} // namespace vesk::account
