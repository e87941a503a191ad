/*
 * qvrxNameTable.cpp -- the name tables of a problem: copies, changes under
 * the table's own lock, and look-ups that rebuild the index from name to
 * position after a change.
 */
#include <algorithm>

#include "problem/qvrxNameTable.h"

namespace qvrx {

NameTable::NameTable(const NameTable &other)
{
    std::lock_guard<std::mutex> hold(other.lock_);
    names = other.names;
}

NameTable &NameTable::operator=(const NameTable &other)
{
    if (this == &other) return *this;
    std::vector<std::string> copied;
    {
        std::lock_guard<std::mutex> hold(other.lock_);
        copied = other.names;
    }
    std::lock_guard<std::mutex> hold(lock_);
    names = std::move(copied);
    index_.clear();
    indexValid_ = false;
    return *this;
}

void NameTable::resize(size_t n)
{
    std::lock_guard<std::mutex> hold(lock_);
    names.resize(n);
    indexValid_ = false;
}

void NameTable::erase(const std::vector<int> &sortedPositions)
{
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = sortedPositions.rbegin(); it != sortedPositions.rend(); ++it)
        if (static_cast<size_t>(*it) < names.size()) names.erase(names.begin() + *it);
    indexValid_ = false;
}

void NameTable::set(int position, std::string name)
{
    std::lock_guard<std::mutex> hold(lock_);
    names[static_cast<size_t>(position)] = std::move(name);
    indexValid_ = false;
}

int NameTable::find(const std::string &name) const
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!indexValid_) {
        /* Built aside, so that running out of memory leaves the old,
         * invalid index for the next look-up to build again. */
        std::unordered_map<std::string, int> built;
        for (size_t k = 0; k < names.size(); ++k)
            if (!names[k].empty()) built.emplace(names[k], static_cast<int>(k)); /* keeps the first */
        index_.swap(built);
        indexValid_ = true;
    }
    auto it = index_.find(name);
    return it != index_.end() ? it->second : -1;
}

bool NameTable::hasOwn(size_t k) const
{
    std::lock_guard<std::mutex> hold(lock_);
    return k < names.size() && !names[k].empty();
}

std::string NameTable::nameOr(size_t k, char prefix) const
{
    std::lock_guard<std::mutex> hold(lock_);
    if (k < names.size() && !names[k].empty()) return names[k];
    return std::string(1, prefix) + std::to_string(k + 1);
}

size_t NameTable::longest() const
{
    std::lock_guard<std::mutex> hold(lock_);
    size_t n = 0;
    for (const std::string &s : names) n = std::max(n, s.size());
    return n;
}

} // namespace qvrx
