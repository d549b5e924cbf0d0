#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace vesk::platform {

enum class Appearance { light, dark };

// The system's light or dark appearance.
class AppearanceSource {
public:
    virtual ~AppearanceSource() = default;
    virtual Appearance current() const = 0;
};

// Linux stand-in: the desktop's own setting where it can be read without asking another program: the GTK_THEME
// variable, the GTK settings files (prefer-dark or a dark theme name) and KDE's colour scheme; otherwise light.
class DesktopAppearance final : public AppearanceSource {
public:
    // environment: a variable's value (empty when unset); configHome: the user's configuration folder.
    DesktopAppearance(std::function<QString(const char *)> environment, QString configHome);
    // The process's environment and configuration folder.
    DesktopAppearance();

    Appearance current() const override;

private:
    std::function<QString(const char *)> environment;
    QString configHome;
};

std::unique_ptr<AppearanceSource> createAppearanceSource();

} // namespace vesk::platform
