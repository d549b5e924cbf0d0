#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "service/hub/child_process.h"
#include "service/windows/helper_state.h"

namespace vesk::helper {

// Larger files are not taken for the core (the real one is a few tens of megabytes).
inline constexpr std::uint64_t kMaxCoreBytes = 256ull * 1024 * 1024;
// The helper's copy of the core in the core folder; only this file is ever started.
inline constexpr const char *kCoreCopyName = "core";

// The core as the helper runs it: its own copy in the core folder, opened once. The digest was taken through `fd` and
// the process is started from `fd`, and nobody but root can change the copy, so what was checked is what runs.
struct VerifiedCore {
    UniqueFd fd;
    std::string digest;
    std::string path;
};

// Why a start did not happen, as the reply says it.
struct StartRefusal {
    std::string text;
    bool helperFault = false; // the folder or the copy failed, not the caller's program
};

// Opens the core folder, creating it (0700) when it is missing; refused unless it is a real folder that only root
// can write. The error is a text for the reply and the log.
std::expected<UniqueFd, std::string> open_core_folder(const std::string &folder);

// Copies the requested program (no symbolic link, regular files only, at most kMaxCoreBytes) into the core folder
// under a temporary name, hashes the copy and compares the digest with the expected one. The error is the reply:
// the mismatch text (with an empty digest when the program cannot be read) or why the copy failed. A refused copy
// is removed again; nothing else changes.
struct StagedCore {
    VerifiedCore core;
    UniqueFd folder;
    std::string temporaryName;
};
std::expected<StagedCore, StartRefusal> stage_core(const std::string &requested);

// Opens the copy already in the core folder and checks it again (owner, mode, digest) before a restart.
std::expected<VerifiedCore, std::string> open_core_copy();

std::string start_core(const StartParams &params);
// Ends stray cores before a start: processes of the helper's own user that run the core copy at `copyPath` (also one
// replaced since they started), which only the helper can have started. Whoever else runs a file of the same name or
// the very file a client asked for is left alone. Returns their ids.
std::vector<pid_t> end_stray_cores(const std::string &copyPath);
std::string stop_core();
void shutdown_core();

// Starts the verified core with the parameters' arguments and its per-process threads (standard-error reader, metric).
std::expected<CoreProcess, std::string> spawn_core(const StartParams &params, const VerifiedCore &core);

void push_log(const std::string &text);
std::vector<std::string> log_entries();

// Empty on success, otherwise the argument message.
std::expected<void, std::string> validate_core_args(const std::vector<std::string> &args);

// 64 lower-case hex digits of the SHA-256 of everything readable from `fd`, or empty when a read fails.
std::string fd_sha256(int fd);
std::string file_sha256(const std::string &path);

void pump_core_stderr(UniqueFd stream);
void apply_tun_metric();
void supervise_core(std::uint64_t generation);

// The script that pins the TUN adapter's interface metric.
const std::string &tun_metric_script();
std::vector<std::string> tun_metric_arguments();

std::string digest_mismatch_text(const std::string &actual, const std::string &expected);

} // namespace vesk::helper
