#pragma once

#include "runtime/function.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QQuickWindow;

namespace vesk {

// Whatever produces the window's frames. Stopping it must keep the window's contents intact, so
// that drawing resumes where it left off.
class FrameDispatcher {
public:
    virtual ~FrameDispatcher() = default;
    // No frame is drawn from now on until resumeFrames.
    virtual void suspendFrames() = 0;
    virtual void resumeFrames() = 0;
    // Asks for a frame soon.
    virtual void scheduleFrame() = 0;
};

// Frames of a Qt Quick window. While the window stays exposed, Qt Quick draws a frame only in
// answer to the window's update request, so holding those requests back stops drawing without
// touching the scene.
class QuickWindowFrames final : public QObject, public FrameDispatcher {
public:
    explicit QuickWindowFrames(QQuickWindow *window);

    void suspendFrames() override;
    void resumeFrames() override;
    void scheduleFrame() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QQuickWindow> window;
    bool suspended = false;
};

// Where Render writes its "pause" and "resume" lines; Qt's info log by default.
using RenderLogger = std::function<void(const QString &message)>;
// Installs a logger and returns the previous one; an empty one restores the default.
RenderLogger setRenderLogger(RenderLogger logger);

// Stops drawing frames while the window is not visible. Pausing is delayed and throttled, so a
// window that comes back within the delay never stops drawing.
class Render {
public:
    static constexpr std::chrono::milliseconds pauseDelay{5000};

    explicit Render(std::unique_ptr<FrameDispatcher> dispatcher, Throttler &throttler = vesk::throttler());
    ~Render();
    Render(const Render &) = delete;
    Render &operator=(const Render &) = delete;

    // Stops drawing after the delay, unless resumed meanwhile.
    void pause();
    // Cancels a pending pause and draws again at once.
    void resume();
    // Draws now and pauses again after the delay.
    void active();

    bool isPaused() const { return paused; }

private:
    void pauseNow();

    std::unique_ptr<FrameDispatcher> dispatcher;
    Throttler &throttler;
    bool paused = false;
};

// The client's one Render, or none where the platform has no window to pause. Not owned: the
// shell creates it with the root window and clears it before the window goes.
Render *render();
void setRender(Render *instance);

} // namespace vesk
