/*
 * Picks the skin of this build and supplies the colours and layout numbers it is drawn with. The
 * build's id is matched against three shared, constant skin objects, which answer for backgrounds,
 * link accent and overlay style. Colours that depend on a brand text are gathered separately: the
 * palette builder combines the brand helpers, the home scope and both gradients into one record.
 * The QML singleton flattens that record into a map and forwards size questions to the layout
 * functions. Nothing here keeps changing state, so results depend on the arguments and the build's
 * settings.
 */
#include "ui/widgets/skins/vesk_ui.h"

#include "common/build_settings.h"
#include "ui/widgets/skins/skin_layout.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vesk {
namespace {

constexpr QRgb cyan = 0xFF29C9F2;
constexpr QRgb violet = 0xFF7C5CFF;

QColor argb(QRgb value)
{
    // `fromRgba` keeps the top byte as alpha, whereas the `QColor(QRgb)` constructor would ignore
    // it.
    return QColor::fromRgba(value);
}

} // namespace

QColor ClassicUi::homeBackground(bool dark) const
{
    return argb(dark ? 0xFF0B1120 : 0xFFF4F7FE);
}

QColor ClassicUi::shellBackground(bool dark, const QColor &surface) const
{
    // Only the dark theme follows the colour scheme's surface; the light one uses a fixed colour.
    return dark ? surface : argb(0xFFFAFBFD);
}

std::optional<OverlayStyle> ClassicUi::homeOverlayStyle(bool) const
{
    return std::nullopt;
}

QColor ClassicUi::linkAccent(bool) const
{
    return argb(cyan);
}

// Callers take `front()` as the top and `back()` as the bottom, so the list must never be empty
// and its order matters.
QList<QColor> OrbUi::homeGradient(bool dark)
{
    return dark ? QList<QColor>{argb(0xFF1C2347), argb(0xFF0B1024)} : QList<QColor>{argb(0xFFEAF1FF), Qt::white};
}

QColor OrbUi::homeBackground(bool dark) const
{
    return homeGradient(dark).front();
}

QColor OrbUi::shellBackground(bool dark, const QColor &) const
{
    // The shell takes the gradient's bottom colour, while the home background takes its top one.
    return homeGradient(dark).back();
}

std::optional<OverlayStyle> OrbUi::homeOverlayStyle(bool dark) const
{
    return dark ? OverlayStyle::light : OverlayStyle::dark;
}

QColor OrbUi::linkAccent(bool dark) const
{
    return VeskBrand::accentFor(dark);
}

QList<QColor> BrandUi::brand(bool dark, QStringView brandText)
{
    const QColor primary = VeskBrand::primary(brandText);
    const QColor secondary = VeskBrand::secondary(brandText);
    if (!dark)
        return {primary, secondary};
    // Both ends are darkened by the same share, primary first; `onBrand` and `homeBackground` rely
    // on that order.
    return {mixColor(primary, Qt::black, 0.35), mixColor(secondary, Qt::black, 0.35)};
}

QColor BrandUi::onBrand(bool dark, QStringView brandText)
{
    // The ink is chosen for the first gradient colour after any darkening, so the same brand text
    // can get different inks in the two themes.
    return VeskBrand::onColor(brand(dark, brandText).front());
}

QColor BrandUi::homeBackground(bool dark) const
{
    return brand(dark).front();
}

QColor BrandUi::shellBackground(bool dark, const QColor &) const
{
    return dark ? argb(0xFF141A2E) : QColor(Qt::white);
}

std::optional<OverlayStyle> BrandUi::homeOverlayStyle(bool dark) const
{
    // Follows the ink rather than the theme: white ink means light icons, any other ink dark ones.
    // `QColor` equality also compares the colour spec, so the ink has to be an RGB white to match.
    return onBrand(dark) == QColor(Qt::white) ? OverlayStyle::light : OverlayStyle::dark;
}

QColor BrandUi::linkAccent(bool dark) const
{
    return VeskBrand::accentFor(dark);
}

QString VeskUi::buildSkinId()
{
    // No length is passed, so the id is read up to its first zero byte and must be terminated by
    // one.
    return QString::fromUtf8(reinterpret_cast<const char *>(build::skinId));
}

const VeskUiSkin &VeskUi::forId(QStringView id)
{
    // Static, so the returned references stay valid after the call and callers share the same
    // objects.
    static const ClassicUi classic;
    static const OrbUi orb;
    static const BrandUi brand;
    static const std::array<const VeskUiSkin *, 3> skins{&classic, &orb, &brand};
    // Only the wanted text is normalised: " Orb " becomes "orb". A skin's own id must therefore be
    // lower case to be found.
    const QString wanted = id.trimmed().toString().toLower();
    for (const VeskUiSkin *skin : skins) {
        if (skin->id() == wanted)
            return *skin;
    }
    return classic;
}

const VeskUiSkin &VeskUi::byId()
{
    return forId(buildSkinId());
}

bool VeskUi::popupScopeWraps(const VeskUiSkin &skin, QStringView brandText)
{
    return skin.id() != QStringLiteral("classic") && VeskBrand::isCustom(brandText);
}

BrandScope VeskUi::brandHomeScope(bool dark, const QColor &surface, QStringView brandText)
{
    // Without a brand colour the last four colours are left invalid; `themeChanged` being false
    // tells readers not to apply them.
    if (!VeskBrand::isCustom(brandText))
        return {argb(cyan), argb(violet), Qt::white, false, {}, {}, {}, {}};
    const QColor accent = VeskBrand::accentFor(dark, brandText);
    const QColor onAccent = VeskBrand::onColor(accent);
    // The values are positional and must follow the order of the fields in `BrandScope`.
    return {accent,
            VeskBrand::secondary(brandText),
            onAccent,
            true,
            accent,
            onAccent,
            blendOver(accent, 0.28, surface),
            dark ? QColor(Qt::white) : accent};
}

// The order of the steps matters: the primary comes before the colours derived from it,
// `readablePrimary` before `navActive`, and the scope and secondary before the two discs.
SkinPalette skinPalette(bool dark, const QColor &surface, QStringView brandText)
{
    SkinPalette p;
    p.custom = VeskBrand::isCustom(brandText);
    p.primary = VeskBrand::primary(brandText);
    p.secondary = VeskBrand::secondary(brandText);
    p.onPrimary = VeskBrand::onColor(p.primary);
    p.accent = VeskBrand::accentFor(dark, brandText);
    p.readablePrimary = VeskBrand::readableOnWhite(p.primary);
    p.navActive = dark ? VeskBrand::readableOnDark(p.primary) : p.readablePrimary;
    p.scope = VeskUi::brandHomeScope(dark, surface, brandText);
    p.orbGradient = OrbUi::homeGradient(dark);
    p.brandGradient = BrandUi::brand(dark, brandText);
    p.onBrand = BrandUi::onBrand(dark, brandText);
    p.paleBrand = VeskBrand::contrast(p.primary, Qt::white) < 1.3;
    // With a brand colour the download disc takes the accent adjusted to the theme, but the upload
    // disc takes the secondary just as the brand text gives it.
    p.downloadDisc = p.custom ? p.scope.accent : argb(0xFF2EC4F1);
    p.uploadDisc = p.custom ? p.secondary : argb(0xFF8B5CF6);
    return p;
}

QVariantMap VeskUiObject::palette(bool dark, const QColor &surface, const QString &brandText) const
{
    const SkinPalette p = skinPalette(dark, surface, brandText);
    // The keys are what QML looks up by name; a renamed one reads as undefined there instead of
    // failing to compile. The scope's theme colours get a "theme" prefix because "primary" and
    // "onPrimary" already name the brand's own colours.
    return {{QStringLiteral("custom"), p.custom},
            {QStringLiteral("primary"), p.primary},
            {QStringLiteral("secondary"), p.secondary},
            {QStringLiteral("onPrimary"), p.onPrimary},
            {QStringLiteral("accent"), p.accent},
            {QStringLiteral("readablePrimary"), p.readablePrimary},
            {QStringLiteral("navActive"), p.navActive},
            {QStringLiteral("homeAccent"), p.scope.accent},
            {QStringLiteral("homeSecondary"), p.scope.secondary},
            {QStringLiteral("homeOnAccent"), p.scope.onAccent},
            {QStringLiteral("themeChanged"), p.scope.themeChanged},
            {QStringLiteral("themePrimary"), p.scope.primary},
            {QStringLiteral("themeOnPrimary"), p.scope.onPrimary},
            {QStringLiteral("themePrimaryContainer"), p.scope.primaryContainer},
            {QStringLiteral("themeOnPrimaryContainer"), p.scope.onPrimaryContainer},
            {QStringLiteral("orbTop"), p.orbGradient.front()},
            {QStringLiteral("orbBottom"), p.orbGradient.back()},
            {QStringLiteral("brandTop"), p.brandGradient.front()},
            {QStringLiteral("brandBottom"), p.brandGradient.back()},
            {QStringLiteral("onBrand"), p.onBrand},
            {QStringLiteral("paleBrand"), p.paleBrand},
            {QStringLiteral("downloadDisc"), p.downloadDisc},
            {QStringLiteral("uploadDisc"), p.uploadDisc},
            {QStringLiteral("onDownloadDisc"), VeskBrand::onColor(p.downloadDisc)},
            {QStringLiteral("onUploadDisc"), VeskBrand::onColor(p.uploadDisc)}};
}

QString VeskUiObject::homeOverlayStyle(bool dark) const
{
    // Asks this build's skin, so unlike `palette` the result cannot be previewed for another brand
    // text.
    const auto style = VeskUi::byId().homeOverlayStyle(dark);
    if (!style)
        return {};
    return *style == OverlayStyle::light ? QStringLiteral("light") : QStringLiteral("dark");
}

bool VeskUiObject::useWideLayout(bool compact, double width) const
{
    return skin_layout::useWideLayout(compact, width);
}

double VeskUiObject::widePanelWidth(double availableWidth) const
{
    return skin_layout::widePanelWidth(availableWidth);
}

double VeskUiObject::wideConnectDiameter(double areaWidth, double areaHeight) const
{
    return skin_layout::wideConnectDiameter(areaWidth, areaHeight);
}

double VeskUiObject::fitConnectDiameter(double areaWidth, double areaHeight, bool compact) const
{
    // Text sizes in QML follow no system scale, so the texts under the button are laid out at scale 1.
    return skin_layout::fitConnectDiameter(areaWidth, areaHeight, compact, 1.0);
}

double VeskUiObject::fitConnectSlotHeight() const
{
    // At scale 1 the reserve is 73.8 + 48 = 121.8, which makes the slot (121.8 + 100) × 0.8 =
    // 177.44 high.
    return skin_layout::connectSlotIntrinsicHeight(skin_layout::statusReserve(1.0));
}

int VeskUiObject::navSelectedIndex(int currentIndex) const
{
    return skin_layout::navSelectedIndex(currentIndex);
}

QColor VeskUiObject::alpha(const QColor &color, double alpha) const
{
    QColor c = color.toRgb();
    // Replaces the colour's alpha instead of multiplying it, so 1.0 makes a translucent colour
    // opaque. Values outside 0 to 1 are pulled to the nearer end, 1.5 becoming 1.
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

} // namespace vesk
