#pragma once

#include <QHash>
#include <QList>

#include <deque>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk {

// A list capped at `maxLength` that drops its oldest items. Copying a FixedList copies a reference to the same
// container (so records that hold it stay equal); `copyWith()` makes a new container over the same items, which is
// how a change is published: watchers compare containers by identity, never by content, and nothing is copied.
template <typename T> class FixedList {
public:
    explicit FixedList(int maxLength) : FixedList(maxLength, std::make_shared<QList<T>>()) {}
    // Takes the storage over (it is not copied) and trims it at once.
    FixedList(int maxLength, std::shared_ptr<QList<T>> storage)
        : state(std::make_shared<State>(State{qMax(0, maxLength), std::move(storage)}))
    {
        if (!state->items)
            state->items = std::make_shared<QList<T>>();
        trim();
    }
    FixedList(int maxLength, QList<T> initial) : FixedList(maxLength, std::make_shared<QList<T>>(std::move(initial))) {}

    int maxLength() const { return state->maxLength; }
    qsizetype size() const { return state->items->size(); }
    bool isEmpty() const { return state->items->isEmpty(); }

    void add(const T &item)
    {
        state->items->push_back(item);
        trim();
    }
    void clear() { state->items->clear(); }
    // 0 is the oldest; a position outside the items is a programming error, as with any list.
    const T &operator[](qsizetype index) const { return state->items->at(index); }
    // A snapshot, oldest first; later changes do not show in it.
    QList<T> list() const { return *state->items; }
    // A new container with the same cap over the same items.
    FixedList copyWith() const { return FixedList(state->maxLength, state->items); }

    // Identity, not content.
    friend bool operator==(const FixedList &a, const FixedList &b) { return a.state == b.state; }

private:
    struct State {
        int maxLength;
        std::shared_ptr<QList<T>> items;
    };
    void trim()
    {
        auto &items = *state->items;
        if (items.size() > state->maxLength)
            items.remove(0, items.size() - state->maxLength);
    }
    std::shared_ptr<State> state;
};

// An insertion-ordered cache capped at `maxLength` that evicts by insertion order only. Compared by identity.
template <typename K, typename V> class FixedMap {
public:
    explicit FixedMap(int maxLength) : state(std::make_shared<State>()) { state->maxLength = qMax(0, maxLength); }

    int maxLength() const { return state->maxLength; }
    qsizetype size() const { return qsizetype(state->order.size()); }

    // A snapshot copy, oldest insertion first.
    std::vector<std::pair<K, V>> map() const
    {
        std::vector<std::pair<K, V>> out;
        out.reserve(state->order.size());
        for (const K &k : state->order)
            out.emplace_back(k, state->values.value(k));
        return out;
    }

    // The stored value when the key holds one; otherwise computes, stores and returns it. Reading never makes an
    // entry younger. The value is returned even when the trim evicts it again (a cap of 0).
    template <typename F> V updateCacheValue(const K &key, F compute)
    {
        auto it = state->values.find(key);
        if (it != state->values.end() && !isEmptyValue(it.value()))
            return it.value();
        V value = compute();
        if (it != state->values.end()) {
            it.value() = value;
        } else {
            state->values.insert(key, value);
            state->order.push_back(key);
        }
        adjustMap();
        return value;
    }

    void updateMaxLength(int maxLength)
    {
        state->maxLength = qMax(0, maxLength);
        adjustMap();
    }

    friend bool operator==(const FixedMap &a, const FixedMap &b) { return a.state == b.state; }

private:
    struct State {
        int maxLength = 0;
        QHash<K, V> values;
        std::deque<K> order;
    };
    template <typename X> static bool isEmptyValue(const X &) { return false; }
    template <typename X> static bool isEmptyValue(const std::optional<X> &v) { return !v.has_value(); }
    void adjustMap()
    {
        while (qsizetype(state->order.size()) > state->maxLength) {
            state->values.remove(state->order.front());
            state->order.pop_front();
        }
    }
    std::shared_ptr<State> state;
};

} // namespace vesk
