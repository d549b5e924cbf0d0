/*
 * Loads the panel's plans, maps them to the account's own records and holds the visible ones as
 * the notifier's state. Listeners set up in build start loadPlans when sign-in and initialisation
 * are both in place, and clearPlans at sign-out. loadPlans is the single path that fills the list;
 * refreshPlans and autoRefreshIfNeeded only decide whether to go through it. The cache time, the
 * loading flag and the error live in the shared userUIStateProvider, so list and UI state have to
 * change together. After a wait on the panel, loadPlans checks that the notifier and the sign-in
 * still exist before it writes.
 */
#include "account/features/subscription/providers/board_subscription_provider.h"

#include "account/common/board_data_providers.h"
#include "common/display_caps.h"
#include "runtime/clock.h"
#include "runtime/json.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/launch.h"
#include "state/provider_settled.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace vesk::account {
namespace {

// A feature counts as included for true, the number 1 and the text "1".
bool supported(const Json &entry)
{
    // A missing key counts as not included, so the feature is listed struck through instead of
    // being dropped.
    const auto found = entry.find("support");
    if (found == entry.end()) {
        return false;
    }
    const Json &v = *found;
    if (v.is_boolean()) {
        return v.get<bool>();
    }
    if (v.is_number()) {
        // Compared as a double, so 1 and 1.0 both count while 2 does not.
        return v.get<double>() == 1.0;
    }
    return v.is_string() && v.get<std::string>() == "1";
}

// A sign-out while the panel was asked has emptied the list and reset the shared state: the answer belongs to
// the account that left, and filling the cache with it would show its plans to the next one.
bool signedInStill(const Ref &ref)
{
    return ref.read(boardUserAuthProvider).isAuthenticated;
}

std::optional<QDateTime> fromSeconds(const std::optional<qint64> &seconds)
{
    if (!seconds) {
        return std::nullopt;
    }
    return QDateTime::fromSecsSinceEpoch(*seconds);
}

} // namespace

std::optional<QString> parsePlanContent(const std::optional<QString> &content)
{
    if (!content || content->trimmed().isEmpty()) {
        return std::nullopt;
    }
    const auto parsed = json::parse(*content);
    // Anything but a feature list is the panel's own description, HTML or Markdown, passed on as it came: the
    // plan card tells the two apart and cleans it before drawing it.
    if (!parsed || !parsed->is_array()) {
        return *content;
    }
    QString lines;
    for (const Json &entry : *parsed) {
        if (!entry.is_object()) {
            continue;
        }
        const auto feature = entry.find("feature");
        if (feature == entry.end() || feature->is_null()) {
            continue;
        }
        // A feature that is neither text nor null means the array is not a feature list after all:
        // the lines built so far are discarded and the whole content is returned raw. A missing or
        // null feature above only skips its entry.
        if (!feature->is_string()) {
            return *content;
        }
        const QString text = QString::fromStdString(feature->get<std::string>()).trimmed();
        if (text.isEmpty()) {
            continue;
        }
        // The panel's feature text is escaped: it is shown as text, never as markup.
        if (supported(entry)) {
            lines += QStringLiteral("<div style=\"margin:5px 0\"><span style=\"color:#22c55e\">✓</span>&nbsp;") +
                     text.toHtmlEscaped() + QStringLiteral("</div>");
        } else {
            lines += QStringLiteral("<div style=\"margin:5px 0;color:#8a93a8\"><span>✕</span>&nbsp;<s>") +
                     text.toHtmlEscaped() + QStringLiteral("</s></div>");
        }
    }
    // An array that gave no line, "[]" included, yields no description; the raw JSON is not shown
    // in its place.
    if (lines.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("<div style=\"text-align:left;line-height:1.4\">") + lines + QStringLiteral("</div>");
}

Json parsePlanLabel(const std::optional<QString> &content)
{
    if (!content || content->trimmed().isEmpty()) {
        return Json::object();
    }
    const auto parsed = json::parse(*content);
    if (!parsed || !parsed->is_array()) {
        return Json::object();
    }
    // Three outcomes: a missing or null key gives the fallback, a text gives itself, and any other
    // type gives nullopt, which the loop below takes as a reason to give up on the label
    // altogether.
    const auto textOr = [](const Json &label, const char *key, const char *fallback) -> std::optional<std::string> {
        const auto found = label.find(key);
        if (found == label.end() || found->is_null()) {
            return std::string(fallback);
        }
        if (!found->is_string()) {
            return std::nullopt;
        }
        return found->get<std::string>();
    };
    for (const Json &entry : *parsed) {
        if (!entry.is_object()) {
            continue;
        }
        const auto label = entry.find("label");
        if (label == entry.end() || !label->is_object()) {
            continue;
        }
        const std::optional<std::string> rawText = textOr(*label, "text", "");
        if (!rawText) {
            return Json::object();
        }
        const QString text = QString::fromStdString(*rawText).trimmed();
        // A label without a text arrives here as the empty fallback, so the search goes on to the
        // next entry; a text of the wrong type has already ended it above.
        if (text.isEmpty()) {
            continue;
        }
        const auto color = textOr(*label, "textColor", "#ffffff");
        const auto background = textOr(*label, "background", "#e8542f");
        if (!color || !background) {
            return Json::object();
        }
        // An entry {"label": {"text": " Hot "}} gives the text "Hot" with textColor "#ffffff" and
        // background "#e8542f". Colours are checked for being text only, not for being valid
        // colours.
        return Json{{"label", {{"text", text.toStdString()}, {"textColor", *color}, {"background", *background}}}};
    }
    return Json::object();
}

// The same content is read twice, once for the description and once for the label in metadata, so
// one JSON array can supply both. Hidden plans are mapped too; loadPlans drops them by isVisible.
DomainPlan mapPlan(const boardsdk::PlanModel &plan)
{
    DomainPlan mapped;
    mapped.id = plan.id;
    // The plan cards and the purchase page lay these out as they come.
    mapped.name = display::capLine(plan.name);
    mapped.groupId = plan.groupId;
    // Any number JSON can hold may come: one that is no whole count of gigabytes is "no quota known".
    mapped.transferQuota = json::truncatedInteger(plan.transferEnable).value_or(0);
    mapped.description = parsePlanContent(plan.content);
    if (mapped.description) {
        mapped.description = display::capBody(*mapped.description);
    }
    mapped.tags = plan.tags.value_or(QStringList{});
    mapped.speedLimit = plan.speedLimit;
    mapped.deviceLimit = plan.deviceLimit;
    mapped.isVisible = plan.show;
    mapped.renewable = plan.renew;
    mapped.sort = plan.sort;
    mapped.onetimePrice = plan.onetimePrice;
    mapped.monthlyPrice = plan.monthPrice;
    mapped.quarterlyPrice = plan.quarterPrice;
    mapped.halfYearlyPrice = plan.halfYearPrice;
    mapped.yearlyPrice = plan.yearPrice;
    mapped.twoYearPrice = plan.twoYearPrice;
    mapped.threeYearPrice = plan.threeYearPrice;
    mapped.resetPrice = plan.resetPrice;
    mapped.createdAt = fromSeconds(plan.createdAt);
    mapped.updatedAt = fromSeconds(plan.updatedAt);
    mapped.metadata = parsePlanLabel(plan.content);
    return mapped;
}

QList<DomainPlan> BoardSubscriptionNotifier::build()
{
    ref().listen(initializationProvider, [this](const InitializationState *previous, const InitializationState &next) {
        // Only the step into ready counts, so a later update that is still ready does not start
        // another load.
        const bool becameReady = next.status == InitializationStatus::ready &&
                                 (!previous || previous->status != InitializationStatus::ready);
        if (becameReady && ref().read(boardUserAuthProvider).isAuthenticated) {
            launch(QStringLiteral("plans.load"), loadPlans());
        }
    });
    ref().listen(boardUserAuthProvider, [this](const UserAuthState *previous, const UserAuthState &next) {
        if (!next.isAuthenticated) {
            clearPlans();
            return;
        }
        // Changes to the user's data while signed in also arrive here; only the change from signed
        // out to signed in loads the plans.
        const bool signedIn = !previous || !previous->isAuthenticated;
        if (signedIn && ref().read(initializationProvider).status == InitializationStatus::ready) {
            launch(QStringLiteral("plans.load"), loadPlans());
        }
    });
    if (ref().read(boardUserAuthProvider).isAuthenticated &&
        ref().read(initializationProvider).status == InitializationStatus::ready) {
        // Both conditions may already hold at build, with no change left to wait for. The load is
        // queued so that it starts after build has returned its empty list, not while the state is
        // still being created. The provider can be gone by then, hence the mounted test.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = ref()] {
                if (self.mounted()) {
                    launch(QStringLiteral("plans.load"), self.read(boardSubscriptionProvider.notifier()).loadPlans());
                }
            },
            Qt::QueuedConnection);
    }
    return {};
}

bool BoardSubscriptionNotifier::needsRefresh()
{
    const std::optional<QDateTime> &lastUpdated = ref().read(userUIStateProvider).lastUpdated;
    if (!lastUpdated) {
        return true;
    }
    // Integer division drops the seconds: 659 s gives 10 minutes and is still fresh, 660 s gives
    // 11 and is stale.
    const qint64 minutes = lastUpdated->secsTo(Clock::instance().now()) / 60;
    return minutes > kFreshMinutes;
}

Task<void> BoardSubscriptionNotifier::loadPlans()
{
    // A copy held in the coroutine's frame, so that mounted() can still be asked after the wait,
    // when the notifier itself may be gone.
    Ref self = ref();
    auto &ui = self.read(userUIStateProvider.notifier());
    try {
        if (!self.read(boardUserAuthProvider).isAuthenticated) {
            setState({});
            ui.setState(UIState{false, QStringLiteral("请先登录"), std::nullopt});
            co_return;
        }
        // An empty list never counts as cached, so an account without visible plans asks the panel
        // at each call, however recent the last load.
        if (!state().isEmpty() && !needsRefresh()) {
            log.info(QStringLiteral("套餐列表缓存有效（< 10min），跳过重新请求"));
            co_return;
        }
        // This also clears lastUpdated, so needsRefresh() answers true for as long as the request
        // runs.
        ui.setState(UIState{true, std::nullopt, std::nullopt});
        // Drops the provider's earlier answer; without this the wait below could be given the
        // previous list instead of a new request.
        self.invalidate(getPlansProvider);
        log.info(QStringLiteral("开始加载套餐列表..."));
        const QList<boardsdk::PlanModel> models = co_await awaitSettled(self.container(), getPlansProvider);
        // Returns without resetting the loading flag, because the sign-out has already done that
        // through clearPlans.
        if (!self.mounted() || !signedInStill(self)) {
            co_return;
        }
        QList<DomainPlan> plans;
        for (const boardsdk::PlanModel &model : models) {
            DomainPlan plan = mapPlan(model);
            if (plan.isVisible) {
                plans.append(std::move(plan));
            }
        }
        // Plans with a sort value come first in ascending order, those without follow, and equal
        // ones keep the panel's order: 2, none, 0 becomes 0, 2, none.
        std::stable_sort(plans.begin(), plans.end(), [](const DomainPlan &a, const DomainPlan &b) {
            if (a.sort.has_value() != b.sort.has_value()) {
                return a.sort.has_value();
            }
            return a.sort.value_or(0) < b.sort.value_or(0);
        });
        // The initialiser takes the count before capRows shortens the list, so the warning can
        // name both numbers. Hidden plans are already out and use up no rows.
        if (const qsizetype all = plans.size(); display::capRows(plans)) {
            log.warning(QStringLiteral("套餐过多，只显示前 %1 个（共 %2 个）").arg(display::kMaxRows).arg(all));
        }
        setState(plans);
        self.read(userUIStateProvider.notifier()).setState(UIState{false, std::nullopt, Clock::instance().now()});
        log.info(QStringLiteral("套餐列表加载成功，共 %1 个可见套餐").arg(plans.size()));
    } catch (...) {
        const QString error = describeError(std::current_exception());
        // The members, log among them, may be used only while the notifier is mounted. The list is
        // left as it was, and the error state carries no lastUpdated, so the next call tries
        // again.
        if (self.mounted()) {
            log.warning(QStringLiteral("加载套餐列表失败: ") + error);
            if (signedInStill(self)) {
                self.read(userUIStateProvider.notifier()).setState(UIState{false, error, std::nullopt});
            }
        }
    }
}

Task<void> BoardSubscriptionNotifier::refreshPlans()
{
    log.info(QStringLiteral("强制刷新套餐列表（清除缓存）..."));
    // The default UIState has no lastUpdated, which is what gets loadPlans past its cache check.
    // The old plans stay in the list until the new ones arrive.
    ref().read(userUIStateProvider.notifier()).setState(UIState{});
    co_await loadPlans();
}

Task<void> BoardSubscriptionNotifier::autoRefreshIfNeeded()
{
    // Staleness alone is not enough: during a load lastUpdated is empty, and without the isLoading
    // test a second request would start beside the first.
    if (needsRefresh() && !ref().read(userUIStateProvider).isLoading) {
        co_await refreshPlans();
    }
}

Task<std::optional<DomainPlan>> BoardSubscriptionNotifier::fetchPlanByIdRemote(qint64 planId)
{
    Ref self = ref();
    std::optional<DomainPlan> found;
    std::exception_ptr failure;
    try {
        // Kept in the frame: the wait refers to it.
        const auto member = getPlanProvider(planId);
        const std::optional<boardsdk::PlanModel> plan = co_await awaitSettled(self.container(), member);
        // The plan is returned even when it is hidden, and neither the list nor the shared UI
        // state is touched.
        if (plan) {
            found = mapPlan(*plan);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log.warning(QStringLiteral("远程获取套餐 %1 失败: ").arg(planId) + describeError(failure));
    }
    co_return found;
}

void BoardSubscriptionNotifier::clearPlans()
{
    log.info(QStringLiteral("清空套餐列表"));
    setState({});
    // Also removes the loading flag of a request still under way, which ends silently once it
    // finds the user signed out.
    ref().read(userUIStateProvider.notifier()).setState(UIState{});
}

const NotifierProvider<BoardSubscriptionNotifier> boardSubscriptionProvider;

} // namespace vesk::account
