#pragma once

#include "core/controller_health_watch.h"
#include "core/mihomo_controller.h"
#include "core/mihomo_state.h"
#include "runtime/task.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace vesk {

// A snapshot of a direct start that failed, or of a directly started core that exited.
struct CoreStartDiagnostics {
    std::optional<int> exitCode;
    bool aliveAtFailure = false;
    qint64 msElapsed = 0;
    std::optional<qint64> msToFirstOutput;
    qint64 stdoutBytes = 0;
    qint64 stderrBytes = 0;
    qint64 stdoutLines = 0;
    int probeAttempts = 0;
    QString lastProbeError = QStringLiteral("none");

    QMap<QString, QString> toTags() const;
    bool operator==(const CoreStartDiagnostics &) const = default;
};

// The outcome of running a program to its end under a time limit.
struct ProcessRunResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    QString errorText;
    qint64 osErrorCode = 0;
    QString standardOutput;
    QString standardError;
};

// The Windows system error code nearest to why a process could not be started here (the process error's
// text): a missing file is 2, a refused one 5, a file that is no executable 193; 0 when unknown.
qint64 windowsErrorCodeOfStartFailure(const QString &errorText);

// Runs a program to its end; past `limit` it is killed and the result says so.
Task<ProcessRunResult> runToCompletion(const QString &program, const QStringList &arguments,
                                       std::chrono::milliseconds limit);

// The core started as the client's own child: the check run, the start, the readiness probe, output
// diagnostics and log forwarding.
class DesktopMihomoProcess : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStartDeadline{20'000};
    // A check run that never ends would hold this setup, and every one queued behind it, for good.
    static constexpr std::chrono::milliseconds kCheckRunLimit{20'000};
    static constexpr std::chrono::milliseconds kProbePause{200};
    static constexpr int kTailLines = 40;
    static constexpr int kForwardedLines = 300;

    explicit DesktopMihomoProcess(QObject *parent = nullptr);
    ~DesktopMihomoProcess() override;

    Task<bool> start(QString corePath, QString configPath, std::shared_ptr<MihomoController> controller,
                     QString homeDir);
    Task<void> stop();

    MihomoState state() const { return currentState; }
    std::optional<QString> lastError() const { return error; }
    std::optional<CoreStartDiagnostics> diagnostics() const { return snapshot; }

    // The check run: (passed, message).
    static Task<std::pair<bool, QString>> validateConfig(QString corePath, QString configPath, QString homeDir);
    // The trimmed line when it reports that the controller could not listen.
    static std::optional<QString> controllerListenError(const QString &line);
    // True when the line reports that the controller is listening.
    static bool reportsControllerListening(const QString &line);
    // The trimmed line when it reports that a proxy listener (the mixed port among them) could not start: the
    // core goes on answering its controller, but the traffic meant for that port reaches whatever holds it.
    static std::optional<QString> proxyListenerError(const QString &line);

signals:
    void stateChanged(vesk::MihomoState state);
    // The core said its controller listens, or that it could not listen: the readiness probe need not wait
    // out its pause.
    void controllerReported();

private:
    struct OutputTail {
        QStringList lines;
        qint64 bytes = 0;
        qint64 lineCount = 0;
        std::optional<qint64> firstOutputMs;
        std::optional<QString> listenError;
        std::optional<QString> proxyListenerError;
        QByteArray partial;
    };

    void setState(MihomoState state);
    void readChannel(QProcess::ProcessChannel channel, bool flush);
    void takeLine(OutputTail &tail, const QString &line, bool isStdout);
    void forward(const QString &stream, const QString &line);
    void onFinished(QProcess *finished, int exitCode, QProcess::ExitStatus status);
    QString reasonText() const;
    void takeSnapshot();
    void killProcess();
    // The core said its controller or a proxy listener could not listen: the start fails with that line, a
    // snapshot, `crashed`, and the process ended. False when it said no such thing.
    bool failStartOnOutput();
    // A running core that can no longer serve: the reason, a snapshot, `crashed`, and the process ended.
    void failRunning(const QString &reason);
    std::optional<QString> proxyListenerErrorOfTails() const;
    std::optional<qint64> processorTimeUsed() const;

    MihomoState currentState = MihomoState::idle;
    std::optional<QString> error;
    std::optional<CoreStartDiagnostics> snapshot;
    QPointer<QProcess> process;
    std::shared_ptr<MihomoController> controller;
    qint64 startedAtMs = 0;
    bool exited = false;
    std::optional<int> exitCode;
    int forwardedLines = 0;
    int probeAttempts = 0;
    OutputTail outTail;
    OutputTail errTail;
    // The core's own process is ours to look at: a core that is busy goes on using processor time.
    ControllerHealthWatch health{
        [this] { return currentState == MihomoState::running; },
        [this](const QString &why) { failRunning(QStringLiteral("内核控制面无响应(") + why + u')'); },
        [this] { return processorTimeUsed(); }};
};

} // namespace vesk
