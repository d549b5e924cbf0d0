#pragma once

#include <QHash>
#include <QHashFunctions>

#include <array>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace vesk {

// A hash map whose copies share their storage: copying is constant time, and a change to a copy copies only the
// path from the root to the changed entry (a few small nodes), never the whole map. A store that publishes a new map
// for every change to one of many entries (the delay results of thousands of nodes) therefore pays the same for one
// change whatever the map's size, and two versions of it can be compared in time proportional to what differs.
//
// The entries hang in a tree indexed by successive 5-bit slices of the key's hash; a leaf holds up to a few entries
// and splits when it outgrows that. Nodes are shared between copies and never changed while shared, so a copy read on
// another thread stays valid, as with Qt's implicitly shared containers.
template <class K, class V> class PersistentHash {
    struct Node;
    using NodePtr = std::shared_ptr<Node>;

public:
    class const_iterator;

    PersistentHash() = default;

    qsizetype size() const { return count; }
    bool isEmpty() const { return count == 0; }
    bool contains(const K &key) const { return lookup(key) != nullptr; }

    // The value stored under `key`, or null; valid until this map is changed.
    const V *lookup(const K &key) const
    {
        const std::size_t hash = hashOf(key);
        const Node *node = root.get();
        for (int depth = 0; node && node->branch; ++depth)
            node = static_cast<const Branch *>(node)->children[slice(hash, depth)].get();
        return node ? findIn(static_cast<const Leaf &>(*node), hash, key) : nullptr;
    }

    V value(const K &key, const V &fallback = V()) const
    {
        const V *found = lookup(key);
        return found ? *found : fallback;
    }

    void insert(const K &key, V value) { slot(key) = std::move(value); }

    // The value under `key`, default-constructed when missing. The reference lasts until this map is copied or
    // changed again.
    V &operator[](const K &key) { return slot(key); }

    // Whether both maps are copies of one another with no change since.
    bool isSharedWith(const PersistentHash &other) const { return root == other.root; }

    bool operator==(const PersistentHash &other) const
    {
        return count == other.count && forEachDifference(other, [](const K &) { return false; });
    }

    // Calls `visit(key)` for every key that is in one map and not the other or has different values in the two, in
    // no particular order, skipping the parts the two maps share. `visit` returns whether to go on; the result says
    // whether every difference was visited.
    template <class F> bool forEachDifference(const PersistentHash &other, F &&visit) const
    {
        return differences(root.get(), other.root.get(), 0, visit);
    }

    const_iterator begin() const { return const_iterator(root.get()); }
    const_iterator end() const { return const_iterator(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

private:
    static constexpr int sliceBits = 5;
    static constexpr std::size_t width = std::size_t(1) << sliceBits;
    // Below this depth the hash has no bits left: keys whose whole hash is equal share one leaf.
    static constexpr int maxDepth = int(sizeof(std::size_t) * 8) / sliceBits;
    static constexpr std::size_t leafCapacity = 8;

    struct Item {
        std::size_t hash;
        K key;
        V value;
    };
    struct Node {
        explicit Node(bool branch) : branch(branch) {}
        const bool branch;
    };
    struct Leaf : Node {
        Leaf() : Node(false) {}
        std::vector<Item> items;
    };
    struct Branch : Node {
        Branch() : Node(true) {}
        std::array<NodePtr, width> children{};
    };

public:
    class const_iterator {
    public:
        const V &operator*() const { return item().value; }
        const V *operator->() const { return &item().value; }
        const K &key() const { return item().key; }
        const V &value() const { return item().value; }
        const_iterator &operator++()
        {
            ++stack.back().second;
            settle();
            return *this;
        }
        bool operator==(const const_iterator &other) const
        {
            if (stack.empty() || other.stack.empty())
                return stack.empty() == other.stack.empty();
            return stack.back() == other.stack.back();
        }

    private:
        friend class PersistentHash;
        const_iterator() = default;
        explicit const_iterator(const Node *root)
        {
            if (root) {
                stack.emplace_back(root, 0);
                settle();
            }
        }
        const Item &item() const { return static_cast<const Leaf *>(stack.back().first)->items[stack.back().second]; }
        // Moves to the next entry at or after the current position: for a leaf the position is the entry, for a
        // branch the next child to enter.
        void settle()
        {
            while (!stack.empty()) {
                auto &[node, index] = stack.back();
                if (!node->branch) {
                    if (index < static_cast<const Leaf *>(node)->items.size())
                        return;
                    stack.pop_back();
                    continue;
                }
                const auto &children = static_cast<const Branch *>(node)->children;
                while (index < width && !children[index])
                    ++index;
                if (index == width) {
                    stack.pop_back();
                    continue;
                }
                const Node *child = children[index++].get();
                stack.emplace_back(child, 0);
            }
        }
        std::vector<std::pair<const Node *, std::size_t>> stack;
    };

private:
    static std::size_t hashOf(const K &key) { return qHash(key, QHashSeed::globalSeed()); }
    static std::size_t slice(std::size_t hash, int depth) { return (hash >> (depth * sliceBits)) & (width - 1); }

    static const V *findIn(const Leaf &leaf, std::size_t hash, const K &key)
    {
        for (const Item &item : leaf.items) {
            if (item.hash == hash && item.key == key)
                return &item.value;
        }
        return nullptr;
    }

    // The node `at` points to, made this map's own: a node that another map shares is copied first.
    static Node &own(NodePtr &at)
    {
        if (!at) {
            at = std::make_shared<Leaf>();
        } else if (at.use_count() > 1) {
            if (at->branch)
                at = std::make_shared<Branch>(static_cast<const Branch &>(*at));
            else
                at = std::make_shared<Leaf>(static_cast<const Leaf &>(*at));
        }
        return *at;
    }

    V &slot(const K &key)
    {
        const std::size_t hash = hashOf(key);
        NodePtr *at = &root;
        int depth = 0;
        for (;;) {
            Node &node = own(*at);
            if (node.branch) {
                at = &static_cast<Branch &>(node).children[slice(hash, depth++)];
                continue;
            }
            auto &items = static_cast<Leaf &>(node).items;
            for (Item &item : items) {
                if (item.hash == hash && item.key == key)
                    return item.value;
            }
            if (items.size() >= leafCapacity && depth < maxDepth) {
                *at = split(std::move(items), depth);
                continue; // the same position, now a branch
            }
            ++count;
            items.push_back(Item{hash, key, V()});
            return items.back().value;
        }
    }

    static NodePtr split(std::vector<Item> items, int depth)
    {
        auto branch = std::make_shared<Branch>();
        for (Item &item : items) {
            NodePtr &child = branch->children[slice(item.hash, depth)];
            if (!child)
                child = std::make_shared<Leaf>();
            static_cast<Leaf &>(*child).items.push_back(std::move(item));
        }
        return branch;
    }

    // Every entry under `node`, a node at `depth`.
    template <class F> static bool forEachItem(const Node *node, F &&fn)
    {
        if (!node)
            return true;
        if (!node->branch) {
            for (const Item &item : static_cast<const Leaf *>(node)->items) {
                if (!fn(item))
                    return false;
            }
            return true;
        }
        for (const NodePtr &child : static_cast<const Branch *>(node)->children) {
            if (!forEachItem(child.get(), fn))
                return false;
        }
        return true;
    }

    static const V *findUnder(const Node *node, int depth, std::size_t hash, const K &key)
    {
        for (; node && node->branch; ++depth)
            node = static_cast<const Branch *>(node)->children[slice(hash, depth)].get();
        return node ? findIn(static_cast<const Leaf &>(*node), hash, key) : nullptr;
    }

    template <class F> static bool differences(const Node *a, const Node *b, int depth, F &visit)
    {
        if (a == b)
            return true;
        if (a && b && a->branch && b->branch) {
            const auto &left = static_cast<const Branch *>(a)->children;
            const auto &right = static_cast<const Branch *>(b)->children;
            for (std::size_t i = 0; i < width; ++i) {
                if (!differences(left[i].get(), right[i].get(), depth + 1, visit))
                    return false;
            }
            return true;
        }
        // A leaf against a branch or nothing: small unless one side is empty, and then every entry differs anyway.
        const bool goOn = forEachItem(a, [&](const Item &item) {
            const V *there = findUnder(b, depth, item.hash, item.key);
            return (there && *there == item.value) || visit(item.key);
        });
        return goOn && forEachItem(b, [&](const Item &item) {
                   return findUnder(a, depth, item.hash, item.key) || visit(item.key);
               });
    }

    NodePtr root;
    qsizetype count = 0;
};

} // namespace vesk
