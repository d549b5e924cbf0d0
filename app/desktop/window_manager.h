#pragma once

#include "desktop/window_geometry.h"
#include "runtime/task.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// The edges and corners a drag on a resize handle starts from.
enum class ResizeEdge { top, left, right, bottom, topLeft, bottomLeft, topRight, bottomRight };

// What the client asks of its one desktop window. The product drives a Qt Quick window through the window
// system; tests stand in for it.
class WindowFacility {
public:
    virtual ~WindowFacility() = default;

    virtual QSize size() const = 0;
    virtual void setSize(QSize size) = 0;
    virtual void setMinimumSize(QSize size) = 0;
    virtual QPoint position() const = 0;
    virtual void move(QPoint topLeft) = 0;
    // Centred on the display the window is on (the primary one before it is shown).
    virtual void center() = 0;
    virtual void setTitle(const QString &title) = 0;
    // Shows the window, puts it in the taskbar and gives it the focus.
    virtual void show() = 0;
    // Hides the window, which also takes it out of the taskbar.
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isVisible() const = 0;
    virtual bool isAlwaysOnTop() const = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    // Hands the pointer drag to the window system, which moves or resizes the window itself.
    virtual void startDragging() = 0;
    virtual void startResizing(ResizeEdge edge) = 0;
    // Nothing when the primary display cannot be read.
    virtual std::optional<PrimaryDisplay> primaryDisplay() const = 0;
    // Each display's visible top-left corner with its full size. Throws when the displays cannot be listed.
    virtual QList<QRect> displays() const = 0;
};

class WindowExtListener {
public:
    virtual ~WindowExtListener() = default;
    virtual void onShouldTerminate() {}
};

// The client side of the "window_ext" channel: the native side asks the client to terminate (or reports a
// re-created taskbar, which changes nothing). Every call is answered at once with an empty result; the
// listeners' work runs on without being waited for. The client never sends on this channel.
class WindowExtManager {
public:
    static constexpr auto channelName = "window_ext";
    static WindowExtManager &instance();

    void addListener(WindowExtListener *listener);
    void removeListener(WindowExtListener *listener);
    // One incoming call; the answer is always empty.
    void handleCall(const QString &method);

private:
    QList<WindowExtListener *> listeners;
};

// The client's window: its placement at start, showing and hiding, the reactions to its events, the title
// bar's buttons and the compact switch. The title bar and the frame around the screens read and call it;
// every decision is made here.
class WindowManager : public QObject, public WindowExtListener {
    Q_OBJECT
    Q_PROPERTY(bool maximized READ isMaximized NOTIFY maximizedChanged FINAL)
    Q_PROPERTY(bool pinned READ isPinned NOTIFY pinnedChanged FINAL)
    Q_PROPERTY(bool compact READ isCompact NOTIFY compactChanged FINAL)
    Q_PROPERTY(int headerHeight READ headerHeight CONSTANT FINAL)
public:
    struct Hooks {
        // The controller's close handling: back to the tray with minimise-on-exit, otherwise the exit.
        std::function<Task<void>()> backOrExit;
        // Ctrl+W: the controller's hide, which saves first and respects a blocked back action.
        std::function<Task<void>()> hideWindow;
        // The controller's exit, for a terminate request from the native side.
        std::function<Task<void>()> exit;
        std::function<void()> savePreferencesDebounce;
        // Stores the moved position or the new size in the window settings (saved with the configuration).
        std::function<void(std::optional<double> left, std::optional<double> top)> storePosition;
        std::function<void(double width, double height)> storeSize;
        // The width the screens lay themselves out for.
        std::function<void(QSize size)> viewSizeChanged;
        // Whether the desktop shows the client's tray icon; empty counts as shown. Without one a hidden window could
        // not be brought back, so hiding minimises it instead.
        std::function<bool()> trayShown;
        // Frames of a window off the screen: a pause (taken a few seconds later unless resumed meanwhile) and the
        // resumption when it is back.
        std::function<void()> pauseRendering;
        std::function<void()> resumeRendering;
        // The process log when empty.
        std::function<void(const QString &line)> log;
    };

    WindowManager(WindowFacility &window, Hooks hooks, QObject *parent = nullptr);
    ~WindowManager() override;

    // Places the window at start (it stays hidden): the start size from the primary display, the stored
    // position when a corner of it lies on a display, else centred. Throws when the displays cannot be listed.
    void init(std::optional<double> storedLeft, std::optional<double> storedTop);
    // Draws again, then shows and focuses the window.
    void show();
    // Takes the window off the screen: hidden to the tray, or minimised where no tray is shown; its drawing pauses.
    void hide();
    bool isVisible();

    bool isMaximized() const { return maximized; }
    bool isPinned() const { return pinned; }
    bool isCompact() const { return compact; }
    int headerHeight() const { return window_size::kHeaderHeight; }

    // Title bar and frame.
    Q_INVOKABLE void startMove();
    Q_INVOKABLE void startResize(int edge);
    Q_INVOKABLE void togglePin();
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void toggleMaximize();
    Q_INVOKABLE void requestClose();
    Q_INVOKABLE void toggleCompactView();
    // The in-window close shortcut.
    Q_INVOKABLE void hideRequested();

    // Window events.
    void onMoved();
    void onResized();
    void onMinimized();
    void onRestored();
    void onFocused();
    // From the native side of the window extension channel.
    void onShouldTerminate() override;
    // Reads the maximised and pinned states back (after the window system changed them itself).
    void refreshFlags();

signals:
    void maximizedChanged();
    void pinnedChanged();
    void compactChanged();

private:
    void log(const QString &line) const;
    void updateCompact();
    void pauseRendering() const;
    void resumeRendering() const;

    WindowFacility &window;
    Hooks hooks;
    std::optional<QSize> rememberedWide;
    bool maximized = false;
    bool pinned = false;
    bool compact = false;
};

} // namespace vesk
