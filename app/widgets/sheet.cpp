/*
 * Picks a sheet's form from the window's view mode and computes sheet sizes and the sliding side
 * sheet's rectangle.
 */
#include "widgets/sheet.h"

#include "common/utils.h"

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
    // At t = 0 the sheet lies just past the right edge, at 1 fully inside: area 1000, sheet 360
    // and t = 0.5 put its left edge at 820.
    return {area.width() - sheetWidth * t, 0, sheetWidth, area.height()};
}

} // namespace vesk
