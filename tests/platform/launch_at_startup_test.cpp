/*
 * Exercises the XDG autostart entry against temporary folders, so the user's real autostart folder
 * is never touched. Enabling writes a desktop file, the state is then read back from that file's
 * text, and disabling deletes it. Other cases edit the file as a desktop would, or make the path
 * or the folder unusable and expect an exception.
 */
#include "platform/launch_at_startup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

// A file that cannot be opened reads as an empty string, so a missing entry shows up as a text
// mismatch in the caller.
QString read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(XdgAutostart, EnableWritesTheEntryAndDisableRemovesIt)
{
    QTemporaryDir home;
    XdgAutostart autostart(home.filePath("config/autostart"), "Talmir", "/opt/talmir/Vesk");
    // Neither the folder nor its parent exists yet, which has to read as disabled and not as an
    // error.
    EXPECT_FALSE(autostart.isEnabled());
    autostart.ensureApprovalStore();
    EXPECT_TRUE(QDir(home.filePath("config/autostart")).exists());

    autostart.enable();
    EXPECT_EQ(read(home.filePath("config/autostart/vesk.desktop")),
              "[Desktop Entry]\nType=Application\nName=Talmir\nExec=\"/opt/talmir/Vesk\"\nTerminal=false\n"
              "X-GNOME-Autostart-enabled=true\nHidden=false\n");
    EXPECT_TRUE(autostart.isEnabled());
    // Written through a temporary file: nothing else is left in the folder.
    EXPECT_EQ(QDir(home.filePath("config/autostart")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"vesk.desktop"});

    autostart.disable();
    EXPECT_FALSE(QFile::exists(autostart.entryPath()));
    EXPECT_FALSE(autostart.isEnabled());
    autostart.disable(); // removing what is not there is not a failure
}

TEST(XdgAutostart, TheDesktopsOwnSwitchesCountAsDisabled)
{
    struct Case {
        const char *text;
        bool enabled;
    };
    // An entry without either switch is enabled. Spaces around the equals sign and the case of the
    // value do not matter, and a key counts only inside the [Desktop Entry] group: the last case
    // has Hidden=true under another group and stays enabled.
    const Case cases[] = {
        {"[Desktop Entry]\nExec=x\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled = False\n", false},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Entry]\n[Desktop Action x]\nHidden=true\n", true},
    };
    QTemporaryDir dir;
    XdgAutostart autostart(dir.path(), "Talmir", "/x");
    for (const Case &c : cases) {
        // Each case replaces the file of the one before, and the same object has to see the new
        // text, so the state cannot be remembered between calls.
        writeDesktopFile(autostart.entryPath(), c.text);
        EXPECT_EQ(autostart.isEnabled(), c.enabled) << c.text;
    }
}

TEST(XdgAutostart, ExecutablePathsAreQuotedSoTheyRunAsOneProgram)
{
    EXPECT_EQ(desktopExecArgument("/opt/My Apps/Vesk"), "\"/opt/My Apps/Vesk\"");
    // Each of " ` $ \ gets a backslash, which the string escape doubles; % is doubled for the field codes.
    EXPECT_EQ(desktopExecArgument("/a\"b`c$d\\e%f"), "\"/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e%%f\"");
    // A newline would end the Exec line and turn the rest of the path into a key of its own, so
    // such a path is refused, not escaped.
    EXPECT_THROW(desktopExecArgument("/a\nExec=evil"), std::invalid_argument);

    QTemporaryDir dir;
    XdgAutostart autostart(dir.path(), "Talmir", "/bad\npath");
    EXPECT_THROW(autostart.enable(), std::invalid_argument);
    // The path is checked before anything is written, so the failed call leaves no half-made
    // entry.
    EXPECT_FALSE(QFile::exists(autostart.entryPath()));
}

TEST(XdgAutostart, AnUnwritableFolderFailsLoudly)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    XdgAutostart autostart(dir.filePath("autostart"), "Talmir", "/x");
    // Both calls need the folder, and it cannot be made while a plain file holds its name.
    EXPECT_THROW(autostart.enable(), std::runtime_error);
    EXPECT_THROW(autostart.ensureApprovalStore(), std::runtime_error);
}

TEST(XdgAutostart, WindowsKeysAreTheRegistryPaths)
{
    EXPECT_EQ(LaunchAtStartup::runKey(), "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    EXPECT_EQ(LaunchAtStartup::startupApprovedKey(),
              "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
}

} // namespace
} // namespace vesk::platform
