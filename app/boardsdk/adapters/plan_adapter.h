#pragma once

#include "boardsdk/api/interfaces/plan_api.h"
#include "boardsdk/panels/shared/panel_plan_api.h"

#include <memory>

namespace vesk::boardsdk {

class V2BoardPlanAdapter : public PlanApi {
public:
    explicit V2BoardPlanAdapter(std::shared_ptr<HttpService> http) : api(std::move(http)) {}
    Task<QList<PlanModel>> getPlans() override;
    Task<std::optional<PlanModel>> getPlan(qint64 id) override;

    // What V2Board panels are known to send: tags, capacity, sale flag, reset method and times stay empty, whatever
    // the panel sent.
    static PlanModel mapPlan(const Plan &plan);

private:
    V2BoardPlanApi api;
};

class VUzuziPlanAdapter : public PlanApi {
public:
    explicit VUzuziPlanAdapter(std::shared_ptr<HttpService> http) : api(std::move(http)) {}
    Task<QList<PlanModel>> getPlans() override;
    Task<std::optional<PlanModel>> getPlan(qint64 id) override;

private:
    VUzuziPlanApi api;
};

} // namespace vesk::boardsdk
