#pragma once

#include "models/core.h"
#include "runtime/json.h"

#include <QString>

namespace vesk {

// The value in canonical form: object keys sorted by UTF-16 code unit at every depth, list order kept.
Json canonicalJson(const Json &value);

// SHA-256 (lower-case hex) of the canonical compact JSON of {"config", "tun", "ipv6"}: what decides whether a
// running core can be kept. Key order never matters, list order does; the connected state is not part of it.
QString configFingerprint(const models::SetupParams &params);

} // namespace vesk
