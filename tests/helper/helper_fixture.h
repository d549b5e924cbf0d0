#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::helper::testing {

struct HttpResponse {
    int status = 0;                             // 0 when the connection failed
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request on its own connection, written byte for byte as given (no header is added but Content-Length when a
// body is given and Connection: close).
HttpResponse rawRequest(int port, const std::string &method, const std::string &path, const HeaderList &headers,
                        const std::optional<std::string> &body = std::nullopt);

// A loopback connection that sends and receives raw bytes; every wait ends after a generous cap, so a helper that
// never answers fails the test instead of hanging it.
class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return fd >= 0; }
    bool send(const std::string &bytes);
    // Reads until the helper closes the connection (or the cap passes); everything received.
    std::string readToEnd(std::chrono::milliseconds cap = std::chrono::seconds(10));
    // Reads until `count` complete replies (head and Content-Length body) have arrived.
    std::vector<HttpResponse> readReplies(std::size_t count, std::chrono::milliseconds cap = std::chrono::seconds(10));
    // True when the helper closed the connection within the cap (nothing more to read).
    bool closedByPeer(std::chrono::milliseconds cap = std::chrono::seconds(10));

private:
    int fd = -1;
    std::string pending;
};

// Splits received bytes into replies; the rest (an incomplete reply) stays in `bytes`.
std::vector<HttpResponse> parseReplies(std::string &bytes);

// Polls `condition` every few milliseconds until it holds or `limit` has passed.
bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds limit = std::chrono::seconds(5));

std::filesystem::path binDir();
void writeFile(const std::filesystem::path &path, const std::string &content);
// A secret file as the helper accepts it: owned by root, 0600.
void writeSecretFile(const std::filesystem::path &path, const std::string &content);
std::string readFile(const std::filesystem::path &path);
bool processAlive(pid_t pid);
// The executable of a running process, as the kernel names it.
std::string executableOf(pid_t pid);
std::vector<pid_t> pidsInFile(const std::filesystem::path &path);

// A running VeskHelperService on a loopback port of its own choosing (it binds port 0 and reports the port), in its
// own temporary folder with its own copy of the stand-in core and its own core folder (so that parallel tests never
// see each other's cores), and a fake "powershell" on PATH that fails quickly.
class HelperProcess {
public:
    struct Options {
        std::optional<std::string> auth = "test-secret";
        bool tokenIsCoreDigest = true;
        std::map<std::string, std::string> environment; // extra or overriding variables
        std::vector<std::string> arguments;             // after --port
        std::string powershellScript = "#!/bin/sh\nexit 1\n";
        bool waitForListener = true;
        std::optional<int> port; // 0 (the helper picks one) when not given
    };

    explicit HelperProcess(const std::filesystem::path &folder);
    ~HelperProcess();

    bool start(Options options);
    // Sends `signal` and waits for the process; the exit status as waitpid reports it.
    std::optional<int> signalAndWait(int signal);
    // Waits for a process that ends on its own.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

    int port() const { return listenPort; }
    pid_t pid() const { return processId; }
    const std::filesystem::path &folder() const { return root; }
    const std::filesystem::path &corePath() const { return core; }
    // The helper's own copy of the core, the only file it starts.
    std::filesystem::path coreFolder() const { return root / "coredir"; }
    std::filesystem::path coreCopy() const { return coreFolder() / "core"; }
    const std::string &coreDigest() const { return digest; }
    std::string standardError() const;

    HeaderList goodHeaders() const;
    HttpResponse get(const std::string &path) const;
    HttpResponse post(const std::string &path, const std::optional<std::string> &body = std::nullopt) const;
    HttpResponse startCore(const std::vector<std::string> &args) const;
    // A core script in the folder; the core appends its pid to "pids" first.
    std::filesystem::path coreScript(const std::string &name, const std::string &commands) const;
    std::vector<std::string> logLines() const; // the /logs entries without the trailing line feeds
    // Ids of the living processes whose executable is this test's core copy or original.
    std::vector<pid_t> runningCores() const;

private:
    std::filesystem::path root;
    std::filesystem::path core;
    std::string digest;
    int listenPort = 0;
    pid_t processId = -1;
};

class HelperTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path folder;
};

// Tests that start the helper program on a port of their choosing and a core folder of their own: only a build
// with the test hooks accepts those options, and configure refuses the hooks in release-type builds.
class HelperProcessTest : public HelperTest {
protected:
    void SetUp() override;
};

} // namespace vesk::helper::testing
