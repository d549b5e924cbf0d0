#include "service/windows/helper_state.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace vesk::helper {

namespace {

std::vector<std::string> &argumentStore()
{
    static std::vector<std::string> arguments;
    return arguments;
}

long timeDivisor()
{
#if VESK_HELPER_TEST_HOOKS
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
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == name)
            return arguments[i + 1];
    }
    return std::nullopt;
}

int listeningPort()
{
    const auto value = optionValue("--port");
    if (!value)
        return kDefaultPort;
    int port = 0;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), port);
    if (ec != std::errc() || end != value->data() + value->size() || port <= 0 || port > 65535)
        return kDefaultPort;
    return port;
}

std::chrono::milliseconds scaledDuration(std::chrono::milliseconds duration)
{
    const long divisor = timeDivisor();
    if (divisor == 1)
        return duration;
    return std::max(std::chrono::milliseconds(1), duration / divisor);
}

} // namespace vesk::helper
