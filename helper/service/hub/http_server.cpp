#include "service/hub/http_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "service/hub/child_process.h"

namespace vesk::helper {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::size_t kLingerBytes = 256 * 1024;

struct Connection {
    UniqueFd fd;
    std::string buffer; // bytes received and not yet handled
    Clock::time_point deadline;
};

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
            fds.clear();
            fds.push_back({listenFd, POLLIN, 0});
            fds.push_back({wakeRead.get(), POLLIN, 0});
            auto nearest = Clock::time_point::max();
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
            if (fds[0].revents != 0)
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
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                // EMFILE and the like: the queued connection waits in the backlog for a later round.
                return;
            }
            admit(waiting, Connection{UniqueFd(fd), {}, Clock::now() + limits.headTimeout});
        }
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
                closeGently(connection);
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

    // Closing with unread input would reset the connection and could destroy the reply before the peer reads it, so
    // what the peer still sends is drained for a short while first.
    void closeGently(Connection &connection)
    {
        ::shutdown(connection.fd.get(), SHUT_WR);
        const auto deadline = Clock::now() + limits.lingerTimeout;
        std::size_t drained = 0;
        std::string sink;
        while (drained < kLingerBytes) {
            sink.clear();
            if (!receiveSome(connection.fd.get(), sink, deadline))
                break;
            drained += sink.size();
        }
        connection.fd = UniqueFd();
    }

    int listenFd;
    RequestHandler handler;
    ServerLimits limits;
    UniqueFd wakeRead;
    UniqueFd wakeWrite;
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
