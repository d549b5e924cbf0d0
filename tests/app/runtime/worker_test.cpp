#include "runtime/worker.h"
#include "support/virtual_clock.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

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

// Where work runs, by the size of its input: in place below the one threshold, on a worker from it on, whatever
// the type the size comes in; the work's own exception reaches the caller either way. A node count far past any real
// one must not wrap around into a small size.
TEST(OnWorkerFor, RunsInPlaceOnlyBelowTheOneThreshold)
{
    constexpr auto most = std::numeric_limits<qsizetype>::max();
    struct Case {
        const char *what;
        std::function<vesk::Task<QThread *>(std::function<QThread *()>)> run;
        bool onWorker;
    };
    const std::vector<Case> cases = {
        {"nothing", [](auto work) { return vesk::onWorkerFor(0, work); }, false},
        {"just below", [](auto work) { return vesk::onWorkerFor(vesk::kWorkerInputBytes - 1, work); }, false},
        {"at the threshold", [](auto work) { return vesk::onWorkerFor(vesk::kWorkerInputBytes, work); }, true},
        {"a size_t past qsizetype", [](auto work) { return vesk::onWorkerFor(std::size_t(most) + 1, work); }, true},
        {"negative", [](auto work) { return vesk::onWorkerFor(qint64(-1), work); }, false},
        {"a thousand nodes", [](auto work) { return vesk::onWorkerFor(vesk::bytesOfNodes(1000), work); }, false},
        {"twenty thousand nodes", [](auto work) { return vesk::onWorkerFor(vesk::bytesOfNodes(20000), work); }, true},
        {"a node count that would wrap",
         [](auto work) { return vesk::onWorkerFor(vesk::bytesOfNodes(SIZE_MAX / 2), work); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QThread *const ran = vesk::test::await(c.run([] { return QThread::currentThread(); }));
        EXPECT_EQ(ran != QThread::currentThread(), c.onWorker);
        EXPECT_THROW(vesk::test::await(c.run([]() -> QThread * { throw std::out_of_range("work failed"); })),
                     std::out_of_range);
    }
    EXPECT_EQ(vesk::bytesOfNodes(SIZE_MAX), most);
}

} // namespace
