#include "common/num_extension.h"

#include <cmath>

namespace vesk {

QString fixed(double value, int decimals)
{
    // Rounded half away from zero, like the usual fixed-point formatting of the UI.
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    QString text = QString::number(rounded, 'f', decimals);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0')) {
            text.chop(1);
        }
        if (text.endsWith(u'.')) {
            text.chop(1);
        }
    }
    // A small negative value that rounds to nothing reads as 0: a sign on a zero speed or size only confuses.
    if (text == u"-0") {
        text = QStringLiteral("0");
    }
    return text;
}

} // namespace vesk
