/*
 * Drives a QWindow on behalf of the window manager and reports the window's own changes back to
 * it. Commands go straight to the window and do nothing once it has been destroyed, while queries
 * then answer with an empty size, a null point or false. In the other direction, attach() turns Qt
 * signals into manager calls, using the remembered window states to recognise a restore. The free
 * functions do the screen arithmetic, which center() shares with the start geometry so that both
 * give the same place.
 */
#include "desktop/quick_window_facility.h"

#include <QGuiApplication>
#include <QScreen>

#include <stdexcept>

namespace vesk {

QuickWindowFacility::QuickWindowFacility(QWindow *window, QObject *parent) : QObject(parent), window(window)
{
    // The parameter hides the member of the same name here. The states are read now so that a
    // window that is already minimised is recognised when it is restored.
    if (window) {
        window->setFlag(Qt::FramelessWindowHint, true);
        lastStates = window->windowStates();
    }
}

// Call this once for each manager: a second call adds a second set of connections, and each event
// would then be reported twice. The manager is the connections' context object, so they end with
// it.
void QuickWindowFacility::attach(WindowManager *manager)
{
    if (!window || !manager) {
        return;
    }
    QPointer<WindowManager> target(manager);
    const auto moved = [target] {
        if (target) {
            target->onMoved();
        }
    };
    const auto resized = [target] {
        if (target) {
            target->onResized();
        }
    };
    connect(window, &QWindow::xChanged, manager, moved);
    connect(window, &QWindow::yChanged, manager, moved);
    connect(window, &QWindow::widthChanged, manager, resized);
    connect(window, &QWindow::heightChanged, manager, resized);
    connect(window, &QWindow::windowStateChanged, manager, [this, target](Qt::WindowState) {
        if (!target || !window) {
            return;
        }
        const Qt::WindowStates now = window->windowStates();
        const bool wasMinimized = lastStates.testFlag(Qt::WindowMinimized);
        // Stored before the manager is told, so a state change made from within its handlers is
        // compared with the current states and not with outdated ones.
        lastStates = now;
        // A restore is reported for any change out of the minimised state: minimised to maximised
        // calls onRestored(), whereas maximised to normal only refreshes the flags.
        if (now.testFlag(Qt::WindowMinimized)) {
            target->onMinimized();
        } else if (wasMinimized) {
            target->onRestored();
        }
        target->refreshFlags();
    });
    connect(window, &QWindow::activeChanged, manager, [this, target] {
        if (target && window && window->isActive()) {
            target->onFocused();
        }
    });
}

QSize QuickWindowFacility::size() const
{
    return window ? window->size() : QSize();
}

void QuickWindowFacility::setSize(QSize size)
{
    if (window) {
        window->resize(size);
    }
}

void QuickWindowFacility::setMinimumSize(QSize size)
{
    if (window) {
        window->setMinimumSize(size);
    }
}

QPoint QuickWindowFacility::position() const
{
    return window ? window->position() : QPoint();
}

void QuickWindowFacility::move(QPoint topLeft)
{
    if (window) {
        window->setPosition(topLeft);
    }
}

void QuickWindowFacility::center()
{
    if (!window) {
        return;
    }
    // A window not yet assigned to a screen is centred on the primary one.
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    window->setPosition(centredFrame(window->size(), screen).topLeft());
}

void QuickWindowFacility::setTitle(const QString &title)
{
    if (window) {
        window->setTitle(title);
    }
}

void QuickWindowFacility::show()
{
    if (!window) {
        return;
    }
    // Clearing just this one bit keeps the others, so a window that was maximised before it was
    // minimised comes back maximised.
    if (window->windowStates().testFlag(Qt::WindowMinimized)) {
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    }
    window->show();
    window->raise();
}

void QuickWindowFacility::hide()
{
    if (window) {
        window->hide();
    }
}

void QuickWindowFacility::focus()
{
    if (window) {
        window->requestActivate();
    }
}

void QuickWindowFacility::minimize()
{
    if (window) {
        window->showMinimized();
    }
}

void QuickWindowFacility::maximize()
{
    if (window) {
        window->showMaximized();
    }
}

void QuickWindowFacility::unmaximize()
{
    if (window) {
        window->showNormal();
    }
}

bool QuickWindowFacility::isMaximized() const
{
    return window && window->windowStates().testFlag(Qt::WindowMaximized);
}

bool QuickWindowFacility::isVisible() const
{
    return window && window->isVisible();
}

bool QuickWindowFacility::isAlwaysOnTop() const
{
    return window && window->flags().testFlag(Qt::WindowStaysOnTopHint);
}

void QuickWindowFacility::setAlwaysOnTop(bool onTop)
{
    if (!window) {
        return;
    }
    // On X11 changing the flags re-creates the native window hidden; it must come back as it was.
    const bool visible = window->isVisible();
    window->setFlag(Qt::WindowStaysOnTopHint, onTop);
    // A window that was hidden before the change stays hidden.
    if (visible && !window->isVisible()) {
        window->show();
    }
}

void QuickWindowFacility::startDragging()
{
    if (window) {
        window->startSystemMove();
    }
}

void QuickWindowFacility::startResizing(ResizeEdge edge)
{
    if (!window) {
        return;
    }
    Qt::Edges edges;
    switch (edge) {
    case ResizeEdge::top:
        edges = Qt::TopEdge;
        break;
    case ResizeEdge::left:
        edges = Qt::LeftEdge;
        break;
    case ResizeEdge::right:
        edges = Qt::RightEdge;
        break;
    case ResizeEdge::bottom:
        edges = Qt::BottomEdge;
        break;
    case ResizeEdge::topLeft:
        edges = Qt::TopEdge | Qt::LeftEdge;
        break;
    case ResizeEdge::bottomLeft:
        edges = Qt::BottomEdge | Qt::LeftEdge;
        break;
    case ResizeEdge::topRight:
        edges = Qt::TopEdge | Qt::RightEdge;
        break;
    case ResizeEdge::bottomRight:
        edges = Qt::BottomEdge | Qt::RightEdge;
        break;
    }
    // The window system takes over the pointer from here. The returned flag is ignored, so on a
    // platform without support the call has no effect.
    window->startSystemResize(edges);
}

std::optional<PrimaryDisplay> QuickWindowFacility::primaryDisplay() const
{
    return currentPrimaryDisplay();
}

// A screen of zero size counts as no screen. If just the available area is empty, the full size is
// still returned and the available size is left unset.
std::optional<PrimaryDisplay> currentPrimaryDisplay()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || screen->size().isEmpty()) {
        return std::nullopt;
    }
    const QSize available = screen->availableSize();
    return PrimaryDisplay{available.isEmpty() ? std::nullopt : std::optional<QSize>(available), screen->size()};
}

QRect centredFrame(QSize size, const QScreen *screen)
{
    QRect frame(QPoint(), size);
    if (screen) {
        // For example, 800x600 in an available area of 1920x1040 at the origin is centred on (959,
        // 519), which puts its top-left corner at (560, 220).
        frame.moveCenter(screen->availableGeometry().center());
    }
    return frame;
}

QRect centredStartGeometry()
{
    // Without a primary screen the start size is computed from no display, and the frame stays at
    // the origin.
    return centredFrame(startWindowSize(currentPrimaryDisplay()), QGuiApplication::primaryScreen());
}

QList<QRect> QuickWindowFacility::displays() const
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // No screens is an error here, unlike in primaryDisplay(), so callers must be ready for the
    // exception.
    if (screens.isEmpty()) {
        throw std::runtime_error("no display can be listed");
    }
    QList<QRect> rects;
    for (QScreen *screen : screens) {
        rects.append(QRect(screen->availableGeometry().topLeft(), screen->size()));
    }
    return rects;
}

} // namespace vesk
