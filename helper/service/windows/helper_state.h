#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vesk::helper {

inline constexpr int kDefaultPort = 47890;

// The body of /start.
struct StartParams {
    std::string path;
    std::string arg;
    std::optional<std::vector<std::string>> args;

    bool operator==(const StartParams &) const = default;
};

// A core process as the helper sees it. Once `ended` is set the process has been reaped, so its pid must never be
// signalled again (it may already belong to someone else).
struct CoreProcess {
    pid_t pid = -1;
    bool ended = false;

    bool operator==(const CoreProcess &) const = default;
};

// Process-wide state shared by the HTTP workers, the supervisor and the stop control. Lock order: opLock before any
// other lock; coreChildLock before logLock; every other lock is taken alone.
struct HelperState {
    std::mutex opLock;

    std::mutex lastParamsLock;
    std::optional<StartParams> lastParams;

    std::mutex coreChildLock;
    std::optional<CoreProcess> coreChild;

    std::mutex restartHistoryLock;
    std::deque<std::chrono::steady_clock::time_point> restartHistory;

    std::mutex logLock;
    std::deque<std::string> logBuffer;

    std::atomic<std::uint64_t> generation{0};
};

HelperState &state();

// The process's own command line, program path first; recorded once by the entry before any thread starts.
void setProcessArguments(std::vector<std::string> arguments);
const std::vector<std::string> &processArguments();

// The value that follows the first `name` argument that has a value, scanning from the program path on.
std::optional<std::string> optionValue(const std::string &name);

// The TCP port the API listens on: 47890 unless "--port" moves it.
int listeningPort();

// Test builds can shorten every wait of the helper (supervision poll and window, metric pauses) by the divisor given
// in VESK_HELPER_TIME_DIVISOR; release builds always use real time.
std::chrono::milliseconds scaledDuration(std::chrono::milliseconds duration);

} // namespace vesk::helper
