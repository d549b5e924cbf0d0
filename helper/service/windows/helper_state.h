#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/hub/child_process.h"

namespace vesk::helper {

inline constexpr int kDefaultPort = 47890;

// The body of /start.
struct StartParams {
    std::string path;
    std::string arg;
    std::optional<std::vector<std::string>> args;

    bool operator==(const StartParams &) const = default;
};

// A core process as the helper sees it. It is only ever signalled and waited for through `pidfd`: once reaped, its
// pid may already belong to someone else. `ended` is set once it has ended.
struct CoreProcess {
    pid_t pid = -1;
    std::shared_ptr<const UniqueFd> pidfd;
    bool ended = false;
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

// The TCP port the API listens on: the bound port once serving, before that 47890. Test builds can move it with
// "--port" (0 picks a free port).
int listeningPort();
// Records the port that was bound. Test builds also write it to the file named by "--port-file" (through a
// temporary file and a rename, so a reader never sees half a number); false when that fails.
bool publishListeningPort(int port);

// The folder that holds the helper's own copy of the core: only root may write there. Test builds can move it with
// "--core-dir".
inline constexpr const char *kDefaultCoreFolder = "/var/lib/veskHelperService";
std::string coreFolder();

// The supervisor's time: real time in the product (shortened by the time divisor in test builds); tests of the
// supervision install a clock that they move forward themselves.
class SupervisorClock {
public:
    virtual ~SupervisorClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};
SupervisorClock &supervisorClock();
#if VESK_HELPER_TEST_HOOKS
// `clock` must outlive every supervisor that may still use it; nullptr restores real time.
void setSupervisorClock(SupervisorClock *clock);
#endif

// Test builds can shorten every wait of the helper (supervision poll and window, metric pauses, connection
// time-outs) by the divisor given in VESK_HELPER_TIME_DIVISOR; other builds always use real time.
std::chrono::milliseconds scaledDuration(std::chrono::milliseconds duration);

} // namespace vesk::helper
