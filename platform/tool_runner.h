#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

namespace vesk::platform {

// Runs a tool to completion with an argument vector (never through a shell, so no argument can change what
// runs) and collects its exit code and output. Blocking: callers run it off the event loop.
class ToolRunner {
public:
    struct Result {
        // -1 when the tool could not be started, crashed or ran past its limit; `error` then says why.
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
        QString error;
    };

    virtual ~ToolRunner() = default;
    virtual Result run(const QString &program, const QStringList &arguments, std::chrono::milliseconds limit) = 0;

    static ToolRunner &instance();
    // Installs a runner for the whole process (tests); nullptr restores the default. Not owned.
    static void setInstance(ToolRunner *runner);
};

class ProcessToolRunner final : public ToolRunner {
public:
    Result run(const QString &program, const QStringList &arguments, std::chrono::milliseconds limit) override;
};

} // namespace vesk::platform
