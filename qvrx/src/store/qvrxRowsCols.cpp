/*
 * qvrxRowsCols.cpp -- adding, deleting and changing rows and columns: the
 * matrix, bounds, right-hand sides, ranges, row types and the linear
 * objective. Deletions renumber everything that names a row or a column.
 */
#include <algorithm>
#include <cmath>
#include <climits>

#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"
#include "store/qvrxValueScreen.h"

namespace {

/* The entries of item k of a start-array batch: start[k] .. end - 1, where
 * the end is the next start or, for the last item, the total count. */
int64_t itemEnd(int k, int n, const int64_t start[], int64_t total)
{
    // The last item has no next start, so its end comes from the total. With start = {5, 8} and
    // total 6, item 0 covers 5..7 and item 1 covers 8..10.
    return k + 1 < n ? start[k + 1] : start[0] + total;
}

/* Short items are searched for a repeated index pair by pair; longer ones
 * by sorting, so that a batch costs time in its own size only. */
constexpr int64_t kPairwiseLength = 16;

/* The position (counted from the item's start) of the first entry whose
 * index an earlier entry of the item holds, or -1. */
int64_t firstRepeat(const int ind[], int64_t length, std::vector<std::pair<int, int64_t>> &scratch)
{
    if (length <= kPairwiseLength) {
        // t grows in the outer loop, so the first hit is the earliest repeat.
        for (int64_t t = 1; t < length; ++t)
            for (int64_t u = 0; u < t; ++u)
                if (ind[u] == ind[t]) return t;
        return -1;
    }
    scratch.clear();
    for (int64_t t = 0; t < length; ++t) scratch.emplace_back(ind[t], t);
    // Sorting by index and then position puts equal indices side by side in their original order,
    // so the later one of any neighbouring pair is a repeat.
    std::sort(scratch.begin(), scratch.end());
    // Keeps the smallest such position, because sorted order is not entry order. For illustration,
    // 4,7,7,4 sorts to (4,0),(4,3),(7,1),(7,2); the repeats are at 3 and 2, and the answer is 2,
    // as in the pairwise search.
    int64_t first = -1;
    for (size_t k = 1; k < scratch.size(); ++k)
        if (scratch[k].first == scratch[k - 1].first && (first < 0 || scratch[k].second < first))
            first = scratch[k].second;
    return first;
}

// Tests a start-array batch for both added rows and added columns; limit is the size of the other
// dimension, and item and other are just words for the messages. Nothing is changed here.
int checkBatch(const qvrx::Call &c, int n, int64_t ncoefs, const int64_t start[], const int ind[], const double val[],
               int limit, const char *item, const char *other)
{
    if (n < 0 || ncoefs < 0) return c.fail(QVRX_ERR_ARGUMENT, "negative count");
    if (ncoefs > INT_MAX) return c.fail(QVRX_ERR_ARGUMENT, "more coefficients than this library holds");
    // Without coefficients none of the three arrays is looked at, so callers may pass null for
    // them when adding empty rows or columns.
    if (ncoefs > 0) {
        if (int rc = c.needArray(start, n, "the start array")) return rc;
        if (int rc = c.needArray(ind, ncoefs, "the index array")) return rc;
        if (int rc = c.needArray(val, ncoefs, "the coefficient array")) return rc;
    } else {
        return 0;
    }
    // Shared by all items, so that long ones reuse the same memory.
    std::vector<std::pair<int, int64_t>> scratch;
    for (int k = 0; k < n; ++k) {
        const int64_t s = start[k], e = itemEnd(k, n, start, ncoefs);
        // Each item ends where the next one starts, so these tests make the items adjoin in order
        // and stay within the total. An empty item (e == s) is allowed.
        if (s < start[0] || e < s || e > start[0] + ncoefs)
            return c.fail(QVRX_ERR_ARGUMENT, "the starts of new %s %d are not increasing within 0..%lld", item, k,
                          static_cast<long long>(ncoefs));
        // The starts may count from any base: positions in ind and val are taken relative to
        // start[0].
        const int *entries = ind + (s - start[0]);
        // Looked up before the indices are range-checked, which works because it only compares
        // them. The loop below then reports whichever fault comes first in entry order.
        const int64_t repeat = firstRepeat(entries, e - s, scratch);
        for (int64_t t = 0; t < e - s; ++t) {
            const int i = entries[t];
            if (i < 0 || i >= limit)
                return c.fail(QVRX_ERR_ARGUMENT, "new %s %d names %s %d, outside 0..%d", item, k, other, i, limit - 1);
            if (t == repeat) return c.fail(QVRX_ERR_ARGUMENT, "new %s %d has two entries in %s %d", item, k, other, i);
            if (int rc = qvrx::checkCoefficient(c, val[s - start[0] + t], item, k)) return rc;
        }
    }
    return 0;
}

// Checks every entry before changing one, so a refused call changes nothing. If a position is
// named twice, the later value stands.
int changeCoefficients(const qvrx::Call &c, int64_t n, const int rows[], const int cols[], const double vals[])
{
    if (n < 0) return c.fail(QVRX_ERR_ARGUMENT, "negative count");
    if (int rc = c.needArray(rows, n, "the row index array")) return rc;
    if (int rc = c.needArray(cols, n, "the column index array")) return rc;
    if (int rc = c.needArray(vals, n, "the coefficient array")) return rc;
    for (int64_t k = 0; k < n; ++k) {
        if (int rc = c.checkRow(rows[k])) return rc;
        if (int rc = c.checkCol(cols[k])) return rc;
        if (int rc = qvrx::checkCoefficient(c, vals[k], "coefficient", static_cast<long long>(k))) return rc;
    }
    /* Zeros stay in Clp's matrix, so that its pattern does not move under a
     * caller that changes the same entries again; read-backs skip them. */
    for (int64_t k = 0; k < n; ++k) c.p.lp->modifyCoefficient(rows[k], cols[k], vals[k], true);
    return 0;
}

// Derives the two sides Clp sees from the recorded type, right-hand side and range. Call it after
// those records have been updated: it reads them and takes no new values itself.
void setRowBounds(qvrx_problem &p, int i)
{
    double lo = 0.0, up = 0.0;
    qvrx::rowBounds(p.rowType[i], p.rhs[i], p.range[i], lo, up);
    p.lp.setRowBounds(i, lo, up);
}

} // namespace

extern "C" {

int QVRXaddcols64(QVRXprob prob, int ncols, int64_t ncoefs, const double objcoef[], const int64_t start[],
                  const int rowind[], const double rowcoef[], const double lb[], const double ub[])
{
    return qvrx::change(prob, "QVRXaddcols64", [&](const qvrx::Call &c) {
        // Also refuses a negative ncols, which the size_t cast further down relies on.
        if (int rc = checkBatch(c, ncols, ncoefs, start, rowind, rowcoef, c.rows(), "column", "row")) return rc;
        if (int rc = qvrx::checkCoefficients(c, ncols, objcoef, "the objective coefficient of new column")) return rc;
        if (int rc = qvrx::checkColumnBounds(c, ncols, lb, ub)) return rc;
        if (ncols == 0) return 0;
        const size_t n = static_cast<size_t>(ncols);
        // Null arrays mean defaults: cost 0, lower bound 0 and upper bound infinity. The vectors
        // give the store full arrays in either case.
        std::vector<double> cl(n), cu(n), obj(n, 0.0);
        for (size_t j = 0; j < n; ++j) {
            cl[j] = qvrx::toClp(lb != nullptr ? lb[j] : 0.0);
            cu[j] = qvrx::toClp(ub != nullptr ? ub[j] : qvrx::kInfinity);
            if (objcoef != nullptr) obj[j] = objcoef[j];
        }
        c.p.lp.addCols(ncols, cl.data(), cu.data(), obj.data(), ncoefs, start, rowind, rowcoef);
        // The problem's own column records must grow by the same number as the LP, since both are
        // indexed by the same column numbers.
        qvrx::appendCols(c.p, ncols);
        return 0;
    });
}

int QVRXaddrows64(QVRXprob prob, int nrows, int64_t ncoefs, const char rowtype[], const double rhs[],
                  const double rng[], const int64_t start[], const int colind[], const double rowcoef[])
{
    return qvrx::change(prob, "QVRXaddrows64", [&](const qvrx::Call &c) {
        if (int rc = c.needArray(rowtype, nrows, "the row type array")) return rc;
        for (int k = 0; k < nrows; ++k) {
            if (!qvrx::validRowType(rowtype[k]))
                return c.fail(QVRX_ERR_ARGUMENT, "new row %d has the unknown type '%c'", k, rowtype[k]);
            // Only 'R' rows use their range, so a negative number given with another type is
            // ignored and not refused.
            if (rowtype[k] == 'R' && rng != nullptr && rng[k] < 0)
                return c.fail(QVRX_ERR_ARGUMENT, "new row %d has the negative range %g", k, rng[k]);
        }
        // A negative nrows skips the loop above and is refused here, ahead of the cast to size_t.
        if (int rc = checkBatch(c, nrows, ncoefs, start, colind, rowcoef, c.cols(), "row", "column")) return rc;
        if (int rc = qvrx::checkRowSides(c, nrows, rowtype, rhs, rng, c.rows())) return rc;
        if (nrows == 0) return 0;
        const size_t n = static_cast<size_t>(nrows);
        std::vector<double> rl(n), ru(n), b(n, 0.0), r(n, 0.0);
        for (size_t i = 0; i < n; ++i) {
            if (rhs != nullptr) b[i] = rhs[i];
            // Rows of other types record range 0, whatever the caller passed.
            if (rng != nullptr && rowtype[i] == 'R') r[i] = rng[i];
            qvrx::rowBounds(rowtype[i], b[i], r[i], rl[i], ru[i]);
        }
        c.p.lp.addRows(nrows, rl.data(), ru.data(), ncoefs, start, colind, rowcoef);
        // Taken before appendRows lengthens the records. With 3 rows present and 2 added, first is
        // 3 and the loop fills 3 and 4.
        const size_t first = c.p.rowType.size();
        qvrx::appendRows(c.p, nrows);
        for (size_t i = 0; i < n; ++i) {
            c.p.rowType[first + i] = rowtype[i];
            c.p.rhs[first + i] = b[i];
            c.p.range[first + i] = r[i];
        }
        return 0;
    });
}

int QVRXdelrows(QVRXprob prob, int nrows, const int rowind[])
{
    return qvrx::change(prob, "QVRXdelrows", [&](const qvrx::Call &c) {
        if (int rc = c.checkRows(nrows, rowind)) return rc;
        if (nrows == 0) return 0;
        // Repeated rows in the list collapse to one, so the number deleted is del.size() and may
        // be less than nrows.
        const std::vector<int> del = qvrx::sortedUnique(nrows, rowind);
        // Maps old row numbers to new ones, negative for a deleted row. Deleting 3, 1, 3 from five
        // rows gives del = {1, 3}; rows 0, 2 and 4 become 0, 1 and 2. It is worked out from the
        // row count before the deletion, and every record below has to be carried over with this
        // same map.
        const std::vector<int> newIndex = qvrx::renumbering(c.rows(), del);
        qvrx_problem &p = c.p;
        p.lp->deleteRows(static_cast<int>(del.size()), del.data());
        qvrx::keepEntries(p.rowType, newIndex);
        qvrx::keepEntries(p.rhs, newIndex);
        qvrx::keepEntries(p.range, newIndex);
        qvrx::keepEntries(p.indicatorCol, newIndex);
        qvrx::keepEntries(p.indicatorComp, newIndex);
        qvrx::dropNonlinearRows(p, newIndex);
        p.rowNames.erase(del);
        // Built as a new map because the keys themselves change. The matrices are moved, not
        // copied, and those of deleted rows go away with the old map.
        std::map<int, qvrx::QuadMap> qrows;
        for (auto &e : p.qrows)
            if (newIndex[e.first] >= 0) qrows[newIndex[e.first]] = std::move(e.second);
        p.qrows.swap(qrows);
        qvrx::renumberRowSets(p, newIndex);
        return 0;
    });
}

int QVRXdelcols(QVRXprob prob, int ncols, const int colind[])
{
    return qvrx::change(prob, "QVRXdelcols", [&](const qvrx::Call &c) {
        if (int rc = c.checkCols(ncols, colind)) return rc;
        if (ncols == 0) return 0;
        const std::vector<int> del = qvrx::sortedUnique(ncols, colind);
        const std::vector<int> newIndex = qvrx::renumbering(c.cols(), del);
        // This check can refuse the deletion, so it stands ahead of the first change to the
        // problem.
        if (int rc = qvrx::checkNonlinearCols(c, newIndex)) return rc;
        qvrx_problem &p = c.p;
        qvrx::dropNonlinearCols(p, newIndex);
        // From here on the LP has the new numbering while the records below still have the old
        // one; each must be renumbered before the call ends.
        p.lp->deleteColumns(static_cast<int>(del.size()), del.data());
        qvrx::keepEntries(p.colType, newIndex);
        qvrx::keepEntries(p.colLimit, newIndex);
        p.colNames.erase(del);
        for (qvrx::Objective &o : p.objectives) qvrx::keepEntries(o.coef, newIndex);
        qvrx::renumberQuad(p.qobj, newIndex);
        for (auto it = p.qrows.begin(); it != p.qrows.end();) {
            qvrx::renumberQuad(it->second, newIndex);
            // Losing columns can leave a row's matrix with no entries; it is then dropped and the
            // row counts as linear. erase returns the next iterator, since the erased one can no
            // longer be advanced.
            it = it->second.empty() ? p.qrows.erase(it) : std::next(it);
        }
        // Squeezes each set in place, keeping the order of its members and each reference value
        // with its column. As next never passes k, nothing is overwritten before it is read.
        // Deleting column 5 from columns {2, 5, 7} leaves {2, 6} with the first and third
        // reference values. A set that loses every member stays in the list, empty.
        for (qvrx::SosSet &s : p.sets) {
            size_t next = 0;
            for (size_t k = 0; k < s.cols.size(); ++k) {
                if (newIndex[s.cols[k]] < 0) continue;
                s.cols[next] = newIndex[s.cols[k]];
                s.refs[next] = s.refs[k];
                ++next;
            }
            s.cols.resize(next);
            s.refs.resize(next);
        }
        for (size_t i = 0; i < p.indicatorCol.size(); ++i) {
            // A negative column marks a row without an indicator; it must be skipped, as it cannot
            // index newIndex.
            if (p.indicatorCol[i] < 0) continue;
            p.indicatorCol[i] = newIndex[p.indicatorCol[i]];
            // The indicator's column is gone: the row stays, but without an indicator, and its
            // complement flag is cleared to match.
            if (p.indicatorCol[i] < 0) p.indicatorComp[i] = 0;
        }
        qvrx::renumberFunctionConstraints(p, newIndex);
        qvrx::renumberColumnSets(p, newIndex);
        return 0;
    });
}

int QVRXchgobj(QVRXprob prob, int ncols, const int colind[], const double objcoef[])
{
    return qvrx::change(prob, "QVRXchgobj", [&](const qvrx::Call &c) {
        // The extra argument lets -1 through, which names the constant of the objective and not a
        // column.
        if (int rc = c.checkCols(ncols, colind, true)) return rc;
        if (int rc = c.needArray(objcoef, ncols, "the coefficient array")) return rc;
        if (int rc = qvrx::checkCoefficients(c, ncols, objcoef, "objective coefficient")) return rc;
        for (int k = 0; k < ncols; ++k) {
            if (colind[k] == -1) {
                c.p.objStored = objcoef[k];
                // Clp subtracts its offset from the objective, so a value of 5 here makes the
                // constant term -5. objStored keeps the number just as it was given.
                c.p.lp->setObjectiveOffset(objcoef[k]);
            } else {
                c.p.lp.setObjective(colind[k], objcoef[k]);
            }
        }
        return 0;
    });
}

int QVRXchgobjsense(QVRXprob prob, int objsense)
{
    return qvrx::change(prob, "QVRXchgobjsense", [&](const qvrx::Call &c) {
        if (objsense != 1 && objsense != -1)
            return c.fail(QVRX_ERR_ARGUMENT, "the sense %d is neither 1 (minimise) nor -1 (maximise)", objsense);
        c.p.objSense = objsense;
        // Clp uses the same convention, 1 to minimise and -1 to maximise, so the value needs no
        // translation.
        c.p.lp->setOptimizationDirection(objsense);
        return 0;
    });
}

int QVRXchgbounds(QVRXprob prob, int nbounds, const int colind[], const char bndtype[], const double bndval[])
{
    return qvrx::change(prob, "QVRXchgbounds", [&](const qvrx::Call &c) {
        if (int rc = c.checkCols(nbounds, colind)) return rc;
        if (int rc = c.needArray(bndtype, nbounds, "the bound type array")) return rc;
        if (int rc = c.needArray(bndval, nbounds, "the bound array")) return rc;
        // All types and values are tested before the second loop changes the first bound.
        for (int k = 0; k < nbounds; ++k) {
            if (bndtype[k] != 'L' && bndtype[k] != 'U' && bndtype[k] != 'B')
                return c.fail(QVRX_ERR_ARGUMENT, "bound %d has the unknown type '%c'", k, bndtype[k]);
            if (int rc = qvrx::checkBound(c, bndtype[k], bndval[k], k)) return rc;
        }
        /* Through the store, so that bounds of new columns leave them
         * pending. */
        qvrx::LpStore &lp = c.p.lp;
        for (int k = 0; k < nbounds; ++k) {
            const int j = colind[k];
            const double v = qvrx::toClp(bndval[k]);
            // 'L' keeps the present upper bound, 'U' the present lower one, and 'B' sets both. The
            // kept side is read afresh for each entry, so entries for one column build on each
            // other: from 0..10, 'L' 2 and then 'U' 5 give 2..5.
            lp.setColBounds(j, bndtype[k] != 'U' ? v : lp.colLower(j), bndtype[k] != 'L' ? v : lp.colUpper(j));
        }
        return 0;
    });
}

int QVRXchgcoef(QVRXprob prob, int row, int col, double coef)
{
    // One coefficient is handled as a batch of one, with the arguments' addresses serving as
    // arrays.
    return qvrx::change(prob, "QVRXchgcoef", [&](const qvrx::Call &c) { return changeCoefficients(c, 1, &row, &col, &coef); });
}

int QVRXchgmcoef(QVRXprob prob, int ncoefs, const int rowind[], const int colind[], const double rowcoef[])
{
    return qvrx::change(prob, "QVRXchgmcoef",
                     [&](const qvrx::Call &c) { return changeCoefficients(c, ncoefs, rowind, colind, rowcoef); });
}

int QVRXchgmcoef64(QVRXprob prob, int64_t ncoefs, const int rowind[], const int colind[], const double rowcoef[])
{
    return qvrx::change(prob, "QVRXchgmcoef64",
                     [&](const qvrx::Call &c) { return changeCoefficients(c, ncoefs, rowind, colind, rowcoef); });
}

int QVRXchgrhs(QVRXprob prob, int nrows, const int rowind[], const double rhs[])
{
    return qvrx::change(prob, "QVRXchgrhs", [&](const qvrx::Call &c) {
        if (int rc = c.checkRows(nrows, rowind)) return rc;
        if (int rc = c.needArray(rhs, nrows, "the right-hand side array")) return rc;
        // Each new side is tested against the type and range its row has now, before any row is
        // touched.
        for (int k = 0; k < nrows; ++k)
            if (int rc = qvrx::checkRowSide(c, c.p.rowType[rowind[k]], rhs[k], c.p.range[rowind[k]], rowind[k])) return rc;
        for (int k = 0; k < nrows; ++k) {
            // Stored first, because setRowBounds reads the value from here.
            c.p.rhs[rowind[k]] = rhs[k];
            setRowBounds(c.p, rowind[k]);
        }
        return 0;
    });
}

int QVRXchgrhsrange(QVRXprob prob, int nrows, const int rowind[], const double rng[])
{
    return qvrx::change(prob, "QVRXchgrhsrange", [&](const qvrx::Call &c) {
        if (int rc = c.checkRows(nrows, rowind)) return rc;
        if (int rc = c.needArray(rng, nrows, "the range array")) return rc;
        // Written as a negated comparison so that NaN is refused too: it fails every comparison,
        // and rng[k] < 0 would let it pass.
        for (int k = 0; k < nrows; ++k)
            if (!(rng[k] >= 0)) return c.fail(QVRX_ERR_ARGUMENT, "range %d (%g) is not a nonnegative number", k, rng[k]);
        for (int k = 0; k < nrows; ++k) {
            const int i = rowind[k];
            // Works out the right-hand side a 'G' row is about to get, so that the check sees the
            // value the second loop stores.
            const double rhs = c.p.rowType[i] == 'G' ? c.p.rhs[i] + rng[k] : c.p.rhs[i];
            if (int rc = qvrx::checkRowSide(c, 'R', rhs, rng[k], i)) return rc;
        }
        for (int k = 0; k < nrows; ++k) {
            const int i = rowind[k];
            /* A 'G' row keeps its lower side: rhs <= row <= rhs + range. */
            if (c.p.rowType[i] == 'G') c.p.rhs[i] += rng[k];
            // Comes after the test for 'G', which needs the old type. A 'G' row with right-hand
            // side 2 and range 3 ends as 'R' with right-hand side 5, sides 2 and 5. Any other type
            // keeps its right-hand side as the upper side, so an 'E' row at 5 also ends with 2 and
            // 5.
            c.p.rowType[i] = 'R';
            c.p.range[i] = rng[k];
            setRowBounds(c.p, i);
        }
        return 0;
    });
}

int QVRXchgrowtype(QVRXprob prob, int nrows, const int rowind[], const char rowtype[])
{
    return qvrx::change(prob, "QVRXchgrowtype", [&](const qvrx::Call &c) {
        if (int rc = c.checkRows(nrows, rowind)) return rc;
        if (int rc = c.needArray(rowtype, nrows, "the row type array")) return rc;
        for (int k = 0; k < nrows; ++k)
            if (!qvrx::validRowType(rowtype[k]))
                return c.fail(QVRX_ERR_ARGUMENT, "row type %d ('%c') is unknown", k, rowtype[k]);
        // A separate pass after the types are known to be valid and before any row changes.
        for (int k = 0; k < nrows; ++k)
            if (int rc = qvrx::checkRowSide(c, rowtype[k], c.p.rhs[rowind[k]], c.p.range[rowind[k]], rowind[k])) return rc;
        for (int k = 0; k < nrows; ++k) {
            const int i = rowind[k];
            // Clears the range so that none lingers from an earlier 'R'. A row turned into 'R'
            // takes the recorded range, so one cleared here before has both sides at its
            // right-hand side until QVRXchgrhsrange widens it. Unlike that call, this one does not
            // shift the right-hand side of a 'G' row: the number turns from its lower into its
            // upper side.
            if (rowtype[k] != 'R') c.p.range[i] = 0.0;
            c.p.rowType[i] = rowtype[k];
            setRowBounds(c.p, i);
        }
        return 0;
    });
}

} /* extern "C" */
