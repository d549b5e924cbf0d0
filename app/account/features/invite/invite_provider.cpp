/*
 * Keeps the state of the invite screen: invite codes and commission figures, commission history,
 * the user's balances and the loading flags. InviteNotifier's methods set a flag, await a provider
 * or an SDK call, map the reply to domain types and write the outcome back through change(). Since
 * the notifier can go away during an await, they hold their own Ref and test mounted() before
 * writing. Failures mostly end as an error message in the state, not as exceptions. The mapping
 * functions turn cents into yuan, and the formatting functions turn yuan into display text.
 */
#include "account/features/invite/invite_provider.h"

#include "account/features/auth/providers/board_user_provider.h"
#include "account/features/payment/payment_models.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/core/http_service.h"
#include "log/file_logger.h"
#include "log/log_sanitizer.h"
#include "runtime/clock.h"
#include "runtime/launch.h"
#include "runtime/record_readers.h"
#include "state/provider_settled.h"

#include <cmath>
#include <stdexcept>

namespace vesk::account {

namespace {

const FileLogger inviteLogger(QStringLiteral("invite_provider"));

// The notifier's own failures read like the SDK's plain exceptions, which the dialogs' humanising strips again.
[[noreturn]] void fail(const QString &message)
{
    // The "Exception: " prefix is part of the contract with the dialogs, which strip it before
    // showing the message.
    throw std::runtime_error((QStringLiteral("Exception: ") + message).toStdString());
}

const QString dots = QStringLiteral("\u00B7\u00B7\u00B7");

// The "data" member of a reply, or JSON null if there is none. Callers check the type of the
// result, so a malformed reply takes the same path as an empty one.
Json dataOf(const Json &reply)
{
    return reply.is_object() && reply.contains("data") ? reply["data"] : Json();
}

} // namespace

// Fields that are not set in `changes` keep their value, with one exception: errorMessage is
// always taken over. A change that names no message therefore clears the old one.
InviteState InviteState::copyWith(const Changes &changes) const
{
    InviteState next = *this;
    if (changes.inviteData) {
        next.inviteData = *changes.inviteData;
    }
    if (changes.commissionHistory) {
        next.commissionHistory = *changes.commissionHistory;
    }
    if (changes.userInfo) {
        next.userInfo = *changes.userInfo;
    }
    if (changes.isLoading) {
        next.isLoading = *changes.isLoading;
    }
    if (changes.isGenerating) {
        next.isGenerating = *changes.isGenerating;
    }
    if (changes.isLoadingHistory) {
        next.isLoadingHistory = *changes.isLoadingHistory;
    }
    next.errorMessage = changes.errorMessage;
    if (changes.currentHistoryPage) {
        next.currentHistoryPage = *changes.currentHistoryPage;
    }
    if (changes.hasMoreHistory) {
        next.hasMoreHistory = *changes.hasMoreHistory;
    }
    return next;
}

// From 1000 yuan on, the amount is shown in thousands, rounded to one decimal: 1250 / 100 = 12.5,
// rounded to 13, divided by 10 gives "¥1.3k". The fixed format keeps the decimal, so 2000 reads
// "¥2.0k".
QString formatCommissionAmount(double yuan)
{
    if (yuan >= 1000) {
        return QStringLiteral("¥") + QString::number(std::round(yuan / 100) / 10, 'f', 1) + QStringLiteral("k");
    }
    return QStringLiteral("¥") + yuanText(yuan);
}

// The invite statistics come first; until they are loaded, the commission balance of the user
// record stands in. With neither, dots are shown instead of a zero that could be taken for a real
// balance.
QString InviteState::formattedAvailableCommission() const
{
    if (inviteData) {
        return formatCommissionAmount(inviteData->stats.availableCommission);
    }
    if (userInfo) {
        // Converted to double before dividing, since integer division would drop the cents: 1234
        // gives 12.34, not 12.
        return formatCommissionAmount(double(userInfo->commissionBalanceInCents) / 100);
    }
    return dots;
}

QString InviteState::formattedWalletBalance() const
{
    return userInfo ? formatCommissionAmount(double(userInfo->balanceInCents) / 100) : dots;
}

// Unlike the two balances above, this figure shows zero, not dots, while the invite data is not
// loaded.
QString InviteState::formattedPendingCommission() const
{
    return formatCommissionAmount(inviteData ? inviteData->stats.pendingCommission : 0);
}

QString InviteState::formattedCommission() const
{
    return formatCommissionAmount(inviteData ? inviteData->stats.totalCommission : 0);
}

// Zero until the invite data is loaded, so withdrawCommission() refuses until then.
double InviteState::availableCommission() const
{
    return inviteData ? inviteData->stats.availableCommission : 0;
}

DomainInviteCode mapInviteCode(const boardsdk::InviteCodeModel &model)
{
    DomainInviteCode code;
    code.code = model.code;
    code.status = model.status ? 1 : 0;
    code.createdAt = model.createdAt;
    return code;
}

// The three commission sums arrive in cents and are kept in yuan, 1050 becoming 10.5. The rate is
// already a percentage and is passed on as it is.
DomainInvite mapInviteInfo(const boardsdk::InviteInfoModel &model)
{
    DomainInvite invite;
    for (const boardsdk::InviteCodeModel &code : model.codes) {
        invite.codes.append(mapInviteCode(code));
    }
    invite.stats.invitedCount = model.totalInvites();
    invite.stats.commissionRate = model.commissionRatePercent();
    invite.stats.pendingCommission = double(model.pendingCommission()) / 100;
    invite.stats.availableCommission = double(model.availableCommission()) / 100;
    invite.stats.totalCommission = double(model.totalCommission()) / 100;
    return invite;
}

DomainCommission mapCommission(const boardsdk::CommissionDetailModel &model)
{
    DomainCommission commission;
    commission.id = model.id;
    commission.tradeNo = model.tradeNo;
    commission.amount = double(model.getAmount) / 100;
    commission.status = model.commissionStatus;
    commission.createdAt = model.createdAt;
    return commission;
}

// A reply without a proper list gives an empty result, not an error. Null entries and those with
// empty text are skipped; other values are taken in their text form.
QStringList withdrawMethodsFrom(const Json &reply)
{
    const Json data = dataOf(reply);
    QStringList methods;
    if (!data.is_object() || !data.contains("withdraw_methods") || !data["withdraw_methods"].is_array()) {
        return methods;
    }
    for (const Json &entry : data["withdraw_methods"]) {
        const QString text = entry.is_null() ? QString() : record::textForm(entry);
        if (!text.isEmpty()) {
            methods.append(text);
        }
    }
    return methods;
}

QString siteUrlFrom(const Json &reply)
{
    const Json data = dataOf(reply);
    if (!data.is_object() || !data.contains("app_url") || !data["app_url"].is_string()) {
        return {};
    }
    return QString::fromStdString(data["app_url"].get<std::string>());
}

// Yields an empty string when there is no HTTP service, when "app_url" is missing or no string,
// and when the request throws. Watchers thus need to handle the empty string, not a failed
// provider.
const FutureProvider<QString> panelSiteUrlProvider{
    [](Ref ref) -> ProviderTask<QString> {
        try {
            std::shared_ptr<boardsdk::HttpService> http = watchBoardSdk(ref).httpService();
            if (!http) {
                co_return QString();
            }
            const Json reply = co_await http->getRequest(QStringLiteral("/guest/comm/config"));
            co_return siteUrlFrom(reply);
        } catch (...) {
            // Invite links then fall back to the panel's own address.
            inviteLogger.info(QStringLiteral("获取站点地址失败: ") +
                              scrubForLog(describeError(std::current_exception())));
        }
        co_return QString();
    },
    Lifetime::KeepAlive};

InviteState InviteNotifier::build()
{
    InviteState initial;
    initial.userInfo = ref().read(userInfoProvider);
    // Fills the user record only while the state has none, so a later event does not replace what
    // refresh() or loadUserInfo() has stored.
    ref().listen(userInfoProvider, [this](const std::optional<DomainUser> *, const std::optional<DomainUser> &next) {
        if (next && !state().userInfo) {
            change({.userInfo = next});
        }
    });
    // Reacts to the step from signed in to signed out. The first event, which has no previous
    // value, and a sign-in change nothing.
    ref().listen(boardUserAuthProvider.select([](const UserAuthState &s) { return s.isAuthenticated; }),
                 [this](const bool *previous, const bool &next) {
                     if (previous && *previous && !next) {
                         // The next user must not see this one's codes, balances or history.
                         setState(InviteState{});
                     }
                 });
    return initial;
}

// Each call without an errorMessage also clears the message shown, which is why starting an action
// removes the error of the one before.
void InviteNotifier::change(const InviteState::Changes &changes)
{
    setState(state().copyWith(changes));
}

// Awaited before each use of sdk() in the actions below.
Task<void> InviteNotifier::ensureSdkReady()
{
    co_await ref().read(boardUserAuthProvider.notifier()).ensureSdk();
}

// Reloads invite data, the first history page and the user record as one unit: if one of them
// fails, the old values of all three stay and the first failure in await order is shown. It does
// not check the loading flags, so it starts even while another load is running.
Task<void> InviteNotifier::refresh()
{
    Ref self = ref();
    change({.isLoading = true, .isLoadingHistory = true});
    std::exception_ptr failure;
    try {
        // Invalidated before the awaits below, which would otherwise be served the results already
        // held by the providers.
        self.invalidate(getInviteInfoProvider);
        self.invalidate(getCommissionDetailsProvider(1));
        self.invalidate(getUserInfoProvider);
        ProviderContainer &c = self.container();
        // All three at once; each is awaited even when another failed, so that none runs on unobserved.
        Task<boardsdk::InviteInfoModel> infoTask = awaitSettled(c, getInviteInfoProvider);
        Task<QList<boardsdk::CommissionDetailModel>> pageTask = awaitSettled(c, getCommissionDetailsProvider(1));
        Task<boardsdk::UserModel> userTask = awaitSettled(c, getUserInfoProvider);
        std::optional<boardsdk::InviteInfoModel> info;
        std::optional<QList<boardsdk::CommissionDetailModel>> page;
        std::optional<boardsdk::UserModel> user;
        try {
            info = co_await infoTask;
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            page = co_await pageTask;
        } catch (...) {
            failure = failure ? failure : std::current_exception();
        }
        try {
            user = co_await userTask;
        } catch (...) {
            failure = failure ? failure : std::current_exception();
        }
        // Without a failure all three awaits have returned, so the optionals read below are
        // filled.
        if (!failure && self.mounted()) {
            QList<DomainCommission> history;
            for (const boardsdk::CommissionDetailModel &entry : *page) {
                history.append(mapCommission(entry));
            }
            // A full page is taken as a sign that more follows. If the last page happens to be
            // full, one further load brings an empty page and ends the paging. The size is read
            // here because the list is moved away below.
            const bool more = history.size() >= InviteState::pageSize;
            change({.inviteData = std::optional<DomainInvite>(mapInviteInfo(*info)),
                    .commissionHistory = std::move(history),
                    .userInfo = std::optional<DomainUser>(BoardUserAuthNotifier::mapUser(*user)),
                    .isLoading = false,
                    .isGenerating = false,
                    .isLoadingHistory = false,
                    .currentHistoryPage = 1,
                    .hasMoreHistory = more});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = describeError(failure);
        inviteLogger.info(QStringLiteral("刷新邀请数据失败: ") + scrubForLog(text));
        if (self.mounted()) {
            change({.isLoading = false, .isLoadingHistory = false, .errorMessage = text});
        }
    }
}

// `force` is for callers that have set isLoading themselves: without it, the reload inside
// transferCommission() or withdrawCommission() would return at once. Errors go into the state and
// are not thrown on, so the caller can't tell from the await whether the load worked.
Task<void> InviteNotifier::loadInviteData(bool force)
{
    if (state().isLoading && !force) {
        co_return;
    }
    Ref self = ref();
    change({.isLoading = true});
    inviteLogger.info(QStringLiteral("加载邀请信息..."));
    std::exception_ptr failure;
    try {
        self.invalidate(getInviteInfoProvider);
        const boardsdk::InviteInfoModel info = co_await awaitSettled(self.container(), getInviteInfoProvider);
        if (self.mounted()) {
            change({.inviteData = std::optional<DomainInvite>(mapInviteInfo(info)), .isLoading = false});
            inviteLogger.info(QStringLiteral("邀请信息加载成功"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = describeError(failure);
        inviteLogger.info(QStringLiteral("加载邀请信息失败: ") + scrubForLog(text));
        if (self.mounted()) {
            change({.isLoading = false, .errorMessage = text});
        }
    }
}

// A failure is just logged: the stored user record stays and no error message is set.
Task<void> InviteNotifier::loadUserInfo()
{
    Ref self = ref();
    inviteLogger.info(QStringLiteral("加载用户信息..."));
    try {
        const boardsdk::UserModel model = co_await awaitSettled(self.container(), getUserInfoProvider);
        if (self.mounted()) {
            const DomainUser user = BoardUserAuthNotifier::mapUser(model);
            change({.userInfo = std::optional<DomainUser>(user)});
            inviteLogger.info(QStringLiteral("用户信息加载成功: 钱包余额 ¥") +
                              yuanText(double(user.balanceInCents) / 100));
        }
    } catch (...) {
        inviteLogger.info(QStringLiteral("加载用户信息失败: ") + scrubForLog(describeError(std::current_exception())));
    }
}

// None means either that a generation was already running, in which case the state is untouched,
// or that this one failed, in which case errorMessage is set.
Task<std::optional<DomainInviteCode>> InviteNotifier::generateInviteCode()
{
    if (state().isGenerating) {
        co_return std::nullopt;
    }
    Ref self = ref();
    change({.isGenerating = true});
    inviteLogger.info(QStringLiteral("生成邀请码..."));
    std::exception_ptr failure;
    std::optional<DomainInviteCode> made;
    try {
        co_await ensureSdkReady();
        const std::shared_ptr<boardsdk::InviteApi> api = self.read(boardUserAuthProvider.notifier()).sdk().invite();
        DomainInviteCode code;
        // The call yields the code text alone; status and creation time are filled in here, the
        // time from the local clock.
        code.code = co_await api->generateInviteCode();
        code.status = 0;
        code.createdAt = Clock::instance().now().toLocalTime();
        if (self.mounted()) {
            // Not forced: if a load is already running, this returns at once. A failed reload is
            // handled inside, so the new code is still returned.
            co_await loadInviteData();
        }
        if (self.mounted()) {
            change({.isGenerating = false});
        }
        inviteLogger.info(QStringLiteral("邀请码生成成功: ") + code.toString());
        made = code;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = describeError(failure);
        inviteLogger.info(QStringLiteral("生成邀请码失败: ") + scrubForLog(text));
        if (self.mounted()) {
            change({.isGenerating = false, .errorMessage = text});
        }
    }
    co_return made;
}

// Takes the amount in yuan and passes it on unconverted. Returns false without a message while
// another load holds isLoading, and false with errorMessage set when the transfer fails.
Task<bool> InviteNotifier::transferCommission(double amountYuan)
{
    if (state().isLoading) {
        co_return false;
    }
    Ref self = ref();
    change({.isLoading = true});
    inviteLogger.info(QStringLiteral("划转佣金到钱包: ¥") + yuanText(amountYuan));
    std::exception_ptr failure;
    try {
        co_await ensureSdkReady();
        const std::shared_ptr<boardsdk::InviteApi> api = self.read(boardUserAuthProvider.notifier()).sdk().invite();
        const bool done = co_await api->transferCommissionToBalance(amountYuan);
        if (!done) {
            // A refusal by the panel is thrown so that it takes the same path as a failed request:
            // flag reset, message set, false returned.
            fail(QStringLiteral("划转失败"));
        }
        if (self.mounted()) {
            // The balances moved on the panel: both figures are read again, side by side.
            Task<void> invite = loadInviteData(true);
            Task<void> user = loadUserInfo();
            co_await invite;
            co_await user;
        }
        if (self.mounted()) {
            change({.isLoading = false});
        }
        inviteLogger.info(QStringLiteral("划转成功"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = describeError(failure);
        inviteLogger.info(QStringLiteral("划转失败: ") + scrubForLog(text));
        if (self.mounted()) {
            change({.isLoading = false, .errorMessage = text});
        }
        co_return false;
    }
    co_return true;
}

// Requests the payout without naming an amount: the panel receives the method and the account.
// Returns false at once, without a message, while isLoading is set.
Task<bool> InviteNotifier::withdrawCommission(QString account, QString method)
{
    if (state().isLoading) {
        co_return false;
    }
    Ref self = ref();
    change({.isLoading = true});
    // The payout account stays out of the log: it identifies the user's bank or wallet.
    inviteLogger.info(QStringLiteral("提现佣金: 方式=") + scrubForLog(method));
    std::exception_ptr failure;
    try {
        // Checked after the flag is set and inside the try, so that a refusal resets the flag and
        // shows its message like other failures. The figure is the last one loaded, not a fresh
        // one. Written as a negated comparison, it refuses NaN as well.
        if (!(state().availableCommission() > 0)) {
            fail(QStringLiteral("可提现金额不足"));
        }
        co_await ensureSdkReady();
        const std::shared_ptr<boardsdk::InviteApi> api = self.read(boardUserAuthProvider.notifier()).sdk().invite();
        const Json params = {{"account", account.toStdString()}};
        const bool done = co_await api->withdrawCommission(method, params);
        if (!done) {
            fail(QStringLiteral("提现申请失败"));
        }
        // The reloads run one after the other, with mounted() tested again after each, since the
        // notifier may go away during either. The history reload does nothing if a history load is
        // already running.
        if (self.mounted()) {
            co_await loadInviteData(true);
        }
        if (self.mounted()) {
            co_await refreshCommissionHistory();
        }
        if (self.mounted()) {
            change({.isLoading = false});
        }
        inviteLogger.info(QStringLiteral("提现申请提交成功"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = describeError(failure);
        inviteLogger.info(QStringLiteral("提现申请失败: ") + scrubForLog(text));
        if (self.mounted()) {
            change({.isLoading = false, .errorMessage = text});
        }
        co_return false;
    }
    co_return true;
}

// With `append` the page is added to the list, otherwise it replaces the list. The position moves
// only on success, so after a failed page 3 the state still says 2 and the next attempt asks for 3
// again.
Task<void> InviteNotifier::loadCommissionHistory(int page, bool append)
{
    if (state().isLoadingHistory) {
        co_return;
    }
    Ref self = ref();
    change({.isLoadingHistory = true});
    inviteLogger.info(QStringLiteral("加载佣金历史... 页码: ") + QString::number(page));
    try {
        const QList<boardsdk::CommissionDetailModel> models =
            co_await awaitSettled(self.container(), getCommissionDetailsProvider(page));
        if (self.mounted()) {
            QList<DomainCommission> entries;
            for (const boardsdk::CommissionDetailModel &model : models) {
                entries.append(mapCommission(model));
            }
            // Read after the await, so the page is added to the list as it is now, not as it was
            // when the load began.
            QList<DomainCommission> history = append ? state().commissionHistory : QList<DomainCommission>();
            history.append(entries);
            change({.commissionHistory = std::move(history),
                    .isLoadingHistory = false,
                    .currentHistoryPage = page,
                    .hasMoreHistory = entries.size() >= InviteState::pageSize});
            inviteLogger.info(QStringLiteral("佣金历史加载成功: 第%1页，%2 条记录").arg(page).arg(entries.size()));
        }
    } catch (...) {
        inviteLogger.info(QStringLiteral("加载佣金历史失败: ") + scrubForLog(describeError(std::current_exception())));
        if (self.mounted()) {
            // The list and its position stay, so the next page can be tried again.
            InviteState next = state();
            next.isLoadingHistory = false;
            setState(std::move(next));
        }
    }
}

// Starts over at page 1: the list is replaced, so pages loaded further down have to be fetched
// again.
Task<void> InviteNotifier::refreshCommissionHistory()
{
    co_await loadCommissionHistory(1, false);
}

// Does nothing after a short page or while a history load is running, so repeated calls while
// scrolling don't fetch a page twice.
Task<void> InviteNotifier::loadNextHistoryPage()
{
    if (state().hasMoreHistory && !state().isLoadingHistory) {
        co_await loadCommissionHistory(state().currentHistoryPage + 1, true);
    }
}

// Kept alive, the state outlasts the screen that shows it, so it has to be emptied by the sign-out
// listener in build().
const NotifierProvider<InviteNotifier> inviteProvider{Lifetime::KeepAlive};

} // namespace vesk::account
