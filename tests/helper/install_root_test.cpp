// The install mode as pkexec runs it: root, started from a folder the user owns. Each test runs in a private mount
// namespace with empty file systems over root's folders, so the machine's own installation is never touched.
#include "helper_fixture.h"

#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "service/hub/core_manager.h"
#include "service/windows/helper_install.h"

namespace vesk::helper::testing {
namespace {

using install::installedHelperPath;
using install::kFailed;
using install::kHelperFileName;
using install::kHelperFolder;
using install::kInstalled;
using install::kSecretFileName;
using install::Listener;
using install::listenersOnPort;

constexpr uid_t kUser = 65534;

int freeLoopbackPort()
{
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// Runs `program` with `arguments` to its end; its exit code, or -1.
int runToEnd(const std::filesystem::path &program, const std::vector<std::string> &arguments)
{
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (auto &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class InstallAsRootTest : public HelperTest {
protected:
    void SetUp() override
    {
        HelperTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "the install mode runs as root only";
        if (!VESK_HELPER_TEST_HOOKS)
            GTEST_SKIP() << "the helper takes --port only in builds with VESK_HELPER_TEST_HOOKS";
        // Only this thread (and what it starts) moves into the new namespace; ctest runs each test on its own.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "cannot make a private mount namespace here";
        // "/run/systemd" too: without it the installer finds no service manager and never reaches the real one.
        for (const char *over : {"/var/lib", "/etc/systemd/system", "/run/systemd"}) {
            if (std::filesystem::is_directory(over)) {
                ASSERT_EQ(::mount("tmpfs", over, "tmpfs", 0, "mode=0755"), 0) << over;
            }
        }
        port = freeLoopbackPort();
        ASSERT_NE(port, 0);
        // The user's client folder, with a name that a unit file would have to quote.
        userFolder = folder / "client $HOME \"quoted\" back\\slash";
        std::filesystem::create_directories(userFolder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
        userProgram = userFolder / kHelperFileName;
        std::filesystem::copy_file(binDir() / kHelperFileName, userProgram);
        for (const auto &path : {userFolder, userProgram})
            ASSERT_EQ(::chown(path.c_str(), kUser, kUser), 0);
        originalDigest = file_sha256(userProgram.string());
    }

    void TearDown() override
    {
        for (const Listener &listener : listenersOnPort(port))
            ::kill(listener.pid, SIGKILL);
        HelperTest::TearDown();
    }

    // A hand-over file as the client writes it, in the user's folder.
    std::filesystem::path handOver(const std::string &content, const std::string &name = ".helper_auth_install") const
    {
        const auto path = userFolder / name;
        std::filesystem::remove(path);
        writeFile(path, content);
        ::chown(path.c_str(), kUser, kUser);
        return path;
    }

    int install(const std::filesystem::path &source) const
    {
        return runToEnd(userProgram,
                        {"--install-console", "--auth-source", source.string(), "--port", std::to_string(port)});
    }

    std::optional<pid_t> helperPid() const
    {
        const auto listeners = listenersOnPort(port);
        if (listeners.size() != 1)
            return std::nullopt;
        return listeners.front().pid;
    }

    int ping(const std::string &secret) const
    {
        return rawRequest(port, "GET", "/ping",
                          {{"Host", "127.0.0.1:" + std::to_string(port)}, {"x-vesk-helper", secret}})
            .status;
    }

    int port = 0;
    std::filesystem::path userFolder;
    std::filesystem::path userProgram;
    std::string originalDigest;
};

TEST_F(InstallAsRootTest, TheHelperRunsFromRootsVerifiedCopyNeverFromTheUsersFolder)
{
    const std::string secret(64, 'a');
    ASSERT_EQ(install(handOver(secret)), kInstalled);
    ASSERT_TRUE(eventually([&] { return helperPid().has_value(); }));
    const pid_t pid = *helperPid();
    EXPECT_EQ(executableOf(pid), installedHelperPath());
    EXPECT_EQ(ping(secret), 200);

    struct stat folderInfo {
    }, copyInfo{};
    ASSERT_EQ(::lstat(kHelperFolder, &folderInfo), 0);
    ASSERT_EQ(::lstat(installedHelperPath().c_str(), &copyInfo), 0);
    EXPECT_TRUE(S_ISDIR(folderInfo.st_mode));
    EXPECT_EQ(folderInfo.st_uid, 0U);
    EXPECT_EQ(folderInfo.st_mode & 07777, 0700U);
    EXPECT_TRUE(S_ISREG(copyInfo.st_mode));
    EXPECT_EQ(copyInfo.st_uid, 0U);
    EXPECT_EQ(copyInfo.st_mode & 07777, 0700U);
    EXPECT_EQ(file_sha256(installedHelperPath()), originalDigest);

    // The user replaces the program they handed over: what runs as root, and would run again, stays the copy.
    std::filesystem::remove(userProgram);
    writeFile(userProgram, "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(file_sha256(installedHelperPath()), originalDigest);
    EXPECT_EQ(executableOf(pid), installedHelperPath());
}

TEST_F(InstallAsRootTest, ARefusedInstallationLeavesTheWorkingHelperAsItWas)
{
    const std::string secret(64, 'b');
    ASSERT_EQ(install(handOver(secret)), kInstalled);
    ASSERT_TRUE(eventually([&] { return helperPid().has_value(); }));
    const pid_t pid = *helperPid();
    const std::string secretFile = std::string(kHelperFolder) + "/" + kSecretFileName;
    const std::string installedSecret = readFile(secretFile);

    const auto good = handOver(std::string(64, 'c'), "good");
    const auto link = userFolder / "link";
    std::filesystem::create_symlink(good, link);
    const auto directory = userFolder / "directory";
    std::filesystem::create_directory(directory);
    const struct {
        const char *what;
        std::filesystem::path source;
    } refusals[] = {
        {"a truncated hand-over", handOver(std::string(64, 'c').substr(0, 20), "truncated")},
        {"a link to a good secret", link},
        {"a folder", directory},
    };
    for (const auto &refusal : refusals) {
        EXPECT_EQ(install(refusal.source), kFailed) << refusal.what;
        // Checked before anything was stopped or emptied: the same helper answers with the same secret.
        EXPECT_EQ(helperPid(), pid) << refusal.what;
        EXPECT_EQ(ping(secret), 200) << refusal.what;
        EXPECT_EQ(readFile(secretFile), installedSecret) << refusal.what;
        EXPECT_EQ(file_sha256(installedHelperPath()), originalDigest) << refusal.what;
        EXPECT_FALSE(std::filesystem::exists(secretFile + ".new")) << refusal.what;
        EXPECT_FALSE(std::filesystem::exists(installedHelperPath() + ".new")) << refusal.what;
    }

    // A good hand-over replaces the helper and its secret.
    const std::string renewed(64, 'd');
    ASSERT_EQ(install(handOver(renewed)), kInstalled);
    ASSERT_TRUE(eventually([&] { return helperPid().has_value() && *helperPid() != pid; }));
    EXPECT_EQ(ping(renewed), 200);
    EXPECT_EQ(ping(secret), 403);
}

TEST_F(InstallAsRootTest, SomethingElseAtRootsFolderIsReplacedNotFollowed)
{
    // A link planted where root's folder belongs: the installation must not write through it.
    const auto elsewhere = folder / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, kHelperFolder);
    const std::string secret(64, 'e');
    ASSERT_EQ(install(handOver(secret)), kInstalled);
    ASSERT_TRUE(eventually([&] { return helperPid().has_value(); }));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_FALSE(std::filesystem::is_symlink(kHelperFolder));
    EXPECT_EQ(executableOf(*helperPid()), installedHelperPath());
    EXPECT_EQ(ping(secret), 200);
}

} // namespace
} // namespace vesk::helper::testing
