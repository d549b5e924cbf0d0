#pragma once

// Helpers for tests that run real core processes under virtual time.

#include "core/mihomo_controller.h"
#include "runtime/task.h"
#include "stand-ins/core/stub_core_control.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace vesk::test {

// Lets real processes and sockets make progress while virtual time moves `step` per turn (a turn takes a
// couple of real milliseconds), until `done` holds; throws after `realLimit` of real time.
// Virtual time stands still while a controller request is waiting for a live core, for up to `holdLimit` of
// real time at a stretch: on a loaded machine the core answers late in real time but never late in virtual
// time, while a core that was told to stall still reaches the client's time-outs.
inline void driveLiveUntil(VirtualClock &clock, const std::function<bool()> &done,
                           std::chrono::milliseconds step = std::chrono::milliseconds(10),
                           std::chrono::milliseconds realLimit = std::chrono::seconds(30),
                           std::chrono::milliseconds holdLimit = std::chrono::milliseconds(1500))
{
    QDeadlineTimer deadline(realLimit);
    std::optional<QDeadlineTimer> hold;
    while (!done()) {
        if (deadline.hasExpired()) {
            throw std::runtime_error("live drive did not finish in time");
        }
        QTest::qWait(2);
        if (MihomoController::requestsInFlight() > 0) {
            if (!hold) {
                hold.emplace(holdLimit);
            }
            if (!hold->hasExpired()) {
                continue;
            }
        } else {
            hold.reset();
        }
        clock.advance(step);
    }
}

// Runs a task to its end under driveLiveUntil.
template <typename T>
T driveLive(Task<T> task, VirtualClock &clock, std::chrono::milliseconds step = std::chrono::milliseconds(10))
{
    std::optional<T> result;
    std::exception_ptr error;
    bool finished = false;
    auto runner = [](Task<T> awaited, std::optional<T> &out, std::exception_ptr &err, bool &end) -> Task<void> {
        try {
            out.emplace(co_await awaited);
        } catch (...) {
            err = std::current_exception();
        }
        end = true;
    };
    Task<void> running = runner(std::move(task), result, error, finished);
    driveLiveUntil(
        clock, [&finished] { return finished; }, step);
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

// The same for a task without a result.
inline void driveLive(Task<void> task, VirtualClock &clock,
                      std::chrono::milliseconds step = std::chrono::milliseconds(10))
{
    auto wrap = [](Task<void> awaited) -> Task<bool> {
        co_await awaited;
        co_return true;
    };
    driveLive(wrap(std::move(task)), clock, step);
}

// Lets real processes and sockets run while `span` of virtual time passes.
inline void passLive(VirtualClock &clock, std::chrono::milliseconds span,
                     std::chrono::milliseconds step = std::chrono::milliseconds(10))
{
    const qint64 until = clock.monotonicMs() + span.count();
    driveLiveUntil(
        clock, [&] { return clock.monotonicMs() >= until; }, step);
}

// A stand-in for the core executable written as a shell script: `checkBody` runs for "-t", `runBody` otherwise.
inline QString writeScriptCore(const QString &dir, const QString &checkBody, const QString &runBody)
{
    const QString path = QDir(dir).filePath(QStringLiteral("ScriptCore"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(
        QStringLiteral("#!/bin/sh\nif [ \"$1\" = \"-t\" ]; then\n%1\nfi\n%2\n").arg(checkBody, runBody).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace vesk::test
