#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// The colour roles the widget kit draws with, for one brightness, all derived from one seed colour: the
// brand colour the client was built with unless the theme names another.
struct MaterialColorScheme {
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor inversePrimary;
    QColor surface;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHighest;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor divider;
    QColor error;

    // The accents are the seed made readable on the scheme's surfaces (as the skins make the brand colour
    // readable); the neutrals carry a trace of the seed's hue.
    static MaterialColorScheme fromSeed(const QColor &seed, bool dark);
    // From the build-time brand colour (the built-in cyan without one).
    static MaterialColorScheme light();
    static MaterialColorScheme dark();
    bool operator==(const MaterialColorScheme &) const = default;
};

enum class CommonCardType { plain, filled };

// Interaction states that change a card's outline.
struct CardStates {
    bool hovered = false;
    bool focused = false;
    bool pressed = false;
};

// The card's fill: the primary container (dark) or the fixed light blue 0xFFE3F2FD (light) when selected,
// at alpha 204 on a filled card; otherwise the surface container (filled) or its low variant (plain).
QColor cardBackgroundColor(CommonCardType type, bool selected, bool dark, const MaterialColorScheme &scheme);
// The card's 1-pixel outline; none (transparent) on a filled card.
QColor cardBorderColor(CommonCardType type, bool selected, CardStates states, const MaterialColorScheme &scheme);

// The current colour scheme for QML, and the card rules on it.
class KitColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    // The build-time brand colour until the theme sets its own.
    Q_PROPERTY(QColor seed READ seed WRITE setSeed NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY changed)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY changed)
    Q_PROPERTY(QColor divider READ divider NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor dialogBackground READ dialogBackground NOTIFY changed)
    Q_PROPERTY(QColor searchBarBackground READ searchBarBackground NOTIFY changed)

public:
    explicit KitColors(QObject *parent = nullptr);

    bool dark() const { return isDark; }
    void setDark(bool value);
    QColor seed() const { return seedColor; }
    void setSeed(const QColor &value);
    const MaterialColorScheme &scheme() const { return current; }

    QColor primary() const { return current.primary; }
    QColor onPrimary() const { return current.onPrimary; }
    QColor inversePrimary() const { return current.inversePrimary; }
    QColor surface() const { return current.surface; }
    QColor surfaceContainer() const { return current.surfaceContainer; }
    QColor surfaceContainerLow() const { return current.surfaceContainerLow; }
    QColor surfaceContainerHighest() const { return current.surfaceContainerHighest; }
    QColor onSurface() const { return current.onSurface; }
    QColor onSurfaceVariant() const { return current.onSurfaceVariant; }
    QColor outline() const { return current.outline; }
    QColor outlineVariant() const { return current.outlineVariant; }
    QColor divider() const { return current.divider; }
    QColor error() const { return current.error; }
    // White in the light theme; the surface container, as dialogs have by default, in the dark one.
    QColor dialogBackground() const;
    // The app bar while searching: white, or the grey 0xFF212121 in the dark theme.
    QColor searchBarBackground() const;

    // type: 0 plain, 1 filled.
    Q_INVOKABLE QColor cardBackground(int type, bool selected) const;
    Q_INVOKABLE QColor cardBorder(int type, bool selected, bool hovered, bool focused, bool pressed) const;
    // A colour with a fixed alpha out of 255.
    Q_INVOKABLE QColor alpha(const QColor &color, int alpha) const;

signals:
    void changed();

private:
    bool isDark = false;
    QColor seedColor;
    MaterialColorScheme current;
};

} // namespace vesk
