#pragma once

#include "core/core_helper_client.h"
#include "core/core_session_steps.h"
#include "core/external_core_handler.h"
#include "stand-ins/core/stub_core_control.h"

#include <QMap>
#include <QProcess>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace vesk::test {

// Records which running-core steps the handler took, in order.
class RecordingSteps final : public CoreSessionSteps {
public:
    void resetGlobalSeed() override { calls.append(QStringLiteral("resetSeed")); }
    Task<void> reapplyMode() override
    {
        calls.append(QStringLiteral("mode"));
        co_return;
    }
    Task<void> reapplyIpv6() override
    {
        calls.append(QStringLiteral("ipv6"));
        co_return;
    }
    Task<void> replaySelections() override
    {
        calls.append(QStringLiteral("selections"));
        co_return;
    }
    Task<void> seedGlobal() override
    {
        calls.append(QStringLiteral("seed"));
        co_return;
    }
    Task<void> ensureGlobalSeeded() override
    {
        calls.append(QStringLiteral("ensureSeed"));
        co_return;
    }
    Task<void> verifyGlobalOrReseed() override
    {
        calls.append(QStringLiteral("verifyGlobal"));
        co_return;
    }
    void startTunReconcile() override { calls.append(QStringLiteral("startReconcile")); }
    void stopTunReconcile() override { calls.append(QStringLiteral("stopReconcile")); }
    void checkLogForTunSelfHeal(const QString &payload) override { logLines.append(payload); }
    int count(const QString &call) const { return int(calls.count(call)); }
    QStringList calls;
    QStringList logLines;
};

// A helper service that starts the stand-in core with the arguments it is given, as the real one does.
class StubHelper final : public CoreHelperClient {
public:
    ~StubHelper() override { kill(); }
    Task<bool> pingHelper() override
    {
        ++pings;
        co_return answersPing;
    }
    Task<bool> startCoreByHelper(const QStringList &arguments) override
    {
        startArguments.append(arguments.join(u' '));
        if (!acceptsStart) {
            co_return false;
        }
        kill();
        process = std::make_unique<QProcess>();
        process->start(StubCore::executablePath(), arguments);
        co_return true;
    }
    Task<void> stopCoreByHelper() override
    {
        ++stops;
        kill();
        co_return;
    }
    void kill()
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    bool running() const { return process && process->state() != QProcess::NotRunning; }

    bool answersPing = false;
    bool acceptsStart = true;
    QStringList startArguments;
    int stops = 0;
    int pings = 0;
    std::unique_ptr<QProcess> process;
};

// What a handler told the client: the issues it reported, the disconnects it asked for and the notices it showed,
// and the connected state it reads.
struct ClientRecord {
    struct Issue {
        QString name;
        std::optional<QString> detail;
        QMap<QString, QString> tags;
    };
    bool connected = false;
    int disconnects = 0;
    std::vector<Issue> issues;
    QStringList notices;

    QStringList issueNames() const
    {
        QStringList names;
        for (const Issue &issue : issues) {
            names.append(issue.name);
        }
        return names;
    }
};

// Handler hooks over a home folder whose calls into the client land in `record`; each test adds its core
// path, launchers, steps and message sink.
inline CoreHandlerHooks recordingHooks(const QString &homeDir, ClientRecord &record, CoreHelperClient &helper,
                                       NetworkTransitionGate &gate)
{
    CoreHandlerHooks h;
    h.homeDir = [homeDir] { return homeDir; };
    h.clientConnected = [&record] { return record.connected; };
    h.disconnectClient = [&record]() -> Task<void> {
        ++record.disconnects;
        record.connected = false;
        co_return;
    };
    h.reportIssue = [&record](const QString &name, const std::optional<QString> &detail,
                              const QMap<QString, QString> &tags) {
        record.issues.push_back({name, detail, tags});
    };
    h.notifyUser = [&record](const QString &text) { record.notices.append(text); };
    h.helper = &helper;
    h.gate = &gate;
    return h;
}

} // namespace vesk::test
