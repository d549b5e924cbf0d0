#pragma once

namespace vesk {

// Starts the client: Qt Quick window from the Vesk QML module, Material style.
// Returns the process exit code once the window is closed or SIGTERM/SIGINT arrives.
int runApplication(int argc, char *argv[]);

} // namespace vesk
