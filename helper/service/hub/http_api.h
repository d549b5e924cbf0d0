#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "service/windows/helper_state.h"

namespace vesk::helper {

// Bodies of /start beyond this size are refused without being read whole.
inline constexpr std::size_t kMaxStartBody = 64 * 1024;

// Decodes the body of /start. Duplicate members, a missing "path", a "path" holding a NUL and wrongly typed values
// make it invalid.
std::expected<StartParams, std::string> parse_start_params(std::string_view body);

// True for the media type application/json, case ignored; parameters are allowed, but a character set only when it
// is UTF-8.
bool is_json_content_type(std::string_view contentType);

// Binds 127.0.0.1 on the listening port and serves until the process ends. Returns only when binding fails, with
// the process's exit code.
int serve_api();

} // namespace vesk::helper
