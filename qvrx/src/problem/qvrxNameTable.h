/*
 * qvrxNameTable.h -- the names of one kind (rows, columns or sets) that a
 * problem keeps, with the index from name to position that look-ups
 * build. problem/qvrxNameTable.cpp holds the functions; the names'
 * interface is the store's (store/qvrxNames.cpp).
 */
#ifndef QVRX_NAME_TABLE_H
#define QVRX_NAME_TABLE_H

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace qvrx {

/* Names of one kind: "" for an entry without a name of its own. The index
 * from name to position is rebuilt on the first look-up after a change;
 * with duplicates the lowest position answers. The length of the longest
 * name is kept as names are stored, and counted again only after a change
 * that may have shortened it.
 *
 * Queries of names run on any number of threads at once, beside a change
 * of another thread (which holds the store lock): the table's own lock
 * guards the names and the index, so that a look-up that rebuilds the
 * index, and a change, each run alone. The member functions take it; code
 * that reads names directly holds the store lock (a change or a whole
 * read) or runs inside the optimisation, where no change comes. */
struct NameTable {
    std::vector<std::string> names;
    NameTable() = default;
    NameTable(const NameTable &other);
    NameTable &operator=(const NameTable &other);
    void resize(size_t n);
    void erase(const std::vector<int> &sortedPositions);
    void set(int position, std::string name);
    /* All the names at once, in place of the old ones. */
    void assign(std::vector<std::string> all);
    /* The position of name, or -1. */
    int find(const std::string &name) const;
    /* Whether entry k exists and has a name of its own. */
    bool hasOwn(size_t k) const;
    /* Entry k's own name, else its default name: prefix and k + 1. */
    std::string nameOr(size_t k, char prefix) const;
    size_t longest() const;

private:
    mutable std::mutex lock_;
    mutable std::unordered_map<std::string, int> index_;
    mutable bool indexValid_ = false;
    mutable size_t longest_ = 0;
    mutable bool longestValid_ = true;
};

} // namespace qvrx

#endif /* QVRX_NAME_TABLE_H */
