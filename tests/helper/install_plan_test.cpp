#include "service/windows/helper_install.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace vesk::helper::install {
namespace {

using K = StepKind;

Facts facts()
{
    Facts f;
    f.helperExe = "/opt/vesk/VeskHelperService";
    f.authSource = "/home/u/.local/share/vesk/.helper_auth_install";
    f.systemdRunning = true;
    return f;
}

const std::vector<Step> secretSteps{
    {K::stopHelperOnPort, {"47890"}},
    {K::removeFolder, {"/var/lib/veskHelperService"}},
    {K::makeFolder, {"/var/lib/veskHelperService", "0700"}},
    {K::copySecret,
     {"/home/u/.local/share/vesk/.helper_auth_install", "/var/lib/veskHelperService/helper.auth", "0600"}},
};

const std::vector<Step> serviceSteps{
    {K::writeUnit, {"/etc/systemd/system/veskHelperService.service"}},
    {K::reloadSystemd, {}},
    {K::enableService, {"veskHelperService"}},
    {K::startService, {"veskHelperService"}},
};

std::vector<Step> join(std::vector<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(InstallPlan, NoStaleServiceAndTheServicePresent)
{
    Facts f = facts();
    f.servicePresent = true;
    const std::vector<Step> expected = join({{{K::stopService, {"veskHelperService"}},
                                              {K::disableService, {"veskHelperService"}},
                                              {K::removeUnit, {"/etc/systemd/system/veskHelperService.service"}}},
                                             secretSteps,
                                             serviceSteps});
    EXPECT_EQ(planService(f), expected);
}

TEST(InstallPlan, TwoStaleServicesGoFirstInTheOrderFound)
{
    Facts f = facts();
    f.staleServices = {"old.helper", "OtherHelperService"};
    const std::vector<Step> expected = join({{{K::stopService, {"old.helper"}},
                                              {K::disableService, {"old.helper"}},
                                              {K::removeUnit, {"/etc/systemd/system/old.helper.service"}},
                                              {K::stopService, {"OtherHelperService"}},
                                              {K::disableService, {"OtherHelperService"}},
                                              {K::removeUnit, {"/etc/systemd/system/OtherHelperService.service"}}},
                                             secretSteps,
                                             serviceSteps});
    EXPECT_EQ(planService(f), expected);
}

TEST(InstallPlan, WithoutSystemdTheServicePlanEndsAfterTheSecretAndTheConsolePlanStartsTheHelper)
{
    Facts f = facts();
    f.systemdRunning = false;
    EXPECT_EQ(planService(f), secretSteps);
    f.port = 41234;
    const auto console = planConsole(f);
    ASSERT_EQ(console.size(), 5U);
    EXPECT_EQ(console.front(), (Step{K::stopHelperOnPort, {"41234"}}));
    EXPECT_EQ(console.back(), (Step{K::startConsole,
                                    {"/opt/vesk/VeskHelperService", "--auth-file",
                                     "/var/lib/veskHelperService/helper.auth", "--port", "41234"}}));
}

TEST(InstallPlan, StaleNamesAndOwnHelpers)
{
    const std::pair<const char *, bool> names[] = {
        {"old.helper", true},           {"Foo.HELPER", true},
        {"otherhelperservice", true},   {"veskHelperService", false},
        {"VeskHelperService", true}, // service names compare exactly
        {"helperservice-extra", false}, {"sshd", false},
    };
    for (const auto &[name, stale] : names)
        EXPECT_EQ(isStaleServiceName(name), stale) << name;
    EXPECT_TRUE(isOwnHelper("/opt/a/VeskHelperService"));
    EXPECT_TRUE(isOwnHelper("/opt/a/VeskHelperService (deleted)"));
    EXPECT_FALSE(isOwnHelper("/usr/bin/python3"));
    EXPECT_FALSE(isOwnHelper("/tmp/VeskHelperService.evil"));
}

TEST(InstallPlan, UnitRunsTheHelperWithItsSecretAndRestartsOnFailure)
{
    const std::string unit = unitText("/opt/my apps/VeskHelperService", std::nullopt);
    EXPECT_NE(unit.find("ExecStart=\"/opt/my apps/VeskHelperService\" \"--auth-file\" "
                        "\"/var/lib/veskHelperService/helper.auth\"\n"),
              std::string::npos)
        << unit;
    EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos);
    const std::string odd = unitText("/opt/100%/$HOME/a\"b\\c/VeskHelperService", 41000);
    EXPECT_NE(odd.find("ExecStart=\"/opt/100%%/$$HOME/a\\\"b\\\\c/VeskHelperService\" \"--auth-file\" "
                       "\"/var/lib/veskHelperService/helper.auth\" \"--port\" \"41000\"\n"),
              std::string::npos)
        << odd;
    EXPECT_NE(unit.find("WantedBy=multi-user.target\n"), std::string::npos);
}

TEST(InstallPlan, ListenersAreFoundThroughProc)
{
    const auto root = std::filesystem::temp_directory_path() / ("proc-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "net");
    std::filesystem::create_directories(root / "4242" / "fd");
    std::filesystem::create_directories(root / "4343" / "fd");
    std::ofstream(root / "net" / "tcp")
        << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        << "   0: 0100007F:BAD2 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 111 1\n"
        << "   1: 0100007F:BAD2 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 222 1\n"
        << "   2: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 333 1\n";
    std::filesystem::create_symlink("socket:[111]", root / "4242" / "fd" / "3");
    std::filesystem::create_symlink("/opt/vesk/VeskHelperService", root / "4242" / "exe");
    std::ofstream(root / "4242" / "cgroup") << "0::/system.slice/old.helper.service\n";
    std::filesystem::create_symlink("socket:[333]", root / "4343" / "fd" / "5");
    std::filesystem::create_symlink("/usr/bin/other", root / "4343" / "exe");

    const auto found = listenersOnPort(47826, root.string());
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found.front().pid, 4242);
    EXPECT_EQ(found.front().exe, "/opt/vesk/VeskHelperService");
    EXPECT_EQ(found.front().unit, "old.helper");
    const auto other = listenersOnPort(8080, root.string());
    ASSERT_EQ(other.size(), 1U);
    EXPECT_EQ(other.front().exe, "/usr/bin/other");
    EXPECT_TRUE(listenersOnPort(1, root.string()).empty());
    std::filesystem::remove_all(root);
}

std::filesystem::path scratch(const std::string &name)
{
    const auto dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string slurp(const std::filesystem::path &path)
{
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(InstallMode, TheSecretCopyTakesOnlyASecretAndIsRootOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the copy is made root's; needs root";
    const auto dir = scratch("secret-copy");
    const std::string secret(64, 'a');
    const auto target = dir / "helper.auth";

    std::ofstream(dir / "good") << secret << "\r\n";
    ASSERT_TRUE(copySecretFile((dir / "good").string(), target.string()));
    EXPECT_EQ(slurp(target), secret + "\n");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600U);
    EXPECT_EQ(info.st_uid, 0U);

    // Probes of a caller who names some other file: each is refused and the earlier copy stays.
    std::ofstream(dir / "not-hex") << std::string(64, 'z');
    std::ofstream(dir / "upper") << std::string(64, 'A');
    std::ofstream(dir / "short") << std::string(63, 'a');
    std::ofstream(dir / "passwd") << "root:x:0:0:root:/root:/bin/bash\n";
    std::ofstream(dir / "large") << std::string(8192, 'a');
    std::filesystem::create_symlink(dir / "good", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    for (const char *name : {"not-hex", "upper", "short", "passwd", "large", "link", "fifo", "folder", "missing"})
        EXPECT_FALSE(copySecretFile((dir / name).string(), target.string())) << name;
    EXPECT_EQ(slurp(target), secret + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "helper.auth.tmp"));
    std::filesystem::remove_all(dir);
}

TEST(InstallMode, RefusesWithoutASecretFileAndLeavesAForeignListenerAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the install mode refuses anyone but root before looking at anything";
    if (!VESK_HELPER_TEST_HOOKS)
        GTEST_SKIP() << "the helper takes --port only in builds with VESK_HELPER_TEST_HOOKS";
    EXPECT_EQ(runInstallMode({"VeskHelperService", "--install"}), kUsage);
    if (std::filesystem::exists(kHelperFolder))
        GTEST_SKIP() << kHelperFolder << " exists: a mistake here would replace a real installation";

    // Another program holds the port: a child of ours, since the install mode never counts itself.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            ::_exit(1);
        const int port = ntohs(address.sin_port);
        if (::write(ready[1], &port, sizeof port) != sizeof port)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    int port = 0;
    ASSERT_EQ(::read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ::close(ready[0]);
    ::close(ready[1]);
    const auto dir = scratch("install-conflict");
    std::ofstream(dir / "secret") << std::string(64, 'b');
    // The install mode fixes the search path and the file mode mask of its process: put ours back afterwards.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const int result = runInstallMode({"VeskHelperService", "--install-console", "--auth-source",
                                       (dir / "secret").string(), "--port", std::to_string(port)});
    ::setenv("PATH", path.c_str(), 1);
    ::umask(mask);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The refusal comes before the first step, so nothing on the machine was touched.
    EXPECT_EQ(result, kPortConflict);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vesk::helper::install
