#include "service/windows/helper_main.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "service/hub/core_manager.h"
#include "service/hub/http_api.h"
#include "service/windows/helper_install.h"
#include "service/windows/helper_state.h"

namespace vesk::helper {

namespace {

// The service path. SIGTERM is the service manager's STOP: a start in progress finishes (it holds the operation
// lock), the core is stopped, and the process ends with 0. Other control requests have no counterpart here.
int run_service()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before any thread exists, so that only the waiter below ever sees SIGTERM.
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0)
        return 0;
    std::thread([stopSignals] {
        int received = 0;
        while (sigwait(&stopSignals, &received) != 0) {
        }
        shutdown_core();
        std::fflush(nullptr);
        std::_Exit(0);
    }).detach();
    return serve_api();
}

} // namespace

EntryEnvironment systemEntryEnvironment()
{
    return {
        .isElevated = [] { return ::geteuid() == 0; },
        .startedByServiceManager =
            [] {
                const char *invocation = std::getenv("INVOCATION_ID");
                return invocation != nullptr && *invocation != '\0';
            },
    };
}

int helper_main(int argc, char **argv, const EntryEnvironment &environment)
{
    std::vector<std::string> arguments(argv, argv + argc);
    // The installer's own entry, run elevated by the client: it never serves.
    if (install::isInstallMode(arguments))
        return install::runInstallMode(arguments);
    setProcessArguments(std::move(arguments));
    // INVOCATION_ID is only an environment variable: anyone can set it, so it grants nothing by itself.
    if (environment.isElevated())
        return environment.startedByServiceManager() ? run_service() : serve_api();
    std::fputs("helper: not started by SCM and not elevated, refusing to serve\n", stderr);
    return 0;
}

} // namespace vesk::helper
