/*
 * Builds the desktop side of the program (window, tray, hotkeys, autostart entry, links) and ties
 * it to AppController in both directions. User actions arrive in callbacks that fetch the
 * controller at that moment and do nothing if there is none; the controller acts on the desktop
 * through the hooks set in fillControllerHooks. The constructor makes the window parts, and start
 * makes the rest, so until then the hooks for tray, autostart and links have no effect. Changes to
 * the settings for hotkeys and autostart come in through container listeners. Static helpers let a
 * second process hand its links to the running one.
 */
#include "shell/desktop_shell.h"

#include "common/app_localizations.h"
#include "common/app_path.h"
#include "desktop/app_log_export.h"
#include "desktop/connectivity_self_test.h"
#include "desktop/log_export.h"
#include "desktop/quick_window_facility.h"
#include "desktop/system_tray_backend.h"
#include "log/common_print.h"
#include "log/file_log_sink.h"
#include "platform/tool_runner.h"
#include "runtime/function.h"
#include "runtime/launch.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"
#include "state/derived_state.h"
#include "state/global_state.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QQuickWindow>

namespace vesk {

// controller is a function and not a pointer, so the shell can exist before the controller does.
// Inside the lambdas this-> is required: the plain names mean the constructor's parameters, which
// are not captured.
DesktopShell::DesktopShell(ProviderContainer &container, QWindow *qwindow, std::function<AppController *()> controller,
                           QObject *parent)
    : QObject(parent), container(container), controller(std::move(controller)),
      facility(std::make_unique<QuickWindowFacility>(qwindow))
{
    WindowManager::Hooks hooks;
    hooks.backOrExit = [this]() -> Task<void> {
        if (AppController *c = this->controller()) {
            co_await c->handleBackOrExit();
        }
    };
    hooks.hideWindow = [this]() -> Task<void> {
        if (AppController *c = this->controller()) {
            co_await c->hideWindow();
        }
    };
    hooks.exit = [this]() -> Task<void> {
        if (AppController *c = this->controller()) {
            co_await c->handleExit();
        }
    };
    hooks.savePreferencesDebounce = [this] {
        if (AppController *c = this->controller()) {
            c->savePreferencesDebounce();
        }
    };
    // Position and size go straight into windowSettingProvider without the controller, so they are
    // kept even while there is none. initWindow reads the position back.
    hooks.storePosition = [this](std::optional<double> left, std::optional<double> top) {
        this->container.read(windowSettingProvider.notifier()).updateState([&](models::WindowProps props) {
            props.left = left;
            props.top = top;
            return props;
        });
    };
    hooks.storeSize = [this](double width, double height) {
        this->container.read(windowSettingProvider.notifier()).updateState([&](models::WindowProps props) {
            props.width = width;
            props.height = height;
            return props;
        });
    };
    hooks.viewSizeChanged = [this](QSize size) {
        if (AppController *c = this->controller()) {
            c->updateViewSize(models::ViewSize{static_cast<double>(size.width()), static_cast<double>(size.height())});
        }
    };
    hooks.trayShown = [this] { return trayShown(); };
    // Only a QQuickWindow gets a Render. With another kind of window render() may be null, which
    // is why its users check it.
    if (auto *quick = qobject_cast<QQuickWindow *>(qwindow)) {
        frames = std::make_unique<Render>(std::make_unique<QuickWindowFrames>(quick));
        setRender(frames.get());
    }
    // Looks render() up at each call and does not capture frames, since the registered object can
    // be replaced or cleared.
    hooks.pauseRendering = [] {
        if (Render *r = render()) {
            r->pause();
        }
    };
    hooks.resumeRendering = [] {
        if (Render *r = render()) {
            r->resume();
        }
    };
    // The manager refers to the facility, and the facility is then told its manager, so the
    // facility has to exist first and attach has to come last.
    window = std::make_unique<WindowManager>(*facility, std::move(hooks));
    facility->attach(window.get());
}

DesktopShell::~DesktopShell()
{
    // render() is a global pointer to an object that frames owns; it must be cleared before frames
    // is destroyed. If something else has been registered since, that registration is left alone.
    if (frames && render() == frames.get()) {
        setRender(nullptr);
    }
}

void DesktopShell::initWindow()
{
    const models::WindowProps props = container.read(windowSettingProvider);
    // Either coordinate may be empty, since storePosition accepts empty values.
    window->init(props.left, props.top);
}

void DesktopShell::start()
{
    // The tray; a session without a display (the offscreen platform) has none to show it in.
    if (QGuiApplication::platformName() != u"offscreen") {
        startTray();
    }
    startHotKeys();
    startAutoLaunch();
    startLinks();
}

// The backend comes first because Tray keeps working through it, and the actions must be complete
// before they are moved into Tray.
void DesktopShell::startTray()
{
    trayBackend = std::make_unique<SystemTrayBackend>();
    Tray::Actions actions;
    actions.show = [this] { window->show(); };
    // A visible window keeps drawing; a hidden one draws what the entry changed and pauses again.
    actions.wakeRendering = [this] {
        if (Render *r = render()) {
            if (facility->isVisible()) {
                r->resume();
            } else {
                r->active();
            }
        }
    };
    // Wraps a function so that the controller is looked up when the entry is clicked, not when the
    // menu is built. changeMode needs an argument and is therefore written out.
    const auto withController = [this](auto fn) {
        return [this, fn] {
            if (AppController *c = controller()) {
                fn(*c);
            }
        };
    };
    actions.toggleStart = withController([](AppController &c) { c.updateStart(); });
    actions.changeMode = [this](models::Mode mode) {
        if (AppController *c = controller()) {
            c->changeMode(mode);
        }
    };
    actions.toggleTun = withController([](AppController &c) { c.updateTun(); });
    actions.toggleSystemProxy = withController([](AppController &c) { c.updateSystemProxy(); });
    actions.toggleAutoLaunch = withController([](AppController &c) { c.updateAutoLaunch(); });
    actions.copyToClipboard = [](const QString &text) {
        if (QClipboard *clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(text);
        }
    };
    actions.exit = [this] {
        if (AppController *c = controller()) {
            // The menu callback cannot await, so the exit runs as a launched task.
            launch(QStringLiteral("tray exit"), c->handleExit());
        }
    };
    tray = std::make_unique<Tray>(*trayBackend, std::move(actions));
    // The callback takes the way through the controller: updateTray reads trayStateProvider and
    // passes the value to the updateTray hook, which updates tray.
    trayManager = std::make_unique<TrayManager>(container, [this] {
        if (AppController *c = controller()) {
            launch(QStringLiteral("updateTray"), c->updateTray());
        }
    });
}

// False before startTray and on the offscreen platform; handleBackOrExit then exits where it would
// otherwise hide the window.
bool DesktopShell::trayShown() const
{
    return trayBackend && trayBackend->isShown();
}

void DesktopShell::startHotKeys()
{
    // Global hotkeys, re-registered whenever the configured list changes.
    grabber = std::make_unique<platform::XcbHotkeyGrabber>();
    hotKeys = std::make_unique<HotKeyManager>(*grabber, [this](models::HotAction action) {
        AppController *c = controller();
        if (!c) {
            return;
        }
        // start, proxy and tun call the same controller methods as their tray entries.
        switch (action) {
        case models::HotAction::start:
            c->updateStart();
            break;
        case models::HotAction::view:
            launch(QStringLiteral("hotkey view"), c->updateVisible());
            break;
        case models::HotAction::mode:
            c->updateMode();
            break;
        case models::HotAction::proxy:
            c->updateSystemProxy();
            break;
        case models::HotAction::tun:
            c->updateTun();
            break;
        }
    });
    // fireImmediately registers the stored list right away; without it the hotkeys would stay dead
    // until the list is changed.
    hotKeySubscription.emplace(container.listen(
        hotKeyActionsProvider,
        [this](const QList<models::HotKeyAction> *, const QList<models::HotKeyAction> &next) { hotKeys->update(next); },
        ListenOptions{.fireImmediately = true}));
}

void DesktopShell::startAutoLaunch()
{
    // Launch at start-up follows the setting, 600 ms after its last change.
    launchFacility = std::make_unique<platform::XdgAutostart>(
        platform::XdgAutostart::defaultDir(), QStringLiteral("Talmir"), QCoreApplication::applicationFilePath());
    autoLaunch = std::make_unique<AutoLaunch>(*launchFacility);
    // Unlike the hotkey listener this one does not ask for a first call with the present value.
    // AppController::init applies the stored setting through the setAutoLaunch hook.
    autoLaunchSubscription.emplace(container.listen(
        appSettingProvider.select([](const models::AppSettingProps &s) { return s.autoLaunch; }),
        [this](const bool *, const bool &wanted) {
            // Quick toggling writes the entry once, with the last value: on, off, on within the
            // delay ends in a single call with true.
            debouncer().call(FunctionTag::autoLaunch, [this, wanted] { autoLaunch->updateStatus(wanted); });
        }));
}

void DesktopShell::startLinks()
{
    // Links handed over by a second start, and the scheme that makes the desktop start us for them.
    handover = std::make_unique<LinkHandover>(LinkHandover::defaultServerName(linkSocketName()));
    // A failure to listen is only logged, and the remaining steps still run; links from this
    // process's own arguments are held either way.
    if (!handover->listen()) {
        commonPrint().log(QStringLiteral("[link] 无法监听第二实例的链接: ") + handover->errorString());
    }
    // A second start brings this window forward: where no tray is shown it is the only way back to a hidden one.
    connect(handover.get(), &LinkHandover::activationRequested, this, [this] {
        window->show();
        commonPrint().log(QStringLiteral("[link] 第二次启动, 显示窗口: visible=") +
                          (facility->isVisible() ? QStringLiteral("true") : QStringLiteral("false")));
    });
    // A link that started this first process is dispatched once the controller listens, like a handed-over one.
    handover->holdUntilListened(linksOf(QCoreApplication::arguments()));
    links = std::make_unique<LinkManager>(*handover);
    schemeRegistrar = std::make_unique<platform::XdgUrlSchemeRegistrar>(
        platform::XdgUrlSchemeRegistrar::defaultDir(), QStringLiteral("Talmir"), platform::ToolRunner::instance());
    protocol = std::make_unique<Protocol>(*schemeRegistrar);
    launch(QStringLiteral("register scheme"),
           protocol->registerScheme(QStringLiteral("vesk"), QCoreApplication::applicationFilePath()));
}

// The window exists from the constructor on and is used without a check. Tray, autostart and links
// are checked at the time of the call, so the hooks may be filled before start.
void DesktopShell::fillControllerHooks(ControllerHooks &hooks)
{
    hooks.showWindow = [this]() -> Task<void> {
        window->show();
        co_return;
    };
    hooks.hideWindow = [this]() -> Task<void> {
        window->hide();
        co_return;
    };
    hooks.isWindowVisible = [this]() -> std::optional<bool> { return window->isVisible(); };
    hooks.trayShown = [this] { return trayShown(); };
    hooks.updateTray = [this](models::TrayState state) -> Task<void> {
        if (tray) {
            tray->update(state);
        }
        co_return;
    };
    // False until startAutoLaunch has run, in which case AppController::init leaves the autostart
    // entry alone.
    hooks.autoLaunchAvailable = [this] { return autoLaunch != nullptr; };
    hooks.setAutoLaunch = [this](bool enable) -> Task<void> {
        if (autoLaunch) {
            autoLaunch->updateStatus(enable);
        }
        co_return;
    };
    hooks.listenLinks = [this](std::function<void(const QString &url)> handler) {
        // Before startLinks the handler is dropped and not kept for later, so the controller must
        // ask after start.
        if (links) {
            links->initAppLinksListen(std::move(handler));
        }
    };
}

void DesktopShell::stopLinks()
{
    if (links) {
        links->destroy();
    }
}

QString DesktopShell::linkSocketName()
{
    // Scoped like the single-instance lock (one per home folder), so a second start reaches exactly the
    // instance that holds its lock, and clients of different homes never take each other's socket.
    const QByteArray home = AppPath::instance().lockFilePath().toUtf8();
    // The first 12 hex digits of the hash are enough to tell homes apart and keep the name short,
    // as the path of a local socket has a length limit.
    return QStringLiteral("vesk-links-") +
           QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(12));
}

QList<QUrl> DesktopShell::linksOf(const QStringList &arguments)
{
    QList<QUrl> found;
    // Starts at 1 because the first argument is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        // Options and file names are passed over, as their scheme is not vesk; the scheme is
        // compared without regard to case.
        if (url.isValid() && url.scheme().compare(QStringLiteral("vesk"), Qt::CaseInsensitive) == 0) {
            found.append(url);
        }
    }
    return found;
}

// Meant for a process that is not the running instance: it looks for servers under the name made
// from its own home folder. The list of links may be empty, and the call is made all the same.
bool DesktopShell::handOverLinks(const QStringList &arguments)
{
    return LinkHandover::handOver([] { return LinkHandover::runningServerNames(linkSocketName()); },
                                  linksOf(arguments));
}

void DesktopShell::exportLogs()
{
    launch(QStringLiteral("export logs"), [this]() -> Task<void> {
        LogExportSources sources = appLogExportSources(container);
        // The qualifier is needed: inside the class, plain exportLogs would find this method and
        // not the free function. The success message is shown only for a true result.
        if (co_await vesk::exportLogs(std::move(sources))) {
            globalState().showNotifier(AppLocalizations::current()->exportSuccess());
        }
    });
}

} // namespace vesk
