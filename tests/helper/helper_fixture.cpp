/*
 * Runs the helper as a real child process inside a temporary folder and talks HTTP to it over
 * loopback sockets. The fixtures create the folder; a HelperProcess puts a copy of the test core
 * there, spawns the helper and learns its port from a file the helper writes. Requests pass
 * through a RawConnection, whose bytes are cut into replies by parseReplies. start() has to
 * succeed before requests are made, because it sets the port they use. A positive processId means
 * a child that still has to be reaped, and the destructor relies on it.
 */
#include "helper_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "service/hub/child_process.h"
#include "service/hub/core_manager.h"

extern char **environ;

namespace vesk::helper::testing {

namespace {

// Every process of one HelperProcess carries this in its environment: the helper, and what it starts (cores, the
// metric script) inherit it, wherever their programs lie.
constexpr const char *kFolderMarker = "VESK_TEST_HELPER_FOLDER";

// Ends every process whose environment holds `entry` ("NAME=value"), each pinned by a pidfd first so that a number
// reused meanwhile is never signalled.
void killProcessesMarked(const std::string &entry)
{
    for (const auto &proc : std::filesystem::directory_iterator("/proc")) {
        const auto name = proc.path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        if (pid == ::getpid())
            continue;
        // Opening fails if the process has ended since the listing; it is then skipped.
        const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (!pidfd.valid())
            continue;
        // Entries are separated by NUL bytes. An environment that cannot be read comes back empty
        // and matches nothing.
        const std::string environment = readFile(proc.path() / "environ");
        std::size_t start = 0;
        bool marked = false;
        while (start < environment.size() && !marked) {
            // For "A=1\0B=2\0" the first round compares bytes 0 to 2 and the next starts at 4.
            // Whole entries are compared, so a folder whose name merely begins like this one does
            // not match. The min covers a last entry without a NUL.
            const auto end = std::min(environment.find('\0', start), environment.size());
            marked = environment.compare(start, end - start, entry) == 0;
            start = end + 1;
        }
        if (marked)
            killAndWait(pidfd.get(), std::chrono::seconds(2));
    }
}

// Returns a connected descriptor that the caller must close, or -1 if the connection is refused.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string lower(std::string text)
{
    // tolower is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    for (auto &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

namespace {

void setReceiveTimeout(int fd, std::chrono::milliseconds timeout)
{
    timeval tv{};
    // Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500000 us. A zero
    // timeout would mean waiting without limit.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

} // namespace

RawConnection::RawConnection(int port) : fd(connectTo(port)) {}

RawConnection::~RawConnection()
{
    if (fd >= 0)
        ::close(fd);
}

bool RawConnection::send(const std::string &bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so the loop continues from where it stopped.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the test program.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string RawConnection::readToEnd(std::chrono::milliseconds cap)
{
    const auto deadline = std::chrono::steady_clock::now() + cap;
    // Starts with bytes that readReplies or closedByPeer received but did not hand out, and
    // empties the store so they are returned once.
    std::string raw = std::exchange(pending, {});
    char buffer[8192];
    while (std::chrono::steady_clock::now() < deadline) {
        // The short timeout lets the loop look at its deadline while the peer is silent, so the
        // cap can be overrun by about 100 ms.
        setReceiveTimeout(fd, std::chrono::milliseconds(100));
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero means the peer closed. A timeout or an interrupted call tries again; other errors
        // end the reading with what has arrived.
        if (n > 0)
            raw.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            break;
    }
    return raw;
}

// Returns fewer than count replies at the deadline or when the connection ends, and more if
// several arrived together. An incomplete reply stays in pending for the next call.
std::vector<HttpResponse> RawConnection::readReplies(std::size_t count, std::chrono::milliseconds cap)
{
    const auto deadline = std::chrono::steady_clock::now() + cap;
    std::vector<HttpResponse> replies;
    char buffer[8192];
    for (;;) {
        // Parsing comes before receiving, because pending may already hold enough replies and the
        // peer may send nothing more.
        for (auto &reply : parseReplies(pending))
            replies.push_back(std::move(reply));
        if (replies.size() >= count || std::chrono::steady_clock::now() >= deadline)
            return replies;
        setReceiveTimeout(fd, std::chrono::milliseconds(100));
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0)
            pending.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return replies;
    }
}

bool RawConnection::closedByPeer(std::chrono::milliseconds cap)
{
    const auto deadline = std::chrono::steady_clock::now() + cap;
    char buffer[8192];
    while (std::chrono::steady_clock::now() < deadline) {
        setReceiveTimeout(fd, std::chrono::milliseconds(100));
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A peer that closes with unread data causes a reset rather than an orderly end; both
        // count as closed.
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        // Data that arrives before the close is kept for a later readToEnd or readReplies.
        if (n > 0)
            pending.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return true;
    }
    return false;
}

// Takes complete replies off the front of bytes and leaves an unfinished one in place, so the
// caller can append more and call again.
std::vector<HttpResponse> parseReplies(std::string &bytes)
{
    std::vector<HttpResponse> replies;
    for (;;) {
        const auto headerEnd = bytes.find("\r\n\r\n");
        if (headerEnd == std::string::npos || bytes.size() < 12)
            return replies;
        HttpResponse response;
        // In "HTTP/1.1 404 Not Found" the code is the three characters from offset 9, which is why
        // at least 12 bytes are required above.
        response.status = std::atoi(bytes.substr(9, 3).c_str());
        std::istringstream lines(bytes.substr(0, headerEnd));
        std::string line;
        // Reads the status line away so that the loop sees header lines only.
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string value = line.substr(colon + 1);
            // For a value of blanks only, the search returns npos and erase clears it all.
            value.erase(0, value.find_first_not_of(' '));
            // Names are stored in lower case, so lookups must use lower case too; a repeated
            // header keeps its last value.
            response.headers[lower(line.substr(0, colon))] = value;
        }
        const auto length = response.headers.contains("content-length")
                                ? static_cast<std::size_t>(std::stoul(response.headers["content-length"]))
                                : 0;
        // With the header end at 40 and a length of 5, the reply needs 40 + 4 + 5 = 49 bytes, and
        // the same 49 are erased below.
        if (bytes.size() < headerEnd + 4 + length)
            return replies;
        response.body = bytes.substr(headerEnd + 4, length);
        bytes.erase(0, headerEnd + 4 + length);
        replies.push_back(std::move(response));
    }
}

// Sends one request on its own connection. A failed connection or an incomplete reply yields a
// default HttpResponse rather than an error.
HttpResponse rawRequest(int port, const std::string &method, const std::string &path, const HeaderList &headers,
                        const std::optional<std::string> &body)
{
    RawConnection connection(port);
    if (!connection.connected())
        return {};
    std::string request = method + " " + path + " HTTP/1.1\r\n";
    for (const auto &[name, value] : headers)
        request += name + ": " + value + "\r\n";
    // An empty body still sends "Content-Length: 0", while no body sends no such header.
    if (body)
        request += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    // Asks the server to close after replying, which lets readToEnd finish before its cap.
    request += "Connection: close\r\n\r\n";
    if (body)
        request += *body;
    connection.send(request);
    std::string raw = connection.readToEnd();
    auto replies = parseReplies(raw);
    return replies.empty() ? HttpResponse{} : replies.front();
}

bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it runs at least once and a success during the
    // last sleep still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::filesystem::path binDir()
{
    // An empty variable is treated like an unset one. Otherwise /build/tests/program leads to
    // /build/bin.
    if (const char *dir = std::getenv("VESK_TEST_BIN_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    // The test program lives in tests/ beside the build's bin/.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
}

void writeFile(const std::filesystem::path &path, const std::string &content)
{
    // The temporary stream is destroyed at the end of the statement, so the content is flushed and
    // the file closed on return.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string readFile(const std::filesystem::path &path)
{
    // A file that is missing or cannot be opened gives an empty string, not an exception.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeSecretFile(const std::filesystem::path &path, const std::string &content)
{
    writeFile(path, content);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

std::string executableOf(pid_t pid)
{
    std::error_code error;
    // The error code overload gives an empty string for a process that has gone, where the other
    // one would throw.
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

bool processAlive(pid_t pid)
{
    // A zombie has lost its executable link; it no longer counts as running.
    struct stat info {};
    return ::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &info) == 0;
}

std::vector<pid_t> pidsInFile(const std::filesystem::path &path)
{
    std::vector<pid_t> pids;
    std::istringstream in(readFile(path));
    pid_t pid = 0;
    // Stops at the first text that is not a number; a missing file gives an empty list.
    while (in >> pid)
        pids.push_back(pid);
    return pids;
}

HelperProcess::HelperProcess(const std::filesystem::path &folder) : root(folder)
{
    core = root / "VeskCore";
    std::filesystem::copy_file(binDir() / "vesk_test_core", core);
    // Taken from the copy in the folder; start() can pass it to the helper as TOKEN.
    digest = file_sha256(core.string());
}

HelperProcess::~HelperProcess()
{
    // The helper goes first so that it cannot start another core during the sweeps below.
    // processId keeps its value here, since the last sweep tests it.
    if (processId > 0) {
        ::kill(processId, SIGKILL);
        ::waitpid(processId, nullptr, 0);
    }
    // Cores outlive a killed helper; end whatever still runs this test's own core or its copy, and whatever else the
    // helper started, even from a folder that no longer has a path (a file system unmounted under it).
    const UniqueFd coreFd(::open(core.c_str(), O_RDONLY | O_CLOEXEC));
    if (coreFd.valid())
        killProcessesRunning(coreFd.get(), coreCopy().string());
    if (processId > 0)
        killProcessesMarked(std::string(kFolderMarker) + "=" + root.string());
}

bool HelperProcess::start(Options options)
{
    const auto portFile = root / "port";
    // A port file left by an earlier start would end the wait below at once and supply the old
    // port.
    std::filesystem::remove(portFile);
    const auto fakeBin = root / "fakebin";
    std::filesystem::create_directories(fakeBin);
    // This folder comes first in PATH, so a lookup of powershell by name finds the test's script.
    writeFile(fakeBin / "powershell", options.powershellScript);
    std::filesystem::permissions(fakeBin / "powershell", std::filesystem::perms::owner_all);

    // A map holds each name once, so later assignments win: inherited values first, then the
    // fixture's, and options.environment last.
    std::map<std::string, std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Dropped so that the environment the tests were started from does not influence the helper;
    // the options can set them again.
    for (const char *name : {"AUTH", "TOKEN", "INVOCATION_ID", "VESK_HELPER_TIME_DIVISOR"})
        environment.erase(name);
    environment["PATH"] = fakeBin.string() + ":/usr/bin:/bin";
    if (options.auth)
        environment["AUTH"] = *options.auth;
    if (options.tokenIsCoreDigest)
        environment["TOKEN"] = digest;
    environment[kFolderMarker] = root.string();
    for (const auto &[name, value] : options.environment)
        environment[name] = value;
    std::vector<std::string> envStorage;
    for (const auto &[name, value] : environment)
        envStorage.push_back(name + "=" + value);
    // Pointers are taken only once envStorage is complete, because its growth would move the
    // strings. Both vectors must live until posix_spawn returns, and the list must end with a null
    // pointer.
    std::vector<char *> envp;
    for (auto &entry : envStorage)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // Port 0 lets the system choose a free port, which the helper then reports through the port
    // file.
    std::vector<std::string> argStorage{(binDir() / "VeskHelperService").string(),
                                        "--port",
                                        std::to_string(options.port.value_or(0)),
                                        "--port-file",
                                        portFile.string(),
                                        "--core-dir",
                                        coreFolder().string()};
    argStorage.insert(argStorage.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char *> argv;
    for (auto &arg : argStorage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncated at each start, so standardError() shows the latest run only.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (root / "helper.stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // An inherited descriptor that is not close-on-exec, as a service manager or shell may leave one; the helper must
    // not pass it on to the core.
    posix_spawn_file_actions_addopen(&actions, 9, "/dev/null", O_RDONLY, 0);
    // posix_spawn returns the error number itself. After a failure the process id is unspecified,
    // so it is set to -1 to keep it from being signalled.
    const int error = ::posix_spawn(&processId, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        processId = -1;
        return false;
    }
    // Without waiting, this stays at the requested port, or 0 if none was given.
    listenPort = options.port.value_or(0);
    if (!options.waitForListener)
        return true;
    // The helper writes the file once it listens; it ends on its own when it cannot.
    if (!eventually([&] { return std::filesystem::exists(portFile); }, std::chrono::seconds(20)))
        return false;
    listenPort = std::stoi(readFile(portFile));
    return listenPort > 0;
}

std::optional<int> HelperProcess::signalAndWait(int signal)
{
    // The check on processId matters: kill with -1 would signal every process it may reach, and
    // with 0 the test's own group.
    if (processId <= 0 || ::kill(processId, signal) != 0)
        return std::nullopt;
    return waitForExit(std::chrono::seconds(10));
}

std::optional<int> HelperProcess::waitForExit(std::chrono::milliseconds limit)
{
    int status = 0;
    const bool ended = eventually([&] { return ::waitpid(processId, &status, WNOHANG) == processId; }, limit);
    if (!ended)
        return std::nullopt;
    // Once reaped, the number may belong to another process; -1 keeps the destructor and
    // signalAndWait from signalling it.
    processId = -1;
    return status;
}

std::string HelperProcess::standardError() const
{
    return readFile(root / "helper.stderr");
}

// The Host value contains the port, so call this after start().
HeaderList HelperProcess::goodHeaders() const
{
    return {{"Host", "127.0.0.1:" + std::to_string(listenPort)}, {"x-vesk-helper", "test-secret"}};
}

HttpResponse HelperProcess::get(const std::string &path) const
{
    return rawRequest(listenPort, "GET", path, goodHeaders());
}

HttpResponse HelperProcess::post(const std::string &path, const std::optional<std::string> &body) const
{
    return rawRequest(listenPort, "POST", path, goodHeaders(), body);
}

HttpResponse HelperProcess::startCore(const std::vector<std::string> &args) const
{
    std::string list;
    // Arguments a and b become "a","b". Nothing is escaped, so arguments and the core path must
    // not contain quotes or backslashes.
    for (const auto &arg : args)
        list += (list.empty() ? "\"" : ",\"") + arg + "\"";
    return post("/start", R"({"path":")" + core.string() + R"(","arg":"","args":[)" + list + "]}");
}

std::filesystem::path HelperProcess::coreScript(const std::string &name, const std::string &commands) const
{
    const auto path = root / name;
    // Every script begins by naming the same pids file in the root folder, which pidsInFile can
    // read.
    writeFile(path, "pidfile " + (root / "pids").string() + "\n" + commands);
    return path;
}

std::vector<pid_t> HelperProcess::runningCores() const
{
    std::vector<pid_t> pids;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto exe = executableOf(std::stoi(name));
        // Linux adds " (deleted)" to the link once the file is removed, so a core whose copy is
        // gone is still found. A process that ended meanwhile gives an empty string and matches
        // nothing.
        if (exe == coreCopy().string() || exe == coreCopy().string() + " (deleted)" || exe == core.string())
            pids.push_back(std::stoi(name));
    }
    return pids;
}

std::vector<std::string> HelperProcess::logLines() const
{
    const auto body = get("/logs").body;
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < body.size()) {
        // For "a\n\nb" the first entry ends at 1 and the next starts at 3. A last entry without a
        // newline runs to the end of the body.
        auto end = body.find('\n', pos);
        if (end == std::string::npos)
            end = body.size();
        lines.push_back(body.substr(pos, end - pos));
        pos = end + 2; // entries are separated by an empty line
    }
    return lines;
}

void HelperTest::SetUp()
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/vesk-helper-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
}

void HelperProcessTest::SetUp()
{
    HelperTest::SetUp();
    // Skipping during SetUp keeps the test body from running.
    if (!VESK_HELPER_TEST_HOOKS)
        GTEST_SKIP() << "needs a helper built with VESK_HELPER_TEST_HOOKS=ON (the test preset)";
}

void HelperTest::TearDown()
{
    std::error_code ignored;
    // With the error code, a folder that cannot be fully removed does not throw out of the
    // teardown.
    std::filesystem::remove_all(folder, ignored);
}

} // namespace vesk::helper::testing
