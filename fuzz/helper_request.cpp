// The helper's request reader: the head parser, the body framing and the chunked decoder, fed the bytes of one
// connection (a head, the empty line, then the body).
//
// Beyond not crashing, the decoder must give the same verdict however TCP splits the bytes: the server calls it
// again on a growing buffer, so a refusal or a complete body seen in a prefix must be what the whole gives too.

#include "service/hub/http_request.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vesk::helper::ChunkedResult;

// The helper's own body limit is of this order; a small one makes the size checks reachable.
constexpr std::size_t kMaxBody = 64 * 1024;

const char *stateName(ChunkedResult::State state)
{
    switch (state) {
    case ChunkedResult::State::Incomplete:
        return "Incomplete";
    case ChunkedResult::State::Complete:
        return "Complete";
    case ChunkedResult::State::Invalid:
        return "Invalid";
    case ChunkedResult::State::TooLarge:
        return "TooLarge";
    }
    return "?";
}

[[noreturn]] void splitDisagrees(std::size_t prefix, const ChunkedResult &part, const ChunkedResult &whole)
{
    std::fprintf(stderr, "fuzz check failed: chunked body: the first %zu bytes give %s, the whole gives %s\n", prefix,
                 stateName(part.state), stateName(whole.state));
    std::abort();
}

// Where a segment may end: right after a CR or an LF (the line limits' edge cases), and every byte of short inputs.
std::vector<std::size_t> splitPoints(std::string_view bytes)
{
    std::vector<std::size_t> points;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        if (bytes.size() <= 64 || bytes[i - 1] == '\r' || bytes[i - 1] == '\n')
            points.push_back(i);
    }
    return points;
}

void checkChunked(std::string_view body)
{
    const auto whole = vesk::helper::decode_chunked(body, kMaxBody);
    if (whole.state == ChunkedResult::State::Complete && (whole.consumed > body.size() || whole.body.size() > kMaxBody))
        std::abort();
    for (const std::size_t prefix : splitPoints(body)) {
        const auto part = vesk::helper::decode_chunked(body.substr(0, prefix), kMaxBody);
        switch (part.state) {
        case ChunkedResult::State::Incomplete:
            break;
        case ChunkedResult::State::Complete:
            if (whole.state != part.state || whole.body != part.body || whole.consumed != part.consumed)
                splitDisagrees(prefix, part, whole);
            break;
        case ChunkedResult::State::Invalid:
        case ChunkedResult::State::TooLarge:
            if (whole.state != part.state)
                splitDisagrees(prefix, part, whole);
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const auto headEnd = bytes.find("\r\n\r\n");
    const auto head = vesk::helper::parse_request_head(bytes.substr(0, headEnd));
    if (head) {
        (void)head->keepAlive();
        (void)head->single("Host");
        (void)head->values("Expect");
        (void)vesk::helper::body_framing(*head);
    }
    // Without a head the whole input is taken as a chunked body, so the decoder is reached directly as well.
    checkChunked(headEnd == std::string_view::npos ? bytes : bytes.substr(headEnd + 4));
    return 0;
}
