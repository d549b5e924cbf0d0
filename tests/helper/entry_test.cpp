// How the helper program starts: console, refusal, bind failure.
#include "helper_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "service/windows/helper_main.h"

namespace vesk::helper::testing {
namespace {

constexpr const char *kRefusal = "helper: not started by SCM and not elevated, refusing to serve\n";

class HelperEntryTest : public HelperTest {};

TEST_F(HelperEntryTest, NotElevatedAndNotAServiceRefusesToServe)
{
    const int port = freePort();
    std::string program = "VeskHelperService", option = "--port", value = std::to_string(port);
    char *argv[] = {program.data(), option.data(), value.data(), nullptr};
    ::testing::internal::CaptureStderr();
    const int code =
        helper_main(3, argv, {.isElevated = [] { return false; }, .startedByServiceManager = [] { return false; }});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kRefusal);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(portAcceptsConnections(port));
}

TEST_F(HelperEntryTest, AnOrdinaryUserIsRefused)
{
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root and setpriv to run the helper as nobody";
    const int port = freePort();
    const auto errorFile = folder / "stderr";
    const std::string command = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                (binDir() / "VeskHelperService").string() + " --port " + std::to_string(port) + " 2>" +
                                errorFile.string();
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(errorFile), kRefusal);
    EXPECT_FALSE(portAcceptsConnections(port));
}

TEST_F(HelperEntryTest, AnOccupiedPortEndsTheHelperWithAnError)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    const auto secondFolder = folder / "second";
    std::filesystem::create_directories(secondFolder);
    HelperProcess second(secondFolder);
    ASSERT_TRUE(second.start({.waitForListener = false, .port = helper.port()}));
    const auto status = second.waitForExit(std::chrono::seconds(5));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_NE(WEXITSTATUS(*status), 0);
    EXPECT_EQ(second.standardError(),
              "error binding to 127.0.0.1:" + std::to_string(helper.port()) + ": Address already in use\n");
}

} // namespace
} // namespace vesk::helper::testing
