/*
 * Turns the raw bytes of an HTTP/1.x request into a parsed head and a decoded body. It works on
 * buffers only, does no I/O and keeps no state between calls. A connection's bytes go through
 * scan_head until the head is whole, then through parse_request_head, and body_framing decides
 * from the parsed headers how the body is delimited. A chunked body is then decoded by
 * decode_chunked, which the reader calls again on the same growing buffer until it gets a final
 * verdict.
 */
#include "service/hub/http_request.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace vesk::helper {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        // Folds ASCII letters only, so the result does not depend on the process locale and bytes
        // above 0x7F match only themselves.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool isTokenChar(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    // Neither the colon nor white space is in this set, which is what makes isToken refuse a
    // header name with a blank before its colon.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, isTokenChar);
}

std::string_view trimOptionalWhitespace(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::expected<RequestHead, std::string> parseRequestLine(std::string_view line)
{
    const auto firstSpace = line.find(' ');
    const auto lastSpace = line.rfind(' ');
    // With a single space both searches find the same position. Extra spaces end up inside the
    // target: "GET /a b HTTP/1.1" gives the target "/a b", which the check below refuses.
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace)
        return std::unexpected("malformed request line");
    RequestHead head;
    head.method = line.substr(0, firstSpace);
    head.target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const auto version = line.substr(lastSpace + 1);
    if (!isToken(head.method))
        return std::unexpected("malformed method");
    if (head.target.empty() || std::ranges::any_of(head.target, [](char c) {
            // Without the cast, bytes from 0x80 up would be negative where char is signed and be
            // refused as control characters; as it is, they pass.
            const auto b = static_cast<unsigned char>(c);
            return b <= 0x20 || b == 0x7F;
        }))
        return std::unexpected("malformed request target");
    if (version == "HTTP/1.1")
        head.minorVersion = 1;
    else if (version == "HTTP/1.0")
        head.minorVersion = 0;
    else
        return std::unexpected("unsupported HTTP version");
    return head;
}

} // namespace

// The views point into `headers`, so they hold only while this head lives and its headers are not
// changed.
std::vector<std::string_view> RequestHead::values(std::string_view name) const
{
    std::vector<std::string_view> found;
    for (const auto &[headerName, value] : headers) {
        if (equalsIgnoringCase(headerName, name))
            found.emplace_back(value);
    }
    return found;
}

std::expected<std::optional<std::string_view>, std::string> RequestHead::single(std::string_view name) const
{
    const auto found = values(name);
    if (found.size() > 1)
        return std::unexpected("repeated header " + std::string(name));
    // Absent and empty are different results: no header gives an empty optional, while "Origin:"
    // gives an optional holding an empty view.
    if (found.empty())
        return std::optional<std::string_view>();
    return std::optional(found.front());
}

bool RequestHead::keepAlive() const
{
    // HTTP/1.0 closes unless the peer asks for keep-alive; HTTP/1.1 stays open unless it asks for
    // close.
    bool close = minorVersion == 0;
    for (const auto value : values("Connection")) {
        std::string_view rest = value;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const auto option = trimOptionalWhitespace(rest.substr(0, comma));
            // Close wins wherever it stands in the list, even after a keep-alive that has already
            // been seen.
            if (equalsIgnoringCase(option, "close"))
                return false;
            if (equalsIgnoringCase(option, "keep-alive"))
                close = false;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return !close;
}

HeadScan scan_head(std::string_view received)
{
    constexpr std::string_view end = "\r\n\r\n";
    // Only the first bytes can hold the end of a head that is not too large; a long body behind it is not searched.
    const auto found = received.substr(0, kMaxHeadBytes + end.size()).find(end);
    // The searched window is 16384 + 4 bytes, so the empty line is found at offset 16384 at the
    // latest: a head of exactly the largest size is Complete, one a byte longer is not.
    if (found != std::string_view::npos)
        return {HeadScan::State::Complete, found};
    // Until this many bytes have come, the last ones may still begin the empty line of a head of the largest size.
    if (received.size() >= kMaxHeadBytes + end.size())
        return {HeadScan::State::TooLarge, 0};
    return {};
}

std::expected<RequestHead, std::string> parse_request_head(std::string_view head)
{
    if (head.size() > kMaxHeadBytes)
        return std::unexpected("request head too large");
    if (head.find('\0') != std::string_view::npos)
        return std::unexpected("NUL in request head");
    std::vector<std::string_view> lines;
    std::string_view rest = head;
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const auto line = rest.substr(0, end);
        // The line was cut at the first CRLF, so a CR or LF still in it stands alone.
        if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos)
            return std::unexpected("bare CR or LF in request head");
        lines.push_back(line);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        // A head that ends in CRLF would leave an empty last line; the caller strips the terminating empty line.
        if (end != std::string_view::npos && rest.empty())
            return std::unexpected("empty line inside request head");
    }
    if (lines.empty())
        return std::unexpected("empty request head");
    auto parsed = parseRequestLine(lines.front());
    if (!parsed)
        return parsed;
    // The first line is the request line and does not count as a header.
    if (lines.size() - 1 > kMaxHeaderCount)
        return std::unexpected("too many header lines");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto line = lines[i];
        if (line.empty())
            return std::unexpected("empty line inside request head");
        if (line.front() == ' ' || line.front() == '\t')
            return std::unexpected("folded header line");
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return std::unexpected("header line without colon");
        const auto name = line.substr(0, colon);
        if (!isToken(name))
            return std::unexpected("malformed header name");
        parsed->headers.emplace_back(name, trimOptionalWhitespace(line.substr(colon + 1)));
    }
    return parsed;
}

std::expected<BodyFraming, std::string> body_framing(const RequestHead &head)
{
    const auto encodings = head.values("Transfer-Encoding");
    const auto lengths = head.values("Content-Length");
    if (!encodings.empty()) {
        if (!lengths.empty())
            return std::unexpected("both Transfer-Encoding and Content-Length");
        // The value must be exactly one coding: "gzip, chunked" in a single header is refused too,
        // as is any transfer coding on HTTP/1.0.
        if (encodings.size() != 1 || !equalsIgnoringCase(encodings.front(), "chunked") || head.minorVersion == 0)
            return std::unexpected("unsupported transfer coding");
        return BodyFraming{BodyFraming::Kind::Chunked, 0};
    }
    if (lengths.empty())
        return BodyFraming{};
    if (lengths.size() != 1)
        return std::unexpected("repeated Content-Length");
    const auto text = lengths.front();
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    // The number must use up the whole value: "12a" and "5, 5" stop early and are refused, and a
    // number beyond 64 bits sets `ec`.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || text.front() == '+' ||
        text.front() == '-')
        return std::unexpected("malformed Content-Length");
    // A length of zero is reported as no body, so the reader finishes without waiting for bytes.
    if (length == 0)
        return BodyFraming{};
    return BodyFraming{BodyFraming::Kind::Length, length};
}

// Each call starts again at the front of `buffer` and leaves it unchanged. Before Complete, `body`
// may hold only the first chunks and `consumed` stays 0, so the caller must not remove anything
// yet.
ChunkedResult decode_chunked(std::string_view buffer, std::size_t maxBody)
{
    using State = ChunkedResult::State;
    // A chunk-size line (with extensions) or a trailer line longer than this is not a peer we want to talk to.
    constexpr std::size_t kMaxLine = 1024;
    ChunkedResult result;
    std::size_t pos = 0;
    // Returns nothing when a line was read, with `pos` moved past its CRLF; otherwise returns the
    // state with which decoding must stop.
    const auto nextLine = [&](std::string_view &line) -> std::optional<State> {
        const auto end = buffer.find("\r\n", pos);
        if (end == std::string_view::npos) {
            // A trailing CR may be the start of the CRLF, so it does not count toward the line until the next byte
            // shows otherwise: the verdict must not depend on where the network split the bytes.
            const auto pending = buffer.substr(pos);
            // 1024 bytes followed by a CR are still Incomplete, while 1025 bytes without a final
            // CR are Invalid, which agrees with the limit for finished lines below.
            const auto shortest = pending.size() - (pending.ends_with('\r') ? 1 : 0);
            return shortest > kMaxLine ? std::optional(State::Invalid) : std::optional(State::Incomplete);
        }
        if (end - pos > kMaxLine)
            return State::Invalid;
        line = buffer.substr(pos, end - pos);
        pos = end + 2;
        return std::nullopt;
    };
    for (;;) {
        std::string_view line;
        if (const auto stop = nextLine(line)) {
            result.state = *stop;
            return result;
        }
        // Chunk extensions are cut off and ignored: "1a;x=y" leaves "1a", a chunk of 26 bytes.
        const auto digits = line.substr(0, line.find_first_of(";\t "));
        std::uint64_t size = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
            result.state = State::Invalid;
            return result;
        }
        // The decoded body never exceeds `maxBody`, so this subtraction cannot wrap, whereas
        // adding a huge `size` could. With a limit of 65536 and 65000 bytes decoded, 536 more fit
        // and 537 do not. The announced size alone decides, before the data has come.
        if (size > maxBody - result.body.size()) {
            result.state = State::TooLarge;
            return result;
        }
        if (size == 0)
            break;
        // The chunk's data and its closing CRLF must both be present before either is looked at.
        if (buffer.size() - pos < size + 2) {
            result.state = State::Incomplete;
            return result;
        }
        if (buffer.substr(pos + size, 2) != "\r\n") {
            result.state = State::Invalid;
            return result;
        }
        result.body.append(buffer.substr(pos, size));
        pos += size + 2;
    }
    // Trailer fields are read and dropped, up to the empty line that ends the body.
    for (std::size_t trailers = 0;; ++trailers) {
        std::string_view line;
        if (const auto stop = nextLine(line)) {
            result.state = *stop;
            return result;
        }
        if (line.empty())
            break;
        // The count starts at 0, so 100 trailer lines pass and a 101st that is not empty is
        // refused.
        if (trailers >= kMaxHeaderCount) {
            result.state = State::Invalid;
            return result;
        }
    }
    result.state = State::Complete;
    // Bytes from here on belong to the next request. For "3\r\nabc\r\n0\r\n\r\n" the body is "abc"
    // and `consumed` is 8 + 3 + 2 = 13.
    result.consumed = pos;
    return result;
}

} // namespace vesk::helper
