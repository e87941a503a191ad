/*
 * qvrxLoad.cpp -- loading a problem and changing its data in place: the
 * objective, bounds, right-hand sides, matrix coefficients, the quadratic
 * objective, and column deletion.
 */
#include <climits>

#include "qvrxProblem.h"

namespace qvrx {

// Turns one row into the interval lo..up that Clp works with. load and QVRXchgrhs both come here,
// so a row type means the same on either path. Any type other than E, G and L is taken as a range
// row.
void rowBounds(char t, double rhs, double r, double &lo, double &up)
{
    switch (t) {
    case 'E': lo = up = rhs; break;
    case 'G': lo = rhs; up = kInfinity; break;
    case 'L': lo = -kInfinity; up = rhs; break;
    default: /* 'R' */
        // The sign of r picks the side on which the interval extends from rhs: rhs 10 with r 3
        // gives 10..13, with r -3 it gives 7..10.
        lo = r >= 0 ? rhs : rhs + r;
        up = r >= 0 ? rhs + r : rhs;
        break;
    }
    lo = toClp(lo);
    up = toClp(up);
}

} // namespace qvrx

namespace {

bool validType(char t)
{
    return t == 'E' || t == 'G' || t == 'L' || t == 'R';
}

int load(QVRXprob prob, int ncols, int nrows, const char rowtype[], const double rhs[], const double range[],
         const double obj[], const int64_t start[], const int collen[], const int rowind[], const double val[],
         const double lb[], const double ub[])
{
    if (prob == nullptr || ncols < 0 || nrows < 0) return 1;
    if (ncols > 0 && start == nullptr) return 1;
    if (nrows > 0 && (rowtype == nullptr || rhs == nullptr)) return 1;
    // Row types, column extents and row indices are scanned only in checked mode; with it off the
    // caller answers for them.
    if (qvrx::checking()) {
        for (int i = 0; i < nrows; ++i)
            if (!validType(rowtype[i])) return 1;
        for (int j = 0; j < ncols; ++j) {
            // Without collen a column ends where the next begins, so start then needs ncols + 1
            // entries. With collen, ncols entries are enough and columns may have gaps between
            // them.
            const int64_t count = collen != nullptr ? collen[j] : start[j + 1] - start[j];
            if (count < 0 || start[j] < 0) return 1;
            for (int64_t e = start[j]; e < start[j] + count; ++e)
                if (rowind[e] < 0 || rowind[e] >= nrows) return 1;
        }
    }
    return qvrx::guarded([&] {
        /* Clp takes its own index type for the starts, with the column
         * lengths beside them. */
        std::vector<CoinBigIndex> starts(static_cast<size_t>(ncols) + 1, 0);
        std::vector<int> lengths(static_cast<size_t>(ncols), 0);
        for (int j = 0; j < ncols; ++j) {
            const int64_t count = collen != nullptr ? collen[j] : start[j + 1] - start[j];
            // Offsets arrive as 64 bits but lengths are handed on as int. A column reaching past
            // INT_MAX returns 3, the code also used for an allocation failure, before prob is
            // touched.
            if (start[j] > INT_MAX || start[j] + count > INT_MAX) return 3;
            starts[j] = static_cast<CoinBigIndex>(start[j]);
            lengths[j] = static_cast<int>(count);
        }
        // The closing entry is the end of the last column: a last start of 2 with length 3 gives
        // 5.
        if (ncols > 0) starts[ncols] = starts[ncols - 1] + lengths[ncols - 1];
        std::vector<double> cl(static_cast<size_t>(ncols)), cu(static_cast<size_t>(ncols));
        std::vector<double> rl(static_cast<size_t>(nrows)), ru(static_cast<size_t>(nrows));
        std::vector<double> c(static_cast<size_t>(ncols), 0.0);
        for (int j = 0; j < ncols; ++j) {
            cl[j] = qvrx::toClp(lb != nullptr ? lb[j] : 0.0);
            cu[j] = qvrx::toClp(ub != nullptr ? ub[j] : qvrx::kInfinity);
            if (obj != nullptr) c[j] = obj[j];
        }
        // Types and ranges are kept beside the solver because it receives only the resulting
        // lo..up, and QVRXchgrhs needs both to rebuild that interval from a new right-hand side.
        prob->rowType.assign(rowtype, rowtype + nrows);
        prob->range.assign(static_cast<size_t>(nrows), 0.0);
        for (int i = 0; i < nrows; ++i) {
            // With no range array r stays 0, so an 'R' row gets both bounds at rhs.
            if (range != nullptr) prob->range[i] = range[i];
            qvrx::rowBounds(rowtype[i], rhs[i], prob->range[i], rl[i], ru[i]);
        }
        auto lp = std::make_unique<ClpSimplex>();
        lp->setLogLevel(0);
        lp->loadProblem(ncols, nrows, starts.data(), rowind, val, lengths.data(), cl.data(), cu.data(), c.data(),
                        rl.data(), ru.data());
        prob->lp = std::move(lp);
        // The earlier model's quadratic entries must not outlive a load: QVRXloadqp64 appends to
        // this list and counts on finding it empty. The controls are left as they were set.
        prob->quad.clear();
        prob->freshLoad = true;
        prob->status = QVRX_LP_UNSTARTED;
        prob->iterations = 0;
        prob->objective = 0.0;
        return 0;
    });
}

// The pointer and count tests always run, the index range test only in checked mode. Callers run
// it before changing anything, so one rejected index rejects the whole call.
bool validColumns(QVRXprob prob, int n, const int idx[])
{
    if (prob == nullptr || n < 0 || (n > 0 && idx == nullptr)) return false;
    if (!qvrx::checking()) return true;
    const int cols = prob->lp->numberColumns();
    for (int k = 0; k < n; ++k)
        if (idx[k] < 0 || idx[k] >= cols) return false;
    return true;
}

bool validRows(QVRXprob prob, int n, const int idx[])
{
    if (prob == nullptr || n < 0 || (n > 0 && idx == nullptr)) return false;
    if (!qvrx::checking()) return true;
    const int rows = prob->lp->numberRows();
    for (int k = 0; k < n; ++k)
        if (idx[k] < 0 || idx[k] >= rows) return false;
    return true;
}

// Indices are tested here even with checked mode off, and all of them before the first write, so
// one bad entry leaves the matrix unchanged.
int changeCoefficients(QVRXprob prob, int64_t n, const int rows[], const int cols[], const double vals[])
{
    if (prob == nullptr || n < 0 || (n > 0 && (rows == nullptr || cols == nullptr || vals == nullptr))) return 1;
    const int nr = prob->lp->numberRows(), nc = prob->lp->numberColumns();
    for (int64_t k = 0; k < n; ++k)
        if (rows[k] < 0 || rows[k] >= nr || cols[k] < 0 || cols[k] >= nc) return 1;
    return qvrx::guarded([&] {
        /* Zeros stay in the matrix so that its pattern does not move under
         * a caller that changes the same entries again. */
        for (int64_t k = 0; k < n; ++k) prob->lp->modifyCoefficient(rows[k], cols[k], vals[k], true);
        return 0;
    });
}

} // namespace

extern "C" {

int QVRXloadlp64(QVRXprob prob, const char *, int ncols, int nrows, const char rowtype[], const double rhs[],
                 const double range[], const double obj[], const int64_t start[], const int collen[],
                 const int rowind[], const double val[], const double lb[], const double ub[])
{
    return load(prob, ncols, nrows, rowtype, rhs, range, obj, start, collen, rowind, val, lb, ub);
}

int QVRXloadqp64(QVRXprob prob, const char *, int ncols, int nrows, const char rowtype[], const double rhs[],
                 const double range[], const double obj[], const int64_t start[], const int collen[],
                 const int rowind[], const double val[], const double lb[], const double ub[], int64_t nq,
                 const int qrow[], const int qcol[], const double qval[])
{
    if (nq < 0 || (nq > 0 && (qrow == nullptr || qcol == nullptr || qval == nullptr))) return 1;
    // Tested ahead of load so that a bad quadratic index leaves the problem already held by prob
    // intact.
    for (int64_t k = 0; k < nq; ++k)
        if (qrow[k] < 0 || qrow[k] >= ncols || qcol[k] < 0 || qcol[k] >= ncols) return 1;
    const int rc = load(prob, ncols, nrows, rowtype, rhs, range, obj, start, collen, rowind, val, lb, ub);
    if (rc != 0) return rc;
    return qvrx::guarded([&] {
        prob->quad.reserve(static_cast<size_t>(nq));
        for (int64_t k = 0; k < nq; ++k) prob->quad.push_back({qrow[k], qcol[k], qval[k]});
        return 0;
    });
}

int QVRXgetqobj(QVRXprob prob, int i, int j, double *value)
{
    if (prob == nullptr || value == nullptr) return 1;
    *value = 0.0;
    // A pair matches in either order and its matches are summed: entries (0,1) = 2 and (1,0) = 3
    // give 5 whichever way it is asked. A diagonal entry counts once, and a pair without entries
    // gives 0.
    for (const QvrxQuadEntry &e : prob->quad)
        if ((e.row == i && e.col == j) || (e.row == j && e.col == i)) *value += e.value;
    return 0;
}

int QVRXchgmqobj64(QVRXprob prob, int64_t n, const int rows[], const int cols[], const double vals[])
{
    if (prob == nullptr || n < 0 || (n > 0 && (rows == nullptr || cols == nullptr || vals == nullptr))) return 1;
    return qvrx::guarded([&] {
        for (int64_t k = 0; k < n; ++k) {
            bool found = false;
            for (QvrxQuadEntry &e : prob->quad) {
                if ((e.row == rows[k] && e.col == cols[k]) || (e.row == cols[k] && e.col == rows[k])) {
                    // Because QVRXgetqobj sums the matches, the first takes the new value and the
                    // rest go to zero: 2 and 3 changed to 4 become 4 and 0.
                    e.value = found ? 0.0 : vals[k];
                    found = true;
                }
            }
            // A repeat of this pair later in the same call finds the entry added here, so the last
            // value given wins.
            if (!found) prob->quad.push_back({rows[k], cols[k], vals[k]});
        }
        return 0;
    });
}

int QVRXchgobj(QVRXprob prob, int n, const int idx[], const double vals[])
{
    if (!validColumns(prob, n, idx) || (n > 0 && vals == nullptr)) return 1;
    for (int k = 0; k < n; ++k) prob->lp->setObjectiveCoefficient(idx[k], vals[k]);
    return 0;
}

int QVRXchgbounds(QVRXprob prob, int n, const int idx[], const char lu[], const double vals[])
{
    if (!validColumns(prob, n, idx) || (n > 0 && (lu == nullptr || vals == nullptr))) return 1;
    // The codes are all tested before a bound is written, so an unknown letter changes nothing.
    for (int k = 0; k < n; ++k)
        if (lu[k] != 'L' && lu[k] != 'U' && lu[k] != 'B') return 1;
    for (int k = 0; k < n; ++k) {
        const double v = qvrx::toClp(vals[k]);
        // 'B' passes both tests and so fixes the column: 'B' with 4 gives 4..4.
        if (lu[k] != 'U') prob->lp->setColumnLower(idx[k], v);
        if (lu[k] != 'L') prob->lp->setColumnUpper(idx[k], v);
    }
    return 0;
}

int QVRXchgrhs(QVRXprob prob, int n, const int idx[], const double vals[])
{
    if (!validRows(prob, n, idx) || (n > 0 && vals == nullptr)) return 1;
    for (int k = 0; k < n; ++k) {
        double lo = 0.0, up = 0.0;
        const int i = idx[k];
        // The stored range keeps its width: an 'R' row with range 3 and a new right-hand side of
        // 20 moves to 20..23.
        qvrx::rowBounds(prob->rowType[i], vals[k], prob->range[i], lo, up);
        prob->lp->setRowBounds(i, lo, up);
    }
    return 0;
}

int QVRXchgmcoef(QVRXprob prob, int n, const int rows[], const int cols[], const double vals[])
{
    return changeCoefficients(prob, n, rows, cols, vals);
}

int QVRXchgmcoef64(QVRXprob prob, int64_t n, const int rows[], const int cols[], const double vals[])
{
    return changeCoefficients(prob, n, rows, cols, vals);
}

int QVRXdelcols(QVRXprob prob, int n, const int idx[])
{
    if (!validColumns(prob, n, idx)) return 1;
    if (n == 0) return 0;
    return qvrx::guarded([&] {
        prob->lp->deleteColumns(n, idx);
        /* Quadratic entries of deleted columns go; the others follow the
         * renumbering. */
        const int before = prob->lp->numberColumns() + n;
        // Until the numbering loop below has run, 0 marks a surviving column and -1 a deleted one.
        std::vector<int> newIndex(static_cast<size_t>(before), 0);
        for (int k = 0; k < n; ++k) newIndex[idx[k]] = -1;
        // Survivors are numbered in order: with column 1 of four deleted, the marks 0, -1, 0, 0
        // become 0, -1, 1, 2. Each mark is tested before it is overwritten, so the new index 0 is
        // not mistaken for a mark.
        for (int j = 0, next = 0; j < before; ++j)
            if (newIndex[j] == 0) newIndex[j] = next++;
        std::vector<QvrxQuadEntry> kept;
        // An entry goes if either of its columns went: in that example (3,0) becomes (2,0), while
        // (1,3) is dropped.
        for (const QvrxQuadEntry &e : prob->quad)
            if (newIndex[e.row] >= 0 && newIndex[e.col] >= 0) kept.push_back({newIndex[e.row], newIndex[e.col], e.value});
        prob->quad.swap(kept);
        return 0;
    });
}

} /* extern "C" */
