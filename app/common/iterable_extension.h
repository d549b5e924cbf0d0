#pragma once

#include <QList>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>

namespace vesk {

// Drops the oldest (first) elements so that at most maxLength remain.
template <typename T> void truncateList(QList<T> &list, qsizetype maxLength)
{
    if (list.size() > maxLength) {
        list.remove(0, list.size() - std::max<qsizetype>(maxLength, 0));
    }
}

// Consecutive runs of at most size elements, in order. An empty list gives no run.
template <typename T> QList<QList<T>> chunks(const QList<T> &list, qsizetype size)
{
    if (size <= 0) {
        throw std::invalid_argument("chunk size must be positive");
    }
    QList<QList<T>> out;
    out.reserve((list.size() + size - 1) / size);
    for (qsizetype i = 0; i < list.size(); i += size) {
        out.append(list.mid(i, size));
    }
    return out;
}

// Groups of 10, the last holding the rest.
template <typename T> QList<QList<T>> batch(const QList<T> &list)
{
    return chunks(list, 10);
}

// The elements with the separator between every two neighbours.
template <typename T> QList<T> separated(const QList<T> &list, const T &separator)
{
    QList<T> out;
    out.reserve(list.isEmpty() ? 0 : list.size() * 2 - 1);
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) {
            out.append(separator);
        }
        out.append(list[i]);
    }
    return out;
}

// The first count elements; when the list is shorter, filler(i) for each missing index i.
template <typename T> QList<T> fill(const QList<T> &list, qsizetype count, const std::function<T(qsizetype)> &filler)
{
    QList<T> out = list.mid(0, std::max<qsizetype>(count, 0));
    for (qsizetype i = out.size(); i < count; ++i) {
        out.append(filler(i));
    }
    return out;
}

// Index of the interval of an ascending list that holds x: -1 below the first element or for an
// empty list, the last index at or above the last element, else i with list[i] <= x < list[i + 1].
qsizetype findInterval(const QList<double> &list, double x);

// Caches a computed value under key: computes it when the key is missing or holds none.
template <typename Map, typename F> auto updateCacheValue(Map &map, const typename Map::key_type &key, F &&compute)
{
    auto &slot = map[key];
    if (!slot.has_value()) {
        slot = std::forward<F>(compute)();
    }
    return *slot;
}

} // namespace vesk
