#include "service/hub/api_auth.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdlib>

#include "service/hub/child_process.h"
#include "service/hub/text_util.h"
#include "service/windows/helper_state.h"

namespace vesk::helper {

std::optional<std::string> read_secret_file(const std::string &path)
{
    // O_NONBLOCK keeps a FIFO planted at the path from stalling the request; only regular files are read.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // A secret that someone else could have written proves nothing about the caller.
    if (info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    if (!isValidUtf8(content))
        return std::nullopt;
    const auto trimmed = trimWhitespace(content);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> resolve_shared_secret()
{
    if (const char *value = std::getenv("AUTH"); value != nullptr && *value != '\0')
        return std::string(value);
    if (const auto path = optionValue("--auth-file"))
        return read_secret_file(*path);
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
