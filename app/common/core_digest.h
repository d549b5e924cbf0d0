#pragma once

namespace vesk::build {

// The SHA-256 digest (lower-case hex) of the core executable placed beside the client, taken by the build that
// placed it; the helper was built against the same value, so both agree on which core may run.
extern const char coreSha256[];

} // namespace vesk::build
