#pragma once

#include <functional>

namespace vesk::helper {

// How the entry learns where it runs; tests replace these.
struct EntryEnvironment {
    std::function<bool()> isElevated;
    // A service manager started the process (systemd sets INVOCATION_ID); this is where the Windows service
    // dispatcher would plug in.
    std::function<bool()> startedByServiceManager;
};

EntryEnvironment systemEntryEnvironment();

// Program entry: service mode under a service manager, console mode when elevated, otherwise a refusal.
int helper_main(int argc, char **argv, const EntryEnvironment &environment);

} // namespace vesk::helper
