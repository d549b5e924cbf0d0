// The helper's own atomic writer: a file is replaced by a complete one or not at all.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "service/hub/atomic_file.h"

namespace vesk::helper::testing {
namespace {

// A file that cannot be opened reads as empty, so comparing with a known content also fails when
// the file has gone.
std::string contentOf(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every test works in a new folder of its own, which is removed with everything in it afterwards.
class HelperAtomicFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/helper-atomic-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
};

TEST_F(HelperAtomicFile, ReplacesTheWholeFileOrLeavesIt)
{
    const std::string path = folder / "port";
    // The writer returns an error text on failure and nothing on success, so a false result means
    // the file was written.
    ASSERT_FALSE(writeFileAtomically(path, "a longer first content\n", 0644));
    // The second content is shorter, so any rest of the first would show, and the mode must become
    // that of this call.
    ASSERT_FALSE(writeFileAtomically(path, "2\n", 0600));
    EXPECT_EQ(contentOf(path), "2\n");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(std::filesystem::exists(stagedFileName(path)));

    // A folder in the file's place cannot be replaced; nothing staged stays behind.
    const std::string blocked = folder / "blocked";
    std::filesystem::create_directories(folder / "blocked" / "inside");
    const auto failed = writeFileAtomically(blocked, "x", 0600);
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->find(blocked), std::string::npos) << *failed;
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_FALSE(std::filesystem::exists(stagedFileName(blocked)));
}

// Exit codes of the child below.
enum ChildOutcome { kept = 0, noMount = 77, replaced = 1, notReported = 2, leftStaged = 3, notWritten = 4 };

// In a mount namespace of its own, so the small file system is seen by no one else and goes away with the child.
int fullDiskChild(const std::filesystem::path &disk)
{
    // The mounts are made private before the tmpfs is mounted; with shared propagation it would
    // also appear outside this namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        return noMount;
    const std::string path = disk / "port";
    if (writeFileAtomically(path, "4100\n", 0644))
        return notWritten;
    {
        // Each block is flushed so that the full disk is noticed here. The 64k hold at most
        // sixteen blocks of 4096 bytes, and the loop ends at the first one that fails.
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }
    // Needs two more blocks on a disk that has none left.
    const auto failed = writeFileAtomically(path, std::string(8192, '9'), 0644);
    if (!failed)
        return notReported;
    if (contentOf(path) != "4100\n")
        return replaced;
    if (std::filesystem::exists(stagedFileName(path)))
        return leftStaged;
    return kept;
}

TEST_F(HelperAtomicFile, AFullDiskKeepsTheOldFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "cannot mount a small file system here: not root";
    const std::filesystem::path disk = folder / "disk";
    std::filesystem::create_directory(disk);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit keeps the child from running the test program's exit handlers or the fixture's
    // clean-up, which belong to the parent.
    if (child == 0)
        ::_exit(fullDiskChild(disk));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == noMount)
        GTEST_SKIP() << "cannot mount a small file system here";
    EXPECT_EQ(WEXITSTATUS(status), kept);
}

} // namespace
} // namespace vesk::helper::testing
