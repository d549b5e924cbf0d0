/*
 * Checks which appearance, light or dark, is derived from desktop environment variables and config
 * files, and that the dynamic colour facility offers no colours. A table drives the first check: a
 * row's files are written, then an object given that directory and a lookup into the row's
 * variables is asked for its answer. Writing comes first, so it does not matter when the object
 * reads them.
 */
#include "platform/appearance.h"
#include "platform/dynamic_color.h"
#include "support/test_kit.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <gtest/gtest.h>

using vesk::platform::Appearance;
using vesk::platform::DesktopAppearance;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed assertion returns from this helper only; the calling test goes on to its
    // expectation.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(DesktopAppearance, ReadsTheDesktopSettingAndOtherwiseSaysLight)
{
    struct Case {
        const char *name;
        QHash<QString, QString> environment;
        // Keyed by path relative to the case's config directory.
        QHash<QString, QByteArray> files;
        Appearance expected;
    };
    const Case cases[] = {
        {"nothing set", {}, {}, Appearance::light},
        {"GTK_THEME dark variant", {{"GTK_THEME", "Adwaita:dark"}}, {}, Appearance::dark},
        {"GTK_THEME wins over files",
         {{"GTK_THEME", "Adwaita"}},
         {{"gtk-3.0/settings.ini", "[Settings]\ngtk-application-prefer-dark-theme=1\n"}},
         Appearance::light},
        {"gtk 3 prefers dark",
         {},
         {{"gtk-3.0/settings.ini", "[Settings]\ngtk-application-prefer-dark-theme=true\n"}},
         Appearance::dark},
        {"gtk 4 before gtk 3",
         {},
         {{"gtk-4.0/settings.ini", "[Settings]\ngtk-theme-name=Yaru\n"},
          {"gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Yaru-dark\n"}},
         Appearance::light},
        {"dark theme name", {}, {{"gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Yaru-dark\n"}}, Appearance::dark},
        {"KDE on KDE",
         {{"XDG_CURRENT_DESKTOP", "KDE"}},
         {{"kdeglobals", "[General]\nColorScheme=BreezeDark\n"},
          {"gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Breeze\n"}},
         Appearance::dark},
        {"KDE file alone elsewhere", {}, {{"kdeglobals", "[General]\nColorScheme=BreezeDark\n"}}, Appearance::dark},
        {"unreadable file", {}, {{"gtk-3.0/settings.ini", "\x01\x02 not ini"}}, Appearance::light},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A directory per case (config-0, config-1, ...) keeps one row's files from deciding the
        // next row's result.
        const QString config = vesk::test::testHome() + QStringLiteral("/config-%1").arg(n++);
        for (auto it = c.files.cbegin(); it != c.files.cend(); ++it) {
            writeFile(config + QLatin1Char('/') + it.key(), it.value());
        }
        const auto environment = c.environment;
        // A variable the row does not list reads as an empty string, so the machine's own
        // GTK_THEME cannot leak in through this lookup.
        DesktopAppearance appearance([environment](const char *name) { return environment.value(name); }, config);
        EXPECT_EQ(appearance.current(), c.expected) << c.name;
    }
}

TEST(DynamicColor, StandInReportsNothing)
{
    auto facility = vesk::platform::createDynamicColor();
    EXPECT_EQ(facility->corePalette(), std::nullopt);
    EXPECT_EQ(facility->accentColor(), std::nullopt);
}
