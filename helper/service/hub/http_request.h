#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::helper {

// Limits of the request head: anything larger is refused before it is parsed.
inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;
inline constexpr std::size_t kMaxHeaderCount = 100;

// One request head, exactly as the client sent it: nothing is percent-decoded, and a header with an empty value is
// kept. Values lose only the optional white space around them.
struct RequestHead {
    std::string method;
    std::string target;
    int minorVersion = 1; // HTTP/1.x
    std::vector<std::pair<std::string, std::string>> headers;

    // Every value of `name` (compared without case), in the order sent.
    std::vector<std::string_view> values(std::string_view name) const;
    // The one value of `name`, none when absent; an error when the header occurs more than once.
    std::expected<std::optional<std::string_view>, std::string> single(std::string_view name) const;
    // Whether the connection may serve another request after this one.
    bool keepAlive() const;
};

// Where the request head at the start of `received` ends. Complete gives the head's length, without the empty line
// that ends it; TooLarge comes once the received bytes prove the head longer than kMaxHeadBytes, and not before, so
// the same bytes get the same verdict however the network splits them.
struct HeadScan {
    enum class State { Incomplete, Complete, TooLarge };
    State state = State::Incomplete;
    std::size_t length = 0;
};
HeadScan scan_head(std::string_view received);

// Parses a request head: the request line and the header lines, each ended by CRLF, without the empty line that ends
// the head. Obsolete line folding, bare CR or LF, NUL, white space before a colon and malformed names are refused.
std::expected<RequestHead, std::string> parse_request_head(std::string_view head);

// How the body of a request is delimited.
struct BodyFraming {
    enum class Kind { None, Length, Chunked };
    Kind kind = Kind::None;
    std::uint64_t length = 0;
};

// Content-Length (one value, digits only) or Transfer-Encoding: chunked; both at once, several lengths or another
// transfer coding are refused, since a peer could frame them differently and smuggle a second request.
std::expected<BodyFraming, std::string> body_framing(const RequestHead &head);

// Decodes a chunked body from the start of `buffer`.
struct ChunkedResult {
    enum class State { Incomplete, Complete, Invalid, TooLarge };
    State state = State::Incomplete;
    std::string body;
    std::size_t consumed = 0; // bytes of `buffer` that belong to the body, trailers included (when Complete)
};
ChunkedResult decode_chunked(std::string_view buffer, std::size_t maxBody);

} // namespace vesk::helper
