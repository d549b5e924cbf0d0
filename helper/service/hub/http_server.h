#pragma once

#include <chrono>
#include <cstddef>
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

// How long a peer may take; the defaults are the product's, tests shorten them through the helper's time divisor.
struct ServerLimits {
    std::chrono::milliseconds headTimeout{3000};  // from the connection (or the previous reply) to a complete head
    std::chrono::milliseconds bodyTimeout{5000};  // to receive a body the handler asked for
    std::chrono::milliseconds sendTimeout{5000};  // to take the reply
    std::chrono::milliseconds lingerTimeout{500}; // draining what the peer still sends after a closing reply
    std::size_t workers = 8;                      // threads that run handlers
    std::size_t maxWaitingConnections = 512;      // connections whose head is still arriving
};

// Serves HTTP/1.1 on a listening socket until the process ends. One thread collects request heads from every
// connection, so connections that send nothing or dribble occupy no worker; a complete head goes to a worker, which
// runs `handler`, reads a body only when the handler asks for it, and replies. A request whose body was not read,
// or whose reply is a refusal, ends its connection.
[[noreturn]] void serve_http(int listenFd, RequestHandler handler, ServerLimits limits);

} // namespace vesk::helper
