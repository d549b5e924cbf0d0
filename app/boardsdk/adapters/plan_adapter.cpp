/*
 * Fetches plans for both panel kinds. A single plan is looked up in two steps: by a request for
 * its id, then, if that fails or finds nothing, by a search of the full list. A failure of the
 * first step is only logged, while one in the second reaches the caller.
 */
#include "boardsdk/adapters/plan_adapter.h"

#include "boardsdk/adapters/model_mapping.h"
#include "boardsdk/core/sdk_logger.h"
#include "runtime/launch.h"

#include <algorithm>

namespace vesk::boardsdk {

namespace {
// The plan request by id: none when it fails in any way, so that the caller falls back to the list.
template <typename Map> Task<std::optional<PlanModel>> planById(PanelPlanApi &api, qint64 id, Map map)
{
    // Stays null when the request worked but returned no plan, so that case falls back without a
    // log entry.
    std::exception_ptr failure;
    try {
        if (const auto plan = co_await api.fetchPlanById(id))
            co_return map(*plan);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        SdkLogger::d(QStringLiteral("[PlanApi] plan %1 not served by id, looking in the list: ").arg(id) +
                     describeError(failure));
    co_return std::nullopt;
}

template <typename T> std::optional<T> withId(const QList<T> &items, qint64 id)
{
    const auto it = std::find_if(items.begin(), items.end(), [id](const T &p) { return p.id == id; });
    // The first match wins if an id repeats. The item is copied, so the result outlives the list.
    return it == items.end() ? std::nullopt : std::optional<T>(*it);
}
} // namespace

PlanModel V2BoardPlanAdapter::mapPlan(const Plan &plan)
{
    PlanModel model = toModel(plan);
    // Both the list and the lookup by id map through here, so a plan looks the same whichever way
    // it was found.
    model.tags.reset();
    model.capacityLimit = nullptr;
    model.sell.reset();
    model.resetTrafficMethod.reset();
    model.createdAt.reset();
    model.updatedAt.reset();
    return model;
}

Task<QList<PlanModel>> V2BoardPlanAdapter::getPlans()
{
    const auto response = co_await api.fetchPlans();
    QList<PlanModel> plans;
    for (const Plan &plan : response.data.value_or(QList<Plan>()))
        plans.push_back(mapPlan(plan));
    co_return plans;
}

Task<std::optional<PlanModel>> V2BoardPlanAdapter::getPlan(qint64 id)
{
    if (auto plan = co_await planById(api, id, &V2BoardPlanAdapter::mapPlan))
        co_return plan;
    co_return withId(co_await getPlans(), id);
}

Task<QList<PlanModel>> VUzuziPlanAdapter::getPlans()
{
    const auto response = co_await api.fetchPlans();
    co_return convertValue<QList<PlanModel>>(response.data.value_or(QList<Plan>()));
}

Task<std::optional<PlanModel>> VUzuziPlanAdapter::getPlan(qint64 id)
{
    if (auto plan = co_await planById(api, id, [](const Plan &p) { return toModel(p); }))
        co_return plan;
    const auto response = co_await api.fetchPlans();
    // No list at all means no plan, not an error.
    if (!response.data)
        co_return std::nullopt;
    // Searches the panel's own records and maps only the hit: for id 2 among 1, 2 and 3, a single
    // record is converted.
    const auto plan = withId(*response.data, id);
    co_return plan ? std::optional<PlanModel>(toModel(*plan)) : std::nullopt;
}

} // namespace vesk::boardsdk
