#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::helper {

// The shared secret: AUTH when not empty, otherwise the trimmed content of the "--auth-file" file, otherwise none.
// Read anew on every call so that a rewritten secret file takes effect at once.
std::optional<std::string> resolve_shared_secret();

// The secret file's trimmed content, or none when it is unreadable, not UTF-8, empty, or could have been written by
// anyone but root.
std::optional<std::string> read_secret_file(const std::string &path);

// True when the request may pass: a secret exists, Host names the loopback listener, there is no Origin, and
// "x-vesk-helper" equals the secret.
bool check_auth(std::optional<std::string_view> host, std::optional<std::string_view> origin,
                std::optional<std::string_view> secret);

// The digest of the only program the helper starts.
std::string expected_core_sha256();

} // namespace vesk::helper
