#pragma once

#include "ui/widgets/brand_color.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesk {

// Style of the system overlay (status bar) above a surface: light icons for dark surfaces and the reverse.
enum class OverlayStyle { light, dark };

// One look of the account home, the login page and the narrow navigation bar. Skins are constant and stateless;
// what they draw is the QML component named after `componentPrefix` ("<prefix>Home", "<prefix>Login",
// "<prefix>Nav"), fed by the slot records of the pages that own those surfaces.
class VeskUiSkin {
public:
    virtual ~VeskUiSkin() = default;

    virtual QString id() const = 0;
    virtual QString componentPrefix() const = 0;
    virtual QColor homeBackground(bool dark) const = 0;
    // `surface` is the colour scheme's surface colour.
    virtual QColor shellBackground(bool dark, const QColor &surface) const = 0;
    // None: the page keeps its own default.
    virtual std::optional<OverlayStyle> homeOverlayStyle(bool dark) const = 0;
    virtual QColor linkAccent(bool dark) const = 0;
};

class ClassicUi final : public VeskUiSkin {
public:
    QString id() const override { return QStringLiteral("classic"); }
    QString componentPrefix() const override { return QStringLiteral("Classic"); }
    QColor homeBackground(bool dark) const override;
    QColor shellBackground(bool dark, const QColor &surface) const override;
    std::optional<OverlayStyle> homeOverlayStyle(bool dark) const override;
    QColor linkAccent(bool dark) const override;
};

class OrbUi final : public VeskUiSkin {
public:
    QString id() const override { return QStringLiteral("orb"); }
    QString componentPrefix() const override { return QStringLiteral("Orb"); }
    QColor homeBackground(bool dark) const override;
    QColor shellBackground(bool dark, const QColor &surface) const override;
    std::optional<OverlayStyle> homeOverlayStyle(bool dark) const override;
    QColor linkAccent(bool dark) const override;

    // The home gradient, top to bottom.
    static QList<QColor> homeGradient(bool dark);
};

class BrandUi final : public VeskUiSkin {
public:
    QString id() const override { return QStringLiteral("brand"); }
    QString componentPrefix() const override { return QStringLiteral("Brand"); }
    QColor homeBackground(bool dark) const override;
    QColor shellBackground(bool dark, const QColor &surface) const override;
    std::optional<OverlayStyle> homeOverlayStyle(bool dark) const override;
    QColor linkAccent(bool dark) const override;

    // The brand gradient pair: primary and secondary, 35 % towards black in the dark theme.
    static QList<QColor> brand(bool dark, QStringView brandText = VeskBrand::buildText());
    // The ink on the brand gradient.
    static QColor onBrand(bool dark, QStringView brandText = VeskBrand::buildText());
};

// The colours `brandHomeScope` puts around a child: the home accents always, and the theme's primary colours
// only with a brand colour.
struct BrandScope {
    QColor accent;
    QColor secondary;
    QColor onAccent;
    bool themeChanged = false;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;

    bool operator==(const BrandScope &) const = default;
};

// Every colour the orb and brand skins paint with, for one theme and brand colour text.
struct SkinPalette {
    bool custom = false;
    QColor primary;
    QColor secondary;
    QColor onPrimary;
    // Readable on the current theme's surfaces (the login links, the home accent).
    QColor accent;
    // The primary darkened until it reads on white.
    QColor readablePrimary;
    // Active navigation entries: readable on dark in the dark theme, on white in the light one.
    QColor navActive;
    BrandScope scope;
    QList<QColor> orbGradient;
    QList<QColor> brandGradient;
    QColor onBrand;
    // So light that the white connect disc needs a border to stand out.
    bool paleBrand = false;
    QColor downloadDisc;
    QColor uploadDisc;
};

SkinPalette skinPalette(bool dark, const QColor &surface, QStringView brandText = VeskBrand::buildText());

class VeskUi {
public:
    // The skin id this client was built with.
    static QString buildSkinId();
    // The skin of this build.
    static const VeskUiSkin &byId();
    // The skin with that id (trimmed, any case); the classic skin for any other text.
    static const VeskUiSkin &forId(QStringView id);

    // Whether a dialog or sheet of the account area is shown inside the brand scope: only outside the classic
    // skin and only with a brand colour.
    static bool popupScopeWraps(const VeskUiSkin &skin, QStringView brandText = VeskBrand::buildText());
    static BrandScope brandHomeScope(bool dark, const QColor &surface, QStringView brandText = VeskBrand::buildText());
};

// The skin of this build for QML: `VeskUi.skinId`, `VeskUi.homeBackground(dark)` and the layout arithmetic.
class VeskUiObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VeskUi)
    QML_SINGLETON
    Q_PROPERTY(QString skinId READ skinId CONSTANT FINAL)
    Q_PROPERTY(QString componentPrefix READ componentPrefix CONSTANT FINAL)
    Q_PROPERTY(bool popupScopeWraps READ popupScopeWraps CONSTANT FINAL)

public:
    using QObject::QObject;

    QString skinId() const { return VeskUi::byId().id(); }
    QString componentPrefix() const { return VeskUi::byId().componentPrefix(); }
    bool popupScopeWraps() const { return VeskUi::popupScopeWraps(VeskUi::byId()); }

    // The component prefix of the skin with that id ("Classic" for any unknown id).
    Q_INVOKABLE QString componentPrefixFor(const QString &id) const { return VeskUi::forId(id).componentPrefix(); }
    Q_INVOKABLE QColor homeBackground(bool dark) const { return VeskUi::byId().homeBackground(dark); }
    Q_INVOKABLE QColor shellBackground(bool dark, const QColor &surface) const
    {
        return VeskUi::byId().shellBackground(dark, surface);
    }
    // "light", "dark", or "" when the page keeps its own default.
    Q_INVOKABLE QString homeOverlayStyle(bool dark) const;
    Q_INVOKABLE QColor linkAccent(bool dark) const { return VeskUi::byId().linkAccent(dark); }

    // The skins' colours (see SkinPalette) for a theme, a surface colour and a brand colour text; the skins pass
    // the build-time text, pictures of other brand colours pass theirs.
    Q_INVOKABLE QVariantMap palette(bool dark, const QColor &surface, const QString &brandText) const;
    Q_INVOKABLE QString buildBrandText() const { return VeskBrand::buildText(); }
    Q_INVOKABLE QColor onColor(const QColor &color) const { return VeskBrand::onColor(color); }

    Q_INVOKABLE bool useWideLayout(bool compact, double width) const;
    Q_INVOKABLE double widePanelWidth(double availableWidth) const;
    Q_INVOKABLE double wideConnectDiameter(double areaWidth, double areaHeight) const;
    Q_INVOKABLE double fitConnectDiameter(double areaWidth, double areaHeight, bool compact) const;
    // The height the single-column home counts for its connect slot before it scrolls.
    Q_INVOKABLE double fitConnectSlotHeight() const;
    Q_INVOKABLE int navSelectedIndex(int currentIndex) const;
    Q_INVOKABLE QColor mix(const QColor &color, const QColor &target, double t) const
    {
        return mixColor(color, target, t);
    }
    Q_INVOKABLE QColor alpha(const QColor &color, double alpha) const;
};

} // namespace vesk
