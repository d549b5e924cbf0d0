/*
 * Provides an in-memory window for tests of code that drives a WindowFacility. Calls that act on
 * the window append a short text to one shared list, and those with a lasting effect also update a
 * public field that the getters read back, so the caller sees the result at once. Tests set the
 * fields beforehand to choose the starting state, then compare the list. Minimum size and title
 * are only stored, so they are checked through their fields.
 */
#pragma once

#include "desktop/window_manager.h"

#include <QStringList>

#include <stdexcept>

namespace vesk::test {

// A window that does what it is asked at once and records every call in order.
class FakeWindow final : public WindowFacility {
public:
    QSize current{400, 820};
    QSize minimum;
    QPoint at;
    QString title;
    bool visible = false;
    bool maximized = false;
    bool onTop = false;
    bool displaysFail = false;
    // Set to nullopt to have primaryDisplay() answer with nothing.
    std::optional<PrimaryDisplay> primary = PrimaryDisplay{QSize(1920, 1040), QSize(1920, 1080)};
    QList<QRect> screens = {QRect(0, 0, 1920, 1080)};
    QStringList calls;

    QSize size() const override { return current; }
    void setSize(QSize size) override
    {
        // A size of 400 by 820 is written as "size 400x820".
        calls << QStringLiteral("size %1x%2").arg(size.width()).arg(size.height());
        current = size;
    }
    void setMinimumSize(QSize size) override { minimum = size; }
    QPoint position() const override { return at; }
    void move(QPoint topLeft) override
    {
        calls << QStringLiteral("move %1,%2").arg(topLeft.x()).arg(topLeft.y());
        at = topLeft;
    }
    // Leaves the stored position alone, so position() still gives the value from before.
    void center() override { calls << QStringLiteral("center"); }
    void setTitle(const QString &text) override { title = text; }
    void show() override
    {
        calls << QStringLiteral("show");
        visible = true;
    }
    void hide() override
    {
        calls << QStringLiteral("hide");
        visible = false;
    }
    void focus() override { calls << QStringLiteral("focus"); }
    // Visibility stays as it was; only hide() clears it.
    void minimize() override { calls << QStringLiteral("minimize"); }
    void maximize() override
    {
        calls << QStringLiteral("maximize");
        maximized = true;
    }
    void unmaximize() override
    {
        calls << QStringLiteral("unmaximize");
        maximized = false;
    }
    bool isMaximized() const override { return maximized; }
    bool isVisible() const override { return visible; }
    bool isAlwaysOnTop() const override { return onTop; }
    void setAlwaysOnTop(bool value) override
    {
        // Recorded even when the value does not change.
        calls << QStringLiteral("onTop %1").arg(value ? "true" : "false");
        onTop = value;
    }
    void startDragging() override { calls << QStringLiteral("drag"); }
    // The edge is written as its enum number, so expected texts depend on the order of ResizeEdge.
    void startResizing(ResizeEdge edge) override { calls << QStringLiteral("resize %1").arg(static_cast<int>(edge)); }
    std::optional<PrimaryDisplay> primaryDisplay() const override { return primary; }
    QList<QRect> displays() const override
    {
        // Affects this query alone; primaryDisplay() keeps answering.
        if (displaysFail) {
            throw std::runtime_error("display server gone");
        }
        return screens;
    }
};

} // namespace vesk::test
