#include "service/hub/http_server.h"

#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "service/hub/child_process.h"

namespace vesk::helper {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kHeadEnd = "\r\n\r\n";
// What is drained, without waiting, before a connection is closed.
constexpr std::size_t kDrainBytes = 64 * 1024;

// Who a connection belongs to: the local user behind a loopback peer, otherwise the peer's address.
using PeerKey = std::uint64_t;
constexpr PeerKey kUnknownPeer = ~PeerKey(0);

// The connections each peer holds open; a slot is given back when its connection is destroyed.
class PeerTable {
public:
    // One connection's place in the table; moves with its connection.
    class Slot {
    public:
        Slot() = default;
        Slot(PeerTable &table, PeerKey key) : table(&table), key(key) {}
        Slot(Slot &&other) noexcept : table(std::exchange(other.table, nullptr)), key(other.key) {}
        Slot &operator=(Slot &&other) noexcept
        {
            if (this != &other) {
                giveBack();
                table = std::exchange(other.table, nullptr);
                key = other.key;
            }
            return *this;
        }
        ~Slot() { giveBack(); }
        explicit operator bool() const { return table != nullptr; }

    private:
        void giveBack()
        {
            if (table != nullptr)
                std::exchange(table, nullptr)->release(key);
        }
        PeerTable *table = nullptr;
        PeerKey key = 0;
    };

    // An empty slot when the peer already holds `limit` connections.
    Slot take(PeerKey key, std::size_t limit)
    {
        std::lock_guard lock(mutex);
        std::size_t &count = counts[key];
        if (count >= limit)
            return {};
        ++count;
        return Slot(*this, key);
    }

private:
    void release(PeerKey key)
    {
        std::lock_guard lock(mutex);
        if (const auto found = counts.find(key); found != counts.end() && --found->second == 0)
            counts.erase(found);
    }

    std::mutex mutex;
    std::map<PeerKey, std::size_t> counts;
};

struct Connection {
    // Declared first, so destroyed last: the peer's slot is given back only once the socket is closed.
    PeerTable::Slot slot;
    UniqueFd fd;
    std::string buffer; // bytes received and not yet handled
    Clock::time_point deadline;
};

// Asks the kernel which user owns the other end of a loopback connection: both ends are sockets of this machine, and
// the peer's socket is the one whose source is the peer's address and whose destination is ours.
std::optional<uid_t> loopbackPeerUid(int diag, std::uint32_t sequence, const sockaddr_in &local,
                                     const sockaddr_in &peer)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = sequence;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    message.request.id.idiag_sport = peer.sin_port;
    message.request.id.idiag_dport = local.sin_port;
    message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag, &message, sizeof message, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof message))
        return std::nullopt;
    alignas(nlmsghdr) char answer[8192];
    for (;;) {
        ssize_t n = ::recv(diag, answer, sizeof answer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        for (auto *header = reinterpret_cast<nlmsghdr *>(answer); NLMSG_OK(header, n); header = NLMSG_NEXT(header, n)) {
            // An answer to an earlier question that timed out is skipped.
            if (header->nlmsg_seq != sequence)
                continue;
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return std::nullopt;
            return static_cast<const inet_diag_msg *>(NLMSG_DATA(header))->idiag_uid;
        }
    }
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool waitReady(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Appends what is available (waiting until the deadline for something); false at the end of the stream, on an
// error or at the deadline.
bool receiveSome(int fd, std::string &buffer, Clock::time_point deadline)
{
    char chunk[16 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (!waitReady(fd, POLLIN, deadline))
            return false;
    }
}

bool sendAll(int fd, std::string_view bytes, Clock::time_point deadline)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitReady(fd, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    default:
        return "Error";
    }
}

std::string formatReply(const HttpReply &reply, bool keepAlive)
{
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    out += reply.body;
    return out;
}

// Reads the body of one request from the connection, starting with the bytes that came with the head.
class ConnectionBody final : public BodyReader {
public:
    ConnectionBody(Connection &connection, BodyFraming framing, bool expectsContinue, const ServerLimits &limits)
        : connection(connection), framing(framing), expectsContinue(expectsContinue), limits(limits)
    {
    }

    std::expected<std::string, BodyError> read(std::size_t limit) override
    {
        if (attempted)
            return std::unexpected(BodyError::Closed);
        attempted = true;
        if (framing.kind == BodyFraming::Kind::None) {
            complete = true;
            return std::string();
        }
        if (framing.kind == BodyFraming::Kind::Length && framing.length > limit)
            return std::unexpected(BodyError::TooLarge);
        if (expectsContinue && connection.buffer.empty() &&
            !sendAll(connection.fd.get(), "HTTP/1.1 100 Continue\r\n\r\n", Clock::now() + limits.sendTimeout))
            return std::unexpected(BodyError::Closed);
        const auto deadline = Clock::now() + limits.bodyTimeout;
        for (;;) {
            if (framing.kind == BodyFraming::Kind::Length) {
                const auto length = static_cast<std::size_t>(framing.length);
                if (connection.buffer.size() >= length) {
                    std::string body = connection.buffer.substr(0, length);
                    connection.buffer.erase(0, length);
                    complete = true;
                    return body;
                }
            } else {
                auto decoded = decode_chunked(connection.buffer, limit);
                using State = ChunkedResult::State;
                if (decoded.state == State::Complete) {
                    connection.buffer.erase(0, decoded.consumed);
                    complete = true;
                    return std::move(decoded.body);
                }
                if (decoded.state == State::TooLarge)
                    return std::unexpected(BodyError::TooLarge);
                if (decoded.state == State::Invalid)
                    return std::unexpected(BodyError::Malformed);
            }
            if (!receiveSome(connection.fd.get(), connection.buffer, deadline))
                return std::unexpected(Clock::now() >= deadline ? BodyError::TimedOut : BodyError::Closed);
        }
    }

    // The connection is positioned at the next request only when there was no body or it was read whole.
    bool positionedAtNextRequest() const { return framing.kind == BodyFraming::Kind::None || complete; }

private:
    Connection &connection;
    BodyFraming framing;
    bool expectsContinue;
    const ServerLimits &limits;
    bool attempted = false;
    bool complete = false;
};

class Server {
public:
    Server(int listenFd, RequestHandler handler, ServerLimits limits)
        : listenFd(listenFd), handler(std::move(handler)), limits(limits)
    {
    }

    [[noreturn]] void run()
    {
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
            std::terminate();
        wakeRead = UniqueFd(wake[0]);
        wakeWrite = UniqueFd(wake[1]);
        // Opened once, before any peer can use up the descriptors; without it every peer shares one allowance.
        diag = UniqueFd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
        const timeval patience{0, 200'000};
        if (diag.valid())
            ::setsockopt(diag.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
        for (std::size_t i = 0; i < std::max<std::size_t>(limits.workers, 1); ++i)
            std::thread([this] { workerLoop(); }).detach();
        collectHeads();
    }

private:
    // The collecting thread: accepts, gathers request heads and hands complete ones to the workers.
    [[noreturn]] void collectHeads()
    {
        std::list<Connection> waiting;
        std::vector<pollfd> fds;
        for (;;) {
            if (limits.probe != nullptr)
                ++limits.probe->turns;
            const bool accepting = Clock::now() >= acceptResumes;
            fds.clear();
            // A negative descriptor is skipped by poll: while accepting rests, the pending connections wait in the
            // backlog instead of waking this loop again and again.
            fds.push_back({accepting ? listenFd : -1, POLLIN, 0});
            fds.push_back({wakeRead.get(), POLLIN, 0});
            auto nearest = accepting ? Clock::time_point::max() : acceptResumes;
            for (const auto &connection : waiting) {
                fds.push_back({connection.fd.get(), POLLIN, 0});
                nearest = std::min(nearest, connection.deadline);
            }
            const int timeout = nearest == Clock::time_point::max() ? -1 : remainingMs(nearest);
            if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));

            // Walk the waiting connections first: the list is extended below, after the poll results are used.
            auto it = waiting.begin();
            for (std::size_t i = 2; i < fds.size(); ++i) {
                auto current = it++;
                if (fds[i].revents != 0 && !receiveAvailable(*current)) {
                    waiting.erase(current);
                    continue;
                }
                if (headComplete(*current)) {
                    dispatch(std::move(*current));
                    waiting.erase(current);
                } else if (Clock::now() >= current->deadline) {
                    // A peer that does not finish its head in time is dropped without a reply.
                    waiting.erase(current);
                }
            }
            if (fds[1].revents != 0)
                takeReturned(waiting);
            if (fds[0].revents != 0 || (!accepting && Clock::now() >= acceptResumes))
                acceptAll(waiting);
        }
    }

    // A head has come whole, or has proven too large.
    static bool headComplete(const Connection &connection)
    {
        return scan_head(connection.buffer).state != HeadScan::State::Incomplete;
    }

    // Reads without blocking; false when the peer closed or failed.
    static bool receiveAvailable(Connection &connection)
    {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(connection.fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                connection.buffer.append(chunk, static_cast<std::size_t>(n));
                if (headComplete(connection))
                    return true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    void acceptAll(std::list<Connection> &waiting)
    {
        for (;;) {
            if (limits.probe != nullptr)
                ++limits.probe->acceptAttempts;
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // The connection stays in the backlog; trying again at once would only spin.
                    if (limits.probe != nullptr)
                        ++limits.probe->acceptFailures;
                    acceptResumes = Clock::now() + acceptPause;
                    acceptPause = std::min(acceptPause * 2, limits.maxAcceptPause);
                }
                return;
            }
            acceptPause = limits.acceptPause;
            Connection connection{{}, UniqueFd(fd), {}, Clock::now() + limits.headTimeout};
            // A peer the kernel could not name is not limited: one shared allowance would let anybody fill it.
            const PeerKey peer = peerOf(fd);
            connection.slot = peers.take(
                peer, peer == kUnknownPeer ? SIZE_MAX : std::max<std::size_t>(limits.maxConnectionsPerPeer, 1));
            if (!connection.slot) {
                // Closed unread, so the peer learns at once; its other connections carry on.
                if (limits.probe != nullptr)
                    ++limits.probe->droppedForPeer;
                continue;
            }
            admit(waiting, std::move(connection));
        }
    }

    PeerKey peerOf(int fd)
    {
        sockaddr_in local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0 || peer.sin_family != AF_INET)
            return kUnknownPeer;
        // Every local user connects from the loopback network, so there the user is the peer.
        if ((ntohl(peer.sin_addr.s_addr) >> 24) == 127) {
            if (!diag.valid())
                return kUnknownPeer;
            const auto uid = loopbackPeerUid(diag.get(), ++diagSequence, local, peer);
            return uid ? PeerKey(*uid) : kUnknownPeer;
        }
        return (PeerKey(1) << 32) | ntohl(peer.sin_addr.s_addr);
    }

    void admit(std::list<Connection> &waiting, Connection connection)
    {
        if (headComplete(connection)) {
            dispatch(std::move(connection));
            return;
        }
        // Too many idle peers: the one that has waited longest goes first.
        if (waiting.size() >= limits.maxWaitingConnections)
            waiting.pop_front();
        waiting.push_back(std::move(connection));
    }

    void takeReturned(std::list<Connection> &waiting)
    {
        char drain[256];
        while (::read(wakeRead.get(), drain, sizeof drain) > 0) {
        }
        std::deque<Connection> taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(returned);
        }
        for (auto &connection : taken)
            admit(waiting, std::move(connection));
    }

    void dispatch(Connection connection)
    {
        {
            std::lock_guard lock(mutex);
            if (ready.size() >= std::max<std::size_t>(limits.maxQueuedConnections, 1)) {
                // The workers are behind: the newcomer goes, and those already waiting keep their turn.
                if (limits.probe != nullptr)
                    ++limits.probe->droppedForQueue;
                return;
            }
            ready.push_back(std::move(connection));
        }
        readyChanged.notify_one();
    }

    // A kept-alive connection goes back to the collecting thread to wait for its next head.
    void giveBack(Connection connection)
    {
        connection.deadline = Clock::now() + limits.headTimeout;
        {
            std::lock_guard lock(mutex);
            returned.push_back(std::move(connection));
        }
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(wakeWrite.get(), &byte, 1);
    }

    [[noreturn]] void workerLoop()
    {
        for (;;) {
            Connection connection;
            {
                std::unique_lock lock(mutex);
                readyChanged.wait(lock, [this] { return !ready.empty(); });
                connection = std::move(ready.front());
                ready.pop_front();
            }
            if (serveOne(connection))
                giveBack(std::move(connection));
            else
                closeNow(connection);
        }
    }

    // Answers the request at the start of the buffer; true when the connection can carry another request.
    bool serveOne(Connection &connection)
    {
        const auto scan = scan_head(connection.buffer);
        if (scan.state != HeadScan::State::Complete) {
            sendReply(connection, {400, "text/plain; charset=utf-8", {}}, false);
            return false;
        }
        const auto headEnd = scan.length;
        const auto head = parse_request_head(std::string_view(connection.buffer).substr(0, headEnd));
        const auto framing = head ? body_framing(*head) : std::unexpected(head.error());
        if (!head || !framing) {
            sendReply(connection, {400, "text/plain; charset=utf-8", {}}, false);
            return false;
        }
        connection.buffer.erase(0, headEnd + kHeadEnd.size());
        bool expectsContinue = false;
        for (const auto value : head->values("Expect"))
            expectsContinue = expectsContinue || value == "100-continue";
        ConnectionBody body(connection, *framing, expectsContinue, limits);
        const HttpReply reply = handler(*head, body);
        const bool keepAlive = reply.status == 200 && head->keepAlive() && body.positionedAtNextRequest();
        return sendReply(connection, reply, keepAlive) && keepAlive;
    }

    bool sendReply(Connection &connection, const HttpReply &reply, bool keepAlive)
    {
        return sendAll(connection.fd.get(), formatReply(reply, keepAlive), Clock::now() + limits.sendTimeout);
    }

    // Closed at once: a worker never waits for a peer that holds still. What the peer has already sent is drained
    // first, as closing with unread input would reset the connection and could destroy the reply unread.
    static void closeNow(Connection &connection)
    {
        ::shutdown(connection.fd.get(), SHUT_WR);
        char sink[4096];
        for (std::size_t drained = 0; drained < kDrainBytes;) {
            const ssize_t n = ::recv(connection.fd.get(), sink, sizeof sink, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            drained += static_cast<std::size_t>(n);
        }
        connection.fd = UniqueFd();
    }

    int listenFd;
    RequestHandler handler;
    ServerLimits limits;
    UniqueFd wakeRead;
    UniqueFd wakeWrite;
    UniqueFd diag;
    std::uint32_t diagSequence = 0;
    PeerTable peers;
    // Only the collecting thread accepts, so these need no lock.
    Clock::time_point acceptResumes{};
    std::chrono::milliseconds acceptPause = limits.acceptPause;
    std::mutex mutex;
    std::condition_variable readyChanged;
    std::deque<Connection> ready;
    std::deque<Connection> returned;
};

} // namespace

void serve_http(int listenFd, RequestHandler handler, ServerLimits limits)
{
    // Deliberately never destroyed: its detached workers run until the process ends.
    auto *server = new Server(listenFd, std::move(handler), limits);
    server->run();
}

} // namespace vesk::helper
