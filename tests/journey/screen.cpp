#include "screen.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariant>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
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

// A popup's dimmer: an item of the window's overlay that is not a popup itself. What it covers is below it. The
// window's frame (its resize handles, a Loader the shell lays over everything) lies in the overlay too and dims
// nothing.
bool isDimmer(const QQuickItem *item)
{
    const QQuickItem *parent = item->parentItem();
    return parent && parent->inherits("QQuickOverlay") && !item->inherits("QQuickPopupItem") &&
           !item->inherits("QQuickLoader");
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

QPoint centreOf(const QRectF &area)
{
    return QPoint(static_cast<int>(std::floor(area.center().x())), static_cast<int>(std::floor(area.center().y())));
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
        const QString text = stringProperty(shown.item, "text");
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
    return QStringLiteral("shown: ") + texts.join(QStringLiteral(", "));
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

bool click(QQuickWindow *window, QQuickItem *item)
{
    const QRectF area = shownArea(window, item);
    if (area.isEmpty()) {
        return false;
    }
    clickAt(window, centreOf(area));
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
    QCoreApplication::sendEvent(window, &wheel);
}

bool isChecked(const QQuickItem *item)
{
    // A label inside a check box or a selectable card shows the state of its control.
    for (; item; item = item->parentItem()) {
        for (const char *name : {"checked", "isSelected", "selected"}) {
            if (const QVariant state = item->property(name); state.metaType().id() == QMetaType::Bool) {
                return state.toBool();
            }
        }
    }
    return false;
}

} // namespace journey
