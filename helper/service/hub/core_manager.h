#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "service/hub/child_process.h"
#include "service/windows/helper_state.h"

namespace vesk::helper {

// The core executable, opened once: the digest was taken through `fd`, and the process is started from it too, so the
// file cannot be swapped between the check and the start.
struct VerifiedCore {
    UniqueFd fd;
    std::string digest;
};

// Opens `path`, hashes it through the open descriptor and compares the digest with the expected one. The error is the
// mismatch text for the client.
std::expected<VerifiedCore, std::string> open_verified_core(const std::string &path);

std::string start_core(const StartParams &params);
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
