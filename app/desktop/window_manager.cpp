/*
 * Runs the client's window through a WindowFacility and a set of optional hooks. Commands such as
 * show or togglePin act on the window, while the on... methods take its events and pass them to
 * the hooks. The flags maximized, pinned and compact are cached copies of the window's state;
 * refreshFlags and updateCompact read the window again and emit a signal only when a value
 * differs. WindowExtManager is a process-wide list of listeners that passes on termination
 * requests, and a WindowManager is registered there from its constructor to its destructor.
 */
#include "desktop/window_manager.h"

#include "log/common_print.h"
#include "runtime/launch.h"

namespace vesk {

WindowExtManager &WindowExtManager::instance()
{
    static WindowExtManager manager;
    return manager;
}

void WindowExtManager::addListener(WindowExtListener *listener)
{
    // The list holds plain pointers and owns nothing, so a listener must remove itself before it
    // is destroyed. Refusing duplicates means that one request calls it once.
    if (listener && !listeners.contains(listener)) {
        listeners.append(listener);
    }
}

void WindowExtManager::removeListener(WindowExtListener *listener)
{
    listeners.removeAll(listener);
}

void WindowExtManager::handleCall(const QString &method)
{
    if (method != u"shouldTerminate") {
        // "taskbarCreated" and anything else: nothing to do.
        return;
    }
    // A listener may add or remove listeners while it is being called. The loop therefore runs
    // over a copy and checks the live list before each call, so one that was removed meanwhile is
    // not called.
    const QList<WindowExtListener *> current = listeners;
    for (WindowExtListener *listener : current) {
        if (listeners.contains(listener)) {
            listener->onShouldTerminate();
        }
    }
}

WindowManager::WindowManager(WindowFacility &window, Hooks hooks, QObject *parent)
    : QObject(parent), window(window), hooks(std::move(hooks))
{
    refreshFlags();
    // Set directly rather than through updateCompact, so the first value counts as the starting
    // state and emits no signal.
    compact = window.size().width() <= window_size::kWideThreshold;
    WindowExtManager::instance().addListener(this);
}

WindowManager::~WindowManager()
{
    WindowExtManager::instance().removeListener(this);
}

void WindowManager::log(const QString &line) const
{
    if (hooks.log) {
        hooks.log(line);
    } else {
        commonPrint().log(line);
    }
}

void WindowManager::init(std::optional<double> storedLeft, std::optional<double> storedTop)
{
    // The size is settled before the position, because startWindowPosition needs it to find the
    // window's far corner.
    const QSize start = startWindowSize(window.primaryDisplay());
    window.setMinimumSize(window_size::kMinimum);
    window.setSize(start);
    // Listing the displays only matters for a stored position; (0, 0) and nothing stored always centre.
    const bool stored = storedLeft.value_or(0) != 0 || storedTop.value_or(0) != 0;
    const std::optional<QPoint> position =
        stored ? startWindowPosition(storedLeft, storedTop, start, window.displays()) : std::nullopt;
    if (position) {
        window.move(*position);
    } else {
        window.center();
    }
    window.setTitle(QStringLiteral("Talmir"));
    refreshFlags();
    updateCompact();
}

void WindowManager::show()
{
    // Rendering resumes first, so the window can already draw when it appears.
    resumeRendering();
    window.show();
    window.focus();
    refreshFlags();
}

void WindowManager::hide()
{
    pauseRendering();
    // With no tray icon to bring a hidden window back, it is minimized instead. A missing hook
    // counts as a tray that is shown. Rendering is paused in both cases.
    if (hooks.trayShown && !hooks.trayShown()) {
        window.minimize();
        return;
    }
    window.hide();
}

bool WindowManager::isVisible()
{
    const bool visible = window.isVisible();
    log(QStringLiteral("window visible check: ") + (visible ? QStringLiteral("true") : QStringLiteral("false")));
    return visible;
}

void WindowManager::startMove()
{
    window.startDragging();
}

void WindowManager::startResize(int edge)
{
    // The edge comes in as a plain number, so the range is checked before the cast and values
    // outside it are ignored.
    if (edge < static_cast<int>(ResizeEdge::top) || edge > static_cast<int>(ResizeEdge::bottomRight)) {
        return;
    }
    window.startResizing(static_cast<ResizeEdge>(edge));
}

void WindowManager::togglePin()
{
    window.setAlwaysOnTop(!window.isAlwaysOnTop());
    refreshFlags();
}

void WindowManager::minimize()
{
    window.minimize();
}

void WindowManager::toggleMaximize()
{
    if (window.isMaximized()) {
        window.unmaximize();
    } else {
        window.maximize();
    }
    refreshFlags();
}

void WindowManager::requestClose()
{
    // Nothing is closed here: the hook's task decides what a close request leads to, and without a
    // hook the request has no effect.
    if (hooks.backOrExit) {
        launch(QStringLiteral("close requested"), hooks.backOrExit());
    }
}

void WindowManager::hideRequested()
{
    if (hooks.hideWindow) {
        launch(QStringLiteral("close window shortcut"), hooks.hideWindow());
    }
}

void WindowManager::onShouldTerminate()
{
    if (hooks.exit) {
        launch(QStringLiteral("terminate requested"), hooks.exit());
    }
}

void WindowManager::toggleCompactView()
{
    const bool wasMaximized = window.isMaximized();
    // The qualifier is needed because the member function of the same name hides the free one.
    // From 1000 × 700 this remembers that size and gives 400 × 820; the next call gives 1000 × 700
    // back.
    const CompactSwitch change = vesk::toggleCompactView(window.size(), wasMaximized, rememberedWide);
    // Comes before setSize so that the new size applies to a normal window and not to a maximized
    // one.
    if (change.unmaximize) {
        window.unmaximize();
    }
    window.setSize(change.size);
    window.center();
    window.show();
    window.focus();
    refreshFlags();
    updateCompact();
}

void WindowManager::onMoved()
{
    if (hooks.storePosition) {
        const QPoint at = window.position();
        hooks.storePosition(at.x(), at.y());
    }
}

void WindowManager::onResized()
{
    const QSize size = window.size();
    if (hooks.storeSize) {
        hooks.storeSize(size.width(), size.height());
    }
    if (hooks.viewSizeChanged) {
        hooks.viewSizeChanged(size);
    }
    // A size change can also come from the window system, for example when it maximizes the
    // window, so the flags are read again here and not only after the commands above.
    refreshFlags();
    updateCompact();
}

void WindowManager::onMinimized()
{
    if (hooks.savePreferencesDebounce) {
        hooks.savePreferencesDebounce();
    }
    log(QStringLiteral("minimize"));
    pauseRendering();
}

void WindowManager::onRestored()
{
    log(QStringLiteral("restore"));
    resumeRendering();
    refreshFlags();
}

void WindowManager::onFocused()
{
    log(QStringLiteral("focus"));
    // Focus can come without a restore before it, so it resumes rendering too. The hook may thus
    // be called while rendering already runs and has to accept that.
    resumeRendering();
}

void WindowManager::pauseRendering() const
{
    if (hooks.pauseRendering) {
        hooks.pauseRendering();
    }
}

void WindowManager::resumeRendering() const
{
    if (hooks.resumeRendering) {
        hooks.resumeRendering();
    }
}

// Each cached value is written before its signal is emitted, so a slot that reads it sees the new
// state, and a nested call finds no difference and does not emit again.
void WindowManager::refreshFlags()
{
    const bool nowMaximized = window.isMaximized();
    if (nowMaximized != maximized) {
        maximized = nowMaximized;
        emit maximizedChanged();
    }
    const bool nowPinned = window.isAlwaysOnTop();
    if (nowPinned != pinned) {
        pinned = nowPinned;
        emit pinnedChanged();
    }
}

void WindowManager::updateCompact()
{
    // Uses the same limit as the free toggleCompactView, so the flag and the direction of the next
    // switch agree.
    const bool nowCompact = window.size().width() <= window_size::kWideThreshold;
    if (nowCompact != compact) {
        compact = nowCompact;
        emit compactChanged();
    }
}

} // namespace vesk
