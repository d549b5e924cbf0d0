#include "ui/account/shared/home_accent_scope.h"

#include "ui/account/shared/vesk_colors.h"

namespace vesk::account {

namespace {

bool sameColour(const QColor &a, const QColor &b)
{
    return a.isValid() == b.isValid() && (!a.isValid() || a.rgba() == b.rgba());
}

// The next object up the visual tree. A popup's content hangs under the window's overlay, so from a popup item the
// walk goes on at the item the popup was declared in.
const QObject *upwards(const QObject *object)
{
    if (const auto *item = qobject_cast<const QQuickItem *>(object)) {
        const QObject *owner = item->parent();
        if (owner != nullptr && owner->inherits("QQuickPopup")) {
            return owner;
        }
        // Only the visual tree counts: an item taken out of it (or one being torn down) is under no scope.
        return item->parentItem();
    }
    if (object->inherits("QQuickPopup")) {
        return object->property("parent").value<QQuickItem *>();
    }
    return nullptr;
}

QColor accentOf(const HomeAccentScope *scope)
{
    return scope && scope->accent().isValid() ? scope->accent() : QColor::fromRgba(VeskColors::brandCyan);
}

QColor secondaryOf(const HomeAccentScope *scope)
{
    return scope && scope->secondary().isValid() ? scope->secondary() : QColor::fromRgba(VeskColors::brandViolet);
}

QColor onAccentOf(const HomeAccentScope *scope)
{
    return scope && scope->onAccent().isValid() ? scope->onAccent() : QColor(Qt::white);
}

} // namespace

HomeAccentScope::HomeAccentScope(QQuickItem *parent) : QQuickItem(parent) {}

void HomeAccentScope::setAccent(const QColor &color)
{
    setTones(color, secondaryColor, onAccentColor);
}

void HomeAccentScope::setSecondary(const QColor &color)
{
    setTones(accentColor, color, onAccentColor);
}

void HomeAccentScope::setOnAccent(const QColor &color)
{
    setTones(accentColor, secondaryColor, color);
}

void HomeAccentScope::setTones(const QColor &accent, const QColor &secondary, const QColor &onAccent)
{
    if (sameColour(accent, accentColor) && sameColour(secondary, secondaryColor) &&
        sameColour(onAccent, onAccentColor)) {
        return;
    }
    accentColor = accent;
    secondaryColor = secondary;
    onAccentColor = onAccent;
    emit tonesChanged();
}

HomeAccentScope *HomeAccentScope::maybeOf(const QObject *object)
{
    // Bounded, so that a parent cycle (which Qt forbids anyway) cannot hang the window's thread.
    int steps = 0;
    for (const QObject *at = object ? upwards(object) : nullptr; at != nullptr && steps < 4096;
         at = upwards(at), ++steps) {
        if (auto *scope = qobject_cast<HomeAccentScope *>(const_cast<QObject *>(at))) {
            return scope;
        }
    }
    return nullptr;
}

HomeAccentLookup *HomeAccentScope::qmlAttachedProperties(QObject *object)
{
    return new HomeAccentLookup(object);
}

HomeAccentLookup::HomeAccentLookup(QObject *attachee) : QObject(attachee)
{
    if (auto *item = qobject_cast<QQuickItem *>(attachee)) {
        connect(item, &QQuickItem::parentChanged, this, &HomeAccentLookup::resolve);
    }
    resolve();
}

void HomeAccentLookup::resolve()
{
    HomeAccentScope *next = HomeAccentScope::maybeOf(parent());
    if (next == scope()) {
        return;
    }
    disconnect(tones);
    disconnect(gone);
    found = next;
    guard = next;
    if (next != nullptr) {
        tones = connect(next, &HomeAccentScope::tonesChanged, this, &HomeAccentLookup::changed);
        // A scope that goes away leaves its readers on the defaults until they move again.
        gone = connect(next, &QObject::destroyed, this, [this] {
            found = nullptr;
            guard = nullptr;
            emit changed();
        });
    }
    emit changed();
}

QColor HomeAccentLookup::accent() const
{
    return accentOf(scope());
}

QColor HomeAccentLookup::secondary() const
{
    return secondaryOf(scope());
}

QColor HomeAccentLookup::onAccent() const
{
    return onAccentOf(scope());
}

QColor homeAccent(const QObject *object)
{
    return accentOf(HomeAccentScope::maybeOf(object));
}

QColor homeOnAccent(const QObject *object)
{
    return onAccentOf(HomeAccentScope::maybeOf(object));
}

} // namespace vesk::account
