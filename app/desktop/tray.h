#pragma once

#include "desktop/tray_menu.h"
#include "models/selector.h"
#include "state/provider_container.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// The notification-area icon as the desktop shows it: an icon, a tooltip and a context menu of plain items,
// tick boxes and separators. The product uses the system tray; tests record what it was given.
class TrayBackend {
public:
    virtual ~TrayBackend() = default;
    virtual void setIcon(const QString &resource) = 0;
    virtual void setToolTip(const QString &text) = 0;
    // Replaces the whole menu; choosing an entry calls the chosen handler with its index in `items`.
    virtual void setMenu(const QList<TrayMenuItem> &items) = 0;
    // Whether the desktop session shows tray icons at all (many Linux desktops do not).
    virtual bool isShown() const = 0;

    void setHandlers(std::function<void()> leftPressed, std::function<void(int index)> chosen)
    {
        onLeftPressed = std::move(leftPressed);
        onChosen = std::move(chosen);
    }

protected:
    std::function<void()> onLeftPressed;
    std::function<void(int index)> onChosen;
};

// The tray's menu for the current tray state, and what choosing an entry does. Every action ends in a
// controller operation given here.
class Tray {
public:
    static constexpr auto iconResource = ":/qt/qml/Vesk/assets/images/icon.ico";

    struct Actions {
        std::function<void()> show;
        std::function<void()> toggleStart;
        std::function<void(models::Mode)> changeMode;
        std::function<void()> toggleTun;
        std::function<void()> toggleSystemProxy;
        std::function<void()> toggleAutoLaunch;
        std::function<void(const QString &text)> copyToClipboard;
        std::function<void()> exit;
        // After every chosen entry: the window's drawing wakes, so that what the entry changed is drawn.
        std::function<void()> wakeRendering;
    };
    // The text the copy item puts on the clipboard, given the mixed port (the shell form here).
    using EnvCommand = std::function<QString(int port)>;

    Tray(TrayBackend &backend, Actions actions, EnvCommand envCommand = trayEnvCommandShell);

    // Rebuilds icon, tooltip and menu in the loaded language.
    void update(const models::TrayState &state);
    const QList<TrayMenuItem> &menu() const { return items; }

    void leftPressed();
    // An entry of the last menu was chosen; a stale index (the menu was rebuilt meanwhile) does nothing.
    void choose(int index);

private:
    TrayBackend &backend;
    Actions actions;
    EnvCommand envCommand;
    QList<TrayMenuItem> items;
    int port = 0;
};

// Keeps the tray in line with the tray state: every change that gives a different state asks the
// controller for a tray update (the first state is delivered by the controller's own start-up).
class TrayManager {
public:
    TrayManager(ProviderContainer &container, std::function<void()> updateTray);

private:
    ProviderSubscription subscription;
};

} // namespace vesk
