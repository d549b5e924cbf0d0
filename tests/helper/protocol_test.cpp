// The helper's HTTP framing, probed with raw bytes on a socket: what it reads, when it stops reading, and when it
// lets a connection go.
#include "helper_fixture.h"
#include "service/hub/http_request.h"

#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "service/hub/http_server.h"

namespace vesk::helper::testing {
namespace {

using namespace std::chrono_literals;

class HelperProtocolTest : public HelperProcessTest {
protected:
    std::string head(const HelperProcess &helper, const std::string &requestLine, const std::string &extra = {},
                     bool authenticated = true) const
    {
        std::string text = requestLine + "\r\nHost: 127.0.0.1:" + std::to_string(helper.port()) + "\r\n";
        if (authenticated)
            text += "x-vesk-helper: test-secret\r\n";
        return text + extra + "\r\n";
    }
};

TEST_F(HelperProtocolTest, AuthenticationIsDecidedBeforeAnyBodyIsRead)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    // The announced bodies never arrive: the helper must answer on the head alone, at once.
    for (const std::string framing :
         {"Content-Length: 1000\r\n", "Content-Length: 999999999999\r\n", "Transfer-Encoding: chunked\r\n"}) {
        RawConnection connection(helper.port());
        ASSERT_TRUE(connection.send(head(helper, "POST /start HTTP/1.1", framing, false)));
        const auto replies = connection.readReplies(1);
        ASSERT_EQ(replies.size(), 1u) << framing;
        EXPECT_EQ(replies[0].status, 403) << framing;
        EXPECT_EQ(replies[0].body, "") << framing;
        EXPECT_EQ(replies[0].headers.at("connection"), "close") << framing;
    }
}

TEST_F(HelperProtocolTest, AnOversizedChunkedBodyEndsTheConnection)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    RawConnection connection(helper.port());
    // 70 KB of chunks whose content is itself a request: once the body is refused, none of it may be served.
    const std::string inner = head(helper, "POST /stop HTTP/1.1");
    std::string chunks;
    for (std::string text(1024, 'x'); chunks.size() < 70 * 1024;)
        chunks += "400\r\n" + text.replace(0, inner.size(), inner) + "\r\n";
    const std::string trailing = head(helper, "GET /ping HTTP/1.1");
    ASSERT_TRUE(connection.send(
        head(helper, "POST /start HTTP/1.1", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") +
        chunks + "0\r\n\r\n" + trailing));
    std::string raw = connection.readToEnd();
    const auto replies = parseReplies(raw);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 400);
    EXPECT_EQ(raw, "");
}

TEST_F(HelperProtocolTest, KeptAliveConnectionsCarryChunkedAndPipelinedRequests)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    RawConnection connection(helper.port());
    const std::string body = R"({"path":"/nowhere","args":["-f"]})";
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size() - 5);
    ASSERT_TRUE(connection.send(
        head(helper, "POST /start HTTP/1.1", "Transfer-Encoding: chunked\r\n") + "5\r\n" + body.substr(0, 5) + "\r\n" +
        size + ";ext=1\r\n" + body.substr(5) + "\r\n0\r\nTrailer: x\r\n\r\n" + head(helper, "GET /ping HTTP/1.1") +
        head(helper, "POST /auth HTTP/1.1", "Content-Length: 2\r\n") + "{}" +
        head(helper, "POST /start HTTP/1.1",
             "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n")));
    auto replies = connection.readReplies(4);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].body, "invalid args: flag -f missing value");
    EXPECT_EQ(replies[0].headers.at("connection"), "keep-alive");
    EXPECT_EQ(replies[1].body, helper.coreDigest());
    // /auth does not read its body: the connection ends after the reply instead of misreading "{}" as a request.
    EXPECT_EQ(replies[2].body, "ok");
    EXPECT_EQ(replies[2].headers.at("connection"), "close");
    EXPECT_TRUE(connection.closedByPeer());
}

TEST_F(HelperProtocolTest, ABodyIsInvitedWithContinueOnlyOnceTheHeadPassed)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    const std::string body = R"({"path":"/nowhere","args":["-f"]})";
    RawConnection connection(helper.port());
    ASSERT_TRUE(
        connection.send(head(helper, "POST /start HTTP/1.1",
                             "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n")));
    auto interim = connection.readReplies(1);
    ASSERT_EQ(interim.size(), 1u);
    EXPECT_EQ(interim[0].status, 100);
    ASSERT_TRUE(connection.send(body));
    const auto replies = connection.readReplies(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].body, "invalid args: flag -f missing value");
}

TEST_F(HelperProtocolTest, MalformedHeadsAreRefusedAndTheConnectionEnds)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(helper.port()) + "\r\nx-vesk-helper: test-secret\r\n";
    struct Case {
        const char *what;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"folded header", "GET /ping HTTP/1.1\r\n" + host + "X-Other: a\r\n b\r\n\r\n"},
        {"space before colon", "GET /ping HTTP/1.1\r\n" + host + "Origin : x\r\n\r\n"},
        {"bare line feed", "GET /ping HTTP/1.1\r\n" + host + "X-Other: a\nOrigin: x\r\n\r\n"},
        {"NUL byte", "GET /ping HTTP/1.1\r\n" + host + std::string("X-Other: a\0b\r\n\r\n", 17)},
        {"other protocol", "GET /ping HTTP/2.0\r\n" + host + "\r\n"},
        {"no version", "GET /ping\r\n" + host + "\r\n"},
        {"length and chunked",
         "POST /start HTTP/1.1\r\n" + host + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"two lengths", "POST /start HTTP/1.1\r\n" + host + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}"},
        {"signed length", "POST /start HTTP/1.1\r\n" + host + "Content-Length: +2\r\n\r\n{}"},
        {"gzip coding", "POST /start HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"},
        {"head too large", "GET /ping HTTP/1.1\r\n" + host + "X-Other: " + std::string(20 * 1024, 'a') + "\r\n\r\n"},
        {"too many headers",
         [&] {
             std::string text = "GET /ping HTTP/1.1\r\n" + host;
             for (int i = 0; i < 120; ++i)
                 text += "X-" + std::to_string(i) + ": v\r\n";
             return text + "\r\n";
         }()},
    };
    for (const auto &c : cases) {
        RawConnection connection(helper.port());
        ASSERT_TRUE(connection.send(c.bytes)) << c.what;
        std::string raw = connection.readToEnd();
        const auto replies = parseReplies(raw);
        ASSERT_EQ(replies.size(), 1u) << c.what;
        EXPECT_EQ(replies[0].status, 400) << c.what;
        EXPECT_EQ(replies[0].body, "") << c.what;
    }
    // A percent-encoded route name is not the name.
    EXPECT_EQ(rawRequest(helper.port(), "GET", "/p%69ng", helper.goodHeaders()).status, 404);
}

TEST_F(HelperProtocolTest, TheHeadLimitHoldsHoweverTheHeadIsSplit)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    // A /ping head exactly `length` bytes long before the empty line that ends it.
    const auto request = [&](std::size_t length) {
        const std::string bare = head(helper, "GET /ping HTTP/1.1", "X-Pad: \r\n");
        const std::size_t pad = length - (bare.size() - 4);
        return head(helper, "GET /ping HTTP/1.1", "X-Pad: " + std::string(pad, 'a') + "\r\n");
    };
    struct Case {
        std::size_t length;
        int status;
    };
    for (const Case c : {Case{kMaxHeadBytes, 200}, Case{kMaxHeadBytes + 1, 400}}) {
        const std::string bytes = request(c.length);
        ASSERT_EQ(bytes.find("\r\n\r\n"), c.length);
        // Whole, and in two pieces cut after each CR of the empty line's CRLF pair and of the line before it.
        for (const std::size_t cut : {bytes.size(), c.length + 1, c.length + 3}) {
            RawConnection connection(helper.port());
            ASSERT_TRUE(connection.send(bytes.substr(0, cut)));
            if (cut < bytes.size()) {
                // Long enough for the first piece to be read on its own; a quicker read only makes the test weaker.
                std::this_thread::sleep_for(200ms);
                // A helper that has already refused the head may have stopped reading: the reply is what counts.
                static_cast<void>(connection.send(bytes.substr(cut)));
            }
            const auto replies = connection.readReplies(1);
            ASSERT_EQ(replies.size(), 1u) << c.length << " cut at " << cut;
            EXPECT_EQ(replies[0].status, c.status) << c.length << " cut at " << cut;
        }
    }
}

TEST_F(HelperProtocolTest, IdleConnectionsHoldNoWorkerAndAreDropped)
{
    HelperProcess helper(folder);
    // Time-outs shortened a hundredfold (to the floor of 200 ms): that is all a head has to arrive.
    ASSERT_TRUE(helper.start({.environment = {{"VESK_HELPER_TIME_DIVISOR", "100"}}}));
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 64; ++i) {
        idle.push_back(std::make_unique<RawConnection>(helper.port()));
        // Half of them start a head and never finish it.
        if (i % 2 == 1)
            idle.back()->send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    for (auto &connection : idle) {
        EXPECT_TRUE(connection->closedByPeer());
        EXPECT_EQ(connection->readToEnd(0ms), "") << "dropped without a reply";
    }
    EXPECT_EQ(helper.get("/ping").status, 200);
}

TEST_F(HelperProtocolTest, ManyIdleConnectionsDoNotDelayAnotherClient)
{
    HelperProcess helper(folder);
    // Real time-outs (3 s for a head): a reply well within that proves the idle peers occupy no worker.
    ASSERT_TRUE(helper.start({}));
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 64; ++i)
        idle.push_back(std::make_unique<RawConnection>(helper.port()));
    RawConnection client(helper.port());
    ASSERT_TRUE(client.send(head(helper, "GET /ping HTTP/1.1")));
    const auto replies = client.readReplies(1, 2s);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].body, helper.coreDigest());
}

// Another local user's connections, made in a child that runs as that user: `held` send half a head and hold
// still, then `refused` send a whole head without the secret and hold still. Once told to, the child reports how each
// group ended up: answered, closed by the helper without an answer, or still open.
class OtherUsersConnections {
public:
    struct Outcome {
        int answered = 0;
        int closed = 0;
        int open = 0;
    };

    OtherUsersConnections(int port, int held, int refused)
    {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            return;
        // Prepared before the fork: the child only makes system calls.
        const std::string partial = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
        const std::string whole = partial + "\r\n";
        std::vector<int> fds(static_cast<std::size_t>(held + refused), -1);
        child = ::fork();
        if (child != 0) {
            ::close(up[1]);
            ::close(down[0]);
            fromChild = up[0];
            toChild = down[1];
            char byte = 0;
            ready = ::read(fromChild, &byte, 1) == 1;
            return;
        }
        ::close(up[0]);
        ::close(down[1]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            fds[i] = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(fds[i], reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                ::_exit(1);
            const std::string &text = static_cast<int>(i) < held ? partial : whole;
            if (::send(fds[i], text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
                ::_exit(1);
        }
        char byte = 1;
        if (::write(up[1], &byte, 1) != 1 || ::read(down[0], &byte, 1) != 1)
            ::_exit(1);
        Outcome outcomes[2];
        for (std::size_t i = 0; i < fds.size(); ++i) {
            Outcome &outcome = outcomes[static_cast<int>(i) < held ? 0 : 1];
            char peek;
            const ssize_t n = ::recv(fds[i], &peek, 1, MSG_DONTWAIT | MSG_PEEK);
            if (n > 0)
                ++outcome.answered;
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                ++outcome.closed;
            else
                ++outcome.open;
        }
        ::_exit(::write(up[1], outcomes, sizeof outcomes) == sizeof outcomes ? 0 : 1);
    }

    ~OtherUsersConnections()
    {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        for (const int fd : {fromChild, toChild})
            if (fd >= 0)
                ::close(fd);
    }

    bool connected() const { return ready; }

    // The held group's outcome, then the refused group's, as they are at this moment.
    std::optional<std::pair<Outcome, Outcome>> look()
    {
        const char byte = 1;
        Outcome outcomes[2];
        if (::write(toChild, &byte, 1) != 1 || ::read(fromChild, outcomes, sizeof outcomes) != sizeof outcomes)
            return std::nullopt;
        return std::pair(outcomes[0], outcomes[1]);
    }

private:
    pid_t child = -1;
    int fromChild = -1;
    int toChild = -1;
    bool ready = false;
};

TEST_F(HelperProtocolTest, AnotherUsersHeldConnectionsNeitherDelayNorCrowdOutAnAuthorisedClient)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    HelperProcess helper(folder);
    // Real time-outs: the held heads stay within the 3 s a head may take for the whole test.
    ASSERT_TRUE(helper.start({}));
    constexpr int kHeld = 192;
    constexpr int kRefused = 400;
    const std::size_t allowance = ServerLimits{}.maxConnectionsPerPeer;
    ASSERT_LT(allowance, static_cast<std::size_t>(kHeld));
    OtherUsersConnections other(helper.port(), kHeld, kRefused);
    ASSERT_TRUE(other.connected());

    // The client connects after every one of the other user's connections is queued, so by the time its ping is
    // answered the helper has taken (or dropped) all of them.
    RawConnection client(helper.port());
    ASSERT_TRUE(client.send(head(helper, "GET /ping HTTP/1.1")));
    const auto replies = client.readReplies(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 200);
    EXPECT_EQ(replies[0].body, helper.coreDigest());

    const auto outcome = other.look();
    ASSERT_TRUE(outcome);
    const auto &[held, refused] = *outcome;
    // The other user holds its allowance; everything beyond it was closed at once, unanswered, so none of the
    // whole heads ever reached a worker.
    EXPECT_EQ(held.open, static_cast<int>(allowance));
    EXPECT_EQ(held.closed, kHeld - static_cast<int>(allowance));
    EXPECT_EQ(held.answered, 0);
    EXPECT_EQ(refused.closed, kRefused);
    EXPECT_EQ(refused.answered, 0);
}

} // namespace
} // namespace vesk::helper::testing
