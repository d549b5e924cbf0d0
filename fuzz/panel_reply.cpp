// A panel's reply body, read as a JSON document (held to the library's own reading), read as a failed reply's body
// (its message, and whether a 429 is the panel's own), shaped by the SDK into its envelope, then read as the wire
// records the client asks for most: the user, the subscription and the plan list. Each read either gives a record
// (whose text form, hash and JSON are then made, as the client does) or fails with the SDK's usual error.

#include "boardsdk/core/panel_reply.h"
#include "boardsdk/core/http_service.h"
#include "boardsdk/panels/shared/panel_call.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_plan_models.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_subscription_models.h"
#include "boardsdk/panels/vuzuzi/models/vuzuzi_user_models.h"
#include "runtime/json.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

namespace {

using namespace vesk::boardsdk;

template <typename Read> void readAndUse(Read &&read)
{
    try {
        const auto record = read();
        (void)record.toString();
        (void)record.hash();
        (void)vesk::json::dump(record.toJson());
    } catch (const std::exception &) {
        // Every panel call wraps what the reading throws into its own failure.
    }
}

struct PlanList {
    QList<Plan> plans;
    QString toString() const
    {
        QString text;
        for (const auto &plan : plans)
            text += plan.toString();
        return text;
    }
    size_t hash() const { return qHashRange(plans.begin(), plans.end()); }
    vesk::Json toJson() const
    {
        vesk::Json list = vesk::Json::array();
        for (const auto &plan : plans)
            list.push_back(plan.toJson());
        return list;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The client builds its documents itself (a key index, no copies as an object grows): what it accepts must be
    // the library's own document, key order and value types included.
    if (const auto ours = vesk::json::parse(QByteArrayView(body))) {
        const vesk::Json theirs = vesk::Json::parse(body.begin(), body.end(), nullptr, false);
        if (theirs.is_discarded() || theirs != *ours || theirs.dump() != ours->dump())
            std::abort();
    }
    (void)HttpService::isPanelBusinessJson(body);
    for (const int status : {429, 503}) {
        const auto failure = detail::readFailure(body, status);
        if (failure.message.isEmpty() && !body.isEmpty() && failure.bodyKind != QLatin1String("Map"))
            std::abort();
    }
    vesk::Json envelope;
    try {
        envelope = HttpService::normalizeResponse(body);
    } catch (const std::exception &) {
        return 0;
    }
    const vesk::Json &payload = envelopeData(envelope);
    if (payload.is_object()) {
        readAndUse([&] { return readRecord<UserInfo>(payload); });
        readAndUse([&] { return readRecord<SubscriptionInfo>(payload); });
        readAndUse([&] { return readRecord<Plan>(payload); });
    }
    readAndUse([&] { return PlanList{readRecordList<Plan>(payload)}; });
    return 0;
}
