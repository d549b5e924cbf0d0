/*
 * Pure geometry and choice rules for sheets: which form suits a window width, how large a sheet
 * may be, and how sliding or dragging moves it.
 */
#include "ui/widgets/sheet.h"

#include "common/utils.h"

#include <algorithm>

namespace vesk {

SheetType sheetTypeForSheet(double windowWidth)
{
    return utils::getViewMode(windowWidth) == models::ViewMode::mobile ? SheetType::bottomSheet : SheetType::sideSheet;
}

SheetType sheetTypeForExtend(double windowWidth)
{
    return utils::getViewMode(windowWidth) == models::ViewMode::mobile ? SheetType::page : SheetType::sideSheet;
}

double sideSheetMaxWidth(std::optional<double> maxWidth)
{
    return maxWidth.value_or(360);
}

double bottomSheetMaxHeight(double windowHeight)
{
    return windowHeight * 9 / 16;
}

QRectF sideSheetRect(QSizeF area, double sheetWidth, double t)
{
    // At t = 0.5 a 360-wide sheet in a 1000-wide area starts at 820.
    return {area.width() - sheetWidth * t, 0, sheetWidth, area.height()};
}

double draggedSheetExtent(double startExtent, double dy, double windowHeight, double maximum)
{
    // Written as a negation so that NaN is caught along with zero and negatives.
    if (!(windowHeight > 0))
        return startExtent;
    // From 0.5, a drag of 200 down in an 800-high window gives 0.25. The inner max keeps the
    // clamp's bounds in order.
    return std::clamp(startExtent - dy / windowHeight, 0.0, std::max(maximum, 0.0));
}

bool draggedSheetCloses(double extent, double minimum, double downwardVelocity)
{
    return extent < minimum || downwardVelocity > sheetFlingVelocity;
}

} // namespace vesk
