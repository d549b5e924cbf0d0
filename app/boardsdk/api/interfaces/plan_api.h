#pragma once

#include "boardsdk/api/models/plan_model.h"
#include "runtime/task.h"

#include <QList>

#include <optional>

namespace vesk::boardsdk {

// The plans on sale, unfiltered (hidden and unsold plans included; callers filter).
class PlanApi {
public:
    virtual ~PlanApi() = default;
    virtual Task<QList<PlanModel>> getPlans() = 0;
    // None when neither the plan request nor the plan list knows the id.
    virtual Task<std::optional<PlanModel>> getPlan(qint64 id) = 0;
};

} // namespace vesk::boardsdk
