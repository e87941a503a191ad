/*
 * qvrxNameTable.cpp -- the name tables of a problem: copies, changes under
 * the table's own lock, look-ups that rebuild the index from name to
 * position after a change, and the longest name.
 */
#include <algorithm>

#include "problem/qvrxNameTable.h"

namespace qvrx {

NameTable::NameTable(const NameTable &other)
{
    std::lock_guard<std::mutex> hold(other.lock_);
    names = other.names;
    longest_ = other.longest_;
    longestValid_ = other.longestValid_;
}

NameTable &NameTable::operator=(const NameTable &other)
{
    if (this == &other) return *this;
    std::vector<std::string> copied;
    size_t longest = 0;
    bool longestValid = false;
    {
        std::lock_guard<std::mutex> hold(other.lock_);
        copied = other.names;
        longest = other.longest_;
        longestValid = other.longestValid_;
    }
    std::lock_guard<std::mutex> hold(lock_);
    names = std::move(copied);
    index_.clear();
    indexValid_ = false;
    longest_ = longest;
    longestValid_ = longestValid;
    return *this;
}

void NameTable::resize(size_t n)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (n < names.size()) longestValid_ = false;
    names.resize(n);
    indexValid_ = false;
}

void NameTable::erase(const std::vector<int> &sortedPositions)
{
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = sortedPositions.rbegin(); it != sortedPositions.rend(); ++it)
        if (static_cast<size_t>(*it) < names.size()) names.erase(names.begin() + *it);
    indexValid_ = false;
    longestValid_ = false;
}

void NameTable::set(int position, std::string name)
{
    std::lock_guard<std::mutex> hold(lock_);
    std::string &slot = names[static_cast<size_t>(position)];
    if (name.size() >= longest_) longest_ = name.size();
    else if (slot.size() == longest_) longestValid_ = false; /* the longest may be the one replaced */
    slot = std::move(name);
    indexValid_ = false;
}

void NameTable::assign(std::vector<std::string> all)
{
    size_t longest = 0;
    for (const std::string &s : all) longest = std::max(longest, s.size());
    std::lock_guard<std::mutex> hold(lock_);
    names = std::move(all);
    index_.clear();
    indexValid_ = false;
    longest_ = longest;
    longestValid_ = true;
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
    if (!longestValid_) {
        longest_ = 0;
        for (const std::string &s : names) longest_ = std::max(longest_, s.size());
        longestValid_ = true;
    }
    return longest_;
}

} // namespace qvrx
