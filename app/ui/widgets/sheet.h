#pragma once

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesk {

// The three forms secondary content is shown in.
enum class SheetType { page, bottomSheet, sideSheet };

// showSheet: a bottom sheet in the mobile view (at most 600 wide), a side sheet otherwise.
SheetType sheetTypeForSheet(double windowWidth);
// showExtend: a full page in the mobile view, a side sheet otherwise.
SheetType sheetTypeForExtend(double windowWidth);
// Widest a side sheet gets: the caller's maximum, 360 when none is given.
double sideSheetMaxWidth(std::optional<double> maxWidth);
// A bottom sheet's height cap: 9/16 of the window.
double bottomSheetMaxHeight(double windowHeight);
// Where a side sheet of a width sits in an area at slide progress t (0 just outside the right edge,
// 1 flush with it): full height, left edge at the area's width minus the sheet's width times t.
QRectF sideSheetRect(QSizeF area, double sheetWidth, double t);

// A draggable bottom sheet's height, as a fraction of the window's, after its handle moved dy pixels (down
// positive) from `startExtent`: it grows up to `maximum` and follows a downward drag all the way to 0.
double draggedSheetExtent(double startExtent, double dy, double windowHeight, double maximum);
// Whether the sheet closes when its handle is let go at `extent` moving down at `downwardVelocity` px/s: dragged
// below `minimum`, or flung down.
bool draggedSheetCloses(double extent, double minimum, double downwardVelocity);
inline constexpr double sheetFlingVelocity = 700;

// The same rules for QML.
class SheetKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int page READ page CONSTANT)
    Q_PROPERTY(int bottomSheet READ bottomSheet CONSTANT)
    Q_PROPERTY(int sideSheet READ sideSheet CONSTANT)
public:
    explicit SheetKit(QObject *parent = nullptr) : QObject(parent) {}
    int page() const { return static_cast<int>(SheetType::page); }
    int bottomSheet() const { return static_cast<int>(SheetType::bottomSheet); }
    int sideSheet() const { return static_cast<int>(SheetType::sideSheet); }
    Q_INVOKABLE int typeForSheet(double windowWidth) const { return static_cast<int>(sheetTypeForSheet(windowWidth)); }
    Q_INVOKABLE int typeForExtend(double windowWidth) const
    {
        return static_cast<int>(sheetTypeForExtend(windowWidth));
    }
    // maxWidth: 0 or less for none.
    Q_INVOKABLE double maxWidth(double maxWidth) const
    {
        return sideSheetMaxWidth(maxWidth > 0 ? std::optional<double>(maxWidth) : std::nullopt);
    }
    Q_INVOKABLE double bottomMaxHeight(double windowHeight) const { return bottomSheetMaxHeight(windowHeight); }
    Q_INVOKABLE double dragExtent(double startExtent, double dy, double windowHeight, double maximum) const
    {
        return draggedSheetExtent(startExtent, dy, windowHeight, maximum);
    }
    Q_INVOKABLE bool dragCloses(double extent, double minimum, double downwardVelocity) const
    {
        return draggedSheetCloses(extent, minimum, downwardVelocity);
    }
    Q_INVOKABLE double sideSheetX(double areaWidth, double sheetWidth, double t) const
    {
        return sideSheetRect({areaWidth, 0}, sheetWidth, t).x();
    }
};

} // namespace vesk
