#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// The helper's one way to write a file (it shares no code with the client, which has its own). A file is replaced
// only by a complete one: the content goes to a staged file beside it, every write's result, the sync and the
// written size are checked, and only then is it renamed over the target. On any failure the staged file is removed
// and the target is left as it was. Each function returns why it failed, or nothing.
namespace vesk::helper {

// "<path>.new", the staged file of a path.
std::string stagedFileName(const std::string &path);

// Writes the content as the staged file of `path`, created afresh (never through a link someone planted there),
// with `mode` (and root as owner when asked) before the first byte.
std::optional<std::string> stageFile(const std::string &path, std::string_view content, mode_t mode, bool rootOwned);
// Puts the staged file of `path` in its place in one step.
std::optional<std::string> commitStagedFile(const std::string &path);
// Both at once.
std::optional<std::string> writeFileAtomically(const std::string &path, std::string_view content, mode_t mode);

// Writes all of `content` to `fd`, through interrupted and short writes; false with errno set when it cannot.
bool writeAll(int fd, std::string_view content);

} // namespace vesk::helper
