// Starting, stopping and supervising the stand-in core through the real helper program.
#include "helper_fixture.h"

#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "service/hub/core_manager.h"

namespace vesk::helper::testing {
namespace {

using namespace std::chrono_literals;

// Compared with whole log entries byte for byte, so it has to change together with the helper's
// own wording.
constexpr const char *kCoreRestartedLine = "[supervisor] core 异常退出, 已自动重启";

// Each test starts a helper of its own in the fixture's folder and judges it from outside: by its
// replies, its log, the process table and the pids the test core writes down.
class HelperCoreTest : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        // A skip in the base class returns only from the base's SetUp, so it has to be asked for
        // here before going on.
        if (IsSkipped())
            return;
        // Without the override the helper starts only the core whose digest is built in, never the test core.
        if (!VESK_ALLOW_TOKEN_OVERRIDE)
            GTEST_SKIP() << "needs a helper built with VESK_ALLOW_TOKEN_OVERRIDE=ON";
    }
    static long count(const std::vector<std::string> &lines, const std::string &line)
    {
        return std::ranges::count(lines, line);
    }
    static bool contains(const std::vector<std::string> &lines, const std::string &line) { return count(lines, line); }
};

// The processes a test starts itself (not through the helper), ended however the test ends: an assertion that
// returns early must not leave them running.
class OwnChildren {
public:
    OwnChildren() = default;
    // Two copies would hold the same pids, and the second would signal numbers that the first had
    // already given back to the system.
    OwnChildren(const OwnChildren &) = delete;
    OwnChildren &operator=(const OwnChildren &) = delete;
    ~OwnChildren()
    {
        for (const pid_t pid : pids)
            end(pid);
    }
    pid_t add(pid_t pid)
    {
        // A failed fork or spawn gives -1, and kill with -1 signals every process the caller may
        // reach, so such a value must never be stored.
        if (pid > 0)
            pids.push_back(pid);
        return pid;
    }
    // Waits for one that ends by itself; its status as waitpid reports it.
    std::optional<int> wait(pid_t pid)
    {
        int status = 0;
        const bool reaped = ::waitpid(pid, &status, 0) == pid;
        // The pid is forgotten whatever waitpid said: once reaped, its number may belong to
        // another process and must not be signalled later.
        std::erase(pids, pid);
        return reaped ? std::optional(status) : std::nullopt;
    }
    void end(pid_t pid)
    {
        // Still our unreaped child: the number cannot have been reused.
        ::kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this wait is short; it also removes the zombie, which would
        // otherwise keep the pid in use.
        wait(pid);
    }

private:
    std::vector<pid_t> pids;
};

pid_t spawnDirectly(const std::filesystem::path &program, const std::filesystem::path &script)
{
    // argv needs writable characters, so the strings are local variables and not literals.
    pid_t pid = -1;
    std::string path = program.string(), flag = "-f", file = script.string();
    char *argv[] = {path.data(), flag.data(), file.data(), nullptr};
    ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    return pid;
}

TEST_F(HelperCoreTest, StartRunsTheCoreAndStopEndsIt)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    // The hex bytes are "world" followed by CR LF. The log must show it without the CR, just like
    // the line sent as text.
    const auto script = helper.coreScript("run.txt", "stderr hello\nstderr-hex 776f726c640d0a\n");
    const auto started = helper.startCore({"-d", folder.string(), "-f", script.string()});
    EXPECT_EQ(started.status, 200);
    EXPECT_EQ(started.body, "");
    // "world" is written after "hello", so once it is in the log the other line can be checked
    // without waiting.
    ASSERT_TRUE(eventually([&] { return contains(helper.logLines(), "world"); }));
    EXPECT_TRUE(contains(helper.logLines(), "hello"));
    const auto pids = pidsInFile(folder / "pids");
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(processAlive(pids[0]));

    const auto stopped = helper.post("/stop");
    EXPECT_EQ(stopped.status, 200);
    EXPECT_EQ(stopped.body, "");
    // Checked without waiting: the stop may only answer once the core has really ended.
    EXPECT_FALSE(processAlive(pids[0]));
    // Stopping again with nothing running is just as quiet.
    EXPECT_EQ(helper.post("/stop").body, "");
}

TEST_F(HelperCoreTest, AnEmptyArgumentListStartsTheCoreBare)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    EXPECT_EQ(helper.startCore({}).body, "");
    // The flag has a value here, though an empty one, so it is not refused as a flag without a
    // value.
    EXPECT_EQ(helper.startCore({"-d", ""}).body, "");
    EXPECT_EQ(helper.post("/stop").status, 200);
}

TEST_F(HelperCoreTest, OnlyTheExpectedProgramIsStarted)
{
    HelperProcess helper(folder);
    // The digest is the right one except for its capitals. The helper compares it exactly as
    // given, so even its own core is refused, and the ping repeats the capitals.
    const std::string upper = [&] {
        std::string text = helper.coreDigest();
        std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
        return text;
    }();
    ASSERT_TRUE(helper.start({.environment = {{"TOKEN", upper}}}));
    EXPECT_EQ(helper.get("/ping").body, upper);
    EXPECT_EQ(helper.startCore({}).body, digest_mismatch_text(helper.coreDigest(), upper));

    const std::string missing = (folder / "missing").string();
    // A file that cannot be read is reported as a mismatch too, with an empty digest where the
    // actual one would stand.
    const auto reply = helper.post("/start", R"({"path":")" + missing + R"(","args":[]})").body;
    EXPECT_EQ(reply, digest_mismatch_text("", upper));
    // The test core writes its pid as it runs, so without this file no program was started.
    EXPECT_FALSE(std::filesystem::exists(folder / "pids"));
    // Refusals are answered, not logged.
    EXPECT_EQ(helper.get("/logs").body, "");
}

TEST_F(HelperCoreTest, AProgramThatCannotBeStartedIsReportedAndLogged)
{
    const auto data = folder / "not-a-program";
    writeFile(data, "just data");
    std::filesystem::permissions(data, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    HelperProcess helper(folder);
    // TOKEN is set to the digest of the data file, which lets it pass the digest check, so the
    // failure comes from running it.
    ASSERT_TRUE(helper.start({.environment = {{"TOKEN", file_sha256(data.string())}}}));
    const auto reply = helper.post("/start", R"({"path":")" + data.string() + R"(","args":[]})");
    EXPECT_EQ(reply.status, 200);
    // The file has no execute permission, yet that is not the error: the helper runs its own copy,
    // which has a mode of its own.
    EXPECT_EQ(reply.body, "Exec format error");
    EXPECT_EQ(helper.logLines(), std::vector<std::string>{"Exec format error"});
}

TEST_F(HelperCoreTest, ASecondStartReplacesTheFirstAndEndsStrayCopiesOfTheHelpersOwnCore)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    const auto script = helper.coreScript("run.txt", "");
    ASSERT_EQ(helper.startCore({"-f", script.string()}).body, "");
    // Each run of the test core adds its pid to this file, so the number of entries counts the
    // launches and the index gives their order.
    ASSERT_TRUE(eventually([&] { return pidsInFile(folder / "pids").size() == 1; }));
    const pid_t first = pidsInFile(folder / "pids")[0];

    // A stray of the helper's copy (as an earlier helper may have left one), a process someone started from the
    // requested file itself, and a process of an identical file elsewhere: only the first is the helper's.
    OwnChildren children;
    const pid_t copyStray = children.add(spawnDirectly(helper.coreCopy(), script));
    const pid_t requested = children.add(spawnDirectly(helper.corePath(), script));
    const auto otherFolder = folder / "other";
    std::filesystem::create_directories(otherFolder);
    std::filesystem::copy_file(helper.corePath(), otherFolder / "VeskCore");
    // This script lies in another folder and its core records its pid there. So the three entries
    // awaited below are the first core, the stray copy and the requested file.
    const auto otherScript = otherFolder / "run.txt";
    writeFile(otherScript, "touch " + (otherFolder / "up").string() + "\n");
    const pid_t other = children.add(spawnDirectly(otherFolder / "VeskCore", otherScript));
    ASSERT_TRUE(eventually([&] { return pidsInFile(folder / "pids").size() == 3; }));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(otherFolder / "up"); }));

    ASSERT_EQ(helper.startCore({"-f", script.string()}).body, "");
    EXPECT_FALSE(processAlive(first));
    // The stray is a child of this test, so only the test can reap it. The status also shows that
    // a signal ended it and that it did not leave by itself.
    const std::optional<int> status = children.wait(copyStray);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
    for (const pid_t pid : {requested, other}) {
        EXPECT_TRUE(processAlive(pid));
        children.end(pid);
    }
    // The fourth entry, index 3, is the core of the second start.
    ASSERT_TRUE(eventually([&] { return pidsInFile(folder / "pids").size() == 4; }));
    EXPECT_TRUE(processAlive(pidsInFile(folder / "pids")[3]));
    EXPECT_EQ(helper.runningCores(), std::vector<pid_t>{pidsInFile(folder / "pids")[3]});
}

TEST_F(HelperCoreTest, AStartLeavesAnotherUsersCoreAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a core as another user";
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    // Another user runs the very file a client asks the helper for, and a file of the copy's name of their own.
    constexpr uid_t kOther = 65534;
    // The other user must be able to pass through this folder to reach the program and the script;
    // execute permission allows that without letting them list it.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                             std::filesystem::perms::others_exec);
    ASSERT_EQ(::chmod(helper.corePath().c_str(), 0755), 0);
    const auto theirs = folder / "theirs";
    std::filesystem::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
    std::filesystem::copy_file(helper.corePath(), theirs / "core");
    ASSERT_EQ(::chmod((theirs / "core").c_str(), 0755), 0);
    const auto spawnAsOther = [&](const std::filesystem::path &program, const std::string &marker) {
        const auto script = theirs / (marker + ".txt");
        writeFile(script, "touch " + (theirs / marker).string() + "\n");
        ::chmod(script.c_str(), 0644);
        // Everything the child needs is made before the fork: it only switches user and runs the program.
        std::string path = program.string(), flag = "-f", file = script.string();
        char *argv[] = {path.data(), flag.data(), file.data(), nullptr};
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The order matters: after setuid the child may no longer change its groups. The exit
            // codes 126 and 127 tell a failed switch from a failed exec.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0)
                ::_exit(126);
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        return pid;
    };
    OwnChildren children;
    const pid_t sameFile = children.add(spawnAsOther(helper.corePath(), "same-file"));
    const pid_t sameName = children.add(spawnAsOther(theirs / "core", "same-name"));
    // The markers are written by the running programs, so both are known to be up before the
    // helper looks for strays.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(theirs / "same-file"); }));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(theirs / "same-name"); }));

    const auto script = helper.coreScript("run.txt", "");
    ASSERT_EQ(helper.startCore({"-f", script.string()}).body, "");
    ASSERT_TRUE(eventually([&] { return pidsInFile(folder / "pids").size() == 1; }));
    // The second start has a core of its own to replace, so the helper must end that one and still
    // pass over the two others.
    ASSERT_EQ(helper.startCore({"-f", script.string()}).body, "");
    ASSERT_TRUE(eventually([&] { return pidsInFile(folder / "pids").size() == 2; }));
    for (const pid_t pid : {sameFile, sameName}) {
        EXPECT_TRUE(processAlive(pid)) << pid;
        children.end(pid);
    }
    EXPECT_EQ(helper.runningCores(), std::vector<pid_t>{pidsInFile(folder / "pids")[1]});
}

TEST_F(HelperCoreTest, TheHelperRunsItsOwnRootOwnedCopyOfTheCore)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the core to an ordinary user";
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({.environment = {{"VESK_HELPER_TIME_DIVISOR", "100"}}}));
    // The requested file belongs to an ordinary user, who may rewrite it at any time.
    ASSERT_EQ(::chown(helper.corePath().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(helper.corePath().c_str(), 0755), 0);
    // The script ends the core with status 1, which the supervisor takes for a crash and answers
    // with a restart.
    const auto script = helper.coreScript("crash-once.txt", "sleep 100\nexit 1\n");
    ASSERT_EQ(helper.startCore({"-f", script.string()}).body, "");
    ASSERT_TRUE(eventually([&] { return pidsInFile(folder / "pids").size() == 1; }));
    const pid_t first = pidsInFile(folder / "pids")[0];
    EXPECT_EQ(executableOf(first), helper.coreCopy().string());

    struct stat folderInfo {
    }, copyInfo{};
    ASSERT_EQ(::stat(helper.coreFolder().c_str(), &folderInfo), 0);
    // Goes through /proc to the file the process is really running, so a file put at the same path
    // later could not answer in its place.
    ASSERT_EQ(::stat(("/proc/" + std::to_string(first) + "/exe").c_str(), &copyInfo), 0);
    EXPECT_EQ(folderInfo.st_uid, 0u);
    // The mask 07777 includes the set-id and sticky bits, so none of these may be set either.
    EXPECT_EQ(folderInfo.st_mode & 07777, 0700u);
    EXPECT_EQ(copyInfo.st_uid, 0u);
    EXPECT_EQ(copyInfo.st_mode & 07777, 0500u);

    // The owner rewrites the original in place: nothing that runs, or is restarted, changes.
    std::ofstream(helper.corePath(), std::ios::binary | std::ios::trunc) << "#!/bin/sh\necho payload\n";
    ASSERT_TRUE(eventually([&] { return contains(helper.logLines(), kCoreRestartedLine); }));
    ASSERT_TRUE(eventually([&] { return pidsInFile(folder / "pids").size() >= 2; }));
    for (const pid_t pid : pidsInFile(folder / "pids")) {
        // The file also lists runs that have ended, and for those there is no executable left to
        // read.
        if (processAlive(pid)) {
            EXPECT_EQ(executableOf(pid), helper.coreCopy().string());
            EXPECT_EQ(file_sha256("/proc/" + std::to_string(pid) + "/exe"), helper.coreDigest());
        }
    }
    EXPECT_EQ(file_sha256(helper.coreCopy().string()), helper.coreDigest());
    // A start now refuses the rewritten file and leaves the running core alone.
    EXPECT_EQ(helper.startCore({"-f", script.string()}).body,
              digest_mismatch_text(file_sha256(helper.corePath().string()), helper.coreDigest()));
    EXPECT_EQ(file_sha256(helper.coreCopy().string()), helper.coreDigest());
}

TEST_F(HelperCoreTest, RewritingTheOriginalDuringStartsNeverRunsAnythingElse)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    const std::string good = readFile(helper.corePath());
    // Bytes added at the end change the digest but leave a program that can still run, so only the
    // digest check stands between it and being started.
    const std::string payload = good + "payload";
    std::atomic<bool> done{false};
    // Rewrites the file in place, as its owner could, as fast as it can while the starts run.
    std::thread rewriter([&] {
        for (bool flip = false; !done; flip = !flip)
            writeFile(helper.corePath(), flip ? payload : good);
    });
    const auto script = helper.coreScript("run.txt", "");
    int started = 0;
    for (int i = 0; i < 10; ++i) {
        const auto reply = helper.startCore({"-f", script.string()}).body;
        // While the file changes a start may be refused, but only for its digest; any other error
        // fails the test.
        if (!reply.empty()) {
            EXPECT_TRUE(reply.starts_with("The SHA256 hash of the program requesting execution is: ")) << reply;
            continue;
        }
        ++started;
        ASSERT_TRUE(eventually([&] { return helper.runningCores().size() == 1; }));
        // The digest is taken from the running program itself, so it shows what was executed
        // whatever the requested file holds by now.
        for (const pid_t pid : helper.runningCores())
            EXPECT_EQ(file_sha256("/proc/" + std::to_string(pid) + "/exe"), helper.coreDigest());
    }
    done = true;
    rewriter.join();
    // How many of the ten starts get through depends on timing, so the number is recorded and not
    // checked.
    RecordProperty("started", started);
}

TEST_F(HelperCoreTest, OnlyARegularFileIsTakenForTheCore)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    const auto link = folder / "link";
    std::filesystem::create_symlink(helper.corePath(), link);
    const auto fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto huge = folder / "huge";
    writeFile(huge, "");
    // One byte over the limit, so the size alone refuses it.
    std::filesystem::resize_file(huge, kMaxCoreBytes + 1); // sparse: costs no disk
    // The link leads to the right core, whose digest would match, and is refused all the same. The
    // FIFO has no writer, so an ordinary open for reading would block. The third entry is the
    // test's folder itself.
    for (const auto &path : {link, fifo, folder, huge}) {
        EXPECT_EQ(helper.post("/start", R"({"path":")" + path.string() + R"(","args":[]})").body,
                  digest_mismatch_text("", helper.coreDigest()))
            << path;
    }
    // The refusal has to come before anything is copied.
    EXPECT_FALSE(std::filesystem::exists(helper.coreCopy()));
    EXPECT_EQ(helper.get("/logs").body, "");
}

TEST_F(HelperCoreTest, ACoreFolderOthersCouldChangeIsRefused)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    const auto coreFolder = helper.coreFolder();
    const auto elsewhere = folder / "elsewhere";
    struct Case {
        const char *what;
        // Puts something unacceptable at the core folder's path; the reason is the text expected
        // after that path in the reply.
        std::function<void()> prepare;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"symbolic link",
         [&] {
             std::filesystem::create_directory(elsewhere);
             std::filesystem::create_directory_symlink(elsewhere, coreFolder);
         },
         "is a symbolic link"},
        {"group-writable",
         [&] {
             std::filesystem::create_directory(coreFolder);
             std::filesystem::permissions(coreFolder,
                                          std::filesystem::perms::owner_all | std::filesystem::perms::group_write);
         },
         "is writable by group or others"},
        {"owned by another user",
         [&] {
             std::filesystem::create_directory(coreFolder);
             ASSERT_EQ(::chown(coreFolder.c_str(), 65534, 65534), 0);
         },
         "is not owned by root"},
        {"a file", [&] { writeFile(coreFolder, ""); }, "is not a folder"},
    };
    for (const auto &c : cases) {
        // Each case builds at the same path, so the previous one is cleared first. Removing the
        // link does not remove the folder it points to, so that one is removed separately.
        std::filesystem::remove_all(coreFolder);
        std::filesystem::remove_all(elsewhere);
        c.prepare();
        const std::string expected = "core folder " + coreFolder.string() + " " + c.reason;
        EXPECT_EQ(helper.startCore({}).body, expected) << c.what;
        // The log grows with every case, so only its last entry belongs to this one.
        EXPECT_EQ(helper.logLines().back(), expected) << c.what;
    }
    EXPECT_TRUE(helper.runningCores().empty());
    // With the bad folder gone the helper makes one itself: a refusal does not last beyond its
    // cause.
    std::filesystem::remove_all(coreFolder);
    EXPECT_EQ(helper.startCore({}).body, "");
}

TEST_F(HelperCoreTest, AFullCoreFolderLeavesTheRunningCoreAlone)
{
    // Unmounted only after the helper and its core have ended (the helper goes first, as it is made last): a core
    // running from a detached file system has no path left by which the fixture could know it as the test's.
    struct Unmount {
        std::filesystem::path path;
        // Stays false until the mount has succeeded, so a skipped test does not try to unmount
        // anything.
        bool mounted = false;
        ~Unmount()
        {
            if (mounted)
                ::umount2(path.c_str(), MNT_DETACH);
        }
    } unmount{folder / "coredir"};
    HelperProcess helper(folder);
    // The path is written out by hand above because the guard exists before the helper does; this
    // makes sure that both mean the same folder.
    ASSERT_EQ(helper.coreFolder(), unmount.path);
    // Sets the size of the file system below: a core of 2 MB would get 3 MB, and the 1 MB left
    // after the first copy cannot take a second.
    const auto coreSize = std::filesystem::file_size(helper.corePath());
    std::filesystem::create_directory(helper.coreFolder());
    // Room for one copy but not for a second one beside it.
    const std::string options = "size=" + std::to_string(coreSize + coreSize / 2) + ",mode=0700";
    // The mode is given because a tmpfs is writable by everyone by default, and the helper refuses
    // such a core folder.
    if (::mount("tmpfs", helper.coreFolder().c_str(), "tmpfs", 0, options.c_str()) != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    unmount.mounted = true;
    ASSERT_TRUE(helper.start({}));
    ASSERT_EQ(helper.startCore({"-f", helper.coreScript("run.txt", "").string()}).body, "");
    ASSERT_TRUE(eventually([&] { return pidsInFile(folder / "pids").size() == 1; }));
    const pid_t running = pidsInFile(folder / "pids")[0];

    const std::string full = "cannot copy the core into " + helper.coreFolder().string() + ": No space left on device";
    // The new copy is written beside the old one before the running core is touched, so running
    // out of space costs only this start.
    EXPECT_EQ(helper.startCore({}).body, full);
    EXPECT_EQ(helper.logLines().back(), full);
    EXPECT_TRUE(processAlive(running));
    EXPECT_EQ(file_sha256(helper.coreCopy().string()), helper.coreDigest());
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(helper.coreFolder()))
        names.push_back(entry.path().filename().string());
    // The folder must hold the finished copy and nothing else.
    EXPECT_EQ(names, std::vector<std::string>{"core"}) << "no half-written copy is left behind";
    // The test ends what it started.
    EXPECT_EQ(helper.post("/stop").body, "");
    EXPECT_FALSE(processAlive(running));
}

TEST_F(HelperCoreTest, ConcurrentStartsLeaveExactlyOneCoreAndStopLeavesNone)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    const auto script = helper.coreScript("run.txt", "");
    // Watches the process table while the starts run: never two cores at once.
    std::atomic<bool> sampling{true};
    // Not atomic, since only the sampler writes it and the test reads it after joining that
    // thread.
    std::size_t mostAtOnce = 0;
    std::thread sampler([&] {
        while (sampling)
            mostAtOnce = std::max(mostAtOnce, helper.runningCores().size());
    });
    std::vector<std::thread> clients;
    // Sized before the threads start, so each client writes to an element of its own and the
    // vector never moves.
    std::vector<std::string> replies(8);
    // The index is captured by value because the loop goes on changing it while the threads run.
    for (std::size_t i = 0; i < replies.size(); ++i)
        clients.emplace_back([&, i] { replies[i] = helper.startCore({"-f", script.string()}).body; });
    for (auto &client : clients)
        client.join();
    // The sampler may stop only after every client has its reply, so that it watches all the
    // replacements.
    sampling = false;
    sampler.join();
    // All eight are told of success, although seven of their cores were replaced by a later start.
    EXPECT_EQ(replies, std::vector<std::string>(8, ""));
    EXPECT_LE(mostAtOnce, 1u) << "a core was started before the previous one had ended";
    const auto running = helper.runningCores();
    ASSERT_EQ(running.size(), 1u);
    // A process shows up in the table before it has written its pid, so the entry is waited for.
    ASSERT_TRUE(eventually([&] { return std::ranges::count(pidsInFile(folder / "pids"), running[0]) == 1; }));
    EXPECT_EQ(std::ranges::count_if(pidsInFile(folder / "pids"), processAlive), 1);
    // The survivor is the core the helper supervises: a stop ends it.
    EXPECT_EQ(helper.post("/stop").body, "");
    EXPECT_FALSE(processAlive(running[0]));
    EXPECT_TRUE(helper.runningCores().empty());
}

TEST_F(HelperCoreTest, LogsAreFramedAndKeepTheNewestHundred)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    ASSERT_EQ(helper.startCore({"-f", helper.coreScript("abc.txt", "stderr a\nstderr b\nstderr c\n").string()}).body,
              "");
    ASSERT_TRUE(eventually([&] { return helper.get("/logs").body.ends_with("c\n"); }));
    // Every entry ends with a newline and a further newline stands between two entries, so there
    // is a blank line between them but none at the end.
    EXPECT_EQ(helper.get("/logs").body, "a\n\nb\n\nc\n");

    std::string lines;
    for (int i = 1; i <= 101; ++i)
        lines += "stderr line " + std::to_string(i) + "\n";
    ASSERT_EQ(helper.startCore({"-f", helper.coreScript("many.txt", lines).string()}).body, "");
    ASSERT_TRUE(eventually([&] { return contains(helper.logLines(), "line 101"); }));
    const auto entries = helper.logLines();
    ASSERT_EQ(entries.size(), 100u);
    EXPECT_EQ(entries.front(), "line 2");
    EXPECT_EQ(entries.back(), "line 101");
}

TEST_F(HelperCoreTest, ALineThatIsNotUtf8EndsLoggingButNotTheCore)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    // 200 KB after the bad line: far more than a pipe holds, so a reader that stopped draining would block the core.
    const auto script = helper.coreScript("bad.txt", "stderr first\nstderr-hex 66ff0a\nstderr after\nstderr-fill 2000\n"
                                                     "touch " +
                                                         (folder / "survived").string() + "\n");
    ASSERT_EQ(helper.startCore({"-f", script.string()}).body, "");
    // The core touches this file after the long fill, so it appears only if the helper went on
    // reading the pipe to the end.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(folder / "survived"); }));
    const auto entries = helper.logLines();
    // The byte ff never occurs in UTF-8. That line and the valid one after it are both missing
    // from the log.
    EXPECT_EQ(entries, std::vector<std::string>{"first"});
    EXPECT_TRUE(processAlive(pidsInFile(folder / "pids")[0]));
}

TEST_F(HelperCoreTest, TheMetricScriptIsRunUntilItSucceeds)
{
    HelperProcess helper(folder);
    // Gets one line per run, and the script counts them to choose its result: the first and second
    // runs find fewer than three lines and fail, the third succeeds.
    const auto calls = folder / "calls";
    // Overwritten by each run, so it ends up with the arguments of the last one.
    const auto received = folder / "received";
    // Fails twice ("no adapter yet"), then succeeds; records its arguments, NUL-separated.
    const std::string fake = "#!/bin/sh\nprintf '%s\\0' \"$@\" > " + received.string() + "\necho x >> " +
                             calls.string() + "\nif [ $(wc -l < " + calls.string() +
                             ") -lt 3 ]; then echo 'no wintun adapter yet'; exit 1; fi\n"
                             "printf '  metric=1 set on tun0 (ifIndex=7)\\r\\n'\n";
    ASSERT_TRUE(helper.start({.environment = {{"VESK_HELPER_TIME_DIVISOR", "100"}}, .powershellScript = fake}));
    ASSERT_EQ(helper.startCore({}).body, "");
    // The script prints spaces before its text and CR LF after it; the logged line has neither.
    ASSERT_TRUE(eventually(
        [&] { return contains(helper.logLines(), "[tun-metric] attempt 3 ok: metric=1 set on tun0 (ifIndex=7)"); }));
    // Each argument is followed by a NUL, the last one too, as the script writes them. Arguments
    // that contain spaces or line breaks therefore keep their borders in the comparison.
    std::string expected;
    for (const auto &arg : tun_metric_arguments())
        expected += arg + '\0';
    EXPECT_EQ(readFile(received), expected);
}

TEST_F(HelperCoreTest, TheMetricThreadGivesUpAfterTenAttempts)
{
    HelperProcess helper(folder);
    // Never succeeds, and writes to both streams so that the final message can be checked for
    // each; the spaces around "oops" are trimmed there.
    const std::string fake = "#!/bin/sh\necho x >> " + (folder / "calls").string() +
                             "\necho 'no wintun adapter yet'\necho ' oops ' >&2\nexit 1\n";
    ASSERT_TRUE(helper.start({.environment = {{"VESK_HELPER_TIME_DIVISOR", "100"}}, .powershellScript = fake}));
    ASSERT_EQ(helper.startCore({}).body, "");
    const std::string gaveUp = "[tun-metric] gave up after 10 attempts: stdout=no wintun adapter yet stderr=oops";
    ASSERT_TRUE(eventually([&] { return contains(helper.logLines(), gaveUp); }));
    EXPECT_EQ(std::ranges::count(readFile(folder / "calls"), '\n'), 10);
    // The failed attempts are not logged one by one: ten runs leave a single entry.
    EXPECT_EQ(helper.logLines().size(), 1u);
}

TEST_F(HelperCoreTest, AMissingPowerShellIsLoggedOnce)
{
    HelperProcess helper(folder);
    // PATH names only a folder that does not exist, so the program cannot be found and the start
    // of the script itself fails.
    ASSERT_TRUE(helper.start({.environment = {{"VESK_HELPER_TIME_DIVISOR", "100"}, {"PATH", "/nonexistent"}}}));
    ASSERT_EQ(helper.startCore({}).body, "");
    ASSERT_TRUE(eventually([&] { return !helper.logLines().empty(); }));
    EXPECT_EQ(helper.logLines(),
              std::vector<std::string>{"[tun-metric] PowerShell spawn error: No such file or directory"});
}

TEST_F(HelperCoreTest, TheCoreGetsNoDescriptorsBesidesItsStandardStreams)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    // The helper was handed an open descriptor 9 (see the fixture); a descriptor the core inherited would outlive
    // the helper, and a socket among them would keep its port and clients hanging.
    ASSERT_EQ(helper.startCore({"-f", helper.coreScript("run.txt", "").string()}).body, "");
    ASSERT_TRUE(eventually([&] { return pidsInFile(folder / "pids").size() == 1; }));
    // Lists the core's descriptors afresh at each call, so the check below can be repeated until
    // the script file has been closed.
    const auto descriptors = [&] {
        std::vector<std::string> names;
        for (const auto &entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pidsInFile(folder / "pids")[0]) + "/fd"))
            names.push_back(entry.path().filename().string());
        // A directory is read in no particular order, while the comparison needs one.
        std::ranges::sort(names);
        return names;
    };
    // The core closes its script once it has run it; an inherited descriptor would stay.
    const std::vector<std::string> standardOnly{"0", "1", "2"};
    EXPECT_TRUE(eventually([&] { return descriptors() == standardOnly; })) << ::testing::PrintToString(descriptors());
}

// The helper runs as root from the service manager, with whatever umask that gave it, and the core writes under the
// user's folders: its files are owner-only whatever the helper's own umask is.
TEST_F(HelperCoreTest, FilesTheCoreCreatesAreOwnerOnly)
{
    HelperProcess helper(folder);
    // The widest umask for the helper, so that nothing but the core's start narrows it.
    const mode_t before = ::umask(0);
    // The result is only stored here and checked after the umask is restored: a failed assertion
    // returns at once and would leave the whole test process with the wide umask.
    const bool started = helper.start({});
    ::umask(before);
    ASSERT_TRUE(started);
    const auto made = folder / "made-by-core";
    ASSERT_EQ(helper.startCore({"-f", helper.coreScript("run.txt", "touch " + made.string() + "\n").string()}).body,
              "");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(made); }));
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(HelperCoreTest, StopFromTheServiceManagerEndsCoreAndHelper)
{
    HelperProcess helper(folder);
    // systemd sets this variable for the services it starts, so the helper runs here as it would
    // under the service manager.
    ASSERT_TRUE(helper.start({.environment = {{"INVOCATION_ID", "0123456789abcdef"}}}));
    ASSERT_EQ(helper.startCore({"-f", helper.coreScript("run.txt", "").string()}).body, "");
    ASSERT_TRUE(eventually([&] { return pidsInFile(folder / "pids").size() == 1; }));
    // Read before the signal, as the pid is still needed once the helper has gone.
    const pid_t core = pidsInFile(folder / "pids")[0];
    const auto status = helper.signalAndWait(SIGTERM);
    ASSERT_TRUE(status.has_value());
    // The helper must catch SIGTERM and leave by itself with 0; being killed by the signal would
    // not count as an exit.
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // Checked as soon as the helper has ended, so it must have ended its core before leaving.
    EXPECT_FALSE(processAlive(core));
}

} // namespace
} // namespace vesk::helper::testing
