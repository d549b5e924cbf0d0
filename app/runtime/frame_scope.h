#pragma once

// The lifetime of what a coroutine waits on. Two rules, one mechanism each:
//
// 1. What a coroutine connects to its own locals dies with its frame. Declare a FrameScope before the first
//    connect, and give `scope.context()` as the context object of every connect (and timer or single shot) whose
//    handler captures the frame's locals by reference or pointer, or the `this` of an owner that may go during the
//    wait. The frame ends (normally, by an exception, or destroyed while suspended): the scope disconnects them all,
//    so a reply or emitter that outlives the frame never calls into it. What the frame started and must not outlive
//    it (a network reply, a helper object, a timer) is adopted by the scope and ended there, once.
//
// 2. A member coroutine never resumes into an owner that is gone. `co_await vesk::bindOwner(this)` binds the task to
//    its owner; after every later co_await of that coroutine a gone owner throws vesk::OwnerGone (task.h), which
//    unwinds the frame without touching the owner and reaches whoever awaits the task, but is never reported as an
//    uncaught error. A `catch (...)` in such a coroutine rethrows OwnerGone first.
//
// A handler that captures only shared state (shared_ptr, QPointer, copies) needs neither.

#include "runtime/clock.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <list>
#include <memory>
#include <type_traits>
#include <vector>

class QNetworkReply;

namespace vesk {

// Aborts a reply unless it has ended or failed already: Qt reports a reply that is failed a second time. A time-out
// that must end a wait uses it; a reply nobody waits for any more is rather deleted (FrameScope::adoptReply).
void abortUnlessEnded(QNetworkReply *reply);

class FrameScope {
public:
    FrameScope();
    // Stops the adopted timers, disconnects every handler connected with context(), then ends the adopted objects
    // (last adopted first).
    ~FrameScope();
    FrameScope(const FrameScope &) = delete;
    FrameScope &operator=(const FrameScope &) = delete;

    // The context object of the frame's connects; it dies with the scope.
    QObject *context() const { return receiver.get(); }

    // Ends `object` with the frame: `drop` runs (when the object still exists), then the object goes to deleteLater,
    // since the signal that resumed the frame may still be on the object's stack.
    template <typename T> T *adopt(T *object, std::function<void(T *)> drop = {})
    {
        static_assert(std::is_base_of_v<QObject, T>, "the scope adopts QObjects");
        QPointer<T> held(object);
        atExit([held, drop = std::move(drop)] {
            if (held && drop) {
                drop(held.data());
            }
            if (held) {
                held->deleteLater();
            }
        });
        return object;
    }

    // Adopts a network reply: deleted later, never aborted. Deleting a reply ends its request without a word, while an
    // abort races with what the network thread has already queued for it (an error status, a refused connection), and
    // the reply is then failed twice. Nothing queued for a deleted reply is delivered.
    QNetworkReply *adoptReply(QNetworkReply *reply);

    // A timer that stops when the scope ends, before anything else of the scope.
    Timer &timer();

    // Runs `fn` when the scope ends, after the handlers are disconnected (last registered first).
    void atExit(std::function<void()> fn);

private:
    std::unique_ptr<QObject> receiver;
    std::list<Timer> timers;
    std::vector<std::function<void()>> exits;
};

} // namespace vesk
