#pragma once

namespace vesk::account {

// The process-wide remote-configuration source mode: 0 the configuration file's sources and the default key, 1 the
// built-in alternate sources and their key. Set at start-up and by every mode switch.
class OssModeManager {
public:
    static int currentMode() { return mode; }
    static void setCurrentMode(int value) { mode = value; }

private:
    static inline int mode = 0;
};

} // namespace vesk::account
