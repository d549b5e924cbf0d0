#include "screen.h"

#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJSValue>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextDocumentFragment>
#include <QVariant>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace journey {

namespace {

// The items the window paints, children below their parent first (negative z), then the parent, then the rest by
// z; siblings of equal z in their order.
void collect(QQuickItem *item, const QRectF &clip, QList<Shown> &out)
{
    if (!item->isVisible() || item->opacity() <= 0) {
        return;
    }
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).intersected(clip);
    const QRectF childClip = item->clip() ? area : clip;
    if (item->clip() && area.isEmpty()) {
        return;
    }
    // A web view shows a page, not controls of the client; its own items come from the browser engine, which is
    // built without the type information the sanitizer checks every call on them against.
    if (item->inherits("QQuickWebEngineView")) {
        if (!area.isEmpty()) {
            out.push_back({item, area});
        }
        return;
    }
    QList<QQuickItem *> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
    auto child = children.begin();
    for (; child != children.end() && (*child)->z() < 0; ++child) {
        collect(*child, childClip, out);
    }
    if (!area.isEmpty()) {
        out.push_back({item, area});
    }
    for (; child != children.end(); ++child) {
        collect(*child, childClip, out);
    }
}

// A popup's dimmer: a drawn item of the window's overlay stacked right below a popup. What it covers is below it.
// The overlay holds other items too (the window's resize frame), which cover nothing.
bool isDimmer(const QQuickItem *item)
{
    const QQuickItem *parent = item->parentItem();
    if (!parent || !parent->inherits("QQuickOverlay") || item->inherits("QQuickPopupItem") ||
        !item->flags().testFlag(QQuickItem::ItemHasContents)) {
        return false;
    }
    const QList<QQuickItem *> siblings = parent->childItems();
    const qsizetype at = siblings.indexOf(const_cast<QQuickItem *>(item));
    return at >= 0 && at + 1 < siblings.size() && siblings[at + 1]->inherits("QQuickPopupItem");
}

QString stringProperty(const QQuickItem *item, const char *name)
{
    const QVariant value = item->property(name);
    return value.metaType().id() == QMetaType::QString ? value.toString().trimmed() : QString();
}

bool matches(const QString &have, const QString &want, Match match)
{
    return match == Match::exact ? have == want : have.contains(want);
}

bool hasLabel(const QQuickItem *item, const QString &label, Match match)
{
    const QStringList labels = labelsOf(item);
    const QString want = label.trimmed();
    if (std::any_of(labels.begin(), labels.end(), [&](const QString &have) { return matches(have, want, match); })) {
        return true;
    }
    const QString name = accessibleNameOf(item);
    return !name.isEmpty() && matches(name, want, match);
}

// A glyph of the icon font is drawn from the private use area; it is no text a person reads.
bool isGlyphOnly(const QString &text)
{
    for (const QChar c : text) {
        const bool privateUse = (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF) || c.isSurrogate();
        if (!privateUse && !c.isSpace()) {
            return false;
        }
    }
    return true;
}

bool isTextItem(const QQuickItem *item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// What a text item shows: marked-up text is drawn without its markup, plain text as it is.
QString readableText(const QQuickItem *item)
{
    const QString text = stringProperty(item, "text");
    const QVariant format = item->property("textFormat");
    const int kind = format.isValid() ? format.toInt() : int(Qt::PlainText);
    const bool markup =
        kind == Qt::RichText || kind == 4 /* styled */ || (kind == Qt::AutoText && Qt::mightBeRichText(text));
    return markup ? QTextDocumentFragment::fromHtml(text).toPlainText().trimmed() : text;
}

QPoint centreOf(const QRectF &area)
{
    return QPoint(static_cast<int>(std::floor(area.center().x())), static_cast<int>(std::floor(area.center().y())));
}

qreal effectiveOpacity(const QQuickItem *item)
{
    qreal opacity = 1;
    for (; item; item = item->parentItem()) {
        opacity *= item->opacity();
    }
    return opacity;
}

bool isAncestorOf(const QQuickItem *ancestor, const QQuickItem *item)
{
    for (const QQuickItem *at = item->parentItem(); at; at = at->parentItem()) {
        if (at == ancestor) {
            return true;
        }
    }
    return false;
}

// A panel nobody sees through: a rectangle filled with a solid colour at full opacity (the tab bar's background, a
// header's, a sheet's). Gradients and translucent fills are not counted: they tint what lies below rather than hide
// it.
bool isOpaquePanel(const QQuickItem *item)
{
    if (!item->inherits("QQuickRectangle") || effectiveOpacity(item) < 0.99) {
        return false;
    }
    const QVariant gradient = item->property("gradient");
    if (gradient.canConvert<QJSValue>()) {
        const QJSValue value = gradient.value<QJSValue>();
        if (!value.isUndefined() && !value.isNull()) {
            return false;
        }
    }
    return item->property("color").value<QColor>().alpha() == 255;
}

// Where an item is and how much of it a person sees.
struct Sight {
    // The whole item in window coordinates, in view or not.
    QRectF bounds;
    // The part inside the window and its clipping ancestors; empty when it is not shown.
    QRectF shown;
    // The shown part less what opaque panels drawn above it cover.
    QRegion seen;
    bool covered = false;
};

Sight sightOf(QQuickWindow *window, const QQuickItem *item)
{
    Sight sight;
    sight.bounds = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QList<Shown> items = shownItems(window);
    const auto at = std::find_if(items.begin(), items.end(), [item](const Shown &s) { return s.item == item; });
    if (at == items.end()) {
        return sight;
    }
    sight.shown = at->area;
    sight.seen = QRegion(at->area.toRect());
    // Only what is drawn later lies above; the item's own parts and the panels it sits on do not hide it.
    for (auto above = at + 1; above != items.end(); ++above) {
        if (isAncestorOf(item, above->item) || isAncestorOf(above->item, item) || !isOpaquePanel(above->item) ||
            !above->area.intersects(at->area)) {
            continue;
        }
        sight.seen -= QRegion(above->area.toAlignedRect());
        sight.covered = true;
    }
    return sight;
}

// Clipped by the window or a list's edge, or covered by a panel, an item is partly out of sight.
bool isWhole(const Sight &sight)
{
    const auto near = [](qreal a, qreal b) { return std::abs(a - b) < 1; };
    return !sight.shown.isEmpty() && !sight.covered && near(sight.shown.top(), sight.bounds.top()) &&
           near(sight.shown.bottom(), sight.bounds.bottom()) && near(sight.shown.left(), sight.bounds.left()) &&
           near(sight.shown.right(), sight.bounds.right());
}

// The point a person presses on a partly hidden control: the middle of the largest piece of it that is seen.
std::optional<QPoint> aimAt(const Sight &sight)
{
    if (!sight.covered) {
        return sight.shown.isEmpty() ? std::nullopt : std::optional<QPoint>(centreOf(sight.shown));
    }
    QRect largest;
    for (const QRect &piece : sight.seen) {
        if (qint64(piece.width()) * piece.height() > qint64(largest.width()) * largest.height()) {
            largest = piece;
        }
    }
    return largest.isEmpty() ? std::nullopt : std::optional<QPoint>(centreOf(QRectF(largest)));
}

// --- Holding still ---

// How an item stands on the screen; a change in any of it between two frames is a movement a person sees.
struct Pose {
    QRectF bounds;
    qreal opacity = 0;
    bool operator==(const Pose &) const = default;
};

Pose poseOf(const QQuickItem *item)
{
    return {item->mapRectToScene(QRectF(0, 0, item->width(), item->height())), effectiveOpacity(item)};
}

// A list around the item is scrolling (a flick after the wheel or a drag), or a page stack around it is in its
// transition; the item may not move by itself meanwhile, but a press there goes to the list or the stack.
bool inMotion(const QQuickItem *item)
{
    for (const QQuickItem *at = item->parentItem(); at; at = at->parentItem()) {
        if ((at->inherits("QQuickFlickable") && at->property("moving").toBool()) ||
            (at->inherits("QQuickStackView") && at->property("busy").toBool())) {
            return true;
        }
    }
    return false;
}

// Frames an item must hold still over: one could be the frame that starts a movement.
constexpr int kStillFrames = 2;

// The item a driver aims at, watched at every frame the window draws.
struct Watch {
    QPointer<QQuickWindow> window;
    QMetaObject::Connection frames;
    QPointer<QQuickItem> item;
    Pose pose;
    int stillFrames = 0;
};

Watch &watch()
{
    static Watch w;
    return w;
}

void observeFrame()
{
    Watch &w = watch();
    if (!w.item) {
        return;
    }
    const Pose now = poseOf(w.item);
    if (now == w.pose && !inMotion(w.item)) {
        ++w.stillFrames;
    } else {
        w.pose = now;
        w.stillFrames = 0;
    }
    // An idle window draws nothing: ask for the frames the wait needs.
    if (w.stillFrames < kStillFrames && w.window) {
        QMetaObject::invokeMethod(w.window, &QQuickWindow::update, Qt::QueuedConnection);
    }
}

} // namespace

QQuickWindow *shellWindow()
{
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        if (auto *quick = qobject_cast<QQuickWindow *>(w); quick && quick->property("shell").isValid()) {
            return quick;
        }
    }
    return nullptr;
}

QList<Shown> shownItems(QQuickWindow *window)
{
    QList<Shown> items;
    if (!window || !window->isVisible()) {
        return items;
    }
    collect(window->contentItem(), QRectF(0, 0, window->width(), window->height()), items);
    const auto dimmer =
        std::find_if(items.rbegin(), items.rend(), [](const Shown &shown) { return isDimmer(shown.item); });
    if (dimmer != items.rend()) {
        items.erase(items.begin(), dimmer.base());
    }
    return items;
}

QStringList labelsOf(const QQuickItem *item)
{
    QStringList labels;
    for (const char *name : {"text", "title", "placeholderText"}) {
        if (const QString label = stringProperty(item, name); !label.isEmpty()) {
            labels << label;
        }
    }
    return labels;
}

QString accessibleNameOf(const QQuickItem *item)
{
    // `Accessible.name` lives on the item's attached object, a child of the item.
    for (const QObject *child : item->children()) {
        if (child->inherits("QQuickAccessibleAttached")) {
            return child->property("name").toString().trimmed();
        }
    }
    return {};
}

QList<Shown> findAll(QQuickWindow *window, const QString &label, Match match)
{
    QList<Shown> found;
    for (const Shown &shown : shownItems(window)) {
        if (hasLabel(shown.item, label, match)) {
            found << shown;
        }
    }
    return found;
}

QQuickItem *findControl(QQuickWindow *window, const QString &label, Match match)
{
    const QList<Shown> found = findAll(window, label, match);
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        if (it->item->isEnabled()) {
            return it->item;
        }
    }
    return nullptr;
}

QRectF shownArea(QQuickWindow *window, const QQuickItem *item)
{
    for (const Shown &shown : shownItems(window)) {
        if (shown.item == item) {
            return shown.area;
        }
    }
    return {};
}

QStringList shownTexts(QQuickWindow *window)
{
    QList<std::pair<QRectF, QString>> texts;
    for (const Shown &shown : shownItems(window)) {
        if (!isTextItem(shown.item)) {
            continue;
        }
        const QString text = readableText(shown.item);
        if (!text.isEmpty() && !isGlyphOnly(text)) {
            texts.push_back({shown.area, text});
        }
    }
    std::stable_sort(texts.begin(), texts.end(), [](const auto &a, const auto &b) {
        const int rowA = static_cast<int>(a.first.top()) / 8;
        const int rowB = static_cast<int>(b.first.top()) / 8;
        return rowA != rowB ? rowA < rowB : a.first.left() < b.first.left();
    });
    QStringList out;
    for (const auto &text : texts) {
        if (!out.contains(text.second)) {
            out << text.second;
        }
    }
    return out;
}

bool isShown(QQuickWindow *window, const QString &text, Match match)
{
    const QStringList texts = shownTexts(window);
    return std::any_of(texts.begin(), texts.end(), [&](const QString &have) { return matches(have, text, match); });
}

QString describeScreen(QQuickWindow *window)
{
    if (!window) {
        return QStringLiteral("no window");
    }
    if (!window->isVisible()) {
        return QStringLiteral("the window is hidden");
    }
    QStringList texts = shownTexts(window);
    for (QString &text : texts) {
        text = QLatin1Char('"') + text.simplified() + QLatin1Char('"');
    }
    QStringList names;
    for (const Shown &shown : shownItems(window)) {
        const QString name = accessibleNameOf(shown.item);
        if (!name.isEmpty() && !isGlyphOnly(name)) {
            names << QLatin1Char('"') + name +
                         (shown.item->isEnabled() ? QStringLiteral("\"") : QStringLiteral("\" (disabled)"));
        }
    }
    names.removeDuplicates();
    return QStringLiteral("shown: ") + texts.join(QStringLiteral(", ")) + QStringLiteral("; controls named: ") +
           names.join(QStringLiteral(", "));
}

void clickAt(QQuickWindow *window, QPointF point, Qt::MouseButton button)
{
    const QPoint at(static_cast<int>(point.x()), static_cast<int>(point.y()));
    QPointer<QQuickWindow> alive(window);
    QTest::mouseMove(window, at);
    if (alive) {
        QTest::mouseClick(window, button, Qt::NoModifier, at);
    }
}

QRegion seenRegion(QQuickWindow *window, const QQuickItem *item)
{
    return sightOf(window, item).seen;
}

bool isWhollySeen(QQuickWindow *window, const QQuickItem *item)
{
    return isWhole(sightOf(window, item));
}

bool isStill(QQuickWindow *window, QQuickItem *item)
{
    Watch &w = watch();
    if (w.window != window) {
        QObject::disconnect(w.frames);
        w.window = window;
        // Queued where a render thread emits it: the items are read on the thread that owns them.
        w.frames = QObject::connect(window, &QQuickWindow::afterAnimating, window, [] { observeFrame(); });
    }
    const Pose now = poseOf(item);
    if (w.item != item || now != w.pose || inMotion(item)) {
        w.item = item;
        w.pose = now;
        w.stillFrames = 0;
    }
    if (w.stillFrames >= kStillFrames) {
        return true;
    }
    window->update();
    return false;
}

bool scrollIntoView(QQuickWindow *window, const QQuickItem *item)
{
    const Sight sight = sightOf(window, item);
    if (isWhole(sight)) {
        return false;
    }
    // The nearest list around the item that can still move towards it, with the wheel over the middle of the list.
    for (QQuickItem *list = item->parentItem(); list; list = list->parentItem()) {
        if (!list->inherits("QQuickFlickable") || !list->property("interactive").toBool()) {
            continue;
        }
        const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()))
                                .intersected(QRectF(0, 0, window->width(), window->height()));
        const bool down = sight.bounds.center().y() > view.center().y();
        if (list->property(down ? "atYEnd" : "atYBeginning").toBool()) {
            continue;
        }
        // The next turn once the last one's movement has ended, or the list runs past the item again and again; a
        // notch at a time while the item is in sight, three while it is far.
        if (!list->property("moving").toBool()) {
            const int notches = sight.shown.isEmpty() ? 3 : 1;
            scroll(window, view.center(), down ? notches : -notches);
        }
        return true;
    }
    return false;
}

bool click(QQuickWindow *window, QQuickItem *item)
{
    const std::optional<QPoint> point = aimAt(sightOf(window, item));
    if (!point) {
        return false;
    }
    clickAt(window, *point);
    return true;
}

bool clickOn(QQuickWindow *window, const QString &label, Match match)
{
    QQuickItem *control = findControl(window, label, match);
    return control && click(window, control);
}

void type(QQuickWindow *window, const QString &text)
{
    QPointer<QQuickWindow> alive(window);
    for (const QChar c : text) {
        if (!alive) {
            return;
        }
        if (c.unicode() < 0x80) {
            QTest::keyClick(window, static_cast<char>(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

void replaceText(QQuickWindow *window, const QString &text)
{
    key(window, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        key(window, Qt::Key_Backspace);
    } else {
        type(window, text);
    }
}

void key(QQuickWindow *window, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(window, key, modifiers);
}

void mouseBack(QQuickWindow *window)
{
    clickAt(window, QPointF(window->width() / 2.0, window->height() / 2.0), Qt::BackButton);
}

void scroll(QQuickWindow *window, QPointF point, int steps)
{
    QWheelEvent wheel(point, window->mapToGlobal(point), QPoint(), QPoint(0, -120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // On the clock of the test's mouse presses, a wheel's notch later than the last: a list reckons the speed of a
    // turn from the time between events, and a wheel event of no time (0, always) is no turn at all to it.
    QTest::lastMouseTimestamp += 150;
    wheel.setTimestamp(QTest::lastMouseTimestamp);
    QCoreApplication::sendEvent(window, &wheel);
}

bool isChecked(const QQuickItem *item)
{
    // A label inside a check box or a selectable card shows the state of its control; a button that cannot be
    // checked says nothing by its "checked".
    const auto boolean = [](const QQuickItem *at, const char *name) -> std::optional<bool> {
        const QVariant value = at->property(name);
        return value.metaType().id() == QMetaType::Bool ? std::optional<bool>(value.toBool()) : std::nullopt;
    };
    for (; item; item = item->parentItem()) {
        for (const char *name : {"isSelected", "selected"}) {
            if (const std::optional<bool> state = boolean(item, name)) {
                return *state;
            }
        }
        if (boolean(item, "checkable").value_or(false)) {
            return boolean(item, "checked").value_or(false);
        }
    }
    return false;
}

} // namespace journey
