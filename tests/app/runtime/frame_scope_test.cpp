#include "runtime/frame_scope.h"
#include "runtime/launch.h"
#include "runtime/task.h"
#include "support/virtual_clock.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;
using vesk::FrameScope;
using vesk::OwnerGone;
using vesk::Task;
using vesk::test::VirtualClock;

namespace {

// Stands for a reply or service that outlives the coroutine that listened to it.
class Emitter : public QObject {
    Q_OBJECT
signals:
    void ping();
};

enum class FrameEnd { normally, byException };

// Listens to `emitter` with handlers that write into the frame's own locals, then ends after a wait. `outside` counts
// what the handlers saw while the frame lived.
Task<void> listenThenEnd(Emitter *emitter, std::shared_ptr<int> outside, FrameEnd end)
{
    FrameScope scope;
    int seen = 0;
    vesk::Timer &timer = scope.timer();
    QObject::connect(emitter, &Emitter::ping, scope.context(), [&seen, &timer, outside] {
        ++seen;
        *outside = seen;
        timer.start(1h, [&seen] { seen = -1; });
    });
    co_await vesk::sleepFor(10ms);
    if (end == FrameEnd::byException) {
        throw std::runtime_error("SocketException: refused");
    }
}

// Accepts connections and answers `head` (nothing when empty), never the rest: a peer that hangs.
class HangingPeer {
public:
    explicit HangingPeer(QByteArray head = {}) : head(std::move(head))
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++accepted;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { ++ended; });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    if (!this->head.isEmpty()) {
                        socket->write(this->head);
                    }
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())); }
    int connections() const { return accepted; }
    int closed() const { return ended; }

private:
    int accepted = 0;
    int ended = 0;
    QByteArray head;
    QTcpServer server;
};

// Waits for a condition on the event loop; the peers are real sockets, so this waits for their events, not time.
template <typename Condition> bool eventually(Condition done)
{
    // Each turn waits a little for what the peer's thread or the network sends, and never blocks on an event that
    // may not come: the peer's close is seen by its own thread.
    for (int turn = 0; turn < 6000 && !done(); ++turn) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
        vesk::test::drainEvents();
    }
    return done();
}

} // namespace

// An emitter that outlives the frame never calls into it, however the frame ended; while it lived, it did.
TEST(FrameScope, HandlersDieWithTheFrame)
{
    for (const FrameEnd end : {FrameEnd::normally, FrameEnd::byException}) {
        VirtualClock clock;
        Emitter emitter;
        auto outside = std::make_shared<int>(0);
        Task<void> running = listenThenEnd(&emitter, outside, end);
        emit emitter.ping();
        EXPECT_EQ(*outside, 1);
        EXPECT_EQ(clock.pendingTimers(), 2);
        if (end == FrameEnd::byException) {
            EXPECT_THROW(vesk::test::await(std::move(running), &clock), std::runtime_error);
        } else {
            vesk::test::await(std::move(running), &clock);
        }
        // The frame's timer stopped with it; a freed frame would be written here (AddressSanitizer reports it).
        EXPECT_EQ(clock.pendingTimers(), 0);
        emit emitter.ping();
        vesk::test::drainEvents();
        EXPECT_EQ(*outside, 1);
    }
}

// A reply the frame leaves behind ends with it, once: deleted, which closes its connection, never failed a second time
// (an abort after the network thread queued the reply's failure fails it twice, which the kit reports); no handler of
// the frame sees its end.
TEST(FrameScope, AnAdoptedReplyEndsOnceWithTheFrame)
{
    const struct {
        const char *name;
        QByteArray answer; // what the peer answers; nothing: it hangs
        int errors;
    } cases[] = {
        {"still running", {}, 0},
        {"failed, not finished yet", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 1},
    };
    for (const auto &c : cases) {
        HangingPeer peer(c.answer);
        QNetworkAccessManager manager;
        QPointer<QNetworkReply> reply = manager.get(QNetworkRequest(peer.url()));
        auto frameSaw = std::make_shared<int>(0);
        std::optional<FrameScope> scope(std::in_place);
        scope->adoptReply(reply);
        QObject::connect(reply, &QNetworkReply::finished, scope->context(), [frameSaw] { ++*frameSaw; });
        int errors = 0;
        const bool hangs = c.answer.isEmpty();
        QObject::connect(reply, &QNetworkReply::errorOccurred, &manager, [&errors, &scope, hangs] {
            ++errors;
            // The frame ends between the failure and the end of the reply.
            if (!hangs) {
                scope.reset();
            }
        });
        if (hangs) {
            ASSERT_TRUE(eventually([&] { return peer.connections() == 1; })) << c.name;
            scope.reset();
            ASSERT_TRUE(eventually([&] { return peer.closed() == 1; })) << c.name;
        }
        ASSERT_TRUE(eventually([&] { return reply.isNull(); })) << c.name;
        EXPECT_EQ(errors, c.errors) << c.name;
        EXPECT_EQ(*frameSaw, 0) << c.name;
    }
}

namespace {

// A member coroutine of `owner`: after the wait it writes into its owner.
Task<int> ownedWork(QObject *owner, std::shared_ptr<bool> wentOn)
{
    co_await vesk::bindOwner(owner);
    co_await vesk::sleepFor(10ms);
    *wentOn = true;
    owner->setObjectName(QStringLiteral("done"));
    co_return 7;
}

} // namespace

// A coroutine whose owner goes during a wait ends there without touching it, silently when nobody awaits it, with
// OwnerGone for whoever does; with its owner alive it runs as ever.
TEST(BindOwner, AnOwnerGoneDuringAWaitEndsTheCoroutine)
{
    VirtualClock clock;
    {
        QObject owner;
        auto wentOn = std::make_shared<bool>(false);
        EXPECT_EQ(vesk::test::await(ownedWork(&owner, wentOn), &clock), 7);
        EXPECT_TRUE(*wentOn);
        EXPECT_EQ(owner.objectName(), QStringLiteral("done"));
    }
    {
        auto owner = std::make_unique<QObject>();
        auto wentOn = std::make_shared<bool>(false);
        auto parentWentOn = std::make_shared<bool>(false);
        auto parent = [](QObject *o, std::shared_ptr<bool> child, std::shared_ptr<bool> self) -> Task<void> {
            try {
                co_await ownedWork(o, child);
            } catch (const std::exception &) {
                // OwnerGone is no error: a handler of errors does not take it.
                *self = true;
            }
            *self = true;
        };
        Task<void> running = parent(owner.get(), wentOn, parentWentOn);
        owner.reset();
        EXPECT_THROW(vesk::test::await(std::move(running), &clock), OwnerGone);
        EXPECT_FALSE(*wentOn);
        EXPECT_FALSE(*parentWentOn);
    }
    {
        // Nobody awaits it: it ends without a report (the kit fails a test on any uncaught error).
        auto owner = std::make_unique<QObject>();
        auto wentOn = std::make_shared<bool>(false);
        vesk::launch(QStringLiteral("owned"), ownedWork(owner.get(), wentOn));
        vesk::launch(QStringLiteral("owned callable"),
                     [o = owner.get(), wentOn]() -> Task<void> { co_await ownedWork(o, wentOn); });
        owner.reset();
        clock.advance(1s);
        vesk::test::drainEvents();
        EXPECT_FALSE(*wentOn);
        EXPECT_EQ(clock.pendingTimers(), 0);
    }
}

#include "frame_scope_test.moc"
