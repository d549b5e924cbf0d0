/*
 * Plays a core launcher without running a process: start and stop only move a state along and
 * announce each change. A test sets the public fields before calling start, then reads back
 * startedWith and stops. Calling crash drops the fake into the crashed state at a moment the test
 * chooses.
 */
#pragma once

#include "core/core_launcher.h"
#include "runtime/clock.h"

#include <QList>

#include <chrono>
#include <deque>

namespace vesk::test {

// A launcher whose start takes `startDelay` of virtual time and succeeds or fails as scripted.
class FakeCoreLauncher final : public CoreLauncher {
    Q_OBJECT
public:
    Task<bool> start(QString configPath) override
    {
        startedWith = configPath;
        setState(MihomoState::starting);
        co_await sleepFor(startDelay);
        // stop or crash may have run during the sleep. The state they set then stands, and this
        // start reports false.
        if (currentState != MihomoState::starting) {
            co_return false;
        }
        if (succeed) {
            setState(MihomoState::running);
        } else {
            // Stored before the state changes, so a listener on crashed can already read it from
            // lastError.
            error = failure;
            setState(MihomoState::crashed);
        }
        co_return succeed;
    }
    Task<void> stop() override
    {
        ++stops;
        setState(MihomoState::stopping);
        setState(MihomoState::stopped);
        co_return;
    }
    MihomoState state() const override { return currentState; }
    std::optional<QString> lastError() const override { return error; }
    QMap<QString, QString> diagnosticTags() const override { return tags; }
    QString typeName() const override { return QStringLiteral("FakeCoreLauncher"); }

    void crash(const QString &why = QStringLiteral("boom"))
    {
        error = why;
        setState(MihomoState::crashed);
    }

    std::chrono::milliseconds startDelay{100};
    bool succeed = true;
    std::optional<QString> failure;
    QMap<QString, QString> tags;
    QString startedWith;
    int stops = 0;

private:
    void setState(MihomoState state)
    {
        currentState = state;
        announce(state);
    }

    MihomoState currentState = MihomoState::idle;
    std::optional<QString> error;
};

} // namespace vesk::test
