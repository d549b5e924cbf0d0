/*
 * Holds a subscription, the plan nested in it and the tables that map both to JSON. No key is
 * marked required and every field is optional, so a missing value stays distinct from zero.
 * Numbers and times go through the loose readers, while text uses the default conversion. The plan
 * type is a parameter, so one table serves records with different plan parts.
 */
#pragma once

#include "boardsdk/api/models/board_record.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk::boardsdk {

// The plan inside a subscription, every value as the panel sends it.
struct SubscriptionPlanFields {
    std::optional<QString> name;
    std::optional<qint64> id;
    // Not converted from hundredths as the prices in PlanFields are: 1999 from the panel stays
    // 1999.
    std::optional<double> price;
    std::optional<QString> description;
    std::optional<qint64> transferEnable;
    std::optional<qint64> speedLimit;
};

// The user's subscription as the panel reports it; `Plan` is the panel's or the SDK's plan part.
template <typename Plan> struct SubscriptionFields {
    std::optional<QString> subscribeUrl;
    // The whole plan may be absent; planId has a key of its own and is read independently of it.
    std::optional<Plan> plan;
    std::optional<QString> token;
    std::optional<QDateTime> expiredAt;
    std::optional<qint64> u; // bytes
    std::optional<qint64> d;
    std::optional<qint64> transferEnable;
    std::optional<qint64> planId;
    std::optional<QString> email;
    std::optional<QString> uuid;
    std::optional<qint64> deviceLimit;
    std::optional<qint64> speedLimit;
    std::optional<QDateTime> nextResetAt;
};

namespace subscriptionTable {
using namespace record;
using PF = SubscriptionPlanFields;
inline constexpr auto planFields =
    describe("SubscriptionPlanFields", field("name", &PF::name), field("id", &PF::id).readWith(loose::integer),
             field("price", &PF::price).readWith(loose::real), field("description", &PF::description),
             field("transfer_enable", &PF::transferEnable, "transferEnable").readWith(loose::integer),
             field("speed_limit", &PF::speedLimit, "speedLimit").readWith(loose::integer));

// The two times are held as QDateTime but travel as seconds, hence a reader and a writer for each;
// the integers need only a reader, as they are written in the form they are held.
template <typename Plan, typename F = SubscriptionFields<Plan>>
inline constexpr auto fields = describe(
    "SubscriptionFields", field("subscribe_url", &F::subscribeUrl, "subscribeUrl"), field("plan", &F::plan),
    field("token", &F::token),
    field("expired_at", &F::expiredAt, "expiredAt").readWith(loose::seconds).writeWith(written::optSeconds),
    field("u", &F::u).readWith(loose::integer), field("d", &F::d).readWith(loose::integer),
    field("transfer_enable", &F::transferEnable, "transferEnable").readWith(loose::integer),
    field("plan_id", &F::planId, "planId").readWith(loose::integer), field("email", &F::email), field("uuid", &F::uuid),
    field("device_limit", &F::deviceLimit, "deviceLimit").readWith(loose::integer),
    field("speed_limit", &F::speedLimit, "speedLimit").readWith(loose::integer),
    field("next_reset_at", &F::nextResetAt, "nextResetAt").readWith(loose::seconds).writeWith(written::optSeconds));
} // namespace subscriptionTable

struct SubscriptionPlanModel : SubscriptionPlanFields {
    VESK_BOARD_VALUE(SubscriptionPlanModel)
    VESK_BOARD_WRITER
};

struct SubscriptionModel : SubscriptionFields<SubscriptionPlanModel> {
    VESK_BOARD_VALUE(SubscriptionModel)
    VESK_BOARD_WRITER
};

} // namespace vesk::boardsdk
