// The helper's HTTP server on its own, in a child process whose descriptors can run out without harming the test.
#include "helper_fixture.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "service/hub/http_server.h"

namespace vesk::helper::testing {
namespace {

// A server in a child process with only a few descriptors to spare; every reply carries the server's counts
// ("turns attempts failures"), which live in memory shared with the test.
class StarvedServer {
public:
    explicit StarvedServer(int spareDescriptors)
    {
        void *shared = ::mmap(nullptr, sizeof(ServerProbe), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            return;
        probe = new (shared) ServerProbe();
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(listener, SOMAXCONN) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        serverPort = ntohs(address.sin_port);
        child = ::fork();
        if (child != 0) {
            ::close(listener);
            return;
        }
        // Nothing but the standard streams and the listener stays open (at 3), so the limit below is exact: room for
        // the server's own pipe and diagnostic socket, and `spareDescriptors` connections.
        if (listener != 3 && (::dup2(listener, 3) != 3 || ::close(listener) != 0))
            ::_exit(1);
        std::vector<int> inherited;
        for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
            inherited.push_back(std::stoi(entry.path().filename().string()));
        for (const int fd : inherited)
            if (fd > 3)
                ::close(fd);
        const auto allowed = static_cast<rlim_t>(4 + 3 + spareDescriptors);
        const rlimit limit{allowed, allowed};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::_exit(1);
        ServerLimits limits;
        limits.probe = probe;
        ServerProbe *counts = probe;
        serve_http(
            3,
            [counts](const RequestHead &, BodyReader &) {
                return HttpReply{200, "text/plain",
                                 std::to_string(counts->turns) + " " + std::to_string(counts->acceptAttempts) + " " +
                                     std::to_string(counts->acceptFailures)};
            },
            limits);
    }

    ~StarvedServer()
    {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (probe != nullptr)
            ::munmap(probe, sizeof(ServerProbe));
    }

    int port() const { return serverPort; }
    const ServerProbe &counts() const { return *probe; }

private:
    ServerProbe *probe = nullptr;
    pid_t child = -1;
    int serverPort = 0;
};

std::string keptAliveRequest(int port)
{
    return "GET /count HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

TEST(HelperHttpServer, RunningOutOfDescriptorsPausesAcceptingInsteadOfSpinning)
{
    StarvedServer server(4);
    ASSERT_GT(server.port(), 0);
    // A client that got in first keeps its connection, and with it a way to ask the server.
    RawConnection client(server.port());
    ASSERT_TRUE(client.send(keptAliveRequest(server.port())));
    ASSERT_EQ(client.readReplies(1).size(), 1u);

    // More connections than the server has descriptors for: the last ones wait in the backlog.
    std::vector<std::unique_ptr<RawConnection>> crowd;
    for (int i = 0; i < 12; ++i)
        crowd.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(eventually([&] { return server.counts().acceptFailures.load() > 0; }));

    // While the descriptors stay used up, the client's requests go on being answered, and the listening socket is
    // tried far less often than the loop turns: a spinning loop tries once per turn, and each request turns it twice.
    constexpr int kRequests = 20;
    const auto turnsBefore = server.counts().turns.load();
    const auto attemptsBefore = server.counts().acceptAttempts.load();
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_TRUE(client.send(keptAliveRequest(server.port())));
        const auto replies = client.readReplies(1);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].status, 200);
    }
    const auto turns = server.counts().turns.load() - turnsBefore;
    const auto attempts = server.counts().acceptAttempts.load() - attemptsBefore;
    EXPECT_GE(turns, static_cast<std::uint64_t>(kRequests));
    EXPECT_LT(attempts, static_cast<std::uint64_t>(kRequests)) << turns << " turns";

    // Once descriptors are free again, the waiting connections are taken.
    crowd.clear();
    RawConnection late(server.port());
    ASSERT_TRUE(late.send(keptAliveRequest(server.port())));
    EXPECT_EQ(late.readReplies(1).size(), 1u);
}

} // namespace
} // namespace vesk::helper::testing
