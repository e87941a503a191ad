/* zlvIncChol.cpp -- limited-memory incomplete Cholesky and its solves.
 *
 * The routines keep the 1-based indexing of their storage: every array is
 * reached through a small accessor that maps index t to element t - 1, so
 * the algorithm reads as it is stated. */
#include "linalg/zlvIncChol.h"

#include <algorithm>
#include <cmath>

namespace {

/* 1-based view of an array. */
template <class T>
struct One {
    T *base;
    T &operator()(int64_t t) const { return base[t - 1]; }
};
template <class T>
One<T> one(T *p)
{
    return One<T>{p};
}

constexpr double kDefaultShiftBound = 1e-3;
/* Each successful attempt at the bound tries a bound 512 times smaller. */
constexpr double kShiftBoundReduction = 1.0 / 512.0;
constexpr int kBoundReductions = 3;
constexpr int32_t kInsertionSortLimit = 20;

/* |x(keys(t))| for the selection. */
struct Magnitude {
    One<const double> x;
    One<int32_t> keys;
    double operator()(int64_t t) const { return std::fabs(x(keys(t))); }
};

/* Moves the entry at position i down the heap of positions 1..size. */
void siftDown(One<int32_t> keys, int32_t i, int32_t size, int32_t value)
{
    int32_t j = i;
    while (2 * j <= size) {
        int32_t child = 2 * j;
        if (child < size && keys(child + 1) > keys(child)) child++;
        if (keys(child) <= value) break;
        keys(j) = keys(child);
        j = child;
    }
    keys(j) = value;
}

bool allFinite(int32_t n, int64_t nnz, const double *values, const double *diag)
{
    for (int32_t i = 0; i < n; i++)
        if (!std::isfinite(diag[i])) return false;
    for (int64_t t = 0; t < nnz; t++)
        if (!std::isfinite(values[t])) return false;
    return true;
}

} // namespace

int insort(const int32_t *count, int32_t *keysArray)
{
    One<int32_t> keys = one(keysArray);
    for (int32_t i = 2; i <= *count; i++) {
        const int32_t key = keys(i);
        int32_t j = i - 1;
        while (j >= 1 && keys(j) > key) {
            keys(j + 1) = keys(j);
            j--;
        }
        keys(j + 1) = key;
    }
    return 0;
}

int ihsort(const int32_t *count, int32_t *keysArray)
{
    const int32_t n = *count;
    if (n <= 1) return 0;
    One<int32_t> keys = one(keysArray);
    for (int32_t k = n / 2; k >= 1; k--) siftDown(keys, k, n, keys(k));
    for (int32_t i = n; i >= 2; i--) {
        const int32_t moved = keys(i);
        keys(i) = keys(1);
        siftDown(keys, 1, i - 1, moved);
    }
    return 0;
}

int dsel2(const int32_t *count, const double *xArray, int32_t *keysArray, const int32_t *kArg)
{
    const int32_t n = *count, k = *kArg;
    if (n <= 1 || k <= 0 || k > n) return 0;
    One<int32_t> keys = one(keysArray);
    const Magnitude v{one(xArray), keys};
    auto swap = [&](int32_t a, int32_t b) { std::swap(keys(a), keys(b)); };

    int32_t l = 1, u = n, lp = 2 * n, lc = n;
    while (l < u) {
        /* The median of the five entries at l + s (u - l), s = 0, 1/4, 1/2,
         * 3/4, 1, moved to position l as the pivot. */
        const int32_t p1 = (u + 3 * l) / 4, p2 = (u + l) / 2, p3 = (3 * u + l) / 4;
        if (v(l) > v(p1)) swap(l, p1);
        if (v(p2) > v(p3)) swap(p2, p3);
        if (v(p3) > v(p1)) {
            swap(p3, u);
            if (v(p2) > v(p3)) swap(p2, p3);
        } else {
            swap(p1, u);
            if (v(l) > v(p1)) swap(l, p1);
        }
        if (v(p1) > v(p3)) {
            if (v(l) <= v(p3)) swap(l, p3);
        } else {
            if (v(p2) <= v(p1))
                swap(l, p1);
            else
                swap(l, p2);
        }

        /* Partition about the pivot, which then moves to position m. */
        int32_t m = l;
        for (int32_t t = l + 1; t <= u; t++) {
            if (v(t) < v(l)) {
                m++;
                swap(m, t);
            }
        }
        swap(l, m);

        if (k >= m) l = m + 1;
        if (k <= m) u = m - 1;

        /* Many entries equal to the pivot keep the subarray from shrinking
         * by a third over two rounds: gather them next to it. */
        if (3 * (u - l) > 2 * lp && k > m) {
            int32_t e = m;
            for (int32_t t = l; t <= u; t++) {
                if (v(t) == v(m)) {
                    e++;
                    swap(e, t);
                }
            }
            l = e + 1;
            if (k <= e) u = e - 1;
        }
        lp = lc;
        lc = u - l;
    }
    return 0;
}

int dicf(const int32_t *nArg, const int64_t *nnzArg, double *values, double *diagArray,
         int64_t *colStarts, int32_t *rowIndices, const int32_t *pArg, int32_t *pivotInfo,
         int32_t *rowList, int32_t *marks, int32_t *links, double *work)
{
    const int32_t n = *nArg;
    const int64_t nnz = *nnzArg;
    const int32_t p = *pArg;
    One<double> a = one(values), diag = one(diagArray), W = one(work);
    One<int64_t> start = one(colStarts);
    One<int32_t> row = one(rowIndices), R = one(rowList), F = one(marks), K = one(links);

    *pivotInfo = 0;
    for (int32_t i = 1; i <= n; i++) {
        F(i) = 0;
        K(i) = 0;
    }

    /* Move A's entries up by n p positions: column j of L is written from
     * the front while column j of A is read further up, and L's column
     * holds at most p entries more, so writing never overtakes reading. */
    const int64_t q = static_cast<int64_t>(n) * p;
    for (int32_t j = 1; j <= n + 1; j++) start(j) += q;
    for (int64_t t = nnz; t >= 1; t--) {
        a(t + q) = a(t);
        row(t + q) = row(t);
    }
    int64_t s = start(1);
    start(1) = 1;

    for (int32_t j = 1; j <= n; j++) {
        int32_t count = 0;
        for (int64_t t = s; t <= start(j + 1) - 1; t++) {
            const int32_t i = row(t);
            W(i) = a(t);
            R(++count) = i;
            F(i) = 1;
        }

        if (diag(j) <= 0.0) {
            *pivotInfo = -j;
            return 0;
        }
        diag(j) = std::sqrt(diag(j));

        /* Update by the earlier columns linked into row j's list. F(k) of a
         * finished column k is the position of its next entry; each column
         * is relinked into the list of the row of the entry after it. */
        int32_t k = K(j);
        while (k != 0) {
            const int64_t t = F(k);
            const int64_t e = start(k + 1) - 1;
            const double lambda = a(t);
            const int32_t next = K(k);
            if (t + 1 < e) {
                F(k) = static_cast<int32_t>(t + 1);
                K(k) = K(row(t + 1));
                K(row(t + 1)) = k;
            }
            for (int64_t u = t + 1; u <= e; u++) {
                const int32_t i = row(u);
                if (F(i) != 0) {
                    W(i) -= lambda * a(u);
                } else {
                    F(i) = 1;
                    R(++count) = i;
                    W(i) = -lambda * a(u);
                }
            }
            k = next;
        }

        for (int32_t t = 1; t <= count; t++) W(R(t)) /= diag(j);

        /* Keep the entries of largest magnitude, rows ascending. */
        const int64_t columnEntries = start(j + 1) - s;
        const int32_t keep = static_cast<int32_t>(std::min<int64_t>(p + columnEntries, count));
        const int32_t first = count - keep + 1;
        if (count > 0) dsel2(&count, work, rowList, &first);
        if (keep >= 2) {
            if (keep <= kInsertionSortLimit)
                insort(&keep, &R(first));
            else
                ihsort(&keep, &R(first));
        }

        const int64_t b = start(j);
        for (int32_t t = 0; t < keep; t++) {
            row(b + t) = R(first + t);
            a(b + t) = W(R(first + t));
        }
        for (int32_t t = first; t <= count; t++) diag(R(t)) -= W(R(t)) * W(R(t));

        if (keep >= 2) {
            F(j) = static_cast<int32_t>(b);
            K(j) = K(row(b));
            K(row(b)) = j;
        }
        for (int32_t t = 1; t <= count; t++) F(R(t)) = 0;

        s = start(j + 1);
        start(j + 1) = b + keep;
    }
    return 0;
}

int dicfs(const int32_t *nArg, const int64_t *nnzArg, const double *lowerValues,
          const double *diagValues, const int64_t *lowerColStarts, const int32_t *lowerRowIndices,
          double *factorValues, double *factorDiag, int64_t *lColStarts, int32_t *lRowIndices,
          const int32_t *extraPerColumn, double *shift, int32_t *intWork, double *work1,
          double *work2)
{
    const int32_t n = *nArg;
    const int64_t nnz = *nnzArg;
    if (!allFinite(n, nnz, lowerValues, diagValues) || *shift == HUGE_VAL) return ZLV_ICF_NONFINITE;

    One<const double> aval = one(lowerValues), adiag = one(diagValues);
    One<const int64_t> acol = one(lowerColStarts);
    One<const int32_t> arow = one(lowerRowIndices);
    One<double> lval = one(factorValues), ldiag = one(factorDiag), w1 = one(work1), w2 = one(work2);
    One<int64_t> lcol = one(lColStarts);
    One<int32_t> lrow = one(lRowIndices);

    /* Column norms, and the scaling that gives every column unit norm. */
    for (int32_t i = 1; i <= n; i++) w1(i) = adiag(i) * adiag(i);
    for (int32_t j = 1; j <= n; j++) {
        for (int64_t t = acol(j); t <= acol(j + 1) - 1; t++) {
            const double v2 = aval(t) * aval(t);
            w1(j) += v2;
            w1(arow(t)) += v2;
        }
    }
    for (int32_t i = 1; i <= n; i++) w1(i) = std::sqrt(w1(i));
    for (int32_t i = 1; i <= n; i++) w2(i) = w1(i) > 0.0 ? 1.0 / std::sqrt(w1(i)) : 1.0;

    double bound = *shift > 0.0 ? *shift : kDefaultShiftBound;
    double alpha = 0.0;
    for (int32_t i = 1; i <= n; i++) {
        if (adiag(i) == 0.0)
            alpha = bound;
        else
            alpha = std::max(alpha, -(adiag(i) * w2(i)) * w2(i));
    }
    if (alpha > 0.0) alpha = std::max(alpha, bound);

    int32_t reductions = 1;
    for (int attempt = 1;; attempt++) {
        if (!std::isfinite(alpha)) {
            *shift = alpha;
            return ZLV_ICF_NONFINITE;
        }
        if (attempt > ZLV_ICF_MAX_ATTEMPTS) {
            *shift = alpha;
            return ZLV_ICF_NO_SHIFT;
        }
        for (int32_t j = 1; j <= n + 1; j++) lcol(j) = acol(j);
        for (int64_t t = 1; t <= nnz; t++) lrow(t) = arow(t);
        for (int32_t j = 1; j <= n; j++) {
            ldiag(j) = (w2(j) * w2(j)) * adiag(j) + alpha;
            for (int64_t t = acol(j); t <= acol(j + 1) - 1; t++) lval(t) = w2(j) * aval(t) * w2(arow(t));
        }
        int32_t info = 0;
        dicf(nArg, nnzArg, factorValues, factorDiag, lColStarts, lRowIndices, extraPerColumn, &info,
             intWork, intWork + n, intWork + 2 * static_cast<int64_t>(n), work1);
        if (info < 0) {
            alpha = std::max(2.0 * alpha, bound);
            continue;
        }
        /* A factor at the bound itself: try a smaller bound, twice. */
        if (alpha == bound && reductions < kBoundReductions) {
            bound *= kShiftBoundReduction;
            alpha = bound;
            reductions++;
            continue;
        }
        break;
    }

    for (int32_t i = 1; i <= n; i++) ldiag(i) /= w2(i);
    for (int64_t t = 1; t <= lcol(n + 1) - 1; t++) lval(t) /= w2(lrow(t));
    *shift = alpha;
    return 0;
}

int dstrsol(const int32_t *nArg, const double *factorValues, const double *factorDiag,
            const int64_t *lColStarts, const int32_t *lRowIndices, double *rArray,
            const int32_t *solveTask)
{
    const int32_t n = *nArg;
    if (n <= 0) return 0;
    One<const double> l = one(factorValues), ldiag = one(factorDiag);
    One<const int64_t> start = one(lColStarts);
    One<const int32_t> row = one(lRowIndices);
    One<double> r = one(rArray);

    if (*solveTask == 1) {
        for (int32_t j = 1; j <= n; j++) {
            const double t = r(j) / ldiag(j);
            for (int64_t u = start(j); u <= start(j + 1) - 1; u++) r(row(u)) -= l(u) * t;
            r(j) = t;
        }
    } else if (*solveTask == 2) {
        r(n) /= ldiag(n);
        for (int32_t j = n - 1; j >= 1; j--) {
            double sigma = 0.0;
            for (int64_t u = start(j); u <= start(j + 1) - 1; u++) sigma += l(u) * r(row(u));
            r(j) = (r(j) - sigma) / ldiag(j);
        }
    }
    return 0;
}
