/*
 * Works out whether the desktop is light or dark from environment variables and settings files.
 * current() asks the sources in a fixed order and the first answer wins. The file readers return
 * nullopt for "no opinion", which lets the search go on, whereas light is a real answer and ends
 * it. No result is kept between calls.
 */
#include "platform/appearance.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <optional>

namespace vesk::platform {

namespace {

// A theme name that names its dark variant: "Adwaita:dark", "Yaru-dark", "Breeze Dark".
bool namesDark(const QString &theme)
{
    const QString lower = theme.trimmed().toLower();
    // The word must follow a separator at the end of the name, so a theme called "Darkly" counts
    // as light.
    return lower.endsWith(QLatin1String(":dark")) || lower.endsWith(QLatin1String("-dark")) ||
           lower.endsWith(QLatin1String("_dark")) || lower.endsWith(QLatin1String(" dark"));
}

// What a GTK settings.ini says, if it says anything.
std::optional<Appearance> fromGtkSettings(const QString &file)
{
    if (!QFile::exists(file)) {
        return std::nullopt;
    }
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Settings"));
    const QVariant preferDark = settings.value(QStringLiteral("gtk-application-prefer-dark-theme"));
    // Only a true value settles it here. With "0" the theme name still decides, so "0" together
    // with "Adwaita-dark" gives dark.
    if (preferDark.isValid()) {
        const QString v = preferDark.toString().trimmed().toLower();
        if (v == QLatin1String("1") || v == QLatin1String("true")) {
            return Appearance::dark;
        }
    }
    const QString theme = settings.value(QStringLiteral("gtk-theme-name")).toString();
    if (!theme.isEmpty()) {
        return namesDark(theme) ? Appearance::dark : Appearance::light;
    }
    // A preference that is set but not true, with no theme name, means light; with neither key set
    // the next source is asked.
    return preferDark.isValid() ? std::optional(Appearance::light) : std::nullopt;
}

std::optional<Appearance> fromKdeGlobals(const QString &file)
{
    if (!QFile::exists(file)) {
        return std::nullopt;
    }
    QSettings settings(file, QSettings::IniFormat);
    // QSettings reads an INI "[General]" section as its top level.
    const QString scheme = settings.value(QStringLiteral("ColorScheme")).toString();
    if (scheme.isEmpty()) {
        return std::nullopt;
    }
    return scheme.contains(QLatin1String("dark"), Qt::CaseInsensitive) ? Appearance::dark : Appearance::light;
}

} // namespace

DesktopAppearance::DesktopAppearance(std::function<QString(const char *)> environment, QString configHome)
    : environment(std::move(environment)), configHome(std::move(configHome))
{
}

DesktopAppearance::DesktopAppearance()
    : DesktopAppearance([](const char *name) { return qEnvironmentVariable(name); },
                        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
{
}

Appearance DesktopAppearance::current() const
{
    const QString gtkTheme = environment("GTK_THEME");
    if (!gtkTheme.isEmpty()) {
        return namesDark(gtkTheme) ? Appearance::dark : Appearance::light;
    }
    if (configHome.isEmpty()) {
        return Appearance::light;
    }
    const QDir config(configHome);
    const QString desktop = environment("XDG_CURRENT_DESKTOP").toLower();
    std::optional<Appearance> kde = fromKdeGlobals(config.filePath(QStringLiteral("kdeglobals")));
    // In a KDE session its scheme goes before the GTK files; elsewhere it is only the last resort
    // below. The variable can hold a list such as "ubuntu:GNOME", hence the substring test.
    if (kde && desktop.contains(QLatin1String("kde"))) {
        return *kde;
    }
    // The GTK 3 file is read only when the GTK 4 one gives no answer.
    for (const char *folder : {"gtk-4.0", "gtk-3.0"}) {
        if (auto gtk =
                fromGtkSettings(config.filePath(QString::fromLatin1(folder) + QStringLiteral("/settings.ini")))) {
            return *gtk;
        }
    }
    return kde.value_or(Appearance::light);
}

std::unique_ptr<AppearanceSource> createAppearanceSource()
{
    return std::make_unique<DesktopAppearance>();
}

} // namespace vesk::platform
