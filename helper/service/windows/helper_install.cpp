/*
 * Installs the running program as the helper, either under systemd or as a detached console
 * process. runInstallMode gathers facts about the machine, gives up if a foreign program holds the
 * port, and lets a planning function turn the facts into an ordered list of steps, which runStep
 * then carries out one by one. The order matters: new files are staged first, then old services
 * and processes are stopped, then the staged files take their places, and the new helper starts
 * last. A Staging object remembers which files still wait for their rename and removes the
 * leftovers when a step fails.
 */
#include "service/windows/helper_install.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "service/hub/atomic_file.h"
#include "service/hub/child_process.h"
#include "service/hub/core_manager.h"
#include "service/hub/text_util.h"
#include "service/windows/helper_state.h"

namespace vesk::helper::install {

namespace {

std::string secretPath()
{
    return std::string(kHelperFolder) + "/" + kSecretFileName;
}

// Takes the name without its ".service" ending, the same form that unitOf returns.
std::string unitPath(const std::string &service)
{
    return std::string(kUnitFolder) + "/" + service + ".service";
}

std::string lower(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 0x7F can have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool endsWith(const std::string &text, const std::string &suffix)
{
    // The size is tested first, as the subtraction would wrap around for a text shorter than the
    // suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Everything the installation needs is written beside its place before anything that runs is stopped.
void appendStagingSteps(std::vector<Step> &steps, const Facts &facts)
{
    // The folder comes first because the secret and the helper are staged inside it.
    steps.push_back({StepKind::prepareFolder, {kHelperFolder, "0700"}});
    steps.push_back({StepKind::stageSecret, {facts.authSource, secretPath(), "0600"}});
    steps.push_back({StepKind::stageHelper, {facts.helperExe, installedHelperPath(), "0700"}});
}

// Falls back to the same default as the conflict check in runInstallMode, so the port that was
// checked is the port that is cleared.
std::string stopPort(const Facts &facts)
{
    return std::to_string(facts.port.value_or(kDefaultPort));
}

} // namespace

std::string installedHelperPath()
{
    return std::string(kHelperFolder) + "/" + kHelperFileName;
}

// The endings are compared without regard to case, but the current name is compared exactly:
// "Old.Helper" is stale, and so is a spelling of the current name that differs in case and has one
// of these endings.
bool isStaleServiceName(const std::string &name)
{
    const std::string folded = lower(name);
    return (endsWith(folded, ".helper") || endsWith(folded, "helperservice")) && name != kServiceName;
}

// The executable must stay first: unitText writes it as the command of ExecStart, and startConsole
// passes it to execve as the path.
std::vector<std::string> helperArguments(const std::string &helperExe, const std::optional<int> &port)
{
    std::vector<std::string> arguments{helperExe, "--auth-file", secretPath()};
    if (port) {
        arguments.push_back("--port");
        arguments.push_back(std::to_string(*port));
    }
    return arguments;
}

// Quotes one word for ExecStart, where systemd expands % specifiers and, in arguments, $
// variables; doubling keeps them literal. The argument a$b%c becomes "a$$b%%c", while as the
// command it becomes "a$b%%c".
std::string execWord(const std::string &text, bool command)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '%' || (c == '$' && !command)) {
            quoted += c;
            // Control and non-ASCII bytes are written in hex one at a time, so a line break
            // becomes \x0a and cannot end the ExecStart line. The unsigned copy keeps the shifted
            // index between 0 and 15.
            quoted += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            quoted += "\\x";
            quoted += kHex[byte >> 4];
            quoted += kHex[byte & 0xF];
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

std::string unitText(const std::string &helperExe, const std::optional<int> &port)
{
    // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict inside operator+ on a literal and a
    // temporary string.
    std::string text = "[Unit]\n"
                       "Description=Vesk helper service\n"
                       "After=network.target\n"
                       "\n"
                       "[Service]\n"
                       "Type=simple\n"
                       "ExecStart=";
    // True for the first word alone, which execWord must quote by the rule for commands.
    bool first = true;
    for (const std::string &argument : helperArguments(helperExe, port)) {
        if (!first)
            text += ' ';
        text += execWord(argument, first);
        first = false;
    }
    text += "\n"
            "Restart=on-failure\n"
            "RestartSec=2\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n";
    return text;
}

// Builds the list without touching the system. Steps may be added, but staging has to stay ahead
// of the first stop, and the commit behind the last one.
std::vector<Step> planService(const Facts &facts)
{
    std::vector<Step> steps;
    appendStagingSteps(steps, facts);
    if (facts.systemdRunning)
        steps.push_back({StepKind::stageUnit, {unitPath(kServiceName)}});
    for (const std::string &stale : facts.staleServices) {
        // The unit file goes last, as systemctl looks it up when it disables the service.
        steps.push_back({StepKind::stopService, {stale}});
        steps.push_back({StepKind::disableService, {stale}});
        steps.push_back({StepKind::removeUnit, {unitPath(stale)}});
    }
    // The unit of this name is not removed: the staged one replaces it in one rename.
    if (facts.servicePresent) {
        steps.push_back({StepKind::stopService, {kServiceName}});
        steps.push_back({StepKind::disableService, {kServiceName}});
    }
    // Follows the service stops: a unit with Restart=on-failure, like the one written here, could
    // bring back a helper that was killed under it.
    steps.push_back({StepKind::stopHelperOnPort, {stopPort(facts)}});
    steps.push_back({StepKind::commitStaged, {}});
    // Without systemd the files are still put in place, but nothing is started; runInstallMode
    // reports this with a result of its own.
    if (!facts.systemdRunning)
        return steps;
    // systemd has to read the newly renamed unit before it can enable and start it.
    steps.push_back({StepKind::reloadSystemd, {}});
    steps.push_back({StepKind::enableService, {kServiceName}});
    steps.push_back({StepKind::startService, {kServiceName}});
    return steps;
}

std::vector<Step> planConsole(const Facts &facts)
{
    std::vector<Step> steps;
    appendStagingSteps(steps, facts);
    steps.push_back({StepKind::stopHelperOnPort, {stopPort(facts)}});
    steps.push_back({StepKind::commitStaged, {}});
    // The arguments name the installed path, so this step has to come after the commit that puts
    // the file there.
    steps.push_back({StepKind::startConsole, helperArguments(installedHelperPath(), facts.port)});
    return steps;
}

// Compares the file name and not the folder, so a copy run from elsewhere counts too. An empty
// path, which readLink returns on failure, does not match.
bool isOwnHelper(const std::string &exe)
{
    // The kernel appends " (deleted)" when the file was replaced since the process started.
    std::string path = exe;
    if (endsWith(path, " (deleted)"))
        path.resize(path.size() - std::strlen(" (deleted)"));
    return std::filesystem::path(path).filename() == kHelperFileName;
}

namespace {

std::string readLink(const std::string &path)
{
    std::error_code error;
    const auto target = std::filesystem::read_symlink(path, error);
    return error ? std::string() : target.string();
}

// Socket inodes listening on `port` at 127.0.0.1 or 0.0.0.0, both of which a loopback client reaches.
std::set<std::string> listeningInodes(int port, const std::string &procRoot)
{
    std::set<std::string> inodes;
    std::ifstream table(procRoot + "/net/tcp");
    std::string line;
    std::getline(table, line); // header
    char wanted[16];
    // The table writes ports as four upper-case hex digits, so 8080 is looked for as ":1F90".
    std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The inode is the tenth field; the ones before it are read just to reach it, and a
        // shorter line is skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (state != "0A")
            continue;
        if (local != std::string("0100007F") + wanted && local != std::string("00000000") + wanted)
            continue;
        inodes.insert(inode);
    }
    return inodes;
}

// Looks at the last component of the process's cgroup path: "0::/system.slice/foo.service" gives
// "foo". A process outside a service, or one already gone, gives an empty name.
std::string unitOf(pid_t pid, const std::string &procRoot)
{
    std::ifstream cgroup(procRoot + "/" + std::to_string(pid) + "/cgroup");
    std::string line;
    while (std::getline(cgroup, line)) {
        const auto slash = line.rfind('/');
        const std::string last = slash == std::string::npos ? line : line.substr(slash + 1);
        if (endsWith(last, ".service"))
            return last.substr(0, last.size() - std::strlen(".service"));
    }
    return {};
}

} // namespace

// Finds processes in two passes: the TCP table gives the inodes of the listening sockets, then the
// descriptors of the processes are searched for links to those inodes. Processes that share one
// socket are listed separately.
std::vector<Listener> listenersOnPort(int port, const std::string &procRoot)
{
    std::vector<Listener> found;
    const std::set<std::string> inodes = listeningInodes(port, procRoot);
    if (inodes.empty())
        return found;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(procRoot, error)) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // Skips entries whose name is not wholly a number, which are not processes, and the
        // installer itself.
        if (ec != std::errc() || end != name.data() + name.size() || pid == ::getpid())
            continue;
        // With an error code, a process that ended meanwhile yields an empty range here instead of
        // an exception.
        std::error_code fdError;
        for (const auto &fd : std::filesystem::directory_iterator(entry.path() / "fd", fdError)) {
            const std::string target = readLink(fd.path().string());
            if (target.rfind("socket:[", 0) != 0)
                continue;
            // Cuts the number out of the link text: "socket:[12345]" has 14 characters, so 5 are
            // taken from position 8.
            if (inodes.contains(target.substr(8, target.size() - 9))) {
                found.push_back({pid, readLink(entry.path().string() + "/exe"), unitOf(pid, procRoot)});
                // One match is enough; going on could list the process again for a second socket.
                break;
            }
        }
    }
    return found;
}

namespace {

// Services run through systemctl by its argument list; failures of these steps are only reported, as the result
// is judged by the service state afterwards.
bool systemctl(const std::vector<std::string> &arguments)
{
    const auto run = runCaptured("systemctl", arguments);
    if (!run) {
        std::cerr << "install: systemctl could not run: " << run.error() << '\n';
        return false;
    }
    if (run->exitCode != 0) {
        std::cerr << "install: systemctl";
        for (const auto &argument : arguments)
            std::cerr << ' ' << argument;
        std::cerr << " exited with " << run->exitCode << ": " << run->standardError;
        return false;
    }
    return true;
}

// Searches the port afresh, since the stopped services may have taken their processes with them. A
// helper that outlives its two seconds is reported but does not fail the step.
bool stopHelpersOnPort(int port)
{
    for (const Listener &listener : listenersOnPort(port)) {
        // Pinned before its executable is looked at again: a number reused meanwhile is never signalled.
        const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, listener.pid, 0)));
        if (!pidfd.valid() || !isOwnHelper(readLink("/proc/" + std::to_string(listener.pid) + "/exe")))
            continue;
        if (!killAndWait(pidfd.get(), std::chrono::seconds(2)))
            std::cerr << "install: the old helper (pid " << listener.pid << ") did not end\n";
    }
    return true;
}

// Root's folder for the secret and the copies: kept when it is already a folder of root's (the installed helper and
// its secret stay until the new ones are staged), made anew when something else sits at the path.
bool prepareFolder(const std::string &folder)
{
    // lstat looks at the link itself, so even a link to a folder of root's counts as something
    // else and is replaced.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && !(S_ISDIR(info.st_mode) && info.st_uid == 0)) {
        std::error_code error;
        // remove_all never follows a symbolic link: a link planted at the path is removed, not what it points to.
        std::filesystem::remove_all(folder, error);
        if (error) {
            std::cerr << "install: cannot remove " << folder << ": " << error.message() << '\n';
            return false;
        }
    }
    // EEXIST is the usual case of a kept folder. Should something else have appeared there
    // meanwhile, the open below refuses it unless it is a real folder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        std::cerr << "install: cannot create " << folder << ": " << std::strerror(errno) << '\n';
        return false;
    }
    // Opened without following a link, then owner and mode set on what was opened: the umask and the caller's group
    // must not widen them.
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() || ::fchown(fd.get(), 0, 0) != 0 || ::fchmod(fd.get(), 0700) != 0) {
        std::cerr << "install: cannot restrict " << folder << ": " << std::strerror(errno) << '\n';
        return false;
    }
    return true;
}

bool isSecretText(std::string_view text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Writes `content` as the staged file of `path`, root's; a reader of `path` never sees half a file.
bool stageContent(const std::string &path, const std::string &content, mode_t mode)
{
    // A set value is the error text; an empty one means success. commitFile reads its result the
    // same way.
    if (const auto failed = stageFile(path, content, mode, true)) {
        std::cerr << "install: " << *failed << '\n';
        return false;
    }
    return true;
}

bool commitFile(const std::string &path)
{
    if (const auto failed = commitStagedFile(path)) {
        std::cerr << "install: " << *failed << '\n';
        return false;
    }
    return true;
}

// Starts the helper in console mode, detached from whoever started the installation: a new session, no terminal,
// standard streams on /dev/null, a minimal environment.
bool startConsole(const std::vector<std::string> &arguments)
{
    // Forks twice: the first child opens the new session and leaves at once, so the second is not
    // a session leader and cannot gain a controlling terminal. The installer reaps the first and
    // never has to wait for the helper itself.
    const pid_t first = ::fork();
    if (first < 0)
        return false;
    if (first == 0) {
        ::setsid();
        const pid_t second = ::fork();
        if (second != 0)
            ::_exit(second < 0 ? 1 : 0);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        if (::chdir("/") != 0)
            ::_exit(1);
        std::vector<char *> argv;
        // execve takes non-const pointers but does not write through them, and the strings in
        // `arguments` stay alive until it is called.
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
        char *environment[] = {path, nullptr};
        ::execve(argv.front(), argv.data(), environment);
        ::_exit(127);
    }
    int status = 0;
    // A signal may interrupt the wait; without the retry, status would be read before the child
    // had set it.
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    // Success means that the second fork worked. A later failure of chdir or execve ends the
    // grandchild and is not seen here.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The files staged so far, in the order they take their places; whatever is left over is removed again.
class Staging {
public:
    // Runs on every return from runInstallMode once the object exists. After a complete commit the
    // list is empty and nothing is removed.
    ~Staging()
    {
        for (const std::string &path : paths)
            ::unlink(stagedFileName(path).c_str());
    }
    void add(const std::string &path) { paths.push_back(path); }
    bool commit()
    {
        while (!paths.empty()) {
            if (!commitFile(paths.front()))
                return false;
            // Dropped from the list only once its rename is done. If the second of three files
            // fails, the first stays in place, and the staged copies of the second and third are
            // removed by the destructor.
            paths.erase(paths.begin());
        }
        return true;
    }

private:
    // Final paths, not staged names; stagedFileName derives those when they are needed.
    std::vector<std::string> paths;
};

mode_t modeArgument(const std::string &text)
{
    // Base 8 is essential: "0700" must become 448, the value of the octal literal, and not seven
    // hundred.
    return static_cast<mode_t>(std::stoul(text, nullptr, 8));
}

// Carries out one step; false ends the installation. The arguments are read by position, so their
// order must match what the planning functions put in.
bool runStep(const Step &step, Staging &staging, const std::optional<int> &port)
{
    const auto &a = step.args;
    switch (step.kind) {
    case StepKind::prepareFolder:
        return prepareFolder(a.at(0));
    case StepKind::stageSecret: {
        const auto secret = readSecretFile(a.at(0));
        // readSecretFile returns the secret trimmed, so the copy ends in exactly one newline
        // whatever the source had.
        if (!secret || !stageContent(a.at(1), *secret + "\n", modeArgument(a.at(2))))
            return false;
        staging.add(a.at(1));
        return true;
    }
    case StepKind::stageHelper:
        if (!copyVerified(a.at(0), a.at(1), modeArgument(a.at(2))))
            return false;
        // Registered only after the copy passed its check; copyVerified removes a copy that did
        // not.
        staging.add(a.at(1));
        return true;
    case StepKind::stageUnit:
        // The unit names the installed path, although the file is copied from the running program
        // and is not there yet.
        if (!stageContent(a.at(0), unitText(installedHelperPath(), port), 0644))
            return false;
        staging.add(a.at(0));
        return true;
    case StepKind::stopService:
        // The result is dropped on purpose of the plan: a service that cannot be stopped this way
        // may still be ended by the port step.
        systemctl({"stop", a.at(0)});
        return true;
    case StepKind::disableService:
        systemctl({"disable", a.at(0)});
        return true;
    case StepKind::removeUnit:
        ::unlink(a.at(0).c_str());
        // The result of the unlink is not looked at, so a unit file that is already gone does not
        // stop the plan.
        return true;
    case StepKind::stopHelperOnPort:
        return stopHelpersOnPort(std::stoi(a.at(0)));
    case StepKind::commitStaged:
        return staging.commit();
    case StepKind::reloadSystemd:
        systemctl({"daemon-reload"});
        return true;
    case StepKind::enableService:
        systemctl({"enable", a.at(0)});
        return true;
    case StepKind::startService:
        // Unlike the other systemctl steps, this one decides the outcome: if the start fails, so
        // does the installation.
        return systemctl({"start", a.at(0)});
    case StepKind::startConsole:
        return startConsole(a);
    }
    return false;
}

std::optional<std::string> argumentAfter(const std::vector<std::string> &arguments, const std::string &name)
{
    // Starts behind the program name and stops one short of the end, so a name without a value
    // after it finds nothing. The first occurrence wins.
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == name)
            return arguments[i + 1];
    }
    return std::nullopt;
}

// Has to list the kinds that run before the first stop; runInstallMode uses it to tell whether the
// old helper is still untouched.
bool isPreparation(StepKind kind)
{
    return kind == StepKind::prepareFolder || kind == StepKind::stageSecret || kind == StepKind::stageHelper ||
           kind == StepKind::stageUnit;
}

} // namespace

std::optional<std::string> readSecretFile(const std::string &source)
{
    // The source is the caller's file: no link is followed, nothing but a small regular file is read, and only a
    // secret as the client writes it (64 lower-case hex digits) is taken, so no other file's content can be copied.
    const UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    // The checks are made on the opened descriptor, so they hold for the file that is then read.
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file test then refuses.
    if (!in.valid() || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 4096) {
        std::cerr << "install: the secret file " << source << " cannot be read as a secret\n";
        return std::nullopt;
    }
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    const ssize_t n = ::read(in.get(), content.data(), content.size());
    if (n < 0) {
        std::cerr << "install: cannot read " << source << ": " << std::strerror(errno) << '\n';
        return std::nullopt;
    }
    // The file may have shrunk since fstat; the unused tail of zero bytes must not reach the
    // secret test.
    content.resize(static_cast<std::size_t>(n));
    const std::string_view secret = trimWhitespace(content);
    if (!isSecretText(secret)) {
        std::cerr << "install: " << source << " holds no secret\n";
        return std::nullopt;
    }
    // Copied out, because the trimmed view points into the local buffer.
    return std::string(secret);
}

// Stages and commits in one go, outside the Staging list. The chain stops at the first failure, so
// a source without a secret leaves the target as it was.
bool copySecretFile(const std::string &source, const std::string &target)
{
    const auto secret = readSecretFile(source);
    return secret && stageContent(target, *secret + "\n", 0600) && commitFile(target);
}

// Leaves a checked copy under the staged name; taking the final place is left to the later commit.
bool copyVerified(const std::string &source, const std::string &path, mode_t mode)
{
    // Links are followed here, unlike for the secret: the installer passes /proc/self/exe, which
    // is itself a link.
    const UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!in.valid() || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > kMaxHelperBytes) {
        std::cerr << "install: " << source << " cannot be copied as the helper\n";
        return false;
    }
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t read = 0;
    while (read < content.size()) {
        // pread takes its own offset and leaves the descriptor's position alone; the same
        // descriptor is hashed again below.
        const ssize_t n = ::pread(in.get(), content.data() + read, content.size() - read, static_cast<off_t>(read));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file became shorter than fstat said; the size comparison below then
        // refuses it.
        if (n <= 0)
            break;
        read += static_cast<std::size_t>(n);
    }
    if (read != content.size()) {
        std::cerr << "install: " << source << " could not be read whole\n";
        return false;
    }
    if (!stageContent(path, content, mode))
        return false;
    const std::string target = stagedFileName(path);
    // Prints before it unlinks, as the unlink could overwrite errno.
    const auto failed = [&](const char *what) {
        std::cerr << "install: " << what << ' ' << target << ": " << std::strerror(errno) << '\n';
        ::unlink(target.c_str());
        return false;
    };
    // Read back through a new descriptor and compared with the original as it is now: a short write, a full disk or
    // an original changed meanwhile must never leave a copy that only looks right.
    const UniqueFd back(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat written {};
    const std::string digest = back.valid() ? fd_sha256(back.get()) : std::string();
    // An empty digest is refused by itself, since two failed hashes would otherwise compare as
    // equal.
    if (!back.valid() || ::fstat(back.get(), &written) != 0 || written.st_uid != 0 ||
        static_cast<std::size_t>(written.st_size) != content.size() || digest.empty() ||
        digest != fd_sha256(in.get())) {
        // A mismatch sets no errno of its own, and the message prints whatever errno holds.
        errno = EIO;
        return failed("the copy differs from the original:");
    }
    return true;
}

// The mode counts only as the first argument after the program name.
bool isInstallMode(const std::vector<std::string> &arguments)
{
    return arguments.size() > 1 && (arguments[1] == "--install" || arguments[1] == "--install-console");
}

int runInstallMode(const std::vector<std::string> &arguments)
{
    if (::geteuid() != 0) {
        std::cerr << "install: must run as root\n";
        return kNotRoot;
    }
    const auto authSource = argumentAfter(arguments, "--auth-source");
    if (!authSource) {
        std::cerr << "usage: " << kHelperFileName << " --install|--install-console --auth-source <file>\n";
        return kUsage;
    }
    // The tools below are looked up on a fixed search path, whatever the caller's was.
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    ::umask(077);

    Facts facts;
    facts.authSource = *authSource;
    // The program that runs, whatever its path names by now: the copy is made of it, never of the path.
    facts.helperExe = "/proc/self/exe";
#if VESK_HELPER_TEST_HOOKS
    if (const auto port = argumentAfter(arguments, "--port")) {
        int value = 0;
        const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
        // The whole text must be a number from 1 to 65535: "80x" is refused because parsing stops
        // before its end. In builds without the hooks the port stays unset and the default
        // applies.
        if (ec != std::errc() || end != port->data() + port->size() || value <= 0 || value > 65535)
            return kUsage;
        facts.port = value;
    }
#endif
    // This folder exists when systemd is the running init system; having systemctl installed would
    // not prove that.
    facts.systemdRunning = std::filesystem::is_directory("/run/systemd/system");
    facts.servicePresent = std::filesystem::exists(unitPath(kServiceName));

    // Whatever holds the port must be one of our helpers; anything else is left alone and the installation stops.
    for (const Listener &listener : listenersOnPort(facts.port.value_or(kDefaultPort))) {
        if (!isOwnHelper(listener.exe)) {
            std::cerr << "install: port " << facts.port.value_or(kDefaultPort) << " is held by " << listener.exe
                      << " (pid " << listener.pid << "); nothing was changed\n";
            return kPortConflict;
        }
        // Several processes of one unit may hold the port, so the name is added once. The current
        // service is not stale and is covered by servicePresent.
        if (!listener.unit.empty() && isStaleServiceName(listener.unit) &&
            std::find(facts.staleServices.begin(), facts.staleServices.end(), listener.unit) ==
                facts.staleServices.end())
            facts.staleServices.push_back(listener.unit);
    }

    // The index is valid: argumentAfter found a value, which takes at least three arguments.
    const bool console = arguments[1] == "--install-console";
    const std::vector<Step> steps = console ? planConsole(facts) : planService(facts);
    // Lives outside the loop so that it collects files across steps and cleans up on the early
    // return too.
    Staging staging;
    for (const Step &step : steps) {
        if (runStep(step, staging, facts.port))
            continue;
        // After the staging steps this message would no longer hold, as services may already be
        // stopped.
        if (isPreparation(step.kind))
            std::cerr << "install: refused before anything was stopped; the installed helper is unchanged\n";
        return kFailed;
    }
    if (!console && !facts.systemdRunning)
        return kNoServiceManager;
    return kInstalled;
}

} // namespace vesk::helper::install
