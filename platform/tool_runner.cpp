/*
 * Runs a program in a child process, blocks until it ends or its time is up, and turns the outcome
 * into a Result. The exit code stays -1 unless the program ended normally.
 */
#include "platform/tool_runner.h"

#include <QProcess>

#include <atomic>

namespace vesk::platform {

namespace {
std::atomic<ToolRunner *> installed{nullptr};
} // namespace

ToolRunner &ToolRunner::instance()
{
    static ProcessToolRunner builtIn;
    ToolRunner *runner = installed.load();
    return runner ? *runner : builtIn;
}

void ToolRunner::setInstance(ToolRunner *runner)
{
    installed.store(runner);
}

ToolRunner::Result ProcessToolRunner::run(const QString &program, const QStringList &arguments,
                                          std::chrono::milliseconds limit)
{
    Result result;
    QProcess process;
    process.start(program, arguments, QIODevice::ReadOnly);
    // The limit applies to the start and to the run separately, so 5000 ms can block for about 10
    // s, plus up to 1 s after a kill.
    if (!process.waitForStarted(static_cast<int>(limit.count()))) {
        result.error = process.errorString();
        return result;
    }
    if (!process.waitForFinished(static_cast<int>(limit.count()))) {
        process.kill();
        process.waitForFinished(1000);
        result.error = QStringLiteral("%1 did not finish within %2 ms").arg(program).arg(limit.count());
        return result;
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    // Output is collected before this check, so a crashed tool's result still carries what it
    // printed.
    if (process.exitStatus() != QProcess::NormalExit) {
        result.error = QStringLiteral("%1 crashed").arg(program);
        return result;
    }
    result.exitCode = process.exitCode();
    return result;
}

} // namespace vesk::platform
