/*
 * Pure size arithmetic for the skins' homes, without state, in which the connect button's side
 * comes from the room left after a text reserve, capped by width and clamped.
 */
#include "ui/widgets/skins/skin_layout.h"

#include <algorithm>

namespace vesk::skin_layout {

bool useWideLayout(bool compact, double width)
{
    return !compact && width >= wideFromWidth;
}

double clampTextScale(double scale, double max)
{
    return std::min(scale, max);
}

double widePanelWidth(double availableWidth)
{
    return std::clamp(availableWidth * 0.45, 340.0, 440.0);
}

double wideConnectDiameter(double areaWidth, double areaHeight)
{
    // An area of 500 by 400 gives min(270, 350) = 270; any height below 230 ends at the lower
    // bound of 100.
    return std::clamp(std::min(areaHeight - 130.0, areaWidth * 0.7), 100.0, 280.0);
}

double fitConnectDiameter(double areaWidth, double areaHeight, bool compact, double textScale)
{
    return connectButtonSize(compact, areaHeight, areaWidth, statusReserve(textScale));
}

double statusReserve(double textScale)
{
    return textScale * 73.8 + 48.0;
}

double connectButtonSize(bool desktop, double maxHeight, double maxWidth, double reserve)
{
    const double available = maxHeight - reserve;
    // Off the desktop, a slot 360 wide and 400 high with reserve 121.8 has 278.2 available and a
    // cap of 201.6, so the side is 201.6.
    const double widthCap = maxWidth * (desktop ? 0.42 : 0.56);
    // An unbounded slot (infinite height) compares with the width cap; an undefined one keeps the height.
    const double size = widthCap < available ? widthCap : available;
    return std::clamp(size, 100.0, desktop ? 260.0 : 220.0);
}

double connectSlotIntrinsicHeight(double reserve)
{
    return (reserve + 100.0) * 0.8;
}

int navSelectedIndex(int currentIndex)
{
    return std::max(currentIndex, 0);
}

} // namespace vesk::skin_layout
