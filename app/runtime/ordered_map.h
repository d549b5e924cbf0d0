#pragma once

#include <QtGlobal>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace vesk::models {

// A map that keeps insertion order (documents are written back in the order they were read, and "first match in map
// order" lookups depend on it) but compares by content, as two maps with the same pairs are the same setting.
template <typename K, typename V> class OrderedMap {
public:
    using value_type = std::pair<K, V>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> init)
    {
        for (const auto &[k, v] : init)
            insert(k, v);
    }

    // A present key keeps its position and takes the new value.
    void insert(const K &key, const V &value)
    {
        for (auto &entry : items) {
            if (entry.first == key) {
                entry.second = value;
                return;
            }
        }
        items.emplace_back(key, value);
    }
    bool remove(const K &key)
    {
        auto it = std::find_if(items.begin(), items.end(), [&](const value_type &e) { return e.first == key; });
        if (it == items.end())
            return false;
        items.erase(it);
        return true;
    }
    const V *find(const K &key) const
    {
        for (const auto &entry : items)
            if (entry.first == key)
                return &entry.second;
        return nullptr;
    }
    bool contains(const K &key) const { return find(key) != nullptr; }
    V value(const K &key, const V &fallback = V{}) const
    {
        const V *v = find(key);
        return v ? *v : fallback;
    }
    qsizetype size() const { return qsizetype(items.size()); }
    bool isEmpty() const { return items.empty(); }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }
    const std::vector<value_type> &entries() const { return items; }

    friend bool operator==(const OrderedMap &a, const OrderedMap &b)
    {
        if (a.items.size() != b.items.size())
            return false;
        for (const auto &[k, v] : a.items) {
            const V *other = b.find(k);
            if (!other || !(*other == v))
                return false;
        }
        return true;
    }

private:
    std::vector<value_type> items;
};

// A set that keeps insertion order for writing and compares by membership.
template <typename T> class OrderedSet {
public:
    OrderedSet() = default;
    OrderedSet(std::initializer_list<T> init)
    {
        for (const T &v : init)
            insert(v);
    }
    template <typename Range> static OrderedSet fromRange(const Range &range)
    {
        OrderedSet out;
        for (const auto &v : range)
            out.insert(v);
        return out;
    }

    // False when the value was already a member.
    bool insert(const T &value)
    {
        if (contains(value))
            return false;
        items.push_back(value);
        return true;
    }
    bool remove(const T &value)
    {
        auto it = std::find(items.begin(), items.end(), value);
        if (it == items.end())
            return false;
        items.erase(it);
        return true;
    }
    bool contains(const T &value) const { return std::find(items.begin(), items.end(), value) != items.end(); }
    qsizetype size() const { return qsizetype(items.size()); }
    bool isEmpty() const { return items.empty(); }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }
    const std::vector<T> &values() const { return items; }

    friend bool operator==(const OrderedSet &a, const OrderedSet &b)
    {
        if (a.items.size() != b.items.size())
            return false;
        return std::all_of(a.items.begin(), a.items.end(), [&](const T &v) { return b.contains(v); });
    }

private:
    std::vector<T> items;
};

} // namespace vesk::models
