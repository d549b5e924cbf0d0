#pragma once

#include "boardsdk/api/models/checkin_models.h"
#include "runtime/task.h"

#include <memory>

namespace vesk::boardsdk {

class HttpService;

// The daily check-in, an optional feature of both panel kinds: a rejected token fails only these requests.
class CheckinApi {
public:
    explicit CheckinApi(std::shared_ptr<HttpService> http) : http(std::move(http)) {}

    // Never fails: without check-in support, or on any failure, the neutral status.
    Task<CheckinStatus> getStatus();
    Task<CheckinResult> checkin();

private:
    std::shared_ptr<HttpService> http;
};

} // namespace vesk::boardsdk
