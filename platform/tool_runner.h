#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <chrono>
#include <optional>

namespace vesk::platform {

// How an external tool ended. `exitCode` is the tool's own; a tool that could not be started, crashed or was
// stopped at its time limit has `started` or `finished` false and exit code -1.
struct ToolResult {
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    // Why it did not start or finish; empty otherwise.
    QString error;

    bool succeeded() const { return started && finished && exitCode == 0; }
};

// Runs external tools from an argument list, never through a shell, so no argument can change what runs. Tests
// install a recording fake.
class ToolRunner {
public:
    static constexpr std::chrono::milliseconds kDefaultLimit{30'000};

    virtual ~ToolRunner() = default;

    // Runs `program` to its end and hands it `input` on standard input. Standard output and error are read as
    // they come, both at once, so a tool that fills one of them cannot stall on the other.
    virtual QCoro::Task<ToolResult> run(QString program, QStringList arguments, QByteArray input = {},
                                        std::chrono::milliseconds limit = kDefaultLimit) = 0;
    // The full path of `program` on the search path; none when it is not installed.
    virtual std::optional<QString> find(const QString &program) = 0;

    static ToolRunner &instance();
    // Installs a runner for the whole process (tests); nullptr restores the default. Not owned.
    static void setInstance(ToolRunner *runner);
};

class ProcessToolRunner final : public ToolRunner {
public:
    QCoro::Task<ToolResult> run(QString program, QStringList arguments, QByteArray input,
                                std::chrono::milliseconds limit) override;
    std::optional<QString> find(const QString &program) override;
};

} // namespace vesk::platform
