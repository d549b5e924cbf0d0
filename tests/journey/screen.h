// What a person sees in the client's window and what a person does to it: the effectively visible items, the
// controls found by their shown text or accessible name, mouse presses at a control's centre and keys to the
// focused field. Nothing here reads or calls a view model: whatever a driver learns comes from what is shown.
#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <Qt>

class QQuickItem;
class QQuickWindow;

namespace journey {

// The client's main window (the one that carries the shell), or null before it is shown.
QQuickWindow *shellWindow();

// An item a person can see: visible, every ancestor opaque enough to show, a non-empty part inside the window
// and inside every clipping ancestor, and not under the dimmer of a popup that stands above it.
struct Shown {
    QQuickItem *item = nullptr;
    // The part of the item that is on screen, in window coordinates.
    QRectF area;
};

// Every item shown in the window, in painting order (the last one is drawn on top).
QList<Shown> shownItems(QQuickWindow *window);

// What an item shows as its label: its text, title or placeholder text, whichever it has (the text first).
QStringList labelsOf(const QQuickItem *item);

// The name a screen reader announces for the item, set in QML with `Accessible.name`; empty without one.
QString accessibleNameOf(const QQuickItem *item);

enum class Match { exact, contains };

// The topmost shown and enabled item whose label or accessible name is `label`, or null. A label is compared
// without the spaces around it.
QQuickItem *findControl(QQuickWindow *window, const QString &label, Match match = Match::exact);

// Every shown item whose label or accessible name is `label`, bottom to top.
QList<Shown> findAll(QQuickWindow *window, const QString &label, Match match = Match::exact);

// The shown part of `item`, or an empty rectangle when it is not shown.
QRectF shownArea(QQuickWindow *window, const QQuickItem *item);

// The texts the window shows, top-left to bottom-right, each once.
QStringList shownTexts(QQuickWindow *window);

// True when `text` is among the shown texts (compared whole, or as a part of one with Match::contains).
bool isShown(QQuickWindow *window, const QString &text, Match match = Match::exact);

// The shown texts on one line, for a failure's message.
QString describeScreen(QQuickWindow *window);

// The part of a shown item a person sees: its shown area less what opaque panels drawn above it cover. A list that
// does not clip its rows lets them scroll on under the tab bar and the page's header, where they are still in the
// window but out of sight, and a press there lands on the bar. Empty when nothing of the item is seen.
QRegion seenRegion(QQuickWindow *window, const QQuickItem *item);

// True when the whole shown area of the item is seen (nothing drawn over any of it).
bool isWhollySeen(QQuickWindow *window, const QQuickItem *item);

// True once the item has held still on screen, as a person waits for a control to stop moving before pressing it:
// the same place, size and opacity over the last two frames the window drew, while no list around it moves and no
// page stack around it changes pages. A press on a list that still moves after a turn of the wheel only stops the
// list, and a page stack takes no press during its transition, so a press before that is lost. It watches one
// item at a time (the one asked about last) and has the window draw frames while it waits; call it on each poll
// until it says yes.
bool isStill(QQuickWindow *window, QQuickItem *item);

// Turns the wheel by one notch over the list that holds `item` (the nearest scrolling ancestor), towards the item,
// as a person brings a row wholly into sight before pressing it. False, and nothing sent, when the item is already
// wholly seen or the list cannot move further that way.
bool scrollIntoView(QQuickWindow *window, const QQuickItem *item);

// A press and release of the left button at the centre of the part of the item a person sees (its whole shown area
// when nothing covers it). Returns false when nothing of the item is seen (nothing is sent then). It presses at
// once: a caller that may aim at a moving control asks isStill() first.
bool click(QQuickWindow *window, QQuickItem *item);

// A press and release of `button` at a point of the window.
void clickAt(QQuickWindow *window, QPointF point, Qt::MouseButton button = Qt::LeftButton);

// Finds the control by its label and clicks it; false when no such control is shown.
bool clickOn(QQuickWindow *window, const QString &label, Match match = Match::exact);

// Types `text` into the field that holds the keyboard focus, as key presses.
void type(QQuickWindow *window, const QString &text);

// Selects what the focused field holds and types `text` over it.
void replaceText(QQuickWindow *window, const QString &text);

// One key press and release with its modifiers (Esc, Backspace, Alt+Left, ...).
void key(QQuickWindow *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The mouse's back button, clicked over the window's centre.
void mouseBack(QQuickWindow *window);

// Turns the mouse wheel over a point by `steps` notches (positive scrolls the content up, towards its end).
void scroll(QQuickWindow *window, QPointF point, int steps);

// The checked or selected state the item shows, or the nearest control around it shows (a label inside a check
// box, a name on a selectable card).
bool isChecked(const QQuickItem *item);

} // namespace journey
