/*
 * Holds back a window's update requests after a delayed pause and lets them through again on
 * resume. Render's paused flag means the dispatcher and the log see only real changes of state,
 * while the throttler keeps the pending pause under one tag. The logger and the installed Render
 * are shared by the whole process.
 */
#include "runtime/render.h"

#include <QEvent>
#include <QQuickWindow>
#include <QtGlobal>

#include <utility>

namespace vesk {
namespace {

void logToQt(const QString &message)
{
    qInfo("%s", qUtf8Printable(message));
}

RenderLogger &loggerSlot()
{
    static RenderLogger logger = logToQt;
    return logger;
}

void log(const QString &message)
{
    loggerSlot()(message);
}

Render *installed = nullptr;

} // namespace

QuickWindowFrames::QuickWindowFrames(QQuickWindow *window) : window(window) {}

void QuickWindowFrames::suspendFrames()
{
    if (window && !suspended) {
        window->installEventFilter(this);
        suspended = true;
    }
}

void QuickWindowFrames::resumeFrames()
{
    if (window && suspended) {
        window->removeEventFilter(this);
    }
    suspended = false;
}

void QuickWindowFrames::scheduleFrame()
{
    if (window) {
        window->update();
    }
}

bool QuickWindowFrames::eventFilter(QObject *watched, QEvent *event)
{
    // True swallows the event before the window handles it; other events pass.
    return suspended && watched == window && event->type() == QEvent::UpdateRequest;
}

RenderLogger setRenderLogger(RenderLogger logger)
{
    // Calling an empty std::function throws, so the slot must never hold one.
    return std::exchange(loggerSlot(), logger ? std::move(logger) : RenderLogger(logToQt));
}

Render::Render(std::unique_ptr<FrameDispatcher> dispatcher, Throttler &throttler)
    : dispatcher(std::move(dispatcher)), throttler(throttler)
{
}

Render::~Render()
{
    // The pending pause refers to this object.
    throttler.cancel(FunctionTag::renderPause);
}

void Render::pause()
{
    throttler.call(
        FunctionTag::renderPause, [this] { pauseNow(); }, pauseDelay);
}

void Render::pauseNow()
{
    if (paused) {
        return;
    }
    paused = true;
    dispatcher->suspendFrames();
    log(QStringLiteral("pause"));
}

void Render::resume()
{
    // Comes before the check: a pause still waiting must be dropped even while drawing goes on.
    throttler.cancel(FunctionTag::renderPause);
    if (!paused) {
        return;
    }
    paused = false;
    dispatcher->resumeFrames();
    // Swallowed update requests are not replayed, so a new one is needed.
    dispatcher->scheduleFrame();
    log(QStringLiteral("resume"));
}

void Render::active()
{
    // The reverse order would cancel the pause just asked for.
    resume();
    pause();
}

Render *render()
{
    return installed;
}

void setRender(Render *instance)
{
    installed = instance;
}

} // namespace vesk
