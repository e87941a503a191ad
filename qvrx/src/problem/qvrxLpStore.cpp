/*
 * qvrxLpStore.cpp -- the pending block in front of the problem's Clp model:
 * appending, handing over, and the bounds of pending columns.
 */
#include "problem/qvrxLpStore.h"

#include <utility>

namespace qvrx {

namespace {

const int kNoIndex = 0;
const double kNoValue = 0.0;

/* Frees a vector's storage, not only its elements: a handed-over block of
 * a million rows should not stay allocated beside Clp's copy. */
template <class T>
void release(std::vector<T> &v)
{
    std::vector<T>().swap(v);
}

/* Clp's starts of a batch given as the interface's int64 starts. */
std::vector<CoinBigIndex> clpStarts(int n, int64_t ncoefs, const int64_t start[])
{
    std::vector<CoinBigIndex> s(static_cast<size_t>(n) + 1, 0);
    for (int k = 1; k < n; ++k) s[k] = ncoefs > 0 ? static_cast<CoinBigIndex>(start[k] - start[0]) : 0;
    s[n] = static_cast<CoinBigIndex>(ncoefs);
    return s;
}

} // namespace

void LpStore::Lines::append(int n, const double lo[], const double up[], const double obj[], int64_t ncoefs,
                            const int64_t first[], const int idx[], const double val[])
{
    const size_t lines = lower.size(), objectives = objective.size(), starts = start.size(), entries = index.size();
    try {
        lower.insert(lower.end(), lo, lo + n);
        upper.insert(upper.end(), up, up + n);
        if (obj != nullptr) objective.insert(objective.end(), obj, obj + n);
        const CoinBigIndex base = start.back();
        for (int k = 1; k < n; ++k)
            start.push_back(ncoefs > 0 ? base + static_cast<CoinBigIndex>(first[k] - first[0]) : base);
        start.push_back(base + static_cast<CoinBigIndex>(ncoefs));
        if (ncoefs > 0) {
            index.insert(index.end(), idx, idx + ncoefs);
            value.insert(value.end(), val, val + ncoefs);
        }
    } catch (...) {
        /* Out of memory part-way: the block is as it was, and the call
         * fails. */
        lower.resize(lines);
        upper.resize(lines);
        objective.resize(objectives);
        start.resize(starts);
        index.resize(entries);
        value.resize(entries);
        throw;
    }
}

void LpStore::Lines::clear()
{
    release(lower);
    release(upper);
    release(objective);
    release(index);
    release(value);
    std::vector<CoinBigIndex>(1, 0).swap(start);
}

LpStore::LpStore(LpStore &&other) noexcept
{
    *this = std::move(other);
}

LpStore &LpStore::operator=(LpStore &&other) noexcept
{
    if (this == &other) return *this;
    std::scoped_lock both(lock_, other.lock_);
    lp_ = std::move(other.lp_);
    rows_ = std::move(other.rows_);
    cols_ = std::move(other.cols_);
    other.rows_.clear();
    other.cols_.clear();
    pending_.store(other.pending_.exchange(false), std::memory_order_release);
    return *this;
}

LpStore &LpStore::operator=(std::unique_ptr<ClpSimplex> model) noexcept
{
    std::lock_guard<std::mutex> guard(lock_);
    lp_ = std::move(model);
    rows_.clear();
    cols_.clear();
    pending_.store(false, std::memory_order_release);
    return *this;
}

int LpStore::rows() const
{
    if (!pending_.load(std::memory_order_acquire)) return lp_->numberRows();
    std::lock_guard<std::mutex> guard(lock_);
    return lp_->numberRows() + rows_.count();
}

int LpStore::cols() const
{
    if (!pending_.load(std::memory_order_acquire)) return lp_->numberColumns();
    std::lock_guard<std::mutex> guard(lock_);
    return lp_->numberColumns() + cols_.count();
}

void LpStore::addRows(int n, const double lower[], const double upper[], int64_t ncoefs, const int64_t start[],
                      const int index[], const double value[])
{
    if (n <= 0) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (direct(n)) {
        const std::vector<CoinBigIndex> s = clpStarts(n, ncoefs, start);
        lp_->addRows(n, lower, upper, s.data(), ncoefs > 0 ? index : &kNoIndex, ncoefs > 0 ? value : &kNoValue);
        return;
    }
    rows_.append(n, lower, upper, nullptr, ncoefs, start, index, value);
    pending_.store(true, std::memory_order_release);
}

void LpStore::addCols(int n, const double lower[], const double upper[], const double objective[], int64_t ncoefs,
                      const int64_t start[], const int index[], const double value[])
{
    if (n <= 0) return;
    std::lock_guard<std::mutex> guard(lock_);
    /* Clp takes columns before rows: an entry in a pending row needs that
     * row in Clp first. */
    if (rows_.count() > 0) {
        const int committed = lp_->numberRows();
        for (int64_t e = 0; e < ncoefs; ++e)
            if (index[e] >= committed) {
                commitLocked();
                break;
            }
    }
    std::vector<double> zeros;
    if (objective == nullptr) {
        zeros.assign(static_cast<size_t>(n), 0.0);
        objective = zeros.data();
    }
    if (direct(n)) {
        const std::vector<CoinBigIndex> s = clpStarts(n, ncoefs, start);
        lp_->addColumns(n, lower, upper, objective, s.data(), ncoefs > 0 ? index : &kNoIndex,
                        ncoefs > 0 ? value : &kNoValue);
        return;
    }
    cols_.append(n, lower, upper, objective, ncoefs, start, index, value);
    pending_.store(true, std::memory_order_release);
}

double LpStore::colLower(int j) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const int committed = lp_->numberColumns();
    return j < committed ? lp_->getColLower()[j] : cols_.lower[static_cast<size_t>(j - committed)];
}

double LpStore::colUpper(int j) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const int committed = lp_->numberColumns();
    return j < committed ? lp_->getColUpper()[j] : cols_.upper[static_cast<size_t>(j - committed)];
}

void LpStore::setColBounds(int j, double lower, double upper)
{
    std::lock_guard<std::mutex> guard(lock_);
    const int committed = lp_->numberColumns();
    if (j < committed) {
        lp_->setColumnBounds(j, lower, upper);
        return;
    }
    cols_.lower[static_cast<size_t>(j - committed)] = lower;
    cols_.upper[static_cast<size_t>(j - committed)] = upper;
}

bool LpStore::direct(int n) const
{
    /* A batch at least as large as the model goes to Clp at once: Clp's
     * cost, which grows with the model, is then paid by the batch, and
     * the pending block would only copy the data once more. Each such
     * batch at least doubles the model, so this costs no more in all. */
    return !pending_.load(std::memory_order_relaxed) &&
           static_cast<int64_t>(n) >= static_cast<int64_t>(lp_->numberRows()) + lp_->numberColumns();
}

void LpStore::setObjective(int j, double value)
{
    std::lock_guard<std::mutex> guard(lock_);
    const int committed = lp_->numberColumns();
    if (j < committed)
        lp_->setObjectiveCoefficient(j, value);
    else
        cols_.objective[static_cast<size_t>(j - committed)] = value;
}

void LpStore::setRowBounds(int i, double lower, double upper)
{
    std::lock_guard<std::mutex> guard(lock_);
    const int committed = lp_->numberRows();
    if (i < committed) {
        lp_->setRowBounds(i, lower, upper);
        return;
    }
    rows_.lower[static_cast<size_t>(i - committed)] = lower;
    rows_.upper[static_cast<size_t>(i - committed)] = upper;
}

void LpStore::commitPending() const
{
    std::lock_guard<std::mutex> guard(lock_);
    commitLocked();
}

void LpStore::commitLocked() const
{
    /* Each kind leaves the block once Clp holds it, so that a failure in
     * the rows (out of memory) does not add the columns twice later. */
    if (cols_.count() > 0) {
        const Lines &c = cols_;
        lp_->addColumns(c.count(), c.lower.data(), c.upper.data(), c.objective.data(), c.start.data(),
                        c.index.empty() ? &kNoIndex : c.index.data(), c.value.empty() ? &kNoValue : c.value.data());
        cols_.clear();
    }
    if (rows_.count() > 0) {
        const Lines &r = rows_;
        lp_->addRows(r.count(), r.lower.data(), r.upper.data(), r.start.data(),
                     r.index.empty() ? &kNoIndex : r.index.data(), r.value.empty() ? &kNoValue : r.value.data());
        rows_.clear();
    }
    pending_.store(false, std::memory_order_release);
}

} // namespace qvrx
