#pragma once

#include <csignal>
#include <cstdlib>

#include <sys/prctl.h>
#include <unistd.h>

namespace vesk::stub {

// A stand-in ends with the program that started it. A test that crashes would otherwise leave its stand-ins
// running, holding the test runner's output pipe open so that the run never ends.
inline void dieWithParent()
{
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have gone before the request was made.
    if (::getppid() != parent) {
        std::_Exit(0);
    }
}

} // namespace vesk::stub
