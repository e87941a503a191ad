/*
 * qvrxQuery.cpp -- reading the linear data back: objective, bounds, column
 * and row types, right-hand sides and ranges, single coefficients, and the
 * matrix by columns and by rows (count first, then data).
 */
#include <cstring>

#include "CoinPackedMatrix.hpp"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace {

/* The nonzero entries of one major vector of a packed matrix. */
template <class F>
void forEachNonzero(const CoinPackedMatrix *mp, int major, F &&f)
{
    /* A model that never had a matrix, or majors it has not grown to yet,
     * have no entries. */
    if (mp == nullptr || major >= mp->getMajorDim()) return;
    const CoinPackedMatrix &m = *mp;
    // Starts and lengths are read separately because a packed matrix may have gaps between its
    // vectors; the next start is not always the end of this one.
    const CoinBigIndex s = m.getVectorStarts()[major];
    const int len = m.getVectorLengths()[major];
    const int *ind = m.getIndices();
    const double *val = m.getElements();
    // Stored zeros are passed over, since changeCoefficients keeps them in the matrix. Counts and
    // data both come through here and therefore agree.
    for (CoinBigIndex e = s; e < s + len; ++e)
        if (val[e] != 0.0) f(ind[e], val[e]);
}

/* Count-then-data over majors first..last of a packed matrix. */
int packedQuery(const qvrx::Call &c, const CoinPackedMatrix *m, int64_t start[], int ind[], double val[],
                int64_t maxcoefs, int64_t *ncoefs, int first, int last, int count, const char *what)
{
    // The count cell is the one output that is required; start, ind and val may each be null.
    if (ncoefs == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no count cell");
    if (int rc = c.checkRange(first, last, count, what)) return rc;
    // A negative capacity means count only, the same as 0.
    if (maxcoefs < 0) maxcoefs = 0;
    int64_t total = 0;
    for (int k = first; k <= last; ++k) {
        // Starts are relative to the first vector asked for and count all nonzeros, also those
        // beyond maxcoefs. If majors 4 and 5 hold 3 and 2 entries, start becomes 0, 3, 5 even when
        // maxcoefs is 4 and just four entries are written.
        if (start != nullptr) start[k - first] = total;
        forEachNonzero(m, k, [&](int i, double v) {
            if (total < maxcoefs) {
                if (ind != nullptr) ind[total] = i;
                if (val != nullptr) val[total] = v;
            }
            ++total;
        });
    }
    // The closing start, which makes the array last - first + 2 cells long.
    if (start != nullptr) start[last - first + 1] = total;
    *ncoefs = total;
    return 0;
}

// Common path of the dense queries: checks the range against rows or columns, checks the output
// array, then asks value for one item at a time. Output is indexed from 0, so item first lands in
// out[0].
template <class T, class F>
int rangeQuery(QVRXprob prob, const char *fn, T out[], int first, int last, bool rows, F &&value)
{
    return qvrx::run(prob, fn, [&](const qvrx::Call &c) {
        const int count = rows ? c.rows() : c.cols();
        if (int rc = c.checkRange(first, last, count, rows ? "row" : "column")) return rc;
        if (int rc = c.needArray(out, last - first + 1, "the result array")) return rc;
        for (int k = first; k <= last; ++k) out[k - first] = value(c.p, k);
        return 0;
    });
}

} // namespace

extern "C" {

int QVRXgetobj(QVRXprob prob, double objcoef[], int first, int last)
{
    return rangeQuery(prob, "QVRXgetobj", objcoef, first, last, false,
                      [](const qvrx_problem &p, int j) { return p.lp->getObjCoefficients()[j]; });
}

int QVRXgetlb(QVRXprob prob, double lb[], int first, int last)
{
    // Bounds are kept in Clp's form and go back through fromClp, the counterpart of the toClp
    // applied when they are set.
    return rangeQuery(prob, "QVRXgetlb", lb, first, last, false,
                      [](const qvrx_problem &p, int j) { return qvrx::fromClp(p.lp->getColLower()[j]); });
}

int QVRXgetub(QVRXprob prob, double ub[], int first, int last)
{
    return rangeQuery(prob, "QVRXgetub", ub, first, last, false,
                      [](const qvrx_problem &p, int j) { return qvrx::fromClp(p.lp->getColUpper()[j]); });
}

int QVRXgetcoltype(QVRXprob prob, char coltype[], int first, int last)
{
    return rangeQuery(prob, "QVRXgetcoltype", coltype, first, last, false,
                      [](const qvrx_problem &p, int j) { return p.colType[j]; });
}

int QVRXgetrhs(QVRXprob prob, double rhs[], int first, int last)
{
    // Read from the problem's own record and not from Clp's row bounds, which setRowBounds derives
    // from type, right-hand side and range together.
    return rangeQuery(prob, "QVRXgetrhs", rhs, first, last, true, [](const qvrx_problem &p, int i) { return p.rhs[i]; });
}

int QVRXgetrhsrange(QVRXprob prob, double rng[], int first, int last)
{
    // The width between a row's two sides: an 'R' row with sides 2 and 5 gives 3, an 'E' row 0,
    // and the remaining types infinity. The range record itself is consulted for 'R' alone.
    return rangeQuery(prob, "QVRXgetrhsrange", rng, first, last, true, [](const qvrx_problem &p, int i) {
        switch (p.rowType[i]) {
        case 'R': return p.range[i];
        case 'E': return 0.0;
        default: return qvrx::kInfinity;
        }
    });
}

int QVRXgetrowtype(QVRXprob prob, char rowtype[], int first, int last)
{
    return rangeQuery(prob, "QVRXgetrowtype", rowtype, first, last, true,
                      [](const qvrx_problem &p, int i) { return p.rowType[i]; });
}

int QVRXgetcoef(QVRXprob prob, int row, int col, double *coef)
{
    return qvrx::run(prob, "QVRXgetcoef", [&](const qvrx::Call &c) {
        if (coef == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        if (int rc = c.checkRow(row)) return rc;
        if (int rc = c.checkCol(col)) return rc;
        *coef = 0.0;
        // Scans the whole column, as the matrix is held by columns. A row that is not found, or is
        // stored as zero, leaves the 0.0 set above.
        forEachNonzero(c.p.lp->matrix(), col, [&](int i, double v) {
            if (i == row) *coef = v;
        });
        return 0;
    });
}

int QVRXgetcols64(QVRXprob prob, int64_t start[], int rowind[], double rowcoef[], int64_t maxcoefs, int64_t *ncoefs,
                  int first, int last)
{
    return qvrx::run(prob, "QVRXgetcols64", [&](const qvrx::Call &c) {
        return packedQuery(c, c.p.lp->matrix(), start, rowind, rowcoef, maxcoefs, ncoefs, first, last, c.cols(),
                           "column");
    });
}

int QVRXgetrows64(QVRXprob prob, int64_t start[], int colind[], double colcoef[], int64_t maxcoefs, int64_t *ncoefs,
                  int first, int last)
{
    return qvrx::run(prob, "QVRXgetrows64", [&](const qvrx::Call &c) {
        // Clp's matrix is by column, so a row-ordered copy is built on every call, whatever the
        // range. Reading many rows in one call is much cheaper than row by row. Without a matrix
        // the copy stays empty and every row reads as having no entries.
        CoinPackedMatrix byRow;
        if (c.p.lp->matrix() != nullptr) byRow.reverseOrderedCopyOf(*c.p.lp->matrix());
        return packedQuery(c, &byRow, start, colind, colcoef, maxcoefs, ncoefs, first, last, c.rows(), "row");
    });
}

} /* extern "C" */
