#include "platform/tool_runner.h"

#include <QProcess>
#include <QStandardPaths>

#include <qcoroprocess.h>

namespace vesk::platform {

namespace {

ToolRunner *installedRunner = nullptr;

} // namespace

ToolRunner &ToolRunner::instance()
{
    static ProcessToolRunner fallback;
    return installedRunner ? *installedRunner : fallback;
}

void ToolRunner::setInstance(ToolRunner *runner)
{
    installedRunner = runner;
}

QCoro::Task<ToolResult> ProcessToolRunner::run(QString program, QStringList arguments, QByteArray input,
                                               std::chrono::milliseconds limit)
{
    ToolResult result;
    // A program that is not there is known at once; waiting for the start of one would take the whole limit.
    const QString resolved = QStandardPaths::findExecutable(program);
    if (resolved.isEmpty()) {
        result.error = QStringLiteral("not found: ") + program;
        co_return result;
    }
    QProcess process;
    // Both streams are buffered by QProcess as data arrives, which keeps either pipe from filling up.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setProgram(resolved);
    process.setArguments(arguments);
    const bool started = co_await qCoro(process).start(QIODevice::ReadWrite, limit);
    if (!started) {
        result.error = process.errorString();
        co_return result;
    }
    result.started = true;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    const bool finished = co_await qCoro(process).waitForFinished(limit);
    if (!finished) {
        process.kill();
        co_await qCoro(process).waitForFinished(std::chrono::milliseconds(5000));
        result.error = QStringLiteral("timed out after %1 ms").arg(limit.count());
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.error = QStringLiteral("crashed");
    } else {
        result.finished = true;
        result.exitCode = process.exitCode();
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    co_return result;
}

std::optional<QString> ProcessToolRunner::find(const QString &program)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace vesk::platform
