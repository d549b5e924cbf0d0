/*
 * Runs the core as a child process and tracks it from configuration check to exit. A start
 * validates the configuration in a separate run, launches the child, then alternates between
 * looking at its output and probing the controller until one of them decides or the deadline
 * passes. Output is cut into lines that feed error detection, a short tail for error messages and
 * the log sink. Handlers and coroutines meet in currentState, so each of them checks it before
 * acting. On a failure the error and the snapshot are recorded before the state becomes crashed,
 * and the kill comes last.
 */
#include "core/desktop_mihomo_process.h"

#include "common/core_executable.h"
#include "core/core_output_sink.h"
#include "core/launch_block.h"
#include "platform/process_cpu_time.h"
#include "runtime/clock.h"
#include "runtime/frame_scope.h"
#include "runtime/latest_wins_serializer.h"
#include "runtime/signal_wait.h"

#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#include <cstring>
#include <exception>

namespace vesk {

namespace {

qint64 processNowMs()
{
    return Clock::instance().monotonicMs();
}

// " [os_error=<code>]" for a start the operating system refused, empty otherwise.
QString osErrorSuffix(qint64 code)
{
    return code != 0 ? u' ' + osErrorMarker(code) : QString();
}

// Waits until the process has started or failed to; true when it runs.
Task<bool> waitStarted(QProcess *process)
{
    auto outcome = std::make_shared<detail::SharedOutcome<bool>>();
    // Several signals can arrive for one start, but the outcome may be set only once; the first
    // decision wins.
    auto decided = std::make_shared<bool>(false);
    FrameScope scope;
    const auto decide = [outcome, decided](bool started) {
        if (!*decided) {
            *decided = true;
            outcome->setValue(started);
        }
    };
    // Queued delivery lets the waiting coroutine go on from the event loop and not from inside
    // QProcess's own signal emission, where a caller that deletes the process would pull it away
    // under the running code.
    QObject::connect(
        process, &QProcess::started, scope.context(), [decide] { decide(true); }, Qt::QueuedConnection);
    QObject::connect(
        process, &QProcess::errorOccurred, scope.context(),
        [decide](QProcess::ProcessError e) {
            // Other errors, such as a crash or a failed read, concern a process that did start and
            // must not decide this wait.
            if (e == QProcess::FailedToStart) {
                decide(false);
            }
        },
        Qt::QueuedConnection);
    process->start();
    co_return co_await detail::SharedOutcome<bool>::wait(outcome);
}

} // namespace

// QProcess gives a failed start only as text, so the cause is found by searching that text for the
// system's own wording of each errno value. A text that contains the ENOENT message gives 2, and a
// text that matches none gives 0, which osErrorSuffix() turns into no marker at all.
qint64 windowsErrorCodeOfStartFailure(const QString &errorText)
{
    const auto mentions = [&errorText](int error) {
        return errorText.contains(QString::fromLocal8Bit(std::strerror(error)), Qt::CaseInsensitive);
    };
    if (mentions(ENOENT)) {
        return 2;
    }
    if (mentions(EACCES) || mentions(EPERM)) {
        return 5;
    }
    if (mentions(ENOEXEC)) {
        return 193;
    }
    return 0;
}

// Values that may be missing get a word in place of a number: a core without an exit code is
// "alive", and one that printed nothing has "never" as its time to first output.
QMap<QString, QString> CoreStartDiagnostics::toTags() const
{
    return {
        {QStringLiteral("core_exit_code"), exitCode ? QString::number(*exitCode) : QStringLiteral("alive")},
        {QStringLiteral("core_alive_at_failure"), aliveAtFailure ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("core_ms_elapsed"), QString::number(msElapsed)},
        {QStringLiteral("core_ms_to_first_output"),
         msToFirstOutput ? QString::number(*msToFirstOutput) : QStringLiteral("never")},
        {QStringLiteral("core_stdout_bytes"), QString::number(stdoutBytes)},
        {QStringLiteral("core_stderr_bytes"), QString::number(stderrBytes)},
        {QStringLiteral("core_stdout_lines"), QString::number(stdoutLines)},
        {QStringLiteral("core_probe_attempts"), QString::number(probeAttempts)},
        {QStringLiteral("core_last_probe_error"), lastProbeError},
    };
}

Task<ProcessRunResult> runToCompletion(const QString &program, const QStringList &arguments,
                                       std::chrono::milliseconds limit)
{
    ProcessRunResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    auto finished = std::make_shared<detail::SharedOutcome<bool>>();
    FrameScope scope;
    // Connected before the start, so a program that ends at once cannot finish unnoticed and leave
    // the wait below hanging.
    QObject::connect(
        &process, &QProcess::finished, scope.context(), [finished] { finished->setValue(true); }, Qt::QueuedConnection);
    Task<bool> starting = waitStarted(&process);
    result.started = co_await starting;
    if (!result.started) {
        result.errorText = process.errorString();
        result.osErrorCode = windowsErrorCodeOfStartFailure(result.errorText);
        co_return result;
    }
    // A check run that never ends would hold every later setup behind it.
    Timer limitTimer;
    // Killing the process makes it emit finished, so a run over its limit leaves through the same
    // wait as a normal one and differs only in the timedOut mark. The references are good because
    // this frame lives until that wait is over.
    limitTimer.start(limit, [&result, &process] {
        result.timedOut = true;
        process.kill();
    });
    co_await detail::SharedOutcome<bool>::wait(finished);
    limitTimer.stop();
    // A crashed or killed process has no meaningful exit code. It gets −1, so it cannot pass for a
    // successful 0.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    co_return result;
}

DesktopMihomoProcess::DesktopMihomoProcess(QObject *parent) : QObject(parent) {}

DesktopMihomoProcess::~DesktopMihomoProcess()
{
    if (process) {
        // Cut off first, because the wait below can deliver finished and output signals, and their
        // handlers would then work on an object that is being destroyed.
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            // Gives the killed process up to one second to be reaped before the QProcess object
            // goes away.
            process->waitForFinished(1000);
        }
    }
}

std::optional<QString> DesktopMihomoProcess::controllerListenError(const QString &line)
{
    if (coreControllerListenErrorPattern().match(line).hasMatch()) {
        return line.trimmed();
    }
    return std::nullopt;
}

bool DesktopMihomoProcess::reportsControllerListening(const QString &line)
{
    return line.contains(QLatin1String("RESTful API listening at"), Qt::CaseInsensitive);
}

std::optional<QString> DesktopMihomoProcess::proxyListenerError(const QString &line)
{
    // "Start Mixed(http+socks) server error: listen tcp 127.0.0.1:7890: bind: address already in use", and the
    // same for the core's other inbound listeners.
    static const QRegularExpression pattern(QStringLiteral("Start \\S+ server error"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (pattern.match(line).hasMatch()) {
        return line.trimmed();
    }
    return std::nullopt;
}

Task<std::pair<bool, QString>> DesktopMihomoProcess::validateConfig(QString corePath, QString configPath,
                                                                    QString homeDir)
{
    Task<ProcessRunResult> running = runToCompletion(corePath, coreCheckArguments(homeDir, configPath), kCheckRunLimit);
    const ProcessRunResult run = co_await running;
    if (!run.started) {
        co_return std::pair{false, QStringLiteral("配置校验执行失败") + osErrorSuffix(run.osErrorCode) +
                                       QStringLiteral(": ") + run.errorText};
    }
    // Tested before the exit code, since a run that was killed at the limit also carries −1 and
    // would otherwise be reported with whatever output it had left.
    if (run.timedOut) {
        co_return std::pair{false, QStringLiteral("配置校验超时: 内核 -t 校验 %1s 内未结束,已终止校验进程")
                                       .arg(kCheckRunLimit.count() / 1000)};
    }
    if (run.exitCode == 0) {
        co_return std::pair{true, QString()};
    }
    const QString err = run.standardError.trimmed();
    // The error stream is preferred as the explanation; a check that complains only on standard
    // output is still quoted from there.
    co_return std::pair{false, err.isEmpty() ? run.standardOutput.trimmed() : err};
}

void DesktopMihomoProcess::setState(MihomoState state)
{
    // Stored before the signal, so a slot that calls state() sees the new value.
    currentState = state;
    emit stateChanged(state);
}

Task<bool> DesktopMihomoProcess::start(QString corePath, QString configPath, std::shared_ptr<MihomoController> client,
                                       QString homeDir)
{
    // A running core counts as success, whatever paths are passed in. A second call during a start
    // gets false at once and does not wait for the first to finish.
    if (currentState == MihomoState::running) {
        co_return true;
    }
    if (currentState == MihomoState::starting) {
        co_return false;
    }
    // The object can be deleted or stopped during any await below. After each one, self is tested
    // before members are touched, and the state shows whether this start is still wanted.
    QPointer<DesktopMihomoProcess> self(this);
    error.reset();
    snapshot.reset();
    controller = std::move(client);
    setState(MihomoState::starting);

    Task<std::pair<bool, QString>> checking = validateConfig(corePath, configPath, homeDir);
    const auto [passed, message] = co_await checking;
    if (!self || currentState != MihomoState::starting) {
        co_return false;
    }
    if (!passed) {
        error = message;
        setState(MihomoState::crashed);
        co_return false;
    }

    auto *child = new QProcess(this);
    child->setProgram(corePath);
    child->setArguments(coreRunArguments(homeDir, configPath));
#ifdef Q_OS_LINUX
    // A core the client started ends with the client, even when the client dies before it could stop it, so no
    // orphan keeps the mixed port.
    child->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    // Each start makes a new QProcess, and the handlers compare it with the current one, so late
    // signals of an earlier child cannot mix into the output of this one.
    connect(child, &QProcess::readyReadStandardOutput, this, [this, child] {
        if (child == process) {
            readChannel(QProcess::StandardOutput, false);
        }
    });
    connect(child, &QProcess::readyReadStandardError, this, [this, child] {
        if (child == process) {
            readChannel(QProcess::StandardError, false);
        }
    });
    connect(child, &QProcess::finished, this,
            [this, child](int code, QProcess::ExitStatus status) { onFinished(child, code, status); });
    // The tails and counters describe one child only. An old listener error left in them would
    // fail the new start at its first look at the output.
    outTail = {};
    errTail = {};
    forwardedLines = 0;
    exited = false;
    exitCode.reset();
    // Set before the child is started, because the handlers above ignore a child that is not the
    // current process.
    process = child;
    startedAtMs = processNowMs();
    Task<bool> starting = waitStarted(child);
    const bool started = co_await starting;
    if (!self) {
        co_return false;
    }
    if (!started) {
        // Copied while the child is still current; the child is then dropped and handed to the
        // event loop for deletion.
        const QString text = child->errorString();
        process = nullptr;
        child->deleteLater();
        error = QStringLiteral("内核进程启动失败") + osErrorSuffix(windowsErrorCodeOfStartFailure(text)) +
                QStringLiteral(": ") + text;
        setState(MihomoState::crashed);
        co_return false;
    }
    // Taken again once the child runs, so the times in the diagnostics leave out how long the
    // system needed to launch it.
    startedAtMs = processNowMs();
    probeAttempts = 0;

    const qint64 deadline = processNowMs() + kStartDeadline.count();
    for (;;) {
        if (processNowMs() >= deadline) {
            break;
        }
        // The pause at the end of the loop may have seen the core exit or a stop(). Both have set
        // their own state, which must stay as it is.
        if (currentState != MihomoState::starting) {
            co_return false;
        }
        // Output is judged before the next probe, so a core that has already reported a failed
        // listener is not polled until the deadline.
        if (failStartOnOutput()) {
            co_return false;
        }
        ++probeAttempts;
        Task<std::optional<QString>> probing = controller->getVersion();
        const std::optional<QString> version = co_await probing;
        if (!self || currentState != MihomoState::starting) {
            co_return false;
        }
        if (version) {
            // What the core printed before it answered is in the pipes already, though perhaps not yet read: a
            // listener that could not start is told now, not after the start was reported good.
            readChannel(QProcess::StandardOutput, false);
            readChannel(QProcess::StandardError, false);
            if (failStartOnOutput()) {
                co_return false;
            }
            setState(MihomoState::running);
            // Watching begins only now, as a controller that does not answer yet is normal during
            // the start.
            health.start(controller);
            co_return true;
        }
        // The pause ends early when the core reports its controller, so a core that comes up within the
        // pause is answered without waiting the rest of it.
        Task<bool> pausing = waitForSignalFor(this, &DesktopMihomoProcess::controllerReported, kProbePause);
        co_await pausing;
        if (!self) {
            co_return false;
        }
    }
    if (currentState != MihomoState::starting) {
        co_return false;
    }
    const QString reason = reasonText();
    error = QStringLiteral("内核 ") + QString::number(kStartDeadline.count() / 1000) +
            QStringLiteral("s 内控制面未就绪") + (reason.isEmpty() ? QStringLiteral("(内核无任何输出)") : reason);
    // The order matters: the snapshot has to see the core still alive, and the state has to be
    // crashed before the kill, so that onFinished() takes the exit as expected and keeps this
    // error.
    takeSnapshot();
    setState(MihomoState::crashed);
    killProcess();
    co_return false;
}

// Ends a start when the tails hold a listener error. A controller error is named ahead of a proxy
// listener error, and standard output ahead of the error stream. Returns true when it has failed
// the start, and the caller must then leave without changing the state again.
bool DesktopMihomoProcess::failStartOnOutput()
{
    std::optional<QString> reason;
    if (const std::optional<QString> listenError = outTail.listenError ? outTail.listenError : errTail.listenError) {
        reason = QStringLiteral("内核控制面监听失败: ") + *listenError;
    } else if (const std::optional<QString> listenerError = proxyListenerErrorOfTails()) {
        reason = QStringLiteral("内核代理端口监听失败: ") + *listenerError;
    }
    if (!reason) {
        return false;
    }
    error = *reason;
    takeSnapshot();
    setState(MihomoState::crashed);
    killProcess();
    return true;
}

void DesktopMihomoProcess::failRunning(const QString &reason)
{
    // While the core is starting, this does nothing: the error stays in the tail and
    // failStartOnOutput() picks it up. After a stop or a crash there is nothing left to fail.
    if (currentState != MihomoState::running) {
        return;
    }
    health.stop();
    error = reason;
    takeSnapshot();
    setState(MihomoState::crashed);
    killProcess();
}

void DesktopMihomoProcess::killProcess()
{
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
    }
}

Task<void> DesktopMihomoProcess::stop()
{
    // A guarded copy, because the child may be deleted while its end is awaited. Without a child
    // the state stays as it was and no signal is sent.
    QPointer<QProcess> child = process;
    if (!child) {
        co_return;
    }
    QPointer<DesktopMihomoProcess> self(this);
    health.stop();
    // Set before the kill, so onFinished() does not report the exit as a crash.
    setState(MihomoState::stopping);
    if (child->state() != QProcess::NotRunning) {
        // The wait is set up before the kill, so the finished signal cannot slip by between the
        // two.
        Task<void> ended = waitForSignal(child.data(), &QProcess::finished);
        child->kill();
        co_await ended;
    }
    if (!self) {
        co_return;
    }
    if (child) {
        child->deleteLater();
    }
    process = nullptr;
    setState(MihomoState::stopped);
}

// Collects what the channel holds and hands on complete lines. "ab\ncd" gives the line "ab" and
// keeps "cd"; a later "ef\n" then gives "cdef". Because decoding waits for the whole line, a UTF-8
// character split between two reads stays intact. With flush the unfinished rest is handed on as
// well, which is right only when no more output can follow.
void DesktopMihomoProcess::readChannel(QProcess::ProcessChannel channel, bool flush)
{
    if (!process) {
        return;
    }
    const bool isStdout = channel == QProcess::StandardOutput;
    OutputTail &tail = isStdout ? outTail : errTail;
    const QByteArray chunk = isStdout ? process->readAllStandardOutput() : process->readAllStandardError();
    if (!chunk.isEmpty()) {
        tail.bytes += chunk.size();
        if (!tail.firstOutputMs) {
            tail.firstOutputMs = processNowMs() - startedAtMs;
        }
        tail.partial += chunk;
    }
    qsizetype from = 0;
    for (qsizetype end = tail.partial.indexOf('\n'); end >= 0; end = tail.partial.indexOf('\n', from)) {
        QByteArray line = tail.partial.mid(from, end - from);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        takeLine(tail, QString::fromUtf8(line), isStdout);
        from = end + 1;
    }
    // Removes the consumed lines in one step; from is still 0 when no line was complete, and then
    // nothing is removed.
    tail.partial.remove(0, from);
    if (flush && !tail.partial.isEmpty()) {
        takeLine(tail, QString::fromUtf8(std::exchange(tail.partial, {})), isStdout);
    }
}

void DesktopMihomoProcess::takeLine(OutputTail &tail, const QString &line, bool isStdout)
{
    ++tail.lineCount;
    // The first controller error of a channel is kept. Reporting it ends the probe pause early, so
    // the start can fail without waiting out the pause.
    if (!tail.listenError) {
        tail.listenError = controllerListenError(line);
        if (tail.listenError) {
            emit controllerReported();
        }
    }
    if (reportsControllerListening(line)) {
        emit controllerReported();
    }
    // Once a channel has its proxy listener error, later lines are no longer tested for one, so
    // the same channel does not fail the core twice.
    const std::optional<QString> listenerError = tail.proxyListenerError ? std::nullopt : proxyListenerError(line);
    if (listenerError) {
        tail.proxyListenerError = listenerError;
    }
    tail.lines.append(line);
    // Keeps just the newest lines for error texts, while lineCount goes on counting the dropped
    // ones.
    if (tail.lines.size() > kTailLines) {
        tail.lines.removeFirst();
    }
    // The core often says this after its controller already answered, when the rest of its output is no longer
    // copied: the line that explains why traffic goes astray must still reach the log.
    if (!isStdout || currentState == MihomoState::starting || listenerError) {
        forward(isStdout ? QStringLiteral("stdout") : QStringLiteral("stderr"), line);
    }
    if (listenerError) {
        failRunning(QStringLiteral("内核代理端口监听失败: ") + *listenerError);
    }
}

std::optional<qint64> DesktopMihomoProcess::processorTimeUsed() const
{
    // A process that is still launching or has ended gives no value, so its process id is not used
    // for the query.
    if (!process || process->state() != QProcess::Running) {
        return std::nullopt;
    }
    return platform::ProcessCpuTime::instance().usedMs(process->processId());
}

std::optional<QString> DesktopMihomoProcess::proxyListenerErrorOfTails() const
{
    return outTail.proxyListenerError ? outTail.proxyListenerError : errTail.proxyListenerError;
}

void DesktopMihomoProcess::forward(const QString &stream, const QString &line)
{
    const CoreOutputSink &sink = coreOutputSink();
    if (!sink || line.trimmed().isEmpty() || forwardedLines > kForwardedLines) {
        return;
    }
    ++forwardedLines;
    try {
        if (forwardedLines <= kForwardedLines) {
            sink(stream, line);
        } else {
            sink(stream, QStringLiteral("…(内核输出超过 300 行,后续不再落盘)"));
        }
    } catch (...) {
        // Copying the core's output into the log is best effort; the core itself is unaffected.
        static_cast<void>(std::current_exception());
    }
}

void DesktopMihomoProcess::onFinished(QProcess *finished, int code, QProcess::ExitStatus)
{
    if (finished != process) {
        return;
    }
    // Recorded ahead of the state checks, because a snapshot taken while the last lines are read
    // must already show the core as ended.
    exited = true;
    exitCode = code;
    health.stop();
    // An exit during stopping or after a recorded failure was expected, and the existing state and
    // error stay.
    if (currentState != MihomoState::starting && currentState != MihomoState::running) {
        return;
    }
    // No more output will come, so a last line without a line break is flushed too; it is often
    // the one that tells why the core ended.
    readChannel(QProcess::StandardOutput, true);
    readChannel(QProcess::StandardError, true);
    // The last lines may already have told why (a listener that could not start).
    if (currentState != MihomoState::starting && currentState != MihomoState::running) {
        return;
    }
    error = QStringLiteral("内核异常退出(code=") + QString::number(code) + u')' + reasonText();
    takeSnapshot();
    setState(MihomoState::crashed);
}

// Joins the kept lines of both channels, standard output first, so the order between the channels
// is not that of time. A text starts with a line break and can be appended directly to a message;
// without any non-blank line the result is empty.
QString DesktopMihomoProcess::reasonText() const
{
    QStringList kept;
    for (const QStringList *lines : {&outTail.lines, &errTail.lines}) {
        for (const QString &line : *lines) {
            if (!line.trimmed().isEmpty()) {
                kept.append(line);
            }
        }
    }
    return kept.isEmpty() ? QString() : u'\n' + kept.join(u'\n');
}

void DesktopMihomoProcess::takeSnapshot()
{
    CoreStartDiagnostics d;
    // The exit code and the alive mark follow the same flag, so a snapshot shows either an ended
    // core with its code or a living one without.
    d.exitCode = exited ? exitCode : std::nullopt;
    d.aliveAtFailure = !exited;
    d.msElapsed = processNowMs() - startedAtMs;
    // Standard output takes precedence even when the error stream spoke earlier: 120 ms there and
    // 40 ms on the error stream are recorded as 120.
    d.msToFirstOutput = outTail.firstOutputMs ? outTail.firstOutputMs : errTail.firstOutputMs;
    d.stdoutBytes = outTail.bytes;
    d.stderrBytes = errTail.bytes;
    d.stdoutLines = outTail.lineCount;
    d.probeAttempts = probeAttempts;
    d.lastProbeError = (controller ? controller->lastProbeError() : std::nullopt).value_or(QStringLiteral("none"));
    snapshot = d;
}

} // namespace vesk
