#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vesk::account {

class HomeAccentScope;

// What `HomeAccentScope.accent` and its siblings give an item: the nearest enclosing scope's colours, or the
// defaults outside any scope. It follows the scope's `tonesChanged`, so its readers rebuild only when one of the
// three colours really changed.
class HomeAccentLookup : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(vesk::account::HomeAccentScope *scope READ scope NOTIFY changed FINAL)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed FINAL)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed FINAL)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY changed FINAL)

public:
    explicit HomeAccentLookup(QObject *attachee);

    HomeAccentScope *scope() const { return guard.isNull() ? nullptr : found; }
    QColor accent() const;
    QColor secondary() const;
    QColor onAccent() const;

signals:
    void changed();

private:
    void resolve();

    // The raw pointer is read only while the guard says the scope is alive.
    QPointer<QObject> guard;
    HomeAccentScope *found = nullptr;
    QMetaObject::Connection tones;
    QMetaObject::Connection gone;
};

// The accents of the account home, installed by the skins around its body (and around the dialogs they open):
// the accent, a secondary colour and the colour drawn on the accent. A colour left unset is absent, and the
// readers fall back to the brand defaults. Colours compare by their ARGB value.
class HomeAccentScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(vesk::account::HomeAccentLookup)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY tonesChanged FINAL)
    Q_PROPERTY(QColor secondary READ secondary WRITE setSecondary NOTIFY tonesChanged FINAL)
    Q_PROPERTY(QColor onAccent READ onAccent WRITE setOnAccent NOTIFY tonesChanged FINAL)

public:
    explicit HomeAccentScope(QQuickItem *parent = nullptr);

    QColor accent() const { return accentColor; }
    QColor secondary() const { return secondaryColor; }
    QColor onAccent() const { return onAccentColor; }
    void setAccent(const QColor &color);
    void setSecondary(const QColor &color);
    void setOnAccent(const QColor &color);
    // All three at once, as a skin that replaces its scope does: one notice when any differs, none otherwise.
    void setTones(const QColor &accent, const QColor &secondary, const QColor &onAccent);

    // The nearest scope enclosing `object` (through parent items, and from a popup's content to the item the
    // popup belongs to); none outside every scope.
    static HomeAccentScope *maybeOf(const QObject *object);

    static HomeAccentLookup *qmlAttachedProperties(QObject *object);

signals:
    void tonesChanged();

private:
    QColor accentColor;
    QColor secondaryColor;
    QColor onAccentColor;
};

// The accent for `object`: its scope's, or the brand cyan without a scope or an accent.
QColor homeAccent(const QObject *object);
// The colour on the accent for `object`: its scope's, or white without a scope or that colour.
QColor homeOnAccent(const QObject *object);

} // namespace vesk::account
