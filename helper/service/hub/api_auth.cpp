#include "service/hub/api_auth.h"

#include "core_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "service/hub/child_process.h"
#include "service/hub/text_util.h"
#include "service/windows/helper_state.h"

namespace vesk::helper {

namespace {

// A secret is 64 hex digits; a file far larger than that is not a secret file.
constexpr std::size_t kMaxSecretFileBytes = 64 * 1024;

} // namespace

std::expected<std::string, std::string> read_secret_file(const std::string &path)
{
    // O_NOFOLLOW: a link could point anywhere root can read. O_NONBLOCK: a FIFO planted at the path must not stall
    // the request. Only regular files are read.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid())
        return std::unexpected(errno == ELOOP ? std::string("is a symbolic link") : std::string(std::strerror(errno)));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(std::string(std::strerror(errno)));
    if (!S_ISREG(info.st_mode))
        return std::unexpected("is not a regular file");
    // A secret that someone else could have written, or read, proves nothing about the caller.
    if (info.st_uid != 0)
        return std::unexpected("is not owned by root");
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return std::unexpected("is open to group or others (must be 0600 or 0400)");
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(std::string(std::strerror(errno)));
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > kMaxSecretFileBytes)
            return std::unexpected("is too large");
    }
    if (!isValidUtf8(content))
        return std::unexpected("is not UTF-8 text");
    const auto trimmed = trimWhitespace(content);
    if (trimmed.empty())
        return std::unexpected("is blank");
    return std::string(trimmed);
}

namespace {

// Says once, on standard error (the service's journal), why the secret file is refused, and again only when the
// reason changes: the file is read for every request.
void reportSecretFile(const std::string &path, const std::optional<std::string> &problem)
{
    static std::mutex lock;
    static std::optional<std::string> lastReported;
    std::lock_guard guard(lock);
    const auto line = problem ? std::optional("helper: secret file " + path + " refused: " + *problem) : std::nullopt;
    if (line == lastReported)
        return;
    lastReported = line;
    if (line)
        std::fprintf(stderr, "%s\n", line->c_str());
}

} // namespace

std::optional<std::string> resolve_shared_secret()
{
    if (const char *value = std::getenv("AUTH"); value != nullptr && *value != '\0')
        return std::string(value);
    if (const auto path = optionValue("--auth-file")) {
        auto secret = read_secret_file(*path);
        reportSecretFile(*path, secret ? std::nullopt : std::optional(secret.error()));
        if (secret)
            return std::move(*secret);
    }
    return std::nullopt;
}

bool check_auth(std::optional<std::string_view> host, std::optional<std::string_view> origin,
                std::optional<std::string_view> secret)
{
    const auto expected = resolve_shared_secret();
    if (!expected || expected->empty())
        return false;
    const std::string port = std::to_string(listeningPort());
    if (!host || (*host != "127.0.0.1:" + port && *host != "localhost:" + port))
        return false;
    if (origin)
        return false;
    if (!secret || secret->size() != expected->size())
        return false;
    // Constant time, so the answer's timing does not reveal how much of the secret was right.
    return CRYPTO_memcmp(secret->data(), expected->data(), expected->size()) == 0;
}

std::string expected_core_sha256()
{
#if VESK_ALLOW_TOKEN_OVERRIDE
    if (const char *value = std::getenv("TOKEN"); value != nullptr && *value != '\0')
        return value;
#endif
    return VESK_CORE_SHA256;
}

} // namespace vesk::helper
