#include "runtime/render.h"
#include "shell/desktop_shell.h"
#include "state/provider_container.h"
#include "support/virtual_clock.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(DesktopShell, OnlyOurSchemesLinksAmongTheArgumentsAreHandedOver)
{
    struct Case {
        const char *name;
        QStringList arguments;
        QStringList links;
    };
    const Case cases[] = {
        {"no arguments", {"/opt/talmir/Vesk"}, {}},
        {"the program itself is never a link", {"vesk://install-config?url=x"}, {}},
        {"one link",
         {"Vesk", "vesk://install-config?url=https%3A%2F%2Fa.example%2Fs"},
         {"vesk://install-config?url=https%3A%2F%2Fa.example%2Fs"}},
        {"scheme in capitals", {"Vesk", "VESK://install-config"}, {"vesk://install-config"}},
        {"other schemes and options are left alone",
         {"Vesk", "--silent", "https://a.example", "file:///etc/passwd", "vesk://x"},
         {"vesk://x"}},
        {"not a URL", {"Vesk", "vesk://in valid"}, {}},
    };
    for (const Case &c : cases) {
        QStringList found;
        for (const QUrl &url : DesktopShell::linksOf(c.arguments)) {
            found << url.toString();
        }
        EXPECT_EQ(found, c.links) << c.name;
    }
}

// The shell's window stops drawing a few seconds after it is minimised and draws again when it is shown; the pause
// is the client's own only while the shell lives. (Hiding it here would minimise it, as no tray is shown, and the
// offscreen platform activates a window it minimises.)
TEST(DesktopShell, AMinimisedWindowStopsDrawingUntilItIsShown)
{
    test::VirtualClock clock;
    ProviderContainer container;
    QQuickWindow window;
    {
        DesktopShell shell(container, &window, [] { return nullptr; });
        ASSERT_NE(render(), nullptr);
        shell.windowModel()->onMinimized();
        clock.advance(Render::pauseDelay);
        EXPECT_TRUE(render()->isPaused());
        shell.windowModel()->show();
        EXPECT_FALSE(render()->isPaused());
        shell.windowModel()->onMinimized();
    }
    EXPECT_EQ(render(), nullptr);
    // The pause asked for last died with the shell.
    clock.advance(Render::pauseDelay);
}

} // namespace
} // namespace vesk
