#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::helper {

// The shared secret: AUTH when not empty, otherwise the trimmed content of the "--auth-file" file, otherwise none.
// Read anew on every call so that a rewritten secret file takes effect at once.
std::optional<std::string> resolve_shared_secret();

// The secret file's trimmed content, or why it does not count: it must be a regular file (not a symbolic link, not a
// FIFO), owned by root, with no access for group or others (0600 or 0400), valid UTF-8, and not blank.
std::expected<std::string, std::string> read_secret_file(const std::string &path);

// True when the request may pass: a secret exists, Host names the loopback listener, there is no Origin, and
// "x-vesk-helper" equals the secret.
bool check_auth(std::optional<std::string_view> host, std::optional<std::string_view> origin,
                std::optional<std::string_view> secret);

// The digest of the only program the helper starts.
std::string expected_core_sha256();

} // namespace vesk::helper
