/*
 * Asks the panel for the check-in state and performs the check-in, reading both answers from the
 * envelope's data. The two calls send the same optional-feature extras but treat failure in
 * opposite ways. The status query logs it and answers neutral, so a page can load without handling
 * errors, while the check-in lets it reach the caller with a prefix.
 */
#include "boardsdk/panels/shared/checkin_api.h"

#include "boardsdk/core/http_service.h"
#include "boardsdk/core/sdk_logger.h"
#include "boardsdk/panels/shared/panel_call.h"
#include "runtime/launch.h"
#include "runtime/record_readers.h"

namespace vesk::boardsdk {

Task<CheckinStatus> CheckinApi::getStatus()
{
    // Carries the failure out of the handler, so that a failed request and a reply whose data is
    // no object end in the same neutral answer.
    std::exception_ptr failure;
    try {
        const Json reply = co_await http->getRequest(QStringLiteral("/user/checkin"), optionalFeatureExtras());
        const Json &data = envelopeData(reply);
        if (data.is_object())
            co_return CheckinStatus::fromJson(data);
    } catch (...) {
        failure = std::current_exception();
    }
    // Panels without check-in are common; the page shows the feature as off rather than an error.
    if (failure)
        SdkLogger::d(QStringLiteral("[CheckinApi] no check-in status: ") + describeError(failure));
    co_return CheckinStatus::neutral();
}

Task<CheckinResult> CheckinApi::checkin()
{
    try {
        const Json reply =
            co_await http->postRequest(QStringLiteral("/user/checkin"), Json::object(), optionalFeatureExtras());
        const Json &data = envelopeData(reply);
        std::optional<QString> message;
        if (const auto it = reply.find("message"); it != reply.end() && !it->is_null())
            message = record::textForm(*it);
        if (data.is_object())
            co_return CheckinResult::fromJson(data, message);
        // A bare true is a success without details. False, null or missing data falls through to
        // the failed result, which still carries the panel's message.
        if (data.is_boolean() && data.get<bool>())
            co_return CheckinResult{true, message, std::nullopt, std::nullopt};
        co_return CheckinResult{false, message, std::nullopt, std::nullopt};
    } catch (...) {
        rethrowWrapped(QStringLiteral("签到失败: "));
    }
}

} // namespace vesk::boardsdk
