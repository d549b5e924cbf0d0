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
    return std::clamp(std::min(areaHeight - 130.0, areaWidth * 0.7), 100.0, 280.0);
}

double fitConnectDiameter(double areaWidth, double areaHeight, bool compact, double textScale)
{
    const double textReserve = 48.0 + 73.8 * textScale;
    const double byWidth = areaWidth * (compact ? 0.42 : 0.56);
    return std::clamp(std::min(areaHeight - textReserve, byWidth), 100.0, compact ? 260.0 : 220.0);
}

int navSelectedIndex(int currentIndex)
{
    return std::max(currentIndex, 0);
}

} // namespace vesk::skin_layout
