/*
 * Builds the check-in records from JSON: member looks up a key and hands the loose readers a
 * pointer, null when there is nothing to read.
 */
#include "boardsdk/api/models/checkin_models.h"

#include "runtime/record_readers.h"

namespace vesk::boardsdk {

namespace {
// A value that is no object, a missing key and a JSON null all give nullptr. The pointer aims into
// object and is valid only as long as it is.
const Json *member(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}
} // namespace

CheckinStatus CheckinStatus::fromJson(const Json &object)
{
    using namespace record::loose;
    return {asBool(member(object, "enabled")), asBool(member(object, "checked_today")), asInt(member(object, "streak")),
            asNonEmptyText(member(object, "reason"))};
}

CheckinResult CheckinResult::fromJson(const Json &object, const std::optional<QString> &fallbackMessage)
{
    using namespace record::loose;
    const Json *streak = member(object, "streak");
    const auto message = asNonEmptyText(member(object, "message"));
    // The values follow the order of the struct's members. Testing streak first keeps an absent
    // one as none instead of a number.
    return {asBool(member(object, "success")), message ? message : fallbackMessage,
            streak ? std::optional<qint64>(asInt(streak)) : std::nullopt, asNonEmptyText(member(object, "traffic"))};
}

} // namespace vesk::boardsdk
