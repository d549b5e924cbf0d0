#include "runtime/worker.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Records the thread it is destroyed on.
struct Tracked {
    explicit Tracked(std::atomic<QThread *> *where) : freedOn(where) {}
    Tracked(const Tracked &) = delete;
    Tracked &operator=(const Tracked &) = delete;
    ~Tracked() { freedOn->store(QThread::currentThread()); }
    std::atomic<QThread *> *freedOn;
};

// A value let go is freed on a worker, not where it was let go, whichever copy of the hand-over goes last; one that
// another owner still holds is freed only when that owner lets go.
TEST(ReleaseOnWorker, FreesOnAWorkerOnceTheLastOwnerLetsGo)
{
    std::atomic<QThread *> freedOn{nullptr};
    auto value = std::make_shared<Tracked>(&freedOn);
    vesk::releaseOnWorker(std::move(value));
    EXPECT_EQ(value, nullptr);
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_NE(freedOn.load(), nullptr);
    EXPECT_NE(freedOn.load(), QThread::currentThread());

    std::atomic<QThread *> keptOn{nullptr};
    auto shared = std::make_shared<Tracked>(&keptOn);
    vesk::releaseOnWorker(std::shared_ptr<Tracked>(shared));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(keptOn.load(), nullptr) << "still owned here";
    shared.reset();
    EXPECT_EQ(keptOn.load(), QThread::currentThread());

    vesk::releaseOnWorker(std::shared_ptr<Tracked>());
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace
