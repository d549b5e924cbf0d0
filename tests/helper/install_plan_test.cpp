/*
 * Compares the installer's plans, built from a Facts value, with literal step lists, then checks
 * the rules for service names, executables and quoted ExecStart words that those plans rest on.
 * The shared lists `staging`, `takeOver` and `serviceSteps` are joined per case, so a change to
 * one changes the expectation of several tests. Later tests leave pure data: they ask systemd's
 * verifier, read a made-up /proc tree, and, as root only, copy a secret and run the install mode
 * against an occupied port. Each of these works in a temporary folder named after the process id.
 */
#include "service/windows/helper_install.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace vesk::helper::install {
namespace {

using K = StepKind;

// The baseline each plan test copies and then alters. The port is left at its default, which
// `takeOver` below expects to be 47890.
Facts facts()
{
    Facts f;
    f.helperExe = "/opt/vesk/VeskHelperService";
    f.authSource = "/home/u/.local/share/vesk/.helper_auth_install";
    f.systemdRunning = true;
    return f;
}

// The folder comes first because both copies land in it. Modes 0700 and 0600 leave group and
// others no access to the helper or its secret.
const std::vector<Step> staging{
    {K::prepareFolder, {"/var/lib/veskHelperService", "0700"}},
    {K::stageSecret,
     {"/home/u/.local/share/vesk/.helper_auth_install", "/var/lib/veskHelperService/helper.auth", "0600"}},
    {K::stageHelper, {"/opt/vesk/VeskHelperService", "/var/lib/veskHelperService/VeskHelperService", "0700"}},
};
// Kept apart from `staging` because a plan made without systemd has no unit to stage.
const Step stageUnit{K::stageUnit, {"/etc/systemd/system/veskHelperService.service"}};

// Holds only for facts that keep the default port; a test that sets another port has to check the
// stop step itself.
const std::vector<Step> takeOver{
    {K::stopHelperOnPort, {"47890"}},
    {K::commitStaged, {}},
};

// The reload has to precede the other two: systemd goes on using the unit definitions it has
// loaded until told to read them again.
const std::vector<Step> serviceSteps{
    {K::reloadSystemd, {}},
    {K::enableService, {"veskHelperService"}},
    {K::startService, {"veskHelperService"}},
};

// Flattens the parts in the order given, so a test can mix the shared lists with braced steps of
// its own.
std::vector<Step> join(std::vector<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Whatever the plan, nothing is stopped or removed before every file is staged: a refusal while staging leaves the
// installed helper as it was.
void expectStagingFirst(const std::vector<Step> &plan)
{
    // Searches from the back, so this is the last staging step; its base() is the position just
    // after that step.
    const auto staged = std::find_if(plan.rbegin(), plan.rend(), [](const Step &step) {
        return step.kind == K::prepareFolder || step.kind == K::stageSecret || step.kind == K::stageHelper ||
               step.kind == K::stageUnit;
    });
    // Searches from the front for the earliest step that alters the installed state.
    const auto firstChange = std::find_if(plan.begin(), plan.end(), [](const Step &step) {
        return step.kind == K::stopService || step.kind == K::disableService || step.kind == K::removeUnit ||
               step.kind == K::stopHelperOnPort || step.kind == K::commitStaged;
    });
    // Without this a plan that changes nothing would pass. A fatal assertion here leaves only this
    // function, and the calling test runs on.
    ASSERT_NE(firstChange, plan.end());
    // With three staging steps at 0 to 2 and the first change at 3, this compares 3 <= 3. Were the
    // stop at 2 and a staging step at 3, it would compare 4 <= 2 and fail.
    EXPECT_LE(std::distance(plan.begin(), staged.base()), std::distance(plan.begin(), firstChange));
}

TEST(InstallPlan, NoStaleServiceAndTheServicePresent)
{
    Facts f = facts();
    f.servicePresent = true;
    // The unit of this name is replaced by the staged one, never removed first.
    const std::vector<Step> expected =
        join({staging,
              {stageUnit},
              {{K::stopService, {"veskHelperService"}}, {K::disableService, {"veskHelperService"}}},
              takeOver,
              serviceSteps});
    EXPECT_EQ(planService(f), expected);
    expectStagingFirst(planService(f));
}

TEST(InstallPlan, TwoStaleServicesGoInTheOrderFoundOnceEverythingIsStaged)
{
    Facts f = facts();
    // The order is telling: a bytewise sort would put "OtherHelperService" first, since "O" sorts
    // before "o". Each service is also stopped, disabled and removed before the next one is
    // touched.
    f.staleServices = {"old.helper", "OtherHelperService"};
    const std::vector<Step> expected = join({staging,
                                             {stageUnit},
                                             {{K::stopService, {"old.helper"}},
                                              {K::disableService, {"old.helper"}},
                                              {K::removeUnit, {"/etc/systemd/system/old.helper.service"}},
                                              {K::stopService, {"OtherHelperService"}},
                                              {K::disableService, {"OtherHelperService"}},
                                              {K::removeUnit, {"/etc/systemd/system/OtherHelperService.service"}}},
                                             takeOver,
                                             serviceSteps});
    EXPECT_EQ(planService(f), expected);
    expectStagingFirst(planService(f));
}

TEST(InstallPlan, WithoutSystemdTheServicePlanEndsAfterTheCopiesAndTheConsolePlanStartsTheCopy)
{
    Facts f = facts();
    f.systemdRunning = false;
    // Five steps remain: no unit is staged, and nothing is reloaded, enabled or started.
    EXPECT_EQ(planService(f), join({staging, takeOver}));
    f.port = 41234;
    const auto console = planConsole(f);
    expectStagingFirst(console);
    // Fatal because the next check indexes the plan. The port 41234 has to show up twice, in the
    // stop step at 3 and in the arguments of the last step.
    ASSERT_EQ(console.size(), 6U);
    EXPECT_EQ(console[3], (Step{K::stopHelperOnPort, {"41234"}}));
    // The console helper is root's copy, never the program the client handed over.
    EXPECT_EQ(console.back(), (Step{K::startConsole,
                                    {"/var/lib/veskHelperService/VeskHelperService", "--auth-file",
                                     "/var/lib/veskHelperService/helper.auth", "--port", "41234"}}));
}

TEST(InstallPlan, StaleNamesAndOwnHelpers)
{
    // The rows fit an ending compared without regard to case, with the service's own exact name
    // excepted. "helperservice-extra" shows that the words must stand at the end.
    const std::pair<const char *, bool> names[] = {
        {"old.helper", true},           {"Foo.HELPER", true},
        {"otherhelperservice", true},   {"veskHelperService", false},
        {"VeskHelperService", true}, // service names compare exactly
        {"helperservice-extra", false}, {"sshd", false},
    };
    for (const auto &[name, stale] : names)
        EXPECT_EQ(isStaleServiceName(name), stale) << name;
    EXPECT_TRUE(isOwnHelper("/opt/a/VeskHelperService"));
    // Linux adds " (deleted)" to a process's exe link once its file is unlinked, so a helper still
    // running after its program was replaced must be recognised by this form too.
    EXPECT_TRUE(isOwnHelper("/opt/a/VeskHelperService (deleted)"));
    EXPECT_FALSE(isOwnHelper("/usr/bin/python3"));
    // The file name has to match as a whole; beginning with the helper's name is not enough.
    EXPECT_FALSE(isOwnHelper("/tmp/VeskHelperService.evil"));
}

TEST(InstallPlan, UnitRunsTheHelperWithItsSecretAndRestartsOnFailure)
{
    const std::string unit = unitText(installedHelperPath(), std::nullopt);
    // The line feed directly after the secret's path also proves that no --port is written when
    // none is given.
    EXPECT_NE(unit.find("ExecStart=\"/var/lib/veskHelperService/VeskHelperService\" \"--auth-file\" "
                        "\"/var/lib/veskHelperService/helper.auth\"\n"),
              std::string::npos)
        << unit;
    EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos);
    EXPECT_NE(unit.find("WantedBy=multi-user.target\n"), std::string::npos);
    EXPECT_NE(unitText("/opt/x/VeskHelperService", 41000).find("\"--port\" \"41000\"\n"), std::string::npos);
}

TEST(InstallPlan, ExecStartWordsAreQuotedAsSystemdReadsThem)
{
    // systemd expands "$" in arguments but never in the command, and "%" everywhere.
    const struct {
        // Here \t and \xff stand for single bytes, while the raw strings in `word` hold the
        // written escapes: the tab, byte 9, becomes the four characters \x09.
        const char *text;
        // True for the program itself, where "$" stays single; false for an argument, where it is
        // doubled so that systemd turns it back into one.
        bool command;
        const char *word;
    } cases[] = {
        {"/opt/my apps/x", true, R"("/opt/my apps/x")"},
        {"/opt/$HOME/x", true, R"("/opt/$HOME/x")"},
        {"/opt/$HOME/x", false, R"("/opt/$$HOME/x")"},
        {"/opt/100%/x", true, R"("/opt/100%%/x")"},
        {R"(/opt/a"b\c/x)", false, R"("/opt/a\"b\\c/x")"},
        {"/opt/tab\there/\xff", true, R"("/opt/tab\x09here/\xff")"},
        {"/opt/;/x", true, R"("/opt/;/x")"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(execWord(c.text, c.command), c.word) << c.text;
}

// Asks systemd itself which program a unit runs: its verifier names the command when it cannot execute it.
std::string verifierComplaint(const std::filesystem::path &unit)
{
    // The path stands in single quotes, so it must not contain one itself. The redirection is
    // needed because popen captures standard output only.
    const std::string command = "systemd-analyze verify --man=no '" + unit.string() + "' 2>&1";
    std::string output;
    // If the command can't be started the result is empty, which looks like a unit without
    // complaints; the caller's second check, with the program removed, exposes that.
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

TEST(InstallPlan, SystemdFindsTheProgramAUnitNamesWhateverItsPathHolds)
{
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    const auto dir = std::filesystem::temp_directory_path() / ("unit-words-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    // The odd text goes into a folder name, so it reaches systemd through ExecStart while the
    // unit's own path stays plain for the shell.
    for (const char *odd : {"dollar $HOME $$", "percent %h %% and spaces", "semicolon ;", "caf\xc3\xa9"}) {
        const auto program = dir / odd / "VeskHelperService";
        std::filesystem::create_directories(program.parent_path());
        // copy_file carries the permission bits over, so the copy is executable.
        std::filesystem::copy_file("/bin/true", program);
        const auto unit = dir / "probe.service";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the verifier reads it. Each round overwrites the same unit.
        std::ofstream(unit, std::ios::trunc) << unitText(program.string(), std::nullopt);
        const std::string complaint = verifierComplaint(unit);
        EXPECT_EQ(complaint.find("is not executable"), std::string::npos) << odd << ": " << complaint;
        EXPECT_EQ(complaint.find("special characters"), std::string::npos) << odd << ": " << complaint;
        // A missing program is reported, so silence above means the real path was found.
        std::filesystem::remove(program);
        EXPECT_NE(verifierComplaint(unit).find("is not executable"), std::string::npos) << odd;
    }
    std::filesystem::remove_all(dir);
}

TEST(InstallPlan, ListenersAreFoundThroughProc)
{
    const auto root = std::filesystem::temp_directory_path() / ("proc-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "net");
    std::filesystem::create_directories(root / "4242" / "fd");
    std::filesystem::create_directories(root / "4343" / "fd");
    // Ports and states are hexadecimal: BAD2 is 47826 and 1F90 is 8080, state 0A is a listening
    // socket and 01 an established one. The number before the final 1 is the socket's inode.
    std::ofstream(root / "net" / "tcp")
        << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        << "   0: 0100007F:BAD2 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 111 1\n"
        << "   1: 0100007F:BAD2 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 222 1\n"
        << "   2: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 333 1\n";
    // The link text ties inode 111 of the table to process 4242. Its target needn't exist, as only
    // the text of the link matters.
    std::filesystem::create_symlink("socket:[111]", root / "4242" / "fd" / "3");
    std::filesystem::create_symlink("/opt/vesk/VeskHelperService", root / "4242" / "exe");
    std::ofstream(root / "4242" / "cgroup") << "0::/system.slice/old.helper.service\n";
    std::filesystem::create_symlink("socket:[333]", root / "4343" / "fd" / "5");
    std::filesystem::create_symlink("/usr/bin/other", root / "4343" / "exe");

    const auto found = listenersOnPort(47826, root.string());
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found.front().pid, 4242);
    EXPECT_EQ(found.front().exe, "/opt/vesk/VeskHelperService");
    // Only the ".service" ending is dropped from the cgroup's last part; the dot inside the name
    // stays.
    EXPECT_EQ(found.front().unit, "old.helper");
    // Process 4343 has no cgroup file and must still be reported.
    const auto other = listenersOnPort(8080, root.string());
    ASSERT_EQ(other.size(), 1U);
    EXPECT_EQ(other.front().exe, "/usr/bin/other");
    EXPECT_TRUE(listenersOnPort(1, root.string()).empty());
    std::filesystem::remove_all(root);
}

// Gives an empty folder even if an earlier process with the same id left one behind. The caller
// removes it.
std::filesystem::path scratch(const std::string &name)
{
    const auto dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A file that can't be opened reads as empty, so comparing with a secret fails instead of passing
// unnoticed.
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

    // A trailing CR LF is tolerated on input, but the copy ends in a single line feed.
    std::ofstream(dir / "good") << secret << "\r\n";
    ASSERT_TRUE(copySecretFile((dir / "good").string(), target.string()));
    EXPECT_EQ(slurp(target), secret + "\n");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so any of those
    // would fail the comparison too.
    EXPECT_EQ(info.st_mode & 07777, 0600U);
    EXPECT_EQ(info.st_uid, 0U);

    // Probes of a caller who names some other file: each is refused and the earlier copy stays.
    std::ofstream(dir / "not-hex") << std::string(64, 'z');
    std::ofstream(dir / "upper") << std::string(64, 'A');
    // One character short of the 64 that are accepted.
    std::ofstream(dir / "short") << std::string(63, 'a');
    std::ofstream(dir / "passwd") << "root:x:0:0:root:/root:/bin/bash\n";
    std::ofstream(dir / "large") << std::string(8192, 'a');
    // Points at the very file accepted above, so a refusal can only be due to its being a link.
    std::filesystem::create_symlink(dir / "good", dir / "link");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here: a copy
    // that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    for (const char *name : {"not-hex", "upper", "short", "passwd", "large", "link", "fifo", "folder", "missing"})
        EXPECT_FALSE(copySecretFile((dir / name).string(), target.string())) << name;
    EXPECT_EQ(slurp(target), secret + "\n");
    // A refused copy must not leave its temporary file beside the target either.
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
    // Carries the port number from the child, which learns it only after binding, to the test.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Ended however the test ends: an assertion below must not leave it holding the port.
    struct EndChild {
        pid_t pid;
        ~EndChild()
        {
            // In the child the pid is 0, and kill with 0 would signal the whole process group,
            // this test included.
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } endChild{child};
    if (child == 0) {
        endChild.pid = 0;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays zero, so the kernel picks a free one and getsockname reads it back.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            ::_exit(1);
        const int port = ntohs(address.sin_port);
        // Sent only after listen has succeeded, so once the parent has the number the port is
        // known to be taken.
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
    // A well-formed secret, 64 lower-case hex digits, so that the port is what decides the result.
    std::ofstream(dir / "secret") << std::string(64, 'b');
    // The install mode fixes the search path and the file mode mask of its process: put ours back afterwards.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // The mask can only be read by setting another one, hence the second call that puts it
    // straight back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // The child runs this test's program, not one named VeskHelperService, so the installer has to
    // treat it as foreign and refuse.
    const int result = runInstallMode({"VeskHelperService", "--install-console", "--auth-source",
                                       (dir / "secret").string(), "--port", std::to_string(port)});
    ::setenv("PATH", path.c_str(), 1);
    ::umask(mask);
    // The refusal comes before the first step, so nothing on the machine was touched.
    EXPECT_EQ(result, kPortConflict);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vesk::helper::install
