// The helper's HTTP server as a peer reaches it: the input is the byte stream of one connection, sent once whole and
// once in segments (each segment read by the server before the next is sent). Both must get the same answer: how
// TCP splits the bytes must not decide whether a request is served.
//
// The server runs in this process on a local stream socket; its handler reads the body and echoes what it got, so
// the answer shows the head's and the body's verdicts.

#include "service/hub/http_server.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBodyLimit = 64 * 1024;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

sockaddr_un serverAddress()
{
    // An abstract name: nothing on disk, and gone with the process.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "vesk-fuzz-helper-" + std::to_string(::getpid());
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return address;
}

socklen_t addressLength()
{
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(serverAddress().sun_path + 1));
}

vesk::helper::HttpReply echo(const vesk::helper::RequestHead &head, vesk::helper::BodyReader &body)
{
    const auto content = body.read(kBodyLimit);
    if (!content)
        return {400, "text/plain", "body error " + std::to_string(static_cast<int>(content.error()))};
    return {200, "text/plain", head.method + " " + head.target + "\n" + *content};
}

void startServer()
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = serverAddress();
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), addressLength()) != 0 ||
        ::listen(fd, 64) != 0) {
        std::perror("helper server socket");
        std::abort();
    }
    std::thread([fd] { vesk::helper::serve_http(fd, echo, vesk::helper::ServerLimits{}); }).detach();
}

bool sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false; // the server closed the connection: it has answered already
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Waits until the server has taken everything sent so far; false when it does not within a second (then the
// order of arrival is not known and the run proves nothing).
bool drained(int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

// The server's answer to `bytes` sent in the segments that end at `cuts`; none when the exchange proves nothing.
std::optional<std::string> exchange(std::string_view bytes, const std::vector<std::size_t> &cuts)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = serverAddress();
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), addressLength()) != 0) {
        std::perror("helper server connect");
        std::abort();
    }
    std::optional<std::string> answer = std::string();
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        if (!sendAll(fd, bytes.substr(from, cut - from)))
            break;
        from = cut;
        if (!drained(fd)) {
            answer.reset();
            break;
        }
    }
    if (answer && from < bytes.size())
        sendAll(fd, bytes.substr(from));
    ::shutdown(fd, SHUT_WR);
    char chunk[16 * 1024];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10'000) <= 0) {
            std::fprintf(stderr, "fuzz check failed: helper server: no answer and no close within 10 s\n");
            std::abort();
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        if (answer)
            answer->append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The interim answer depends on whether the body came with the head; the final answers must not.
    if (answer) {
        for (auto at = answer->find(kContinue); at != std::string::npos; at = answer->find(kContinue))
            answer->erase(at, kContinue.size());
    }
    return answer;
}

// Segment ends right after a CR: where the head's and the chunk-size lines' limits are decided. The first and the
// last few keep each run short.
std::vector<std::size_t> cutsAfterCarriageReturns(std::string_view bytes)
{
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == '\r')
            all.push_back(i + 1);
    }
    constexpr std::size_t kEachEnd = 4;
    if (all.size() <= 2 * kEachEnd)
        return all;
    std::vector<std::size_t> cuts(all.begin(), all.begin() + kEachEnd);
    cuts.insert(cuts.end(), all.end() - kEachEnd, all.end());
    return cuts;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    startServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const auto cuts = cutsAfterCarriageReturns(bytes);
    if (cuts.empty())
        return 0;
    const auto whole = exchange(bytes, {});
    const auto split = exchange(bytes, cuts);
    if (whole && split && *whole != *split) {
        std::fprintf(stderr,
                     "fuzz check failed: helper server: sent whole the answer is\n%s\nsent split after CRs it is\n%s\n",
                     whole->substr(0, 300).c_str(), split->substr(0, 300).c_str());
        std::abort();
    }
    return 0;
}
