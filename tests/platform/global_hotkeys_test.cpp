/*
 * Checks how USB HID key usages become X11 keysyms, and how key combinations are grabbed with and
 * without an X server. The mapping test needs no display. The last test starts a private Xvfb
 * server and opens two grabbers on it, because X refuses a grab only when a different client
 * already holds it.
 */
#include "platform/global_hotkeys.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

TEST(GlobalHotkeys, HidUsagesMapToKeysyms)
{
    EXPECT_EQ(hidUsageToKeysym(0x04), quint32('a'));
    // The upper 16 bits carry the usage page and the lower 16 the key: 0x0007001D is page 7, the
    // keyboard, key 0x1D. A bare 0x04 counts as a keyboard key too.
    EXPECT_EQ(hidUsageToKeysym(0x0007001D), quint32('z'));
    EXPECT_EQ(hidUsageToKeysym(0x1E), quint32('1'));
    // HID puts 0 after 9 (0x1E + 9 = 0x27), while in ASCII it comes before 1, so one offset cannot
    // serve all ten digits.
    EXPECT_EQ(hidUsageToKeysym(0x27), quint32('0'));
    EXPECT_EQ(hidUsageToKeysym(0x3A), 0xFFBEu);  // F1
    EXPECT_EQ(hidUsageToKeysym(0x52), 0xFF52u);  // Up
    EXPECT_EQ(hidUsageToKeysym(0x00090004), 0u); // another usage page
    EXPECT_EQ(hidUsageToKeysym(0xE0), 0u);       // a modifier key alone
}

TEST(GlobalHotkeys, NoXServerMeansUnavailable)
{
    XcbHotkeyGrabber grabber(":987654");
    EXPECT_FALSE(grabber.isAvailable());
    EXPECT_FALSE(grabber.registerHotkey("id", 0x0E, hotkey_modifier::control));
    grabber.unregisterAll();
}

// Against a real X server: a key grabbed by us cannot be grabbed by another client until we let it go.
TEST(GlobalHotkeys, GrabsAreHeldOnTheXServerUntilUnregistered)
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    QProcess server;
    // With -displayfd 1 the server picks a free display number and prints it to standard output
    // once it accepts clients, so the first output also means it is ready.
    server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"});
    ASSERT_TRUE(server.waitForReadyRead(10000));
    const QString display = ":" + QString::fromLatin1(server.readAllStandardOutput()).trimmed();

    {
        // This scope destroys both grabbers before the server is told to stop.
        XcbHotkeyGrabber ours(display);
        XcbHotkeyGrabber other(display);
        ASSERT_TRUE(ours.isAvailable());
        const unsigned ctrlAlt = hotkey_modifier::control | hotkey_modifier::alt;
        EXPECT_TRUE(ours.registerHotkey("k", 0x0E, ctrlAlt));
        EXPECT_FALSE(other.registerHotkey("k2", 0x0E, ctrlAlt));
        EXPECT_TRUE(other.registerHotkey("k3", 0x0E, hotkey_modifier::shift)); // another combination is free
        other.unregisterAll();
        ours.unregisterAll();
        EXPECT_TRUE(other.registerHotkey("k2", 0x0E, ctrlAlt));
        EXPECT_FALSE(ours.registerHotkey("unknown", 0xE0, ctrlAlt));
    }
    server.terminate();
    server.waitForFinished(5000);
}

} // namespace
} // namespace vesk::platform
