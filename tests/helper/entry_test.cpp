// How the helper program starts: console, refusal, bind failure.
#include "helper_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include "service/windows/helper_main.h"

namespace vesk::helper::testing {
namespace {

// Compared with the whole captured output, newline included, so any extra line on standard error
// fails the tests too.
constexpr const char *kRefusal = "helper: not started by SCM and not elevated, refusing to serve\n";

class HelperEntryTest : public HelperProcessTest {};

// Runs helper_main inside the test process with both checks replaced by lambdas, so the result
// does not depend on the user running the tests.
TEST_F(HelperEntryTest, WithoutRootNothingIsServedWhoeverStartedIt)
{
    // A service manager is recognised by an environment variable that anyone can set: it grants nothing by itself.
    for (const bool serviceManager : {false, true}) {
        const auto portFile = folder / "port";
        // argv needs writable characters, so each argument lives in a named string that outlasts
        // the call.
        std::string program = "VeskHelperService", portOption = "--port", port = "0", fileOption = "--port-file",
                    file = portFile.string();
        char *argv[] = {program.data(), portOption.data(), port.data(), fileOption.data(), file.data(), nullptr};
        ::testing::internal::CaptureStderr();
        const int code = helper_main(5, argv,
                                     {.isElevated = [] { return false; },
                                      .startedByServiceManager = [serviceManager] { return serviceManager; }});
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), kRefusal) << serviceManager;
        EXPECT_EQ(code, 0) << serviceManager;
        // The helper writes this file once it listens, so its absence shows that no port was
        // opened.
        EXPECT_FALSE(std::filesystem::exists(portFile)) << "nothing was bound, service manager " << serviceManager;
    }
}

TEST_F(HelperEntryTest, AnOrdinaryUserIsRefused)
{
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root and setpriv to run the helper as nobody";
    const auto errorFile = folder / "stderr";
    const auto portFile = folder / "port";
    // mkdtemp leaves the folder to its owner alone. Without this, user 65534 could not create the
    // port file, and its absence would prove nothing.
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    for (const char *serviceManager : {"", "INVOCATION_ID=0123456789abcdef "}) {
        const std::string command = std::string("env ") + serviceManager +
                                    "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                    (binDir() / "VeskHelperService").string() + " --port 0 --port-file " +
                                    portFile.string() + " 2>" + errorFile.string();
        // The status is that of the shell, which passes on the helper's exit code. A setpriv that
        // fails exits non-zero and is caught below.
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << serviceManager;
        EXPECT_EQ(WEXITSTATUS(status), 0) << serviceManager;
        EXPECT_EQ(readFile(errorFile), kRefusal) << serviceManager;
        EXPECT_FALSE(std::filesystem::exists(portFile)) << serviceManager;
    }
}

TEST_F(HelperEntryTest, AnOccupiedPortEndsTheHelperWithAnError)
{
    HelperProcess helper(folder);
    ASSERT_TRUE(helper.start({}));
    // A HelperProcess copies its core into its folder and copy_file throws if the target exists,
    // so the second one needs its own.
    const auto secondFolder = folder / "second";
    std::filesystem::create_directories(secondFolder);
    HelperProcess second(secondFolder);
    // The port is taken, so no port file will appear; waiting for one would cost the full 20
    // seconds.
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
