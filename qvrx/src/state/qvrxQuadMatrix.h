/*
 * qvrxQuadMatrix.h -- the upper triangle (i <= j) of a symmetric matrix:
 * the quadratic objective and the quadratic matrix of a row.
 *
 * Changes are appended to a log in the order made, each in O(1), and the
 * log is merged into the sorted entries once, when something reads the
 * matrix (a solve, a query, a write, a deletion of columns), with a sort
 * that costs O(changes + columns), or earlier when the log grows far
 * longer than the matrix (many changes of few entries). The merge replays the log in order, so
 * the matrix read back is the one the changes, applied one by one, give:
 * (i, j) and (j, i) are one entry, additions are summed in the order made,
 * a setting replaces, and an entry whose value becomes exactly 0 leaves.
 *
 * Reading is iteration in ascending (i, j), with elements e as a map of
 * pairs gives them (e.first.first, e.first.second, e.second). Readers on
 * several threads may find the log unmerged at once: the merge is done
 * once, under the matrix's own lock. Changes take turns with readers by
 * the store's lock, as every change of a problem does.
 */
#ifndef QVRX_QUAD_MATRIX_H
#define QVRX_QUAD_MATRIX_H

#include <stddef.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace qvrx {

class QuadMatrix {
public:
    using Entry = std::pair<std::pair<int, int>, double>;
    using iterator = std::vector<Entry>::iterator;
    using const_iterator = std::vector<Entry>::const_iterator;

    QuadMatrix() = default;
    QuadMatrix(const QuadMatrix &other);
    QuadMatrix(QuadMatrix &&other) noexcept;
    QuadMatrix &operator=(const QuadMatrix &other);
    QuadMatrix &operator=(QuadMatrix &&other) noexcept;

    /* The entries in ascending (i, j). Values may be changed through the
     * iterators of a matrix one owns; keys may not. */
    const_iterator begin() const { return settled().begin(); }
    const_iterator end() const { return settled().end(); }
    iterator begin() { return settledMutable().begin(); }
    iterator end() { return settledMutable().end(); }
    size_t size() const { return settled().size(); }
    bool empty() const { return settled().empty(); }
    /* The entry (i, j), in either order, or 0. */
    double get(int i, int j) const;

    /* v added to (i, j), in either order; columns are not checked. */
    void add(int i, int j, double v) { log(i, j, v, false); }
    /* (i, j), in either order, becomes v (0: it leaves). */
    void set(int i, int j, double v) { log(i, j, v, true); }
    void clear();
    /* Room in the log for n more changes, growing it geometrically. */
    void reserve(size_t n)
    {
        if (pending_.capacity() - pending_.size() < n) pending_.reserve(std::max(pending_.size() + n, 2 * pending_.capacity()));
    }
    /* Drops the entries that touch a column whose new index is -1 and
     * renumbers the rest (the renumbering keeps the columns' order). */
    void renumber(const std::vector<int> &newIndex);
    /* Whether the matrix may be empty after the merge; false means that it
     * surely is not: the log holds fewer changes than there are entries.
     * Lets the owner of many matrices ask empty() only when the answer is
     * open, so that many small changes of one matrix merge rarely. */
    bool mayBeEmpty() const { return pending_.size() >= entries_.size(); }

private:
    /* A change of the log: i <= j; set changes carry i as -(i + 1). */
    struct Change {
        int i, j;
        double v;
    };

    void log(int i, int j, double v, bool set);
    const std::vector<Entry> &settled() const
    {
        if (dirty_.load(std::memory_order_acquire)) merge();
        return entries_;
    }
    std::vector<Entry> &settledMutable()
    {
        if (dirty_.load(std::memory_order_acquire)) merge();
        return entries_;
    }
    void merge() const;

    mutable std::vector<Entry> entries_; /* sorted, unique, no zero */
    mutable std::vector<Change> pending_;
    mutable std::atomic<bool> dirty_{false};
    mutable std::mutex lock_;
};

} // namespace qvrx

#endif /* QVRX_QUAD_MATRIX_H */
