/*
 * Evaluates a cubic Bézier curve for QML, with progress held between 0 and 1.
 */
#include "ui/widgets/effect.h"

#include "ui/widgets/open_container.h"

#include <algorithm>

namespace vesk {

double Curves::cubic(double x1, double y1, double x2, double y2, double t) const
{
    return cubicCurve(x1, y1, x2, y2).valueForProgress(std::clamp(t, 0.0, 1.0));
}

} // namespace vesk
