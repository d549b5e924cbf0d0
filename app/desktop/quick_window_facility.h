#pragma once

#include "desktop/window_manager.h"

#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace vesk {

// The primary screen as the start size reads it; nothing without one.
std::optional<PrimaryDisplay> currentPrimaryDisplay();

// A frame of `size` centred in the screen's available area, as center() places the window; unmoved without one.
QRect centredFrame(QSize size, const QScreen *screen);

// Where the window starts when nothing is stored: the start size, centred as center() centres it. The start-up
// creates the window there, so placing it later neither resizes nor moves it.
QRect centredStartGeometry();

// The client's window as the window system shows it: a frameless Qt window moved and resized by the window
// system itself (startSystemMove/startSystemResize), so it behaves the same under X11 and Wayland.
class QuickWindowFacility final : public QObject, public WindowFacility {
    Q_OBJECT
public:
    explicit QuickWindowFacility(QWindow *window, QObject *parent = nullptr);

    // Forwards the window's own events to `manager` for as long as both exist.
    void attach(WindowManager *manager);

    QSize size() const override;
    void setSize(QSize size) override;
    void setMinimumSize(QSize size) override;
    QPoint position() const override;
    void move(QPoint topLeft) override;
    void center() override;
    void setTitle(const QString &title) override;
    void show() override;
    void hide() override;
    void focus() override;
    void minimize() override;
    void maximize() override;
    void unmaximize() override;
    bool isMaximized() const override;
    bool isVisible() const override;
    bool isAlwaysOnTop() const override;
    void setAlwaysOnTop(bool onTop) override;
    void startDragging() override;
    void startResizing(ResizeEdge edge) override;
    std::optional<PrimaryDisplay> primaryDisplay() const override;
    QList<QRect> displays() const override;

private:
    QPointer<QWindow> window;
    Qt::WindowStates lastStates;
};

} // namespace vesk
