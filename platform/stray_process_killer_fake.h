/*
 * Test doubles that log the paths they are given and leave processes and files alone.
 */
#pragma once

#include "platform/stray_process_killer.h"

namespace vesk::platform {

// Records what would have been killed, and kills nothing.
class RecordingStrayProcessKiller final : public StrayProcessKiller {
public:
    int killByExecutable(const QString &executablePath) override
    {
        calls.append(executablePath);
        // Zero tells the caller that nothing was signalled, even though the path was recorded.
        return 0;
    }
    QStringList calls;
};

class RecordingFileAccessReset final : public FileAccessReset {
public:
    bool reset(const QString &path) override
    {
        calls.append(path);
        return succeed;
    }
    QStringList calls;
    // Set to false to make reset report failure.
    bool succeed = true;
};

} // namespace vesk::platform
