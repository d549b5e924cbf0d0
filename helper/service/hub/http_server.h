#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "service/hub/http_request.h"

namespace vesk::helper {

struct HttpReply {
    int status = 200;
    std::string contentType;
    std::string body;
};

enum class BodyError { TooLarge, Malformed, TimedOut, Closed };

// The body of the request being handled. Nothing is read from the connection until a handler asks for it, so a
// request can be refused on its head alone, whatever body it announces.
class BodyReader {
public:
    virtual ~BodyReader() = default;
    // The whole body, at most `limit` bytes; larger bodies are refused without being read whole.
    virtual std::expected<std::string, BodyError> read(std::size_t limit) = 0;
};

using RequestHandler = std::function<HttpReply(const RequestHead &, BodyReader &)>;

// What the collecting thread did, counted for tests and diagnosis.
struct ServerProbe {
    std::atomic<std::uint64_t> turns{0};           // rounds of the collecting loop
    std::atomic<std::uint64_t> acceptAttempts{0};  // calls of accept, successful or not
    std::atomic<std::uint64_t> acceptFailures{0};  // of which failed for want of descriptors or memory
    std::atomic<std::uint64_t> droppedForPeer{0};  // connections closed at once: their peer had too many
    std::atomic<std::uint64_t> droppedForQueue{0}; // complete heads closed at once: too many waited for a worker
};

// How long a peer may take and how much it may hold; the defaults are the product's, tests shorten the times through
// the helper's time divisor. Every local user can reach the port, so nobody may hold more than a share of it.
struct ServerLimits {
    std::chrono::milliseconds headTimeout{3000}; // from the connection (or the previous reply) to a complete head
    std::chrono::milliseconds bodyTimeout{5000}; // to receive a body the handler asked for
    std::chrono::milliseconds sendTimeout{5000}; // to take the reply
    std::size_t workers = 8;                     // threads that run handlers
    std::size_t maxWaitingConnections = 512;     // connections whose head is still arriving
    std::size_t maxQueuedConnections = 64;       // complete heads waiting for a worker
    std::size_t maxConnectionsPerPeer = 128;     // open connections of one local user (or one remote address)
    // After accept fails for want of descriptors, the listening socket rests this long, doubling up to the maximum.
    std::chrono::milliseconds acceptPause{20};
    std::chrono::milliseconds maxAcceptPause{1000};
    ServerProbe *probe = nullptr;
};

// Serves HTTP/1.1 on a listening socket until the process ends. One thread collects request heads from every
// connection, so connections that send nothing or dribble occupy no worker; a complete head goes to a worker, which
// runs `handler`, reads a body only when the handler asks for it, and replies. A request whose body was not read,
// or whose reply is a refusal, ends its connection at once: no worker waits for a peer that holds still.
[[noreturn]] void serve_http(int listenFd, RequestHandler handler, ServerLimits limits);

} // namespace vesk::helper
