#pragma once

#include <QString>

namespace vesk::test {

// Registers the per-test listeners: a temporary home folder and log capture.
void installTestKit();

// The temporary home folder of the running test (HOME and the XDG folders point into it).
QString testHome();

} // namespace vesk::test
