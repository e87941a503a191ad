/*
 * mapsOrdered.h -- the ordered container behind linmap and rowcolmap.
 *
 * Entries live in a vector sorted by id for as long as they arrive in
 * ascending id, which is how models are written (ids count up as objects
 * are made), or the map is small: an entry costs its own bytes and no
 * node, and a lookup is a search of contiguous memory. An entry that
 * arrives out of order in a large map, or leaves from its middle, turns
 * the map into a balanced tree, so that no pattern of use costs more than
 * a tree would. A copy is a sorted vector again.
 *
 * The cursor of an iteration is the id of the next entry, kept in the
 * caller's cell itself: a step looks for the first entry at or after that
 * id (found at once where the last step left off), so no cursor is
 * allocated, and entries may come and go between steps, the next one
 * included. Entries that arrive behind the cursor are not visited.
 */
#ifndef QUARVO_MAPS_ORDERED_H
#define QUARVO_MAPS_ORDERED_H

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <vector>

template <class V>
class IdOrdered {
public:
    IdOrdered() = default;
    /* A copy is a sorted vector of exactly the entries. Throws
     * std::bad_alloc. */
    IdOrdered(const IdOrdered &other)
    {
        flat_.reserve(other.size());
        other.forEach([&](uint64_t id, const V &v) { flat_.push_back(Entry{id, v}); });
    }
    IdOrdered &operator=(const IdOrdered &) = delete;

    size_t size() const { return tree_ ? tree_->entries.size() : flat_.size(); }

    /* The value of id, or NULL; valid until the next insertion or removal. */
    V *find(uint64_t id)
    {
        if (tree_) {
            auto it = tree_->entries.find(id);
            return it == tree_->entries.end() ? nullptr : &it->second;
        }
        /* Past the last entry: the usual question while a map grows. */
        if (flat_.empty() || flat_.back().id < id) return nullptr;
        const size_t k = position(id);
        return flat_[k].id == id ? &flat_[k].value : nullptr;
    }

    /* Inserts (id, v) for an absent id. Throws std::bad_alloc with the map
     * as it was. */
    void insert(uint64_t id, const V &v)
    {
        if (!tree_) {
            /* Room for a few at once: expressions are mostly built a term
             * at a time, and rarely stay that small. */
            if (flat_.capacity() == 0) flat_.reserve(kFirstRoom);
            if (flat_.empty() || flat_.back().id < id) {
                flat_.push_back(Entry{id, v});
                return;
            }
            if (flat_.size() < kSmall) {
                flat_.insert(flat_.begin() + static_cast<ptrdiff_t>(position(id)), Entry{id, v});
                return;
            }
            toTree();
        }
        tree_->entries.emplace(id, v);
    }

    /* Appends (id, v) after the last entry: for a caller filling a map
     * that is still a sorted vector in ascending id, with room reserved.
     * Throws std::bad_alloc with the map as it was. */
    void append(uint64_t id, const V &v) { flat_.push_back(Entry{id, v}); }

    /* The entry appended after the last, for a caller filling a sorted
     * vector in ascending id within the room it reserved (so nothing is
     * allocated and nothing fails), which it sets in place. */
    V &appendReserved(uint64_t id)
    {
        flat_.emplace_back();
        Entry &e = flat_.back();
        e.id = id;
        return e.value;
    }

    /* Room for n entries in all while the map is a sorted vector, for a
     * caller that knows how many come. Throws std::bad_alloc. */
    void reserve(size_t n)
    {
        if (!tree_ && n > flat_.capacity()) flat_.reserve(n);
    }

    /* Removes the entry of id into *out: false when absent. Never fails. */
    bool erase(uint64_t id, V *out)
    {
        if (!tree_) {
            const size_t k = position(id);
            if (k >= flat_.size() || flat_[k].id != id) return false;
            *out = flat_[k].value;
            if (k + 1 == flat_.size()) {
                flat_.pop_back();
                return true;
            }
            if (flat_.size() > kSmall) {
                try {
                    toTree();
                } catch (const std::bad_alloc &) {
                    /* No room for a tree: the vector closes up instead. */
                    flat_.erase(flat_.begin() + static_cast<ptrdiff_t>(k));
                    return true;
                }
            } else {
                flat_.erase(flat_.begin() + static_cast<ptrdiff_t>(k));
                return true;
            }
        }
        auto it = tree_->entries.find(id);
        if (it == tree_->entries.end()) return false;
        *out = it->second;
        if (tree_->hintValid && tree_->hint == it) tree_->hintValid = false;
        tree_->entries.erase(it);
        return true;
    }

    /* Empties the map and frees its storage. */
    void clear()
    {
        tree_.reset();
        std::vector<Entry>().swap(flat_);
        hint_ = 0;
    }

    /* One step of an iteration from the cell (see the top of the file):
     * true with the entry, false at the end, when the cell is NULL again. */
    bool step(void **cell, uint64_t *id, V **value)
    {
        const uintptr_t state = reinterpret_cast<uintptr_t>(*cell);
        if (state == kAtEnd) {
            *cell = nullptr;
            return false;
        }
        const uint64_t from = state == 0 ? 0 : static_cast<uint64_t>(state - 1);
        bool more = false;
        uint64_t next = 0;
        if (tree_) {
            auto &t = *tree_;
            auto it = t.hintValid && t.hint != t.entries.end() && t.hint->first == from && state != 0
                          ? t.hint
                          : t.entries.lower_bound(from);
            if (it == t.entries.end()) {
                *cell = nullptr;
                return false;
            }
            *id = it->first;
            *value = &it->second;
            t.hint = std::next(it);
            t.hintValid = true;
            if (t.hint != t.entries.end()) {
                more = true;
                next = t.hint->first;
            }
        } else {
            const size_t k = state != 0 && hint_ < flat_.size() && flat_[hint_].id == from ? hint_ : position(from);
            if (k >= flat_.size()) {
                *cell = nullptr;
                return false;
            }
            *id = flat_[k].id;
            *value = &flat_[k].value;
            hint_ = k + 1;
            if (hint_ < flat_.size()) {
                more = true;
                next = flat_[hint_].id;
            }
        }
        *cell = reinterpret_cast<void *>(more ? static_cast<uintptr_t>(next) + 1 : kAtEnd);
        return true;
    }

    /* f(id, value) for every entry in ascending id. */
    template <class F>
    void forEach(F f) const
    {
        if (tree_) {
            for (const auto &e : tree_->entries) f(e.first, e.second);
        } else {
            for (const Entry &e : flat_) f(e.id, e.value);
        }
    }

private:
    struct Entry {
        uint64_t id;
        V value;
    };
    struct Tree {
        std::map<uint64_t, V> entries;
        typename std::map<uint64_t, V>::iterator hint; /* where the last step left off */
        bool hintValid = false;
    };

    /* Maps up to this size stay sorted vectors whatever the order. */
    static constexpr size_t kSmall = 64;
    /* Entries the first insertion makes room for. */
    static constexpr size_t kFirstRoom = 4;
    /* The cell of an iteration that has handed out its last entry. */
    static constexpr uintptr_t kAtEnd = ~static_cast<uintptr_t>(0);

    size_t position(uint64_t id) const
    {
        return static_cast<size_t>(
            std::lower_bound(flat_.begin(), flat_.end(), id, [](const Entry &e, uint64_t k) { return e.id < k; }) -
            flat_.begin());
    }

    void toTree()
    {
        auto t = std::make_unique<Tree>();
        for (const Entry &e : flat_) t->entries.emplace_hint(t->entries.end(), e.id, e.value);
        tree_ = std::move(t);
        std::vector<Entry>().swap(flat_);
    }

    std::vector<Entry> flat_;
    std::unique_ptr<Tree> tree_;
    size_t hint_ = 0; /* sorted vector: where the last step left off */
};

#endif
