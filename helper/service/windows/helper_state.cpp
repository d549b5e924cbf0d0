/*
 * Holds the helper's process-wide data and answers questions about it: the recorded command line,
 * the shared state, the bound port and the supervisor's clock. In test builds the port, port file
 * and core folder are looked up through optionValue, so the arguments must be recorded before
 * those calls. The port and the clock pointer are atomics, while the argument list has no lock.
 */
#include "service/windows/helper_state.h"

#include "service/hub/atomic_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace vesk::helper {

namespace {

std::vector<std::string> &argumentStore()
{
    // Never destroyed, like the state: detached threads may still read it while the process ends.
    static auto *arguments = new std::vector<std::string>;
    return *arguments;
}

long timeDivisor()
{
#if VESK_HELPER_TEST_HOOKS
    // Parsed once, at the first call. The whole text must be a positive number: "10" gives 10,
    // while "10x", "0" and "-5" give 1.
    static const long divisor = [] {
        const char *value = std::getenv("VESK_HELPER_TIME_DIVISOR");
        if (value == nullptr)
            return 1L;
        long parsed = 0;
        const std::string_view text(value);
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        return ec == std::errc() && end == text.data() + text.size() && parsed > 0 ? parsed : 1L;
    }();
    return divisor;
#else
    return 1;
#endif
}

} // namespace

HelperState &state()
{
    // Deliberately never destroyed: detached threads may still use it while the process ends.
    static HelperState *instance = new HelperState;
    return *instance;
}

void setProcessArguments(std::vector<std::string> arguments)
{
    argumentStore() = std::move(arguments);
}

const std::vector<std::string> &processArguments()
{
    return argumentStore();
}

std::optional<std::string> optionValue(const std::string &name)
{
    const auto &arguments = processArguments();
    // Writing i + 1 keeps an empty list from wrapping below zero. Values are not skipped: in
    // "--port --port-file x", "--port" yields "--port-file".
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == name)
            return arguments[i + 1];
    }
    return std::nullopt;
}

namespace {

// 0 means that no port has been published yet.
std::atomic<int> boundPort{0};

} // namespace

int listeningPort()
{
    if (const int bound = boundPort.load(); bound > 0)
        return bound;
#if VESK_HELPER_TEST_HOOKS
    if (const auto value = optionValue("--port")) {
        int port = 0;
        const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), port);
        if (ec == std::errc() && end == value->data() + value->size() && port >= 0 && port <= 65535)
            return port;
    }
#endif
    return kDefaultPort;
}

bool publishListeningPort(int port)
{
    // Stored before the file is written, so whoever reads the file finds listeningPort() already
    // up to date.
    boundPort = port;
#if VESK_HELPER_TEST_HOOKS
    if (const auto file = optionValue("--port-file")) {
        return !writeFileAtomically(*file, std::to_string(port) + "\n", 0644);
    }
#endif
    return true;
}

std::string coreFolder()
{
#if VESK_HELPER_TEST_HOOKS
    if (const auto folder = optionValue("--core-dir"))
        return *folder;
#endif
    return kDefaultCoreFolder;
}

namespace {

class RealClock final : public SupervisorClock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleepFor(std::chrono::milliseconds duration) override
    {
        // Only the sleep is scaled; now() runs at real speed, so spans compared with it need
        // scaledDuration too.
        std::this_thread::sleep_for(scaledDuration(duration));
    }
};

// Never destroyed: detached supervisors may still sleep on it while the process ends.
RealClock *const realClock = new RealClock;
std::atomic<SupervisorClock *> installedClock{realClock};

} // namespace

SupervisorClock &supervisorClock()
{
    return *installedClock.load();
}

#if VESK_HELPER_TEST_HOOKS
void setSupervisorClock(SupervisorClock *clock)
{
    // Never stores null, because supervisorClock() dereferences the pointer unchecked.
    installedClock = clock != nullptr ? clock : realClock;
}
#endif

std::chrono::milliseconds scaledDuration(std::chrono::milliseconds duration)
{
    const long divisor = timeDivisor();
    if (divisor == 1)
        return duration;
    // Integer division can reach zero, which would turn a polling wait into a busy loop: 50 ms /
    // 100 becomes 1 ms.
    return std::max(std::chrono::milliseconds(1), duration / divisor);
}

} // namespace vesk::helper
