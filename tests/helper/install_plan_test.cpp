#include "service/windows/helper_install.h"

#include <filesystem>
#include <fstream>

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

} // namespace
} // namespace vesk::helper::install
