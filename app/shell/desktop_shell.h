#pragma once

#include "desktop/auto_launch.h"
#include "desktop/hot_key_manager.h"
#include "desktop/link_manager.h"
#include "desktop/tray.h"
#include "desktop/window_manager.h"
#include "platform/global_hotkeys.h"
#include "platform/launch_at_startup.h"
#include "platform/url_scheme.h"
#include "runtime/render.h"
#include "shell/controller.h"
#include "state/provider_container.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class QuickWindowFacility;
class SystemTrayBackend;

// The client's place on the desktop: its window and title bar, the tray, the global hotkeys, launch at
// start-up and the links handed over by a second start. Everything it does ends in a controller operation.
class DesktopShell : public QObject {
    Q_OBJECT
public:
    DesktopShell(ProviderContainer &container, QWindow *window, std::function<AppController *()> controller,
                 QObject *parent = nullptr);
    ~DesktopShell() override;

    // The title bar's and frame's model (the QML "windowModel").
    WindowManager *windowModel() const { return window.get(); }

    // Places the window from the stored position; failures are the caller's to record.
    void initWindow();
    // Starts the tray, hotkeys, the launch-at-start-up watch, the link hand-over and the scheme registration.
    void start();
    // The window, tray and launch-at-start-up operations the controller calls.
    void fillControllerHooks(ControllerHooks &hooks);

    // The file name of this client's link hand-over socket, in whichever private folder the first start took.
    static QString linkSocketName();
    // The links among a start's arguments (the first is the program).
    static QList<QUrl> linksOf(const QStringList &arguments);
    // In a second start: hands its links to the running instance, or without any asks it to show its window; false
    // when one could not be delivered.
    static bool handOverLinks(const QStringList &arguments);

    // Deep links stop arriving (at exit).
    void stopLinks();

    // Packs the diagnostics archive and saves it where the user chooses.
    Q_INVOKABLE void exportLogs();

private:
    void startTray();
    // A session without a display, or a desktop without a tray, shows no tray icon.
    bool trayShown() const;
    void startHotKeys();
    void startAutoLaunch();
    void startLinks();

    ProviderContainer &container;
    std::function<AppController *()> controller;
    std::unique_ptr<QuickWindowFacility> facility;
    // The window's frames, paused while it is off the screen; the client's one Render while this shell lives.
    std::unique_ptr<Render> frames;
    std::unique_ptr<WindowManager> window;
    std::unique_ptr<SystemTrayBackend> trayBackend;
    std::unique_ptr<Tray> tray;
    std::unique_ptr<TrayManager> trayManager;
    std::unique_ptr<platform::HotkeyGrabber> grabber;
    std::unique_ptr<HotKeyManager> hotKeys;
    std::optional<ProviderSubscription> hotKeySubscription;
    std::unique_ptr<platform::LaunchAtStartup> launchFacility;
    std::unique_ptr<AutoLaunch> autoLaunch;
    std::optional<ProviderSubscription> autoLaunchSubscription;
    std::unique_ptr<LinkHandover> handover;
    std::unique_ptr<LinkManager> links;
    std::unique_ptr<platform::UrlSchemeRegistrar> schemeRegistrar;
    std::unique_ptr<Protocol> protocol;
};

} // namespace vesk
