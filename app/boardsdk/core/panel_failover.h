#pragma once

#include "boardsdk/core/http_service.h"

namespace vesk::boardsdk::detail {

// Whether a failed request may go to the next base URL: failures before sending always; a time-out after
// sending or a lost connection only for idempotent or replay-safe requests; a 5xx only for idempotent ones;
// a 429 unless it is the panel's own answer (`panelAnswer`, read from the body by the caller).
bool failoverApplies(const TransportFailure &failure, bool panelAnswer);
// The same, reading the body here.
bool failoverApplies(const TransportFailure &failure);

} // namespace vesk::boardsdk::detail
