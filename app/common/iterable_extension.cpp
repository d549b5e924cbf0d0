/*
 * Finds by binary search which interval of an ascending list holds a value, after settling values
 * outside its range.
 */
#include "common/iterable_extension.h"

namespace vesk {

qsizetype findInterval(const QList<double> &list, double x)
{
    if (list.isEmpty() || x < list.front()) {
        return -1;
    }
    const qsizetype last = list.size() - 1;
    if (x >= list.back()) {
        return last;
    }
    qsizetype low = 0;
    qsizetype high = last;
    while (low <= high) {
        const qsizetype middle = low + (high - low) / 2;
        // Keeps list[middle + 1] within bounds. For {0, 10, 20} and x = 12, middle is 1 and 10 <=
        // 12 < 20 returns 1.
        if (middle == last) {
            return middle;
        }
        if (list[middle] <= x && x < list[middle + 1]) {
            return middle;
        }
        if (x >= list[middle]) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return -1;
}

} // namespace vesk
