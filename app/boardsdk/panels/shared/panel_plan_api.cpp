/*
 * Fetches plans from a panel and turns the reply into Plan records. Both methods ask the same
 * path, the second with an id in the query, and take the envelope's data apart inside the try.
 * Failures of the request and of the reading therefore leave through the same catch, which picks
 * the message prefix by panel kind.
 */
#include "boardsdk/panels/shared/panel_plan_api.h"

#include "boardsdk/core/http_service.h"

namespace vesk::boardsdk {

Task<ApiResponse<QList<Plan>>> PanelPlanApi::fetchPlans()
{
    try {
        const Json reply = co_await http->getRequest(QStringLiteral("/user/plan/fetch"));
        const Json &data = envelopeData(reply);
        if (v2board) {
            // V2Board's success follows from data alone: null gives false, while an empty list
            // still gives true.
            if (data.is_null()) {
                optionalText(reply, "message");
                co_return ApiResponse<QList<Plan>>{false, QList<Plan>()};
            }
            co_return ApiResponse<QList<Plan>>{true, readRecordList<Plan>(data)};
        }
        co_return ApiResponse<QList<Plan>>::fromJson(reply,
                                                     [](const Json &list) { return readRecordList<Plan>(list); });
    } catch (...) {
        rethrowWrapped(prefix("V2Board 获取套餐列表失败: ", "获取套餐列表失败: "));
    }
}

Task<std::optional<Plan>> PanelPlanApi::fetchPlanById(qint64 id)
{
    try {
        const Json reply = co_await http->getRequest(QStringLiteral("/user/plan/fetch?id=%1").arg(id));
        const Json &data = envelopeData(reply);
        if (data.is_object())
            co_return readRecord<Plan>(data);
        // Only the first element counts: [A, B] gives A, and [] falls through to none.
        if (data.is_array() && !data.empty()) {
            if (!data[0].is_object())
                throw json::ReadError(QStringLiteral("data[0]"), QStringLiteral("expected object"));
            co_return readRecord<Plan>(data[0], QStringLiteral("data[0]"));
        }
        co_return std::nullopt;
    } catch (...) {
        rethrowWrapped(prefix("V2Board 获取套餐详情失败: ", "获取套餐详情失败: "));
    }
}

} // namespace vesk::boardsdk
