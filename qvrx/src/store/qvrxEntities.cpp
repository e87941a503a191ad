/*
 * qvrxEntities.cpp -- what makes a problem mixed-integer: column types and
 * their limits, special ordered sets and indicator rows, and whether a
 * problem holds any.
 */
#include <algorithm>
#include <cmath>

#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"
#include "store/qvrxValueScreen.h"

namespace qvrx {

// One set, function constraint, non-continuous column or indicator row is enough. The emptiness
// tests come first because they spare the scans over columns and rows. An indicator column below 0
// means that the row has none.
bool hasEntities(const qvrx_problem &p)
{
    if (!p.sets.empty() || hasFunctionConstraints(p)) return true;
    for (char t : p.colType)
        if (t != 'C') return true;
    for (int z : p.indicatorCol)
        if (z >= 0) return true;
    return false;
}

// Checks without storing, so that a caller can test all its input before applySets changes the
// problem. It reads nsets starts and takes the end of the last set from nelems, whereas applySets
// needs a closing start.
int checkSets(const Call &c, int ncols, int nsets, int64_t nelems, const char settype[], const int64_t start[],
              const int colind[], const double refval[])
{
    if (nsets < 0 || nelems < 0) return c.fail(QVRX_ERR_ARGUMENT, "negative set count");
    if (nsets == 0) return 0;
    if (int rc = c.needArray(settype, nsets, "the set type array")) return rc;
    if (int rc = c.needArray(start, nsets, "the set start array")) return rc;
    if (int rc = c.needArray(colind, nelems, "the set member array")) return rc;
    if (int rc = c.needArray(refval, nelems, "the reference value array")) return rc;
    for (int s = 0; s < nsets; ++s) {
        if (settype[s] != '1' && settype[s] != '2')
            return c.fail(QVRX_ERR_ARGUMENT, "set %d has the unknown type '%c'", s, settype[s]);
        // Offsets are taken relative to start[0], and the member arrays are read from their first
        // element. With start {5, 8} and nelems 5, set 0 covers elements 0 to 2 and set 1 covers 3
        // and 4.
        const int64_t b = start[s] - start[0], e = (s + 1 < nsets ? start[s + 1] : start[0] + nelems) - start[0];
        // Equal neighbouring starts pass and make an empty set. With start {0, 4, 2}, set 1 would
        // run from 4 to 2 and is refused.
        if (b < 0 || e < b || e > nelems) return c.fail(QVRX_ERR_ARGUMENT, "the starts of set %d are not increasing", s);
        for (int64_t k = b; k < e; ++k) {
            if (colind[k] < 0 || colind[k] >= ncols)
                return c.fail(QVRX_ERR_ARGUMENT, "set %d names column %d, outside 0..%d", s, colind[k], ncols - 1);
            // Outside checking mode a NaN reference value is stored as given, while a bad column
            // index is refused in either mode.
            if (checking() && std::isnan(refval[k]))
                return c.fail(QVRX_ERR_ARGUMENT, "set %d has a reference value that is not a number", s);
        }
    }
    return 0;
}

// Appends the sets without any test of its own, so checkSets must have accepted the same arrays.
// start must hold nsets + 1 entries here, because the end of each set is read from the next entry.
void applySets(qvrx_problem &p, int nsets, const char settype[], const int64_t start[], const int colind[],
               const double refval[])
{
    // With no sets the arrays may be NULL, so they must not be touched.
    if (nsets <= 0) return;
    /* The last set runs to the closing start when the caller gave one;
     * QVRXaddsets64 passes the total through its own closing entry. */
    for (int s = 0; s < nsets; ++s) {
        SosSet set;
        set.type = settype[s];
        const int64_t b = start[s] - start[0], e = start[s + 1] - start[0];
        set.cols.assign(colind + b, colind + e);
        set.refs.assign(refval + b, refval + e);
        p.sets.push_back(std::move(set));
    }
    // The names are held apart from the sets by position, so both must have the same length.
    p.setNames.resize(p.sets.size());
}

} // namespace qvrx

extern "C" {

int QVRXaddsets64(QVRXprob prob, int nsets, int64_t nelems, const char settype[], const int64_t start[],
                  const int colind[], const double refval[])
{
    return qvrx::change(prob, "QVRXaddsets64", [&](const qvrx::Call &c) {
        if (int rc = qvrx::checkSets(c, c.cols(), nsets, nelems, settype, start, colind, refval)) return rc;
        // Must come before start is read, since checkSets accepts a NULL start array when there
        // are no sets.
        if (nsets == 0) return 0;
        std::vector<int64_t> closed(start, start + nsets);
        // Adds the closing start applySets relies on: start {0, 3} with 5 elements becomes {0, 3,
        // 5}.
        closed.push_back(start[0] + nelems);
        qvrx::applySets(c.p, nsets, settype, closed.data(), colind, refval);
        return 0;
    });
}

int QVRXdelsets(QVRXprob prob, int nsets, const int setind[])
{
    return qvrx::change(prob, "QVRXdelsets", [&](const qvrx::Call &c) {
        const int count = static_cast<int>(c.p.sets.size());
        if (nsets < 0) return c.fail(QVRX_ERR_ARGUMENT, "negative count");
        if (int rc = c.needArray(setind, nsets, "the set index array")) return rc;
        for (int k = 0; k < nsets; ++k)
            if (setind[k] < 0 || setind[k] >= count)
                return c.fail(QVRX_ERR_ARGUMENT, "set %d is out of range (the problem has %d sets)", setind[k], count);
        // A set listed twice is deleted once. Without this, the second erase would hit whichever
        // set had moved into its place.
        const std::vector<int> del = qvrx::sortedUnique(nsets, setind);
        // Erasing from the highest index down keeps the lower ones valid. For {1, 3}, set 3 goes
        // first and set 1 is still at its place.
        for (auto it = del.rbegin(); it != del.rend(); ++it) c.p.sets.erase(c.p.sets.begin() + *it);
        // Takes the same list in the old numbering, which keeps names and sets paired.
        c.p.setNames.erase(del);
        return 0;
    });
}

// Each output may be NULL, and the counts do not depend on the arrays, so a first call can ask for
// sizes. The number of set members has no output of its own; it is the closing entry of start,
// which therefore needs room for one entry more than there are sets.
int QVRXgetmipentities64(QVRXprob prob, int *nentities, int *nsets, char coltype[], int colind[], double limit[],
                         char settype[], int64_t start[], int setcols[], double refval[])
{
    return qvrx::run(prob, "QVRXgetmipentities64", [&](const qvrx::Call &c) {
        const qvrx_problem &p = c.p;
        int k = 0;
        // Columns are visited in index order and the continuous ones skipped, so k counts entities
        // and runs behind j.
        for (size_t j = 0; j < p.colType.size(); ++j) {
            if (p.colType[j] == 'C') continue;
            if (coltype != nullptr) coltype[k] = p.colType[j];
            if (colind != nullptr) colind[k] = static_cast<int>(j);
            if (limit != nullptr) limit[k] = p.colLimit[j];
            ++k;
        }
        if (nentities != nullptr) *nentities = k;
        if (nsets != nullptr) *nsets = static_cast<int>(p.sets.size());
        int64_t e = 0;
        for (size_t s = 0; s < p.sets.size(); ++s) {
            if (settype != nullptr) settype[s] = p.sets[s].type;
            if (start != nullptr) start[s] = e;
            for (size_t t = 0; t < p.sets[s].cols.size(); ++t, ++e) {
                if (setcols != nullptr) setcols[e] = p.sets[s].cols[t];
                if (refval != nullptr) refval[e] = p.sets[s].refs[t];
            }
        }
        if (start != nullptr) start[p.sets.size()] = e;
        return 0;
    });
}

// All types are checked before the first is stored, so an unknown one leaves every column as it
// was. Changing a column away from 'B' does not bring back its earlier bounds.
int QVRXchgcoltype(QVRXprob prob, int ncols, const int colind[], const char coltype[])
{
    return qvrx::change(prob, "QVRXchgcoltype", [&](const qvrx::Call &c) {
        if (int rc = c.checkCols(ncols, colind)) return rc;
        if (int rc = c.needArray(coltype, ncols, "the column type array")) return rc;
        for (int k = 0; k < ncols; ++k)
            if (!qvrx::validColType(coltype[k]))
                return c.fail(QVRX_ERR_ARGUMENT, "column type %d ('%c') is unknown", k, coltype[k]);
        /* Through the store's own bounds, so that typing new columns
         * leaves them pending. */
        qvrx::LpStore &lp = c.p.lp;
        for (int k = 0; k < ncols; ++k) {
            const int j = colind[k];
            c.p.colType[j] = coltype[k];
            /* A binary column lives in [0, 1]. */
            if (coltype[k] == 'B') lp.setColBounds(j, std::max(lp.colLower(j), 0.0), std::min(lp.colUpper(j), 1.0));
        }
        return 0;
    });
}

int QVRXchgglblimit(QVRXprob prob, int ncols, const int colind[], const double limit[])
{
    return qvrx::change(prob, "QVRXchgglblimit", [&](const qvrx::Call &c) {
        if (int rc = c.checkCols(ncols, colind)) return rc;
        if (int rc = c.needArray(limit, ncols, "the limit array")) return rc;
        if (int rc = qvrx::checkValues(c, ncols, limit, "limit")) return rc;
        // A separate pass before the one that stores, so a column whose type takes no limit is
        // found before any limit has changed. The type must therefore be set before the limit.
        for (int k = 0; k < ncols; ++k) {
            const char t = c.p.colType[colind[k]];
            if (t != 'S' && t != 'R' && t != 'P')
                return c.fail(QVRX_ERR_ARGUMENT, "column %d of type '%c' takes no limit", colind[k], t);
        }
        for (int k = 0; k < ncols; ++k) c.p.colLimit[colind[k]] = limit[k];
        return 0;
    });
}

int QVRXsetindicators(QVRXprob prob, int nrows, const int rowind[], const int colind[], const int complement[])
{
    return qvrx::change(prob, "QVRXsetindicators", [&](const qvrx::Call &c) {
        if (int rc = c.checkRows(nrows, rowind)) return rc;
        if (int rc = c.checkCols(nrows, colind, true)) return rc;
        if (int rc = c.needArray(complement, nrows, "the complement array")) return rc;
        for (int k = 0; k < nrows; ++k)
            if (complement[k] < -1 || complement[k] > 1)
                return c.fail(QVRX_ERR_ARGUMENT, "complement %d (%d) is not -1, 0 or 1", k, complement[k]);
        for (int k = 0; k < nrows; ++k) {
            // A negative column or a complement of 0 each clear the indicator, and both fields are
            // then reset together. Column 4 with complement -1 is stored as (4, -1), but column 4
            // with complement 0 as (-1, 0). hasEntities looks at the column alone, so a leftover
            // column would count as an indicator.
            const bool none = colind[k] < 0 || complement[k] == 0;
            c.p.indicatorCol[rowind[k]] = none ? -1 : colind[k];
            c.p.indicatorComp[rowind[k]] = none ? 0 : complement[k];
        }
        return 0;
    });
}

// Takes the indicators off rows first to last, both included; the rows themselves stay.
int QVRXdelindicators(QVRXprob prob, int first, int last)
{
    return qvrx::change(prob, "QVRXdelindicators", [&](const qvrx::Call &c) {
        if (int rc = c.checkRange(first, last, c.rows(), "row")) return rc;
        for (int i = first; i <= last; ++i) {
            c.p.indicatorCol[i] = -1;
            c.p.indicatorComp[i] = 0;
        }
        return 0;
    });
}

int QVRXgetindicators(QVRXprob prob, int colind[], int complement[], int first, int last)
{
    return qvrx::run(prob, "QVRXgetindicators", [&](const qvrx::Call &c) {
        if (int rc = c.checkRange(first, last, c.rows(), "row")) return rc;
        for (int i = first; i <= last; ++i) {
            // Output is counted from first: asking for rows 10 to 12 fills entries 0 to 2.
            if (colind != nullptr) colind[i - first] = c.p.indicatorCol[i];
            if (complement != nullptr) complement[i - first] = c.p.indicatorComp[i];
        }
        return 0;
    });
}

} /* extern "C" */
