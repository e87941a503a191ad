/*
 * qvrxLpStore.h -- the problem's Clp model with a block of pending rows and
 * columns in front of it.
 *
 * Each of Clp's own additions resizes every row or column array and the
 * matrix, so a model added one row at a time would cost time quadratic in
 * its size. Added rows and columns therefore wait in the pending block and
 * reach Clp in one call of each kind the first time anything reads or
 * changes the model through operator-> or operator*: every use of the model
 * sees every addition, in the order made. rows() and cols() count the
 * pending lines without handing them over.
 *
 * A batch at least as large as the model goes to Clp at once. Columns go
 * to Clp before rows, so a pending row may name a pending column; a
 * pending column has its entries in rows Clp already holds (addCols hands
 * the block over first when a new column has an entry in a pending row).
 *
 * The block is guarded by its own lock, so that two threads reading one
 * problem (which reading never forbade) cannot both hand it over; a solve
 * hands it over before it starts, so the solving thread and a reader never
 * meet on it.
 */
#ifndef QVRX_LP_STORE_H
#define QVRX_LP_STORE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ClpSimplex.hpp"

namespace qvrx {

class LpStore {
public:
    LpStore() = default;
    LpStore(LpStore &&other) noexcept;
    LpStore &operator=(LpStore &&other) noexcept;
    /* A new model in place of the old one; pending lines are dropped. */
    LpStore &operator=(std::unique_ptr<ClpSimplex> model) noexcept;
    LpStore(const LpStore &) = delete;
    LpStore &operator=(const LpStore &) = delete;

    /* The model with every addition in it. */
    ClpSimplex &operator*() const { return model(); }
    ClpSimplex *operator->() const { return &model(); }
    ClpSimplex &model() const
    {
        if (pending_.load(std::memory_order_acquire)) commitPending();
        return *lp_;
    }
    /* Hands the pending lines to Clp now. */
    void commit() const
    {
        if (pending_.load(std::memory_order_acquire)) commitPending();
    }

    /* Rows and columns, pending ones included. */
    int rows() const;
    int cols() const;

    /* Appends n rows (or columns) in Clp's terms: bounds with Clp's
     * infinities, and the entries of item k at start[k] - start[0] up to
     * the next start (the last item's end is start[0] + ncoefs). The
     * caller has checked the indices. */
    void addRows(int n, const double lower[], const double upper[], int64_t ncoefs, const int64_t start[],
                 const int index[], const double value[]);
    void addCols(int n, const double lower[], const double upper[], const double objective[], int64_t ncoefs,
                 const int64_t start[], const int index[], const double value[]);

    /* Bounds and objective coefficients of columns and bounds of rows,
     * pending or not, in Clp's terms: setting them leaves a pending line
     * pending, since nothing of them needs the matrix. */
    double colLower(int j) const;
    double colUpper(int j) const;
    void setColBounds(int j, double lower, double upper);
    void setObjective(int j, double value);
    void setRowBounds(int i, double lower, double upper);

private:
    /* Lines of one kind in compressed form: entries of line k at
     * start[k] .. start[k + 1] - 1. */
    struct Lines {
        std::vector<double> lower, upper, objective; /* objective: columns only */
        std::vector<CoinBigIndex> start{0};
        std::vector<int> index;
        std::vector<double> value;
        int count() const { return static_cast<int>(lower.size()); }
        void append(int n, const double lo[], const double up[], const double obj[], int64_t ncoefs,
                    const int64_t first[], const int idx[], const double val[]);
        void clear();
    };

    /* Whether a batch of n lines goes to Clp without waiting (lock held). */
    bool direct(int n) const;
    void commitPending() const;
    void commitLocked() const;

    std::unique_ptr<ClpSimplex> lp_;
    mutable std::mutex lock_;
    mutable std::atomic<bool> pending_{false};
    mutable Lines rows_, cols_;
};

} // namespace qvrx

#endif /* QVRX_LP_STORE_H */
