#pragma once

#include "boardsdk/core/api_response.h"
#include "boardsdk/panels/shared/panel_call.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_plan_models.h"
#include "runtime/task.h"

#include <QList>

#include <optional>

namespace vesk::boardsdk {

class PanelPlanApi : protected PanelApiBase {
public:
    // Without data: V2Board reports no success and an empty list, VUzuzi no data.
    Task<ApiResponse<QList<Plan>>> fetchPlans();
    // A data object, or the first element of a non-empty list; none for anything else.
    Task<std::optional<Plan>> fetchPlanById(qint64 id);

protected:
    using PanelApiBase::PanelApiBase;
};

VESK_PANEL_API_PAIR(PanelPlanApi, V2BoardPlanApi, VUzuziPlanApi)

} // namespace vesk::boardsdk
