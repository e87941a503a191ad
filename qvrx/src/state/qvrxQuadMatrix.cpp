/*
 * qvrxQuadMatrix.cpp -- the quadratic matrix's log of changes and its
 * merge into the sorted entries.
 *
 * The merge sorts the log stably by (i, j), so that the changes of one
 * entry keep the order they were made in: by two passes of a counting sort
 * (by j, then by i) when the log is long beside the largest column index,
 * by a comparison sort otherwise, and not at all when the log came sorted,
 * as a whole load from ordered arrays does. One linear pass then replays
 * each entry's changes onto its stored value.
 */
#include "state/qvrxQuadMatrix.h"

#include <algorithm>

namespace qvrx {

namespace {

/* Logs shorter than this are sorted by comparison whatever the columns. */
constexpr size_t kCountingFrom = 512;
/* A log's storage up to this many changes stays for the next ones. */
constexpr size_t kKeptLog = 4096;
/* A log this long is merged before the matrix is read when it also holds
 * more than four changes per entry. */
constexpr size_t kMergeFrom = size_t(1) << 20;

} // namespace

QuadMatrix::QuadMatrix(const QuadMatrix &other) : entries_(other.settled()) {}

QuadMatrix::QuadMatrix(QuadMatrix &&other) noexcept
    : entries_(std::move(other.entries_)), pending_(std::move(other.pending_)),
      dirty_(other.dirty_.exchange(false, std::memory_order_acq_rel))
{
    other.entries_.clear();
    other.pending_.clear();
}

QuadMatrix &QuadMatrix::operator=(const QuadMatrix &other)
{
    if (this != &other) {
        entries_ = other.settled();
        pending_.clear();
        dirty_.store(false, std::memory_order_release);
    }
    return *this;
}

QuadMatrix &QuadMatrix::operator=(QuadMatrix &&other) noexcept
{
    if (this != &other) {
        entries_ = std::move(other.entries_);
        pending_ = std::move(other.pending_);
        dirty_.store(other.dirty_.exchange(false, std::memory_order_acq_rel), std::memory_order_release);
        other.entries_.clear();
        other.pending_.clear();
    }
    return *this;
}

void QuadMatrix::log(int i, int j, double v, bool set)
{
    if (j < i) std::swap(i, j);
    pending_.push_back(Change{set ? -(i + 1) : i, j, v});
    dirty_.store(true, std::memory_order_release);
    /* A log far longer than the matrix is merged at once, so that changes
     * repeated on few entries keep the storage near the matrix's own; each
     * merge costs at most a few changes' worth of the ones it takes in. */
    if (pending_.size() >= kMergeFrom && pending_.size() > 4 * entries_.size()) merge();
}

double QuadMatrix::get(int i, int j) const
{
    if (j < i) std::swap(i, j);
    const std::vector<Entry> &e = settled();
    const std::pair<int, int> key(i, j);
    auto it = std::lower_bound(e.begin(), e.end(), key, [](const Entry &a, const std::pair<int, int> &k) {
        return a.first < k;
    });
    return it != e.end() && it->first == key ? it->second : 0.0;
}

void QuadMatrix::clear()
{
    std::vector<Entry>().swap(entries_);
    std::vector<Change>().swap(pending_);
    dirty_.store(false, std::memory_order_release);
}

void QuadMatrix::renumber(const std::vector<int> &newIndex)
{
    std::vector<Entry> &e = settledMutable();
    size_t kept = 0;
    for (const Entry &x : e) {
        const int i = newIndex[static_cast<size_t>(x.first.first)], j = newIndex[static_cast<size_t>(x.first.second)];
        if (i >= 0 && j >= 0) e[kept++] = Entry{{i, j}, x.second};
    }
    e.resize(kept);
}

void QuadMatrix::merge() const
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!dirty_.load(std::memory_order_acquire)) return; /* another reader merged it */
    auto row = [](const Change &c) { return c.i < 0 ? -(c.i + 1) : c.i; };
    auto before = [&](const Change &a, const Change &b) {
        const int ra = row(a), rb = row(b);
        return ra < rb || (ra == rb && a.j < b.j);
    };

    std::vector<Change> sorted;
    const std::vector<Change> *log = &pending_;
    if (!std::is_sorted(pending_.begin(), pending_.end(), before)) {
        int top = 0;
        for (const Change &c : pending_) top = std::max(top, c.j); /* j >= i */
        const size_t span = static_cast<size_t>(top) + 1;
        if (pending_.size() < kCountingFrom || span > 4 * pending_.size()) {
            sorted = pending_;
            std::stable_sort(sorted.begin(), sorted.end(), before);
        } else {
            /* Least significant key first: by j, then stably by i. */
            std::vector<Change> byJ(pending_.size());
            sorted.resize(pending_.size());
            std::vector<size_t> at(span + 1);
            for (const Change &c : pending_) ++at[static_cast<size_t>(c.j) + 1];
            for (size_t k = 0; k < span; ++k) at[k + 1] += at[k];
            for (const Change &c : pending_) byJ[at[static_cast<size_t>(c.j)]++] = c;
            std::fill(at.begin(), at.end(), 0);
            for (const Change &c : byJ) ++at[static_cast<size_t>(row(c)) + 1];
            for (size_t k = 0; k < span; ++k) at[k + 1] += at[k];
            for (const Change &c : byJ) sorted[at[static_cast<size_t>(row(c))]++] = c;
        }
        log = &sorted;
    }

    /* The stored entries and the log's, both ascending, into one. */
    std::vector<Entry> out;
    out.reserve(entries_.size() + log->size());
    auto e = entries_.begin();
    for (size_t k = 0; k < log->size();) {
        const std::pair<int, int> key(row((*log)[k]), (*log)[k].j);
        while (e != entries_.end() && e->first < key) out.push_back(*e++);
        bool present = false;
        double value = 0.0;
        if (e != entries_.end() && e->first == key) {
            present = true;
            value = e->second;
            ++e;
        }
        /* The entry's changes in the order made, as setting and adding one
         * at a time would apply them. */
        for (; k < log->size() && row((*log)[k]) == key.first && (*log)[k].j == key.second; ++k) {
            const Change &c = (*log)[k];
            if (c.i < 0) {
                value = c.v;
            } else {
                value = (present ? value : 0.0) + c.v;
            }
            present = value != 0.0;
        }
        if (present) out.push_back(Entry{key, value});
    }
    out.insert(out.end(), e, entries_.end());
    /* Room the log's repeats left over goes back when it is a large part. */
    if (out.capacity() - out.size() > out.size() / 4 + 64) out.shrink_to_fit();
    entries_.swap(out);
    if (pending_.capacity() > kKeptLog) std::vector<Change>().swap(pending_);
    else pending_.clear();
    dirty_.store(false, std::memory_order_release);
}

} // namespace qvrx
