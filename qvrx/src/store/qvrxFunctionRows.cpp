/*
 * qvrxFunctionRows.cpp -- piecewise-linear and general constraints in the
 * store: added, deleted, read back, and kept in step with deleted columns.
 *
 * A piecewise-linear constraint makes column y follow column x along
 * breakpoints (x_k, y_k) with x_k not decreasing (equal x_k give a jump);
 * x stays within the first and last breakpoint. A general constraint makes
 * its resultant column the maximum, minimum, logical and, logical or of
 * input columns (maximum and minimum also of constant values) or the
 * absolute value of one column. A problem holding either is solved as a
 * MIP of a copy in which each is written out (mip/qvrxMipFunctionRows.cpp).
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace {

// Checks a list of constraint numbers against the count now stored. The negative test comes first
// because a negative number cast to size_t would turn into a huge one. what is given in the
// singular, as the first message adds the plural s itself.
int checkIndexList(const qvrx::Call &c, int n, const int idx[], size_t count, const char *what)
{
    if (n < 0) return c.fail(QVRX_ERR_ARGUMENT, "the number of %ss is negative", what);
    if (int rc = c.needArray(idx, n, "the index array")) return rc;
    for (int k = 0; k < n; ++k)
        if (idx[k] < 0 || static_cast<size_t>(idx[k]) >= count)
            return c.fail(QVRX_ERR_ARGUMENT, "%s %d does not exist (%zu)", what, idx[k], count);
    return 0;
}

// Removes the entries named in idx, numbered as they were before the call, in any order and with
// repeats allowed. From four entries, idx {2, 0, 2} removes 0 and 2, and the old entries 1 and 3
// become 0 and 1. The indices must have passed checkIndexList.
template <class T>
void eraseSorted(std::vector<T> &v, int n, const int idx[])
{
    const std::vector<int> del = qvrx::sortedUnique(n, idx);
    keepEntries(v, qvrx::renumbering(static_cast<int>(v.size()), del));
}

using qvrx::keepEntries;

} // namespace

namespace qvrx {

// hasEntities asks this too, which is how a problem with purely continuous columns can still count
// as mixed-integer.
bool hasFunctionConstraints(const qvrx_problem &p)
{
    return !p.pwls.empty() || !p.gencons.empty();
}

// Follows a column deletion, with newIndex giving each old column its new number or a negative
// value. A piecewise-linear constraint goes when either of its columns does. A general one
// survives the loss of some inputs, but not of its resultant, of its last input, or of the single
// column of an absolute value. Dropping one shifts the numbers of the constraints after it.
void renumberFunctionConstraints(qvrx_problem &p, const std::vector<int> &newIndex)
{
    // Deleted columns and indices outside the map both come out negative, so the tests below need
    // just the sign.
    auto moved = [&](int j) { return j >= 0 && static_cast<size_t>(j) < newIndex.size() ? newIndex[static_cast<size_t>(j)] : -1; };
    std::vector<PwlCons> pwls;
    for (PwlCons &f : p.pwls) {
        // Both columns are renumbered in place before the test; the old list is thrown away
        // afterwards, so dropped entries need no repair.
        f.col = moved(f.col);
        f.res = moved(f.res);
        if (f.col >= 0 && f.res >= 0) pwls.push_back(std::move(f));
    }
    p.pwls = std::move(pwls);
    std::vector<GenCons> gens;
    for (GenCons &g : p.gencons) {
        g.res = moved(g.res);
        std::vector<int> cols;
        // Surviving inputs keep their order. If column 2 is deleted, a maximum over {1, 2, 5}
        // becomes a maximum over {1, 4}.
        for (int j : g.cols)
            if (moved(j) >= 0) cols.push_back(moved(j));
        g.cols = std::move(cols);
        // Constant values count as inputs, so a maximum that has lost all its columns stays as
        // long as it has a value.
        const bool empty = g.cols.empty() && g.vals.empty();
        if (g.res >= 0 && !empty && !(g.type == QVRX_GENCONS_ABS && g.cols.size() != 1)) gens.push_back(std::move(g));
    }
    p.gencons = std::move(gens);
}

} // namespace qvrx

extern "C" {

// New constraints are gathered in a list of their own and appended once all have passed, so one
// bad breakpoint adds none of them.
int QVRXaddpwlcons64(QVRXprob prob, int npwls, int64_t npoints, const int colind[], const int resultant[],
                     const int64_t start[], const double xval[], const double yval[])
{
    return qvrx::change(prob, "QVRXaddpwlcons64", [&](const qvrx::Call &c) {
        if (npwls < 0 || npoints < 0) return c.fail(QVRX_ERR_ARGUMENT, "a count is negative");
        if (npwls == 0) return 0;
        if (int rc = c.checkCols(npwls, colind)) return rc;
        if (int rc = c.checkCols(npwls, resultant)) return rc;
        if (int rc = c.needArray(start, npwls, "the start array")) return rc;
        if (int rc = c.needArray(xval, npoints, "the x values")) return rc;
        if (int rc = c.needArray(yval, npoints, "the y values")) return rc;
        std::vector<qvrx::PwlCons> add;
        for (int k = 0; k < npwls; ++k) {
            // start needs just npwls entries, as the last constraint ends at npoints. The starts
            // are used as given, with no shift by start[0]. With start {0, 3} and npoints 5,
            // constraint 0 has points 0 to 2 and constraint 1 has 3 and 4.
            const int64_t s = start[k], e = k + 1 < npwls ? start[k + 1] : npoints;
            // An empty stretch is refused too, so each stored constraint has at least one
            // breakpoint.
            if (s < 0 || e > npoints || e <= s)
                return c.fail(QVRX_ERR_ARGUMENT, "constraint %d has no breakpoints within 0..%lld", k,
                              static_cast<long long>(npoints));
            if (colind[k] == resultant[k])
                return c.fail(QVRX_ERR_ARGUMENT, "constraint %d: column %d is its own resultant", k, colind[k]);
            qvrx::PwlCons f;
            f.col = colind[k];
            f.res = resultant[k];
            for (int64_t i = s; i < e; ++i) {
                // Must come before the order test: any comparison with NaN is false, so a NaN
                // would pass as not decreasing.
                if (!std::isfinite(xval[i]) || !std::isfinite(yval[i]))
                    return c.fail(QVRX_ERR_ARGUMENT, "constraint %d: breakpoint %lld is not finite", k,
                                  static_cast<long long>(i - s));
                // Compared within one constraint only, hence i > s. The x values {0, 2, 2, 5} pass
                // with a jump at 2; {0, 2, 1} is refused at breakpoint 2.
                if (i > s && xval[i] < xval[i - 1])
                    return c.fail(QVRX_ERR_ARGUMENT, "constraint %d: the x values decrease at breakpoint %lld", k,
                                  static_cast<long long>(i - s));
                f.x.push_back(xval[i]);
                f.y.push_back(yval[i]);
            }
            add.push_back(std::move(f));
        }
        // Added at the end, so the numbers of the constraints already there do not change.
        c.p.pwls.insert(c.p.pwls.end(), add.begin(), add.end());
        return 0;
    });
}

// The constraints behind a deleted one move down, so numbers a caller holds from before are out of
// date.
int QVRXdelpwlcons(QVRXprob prob, int npwls, const int pwlind[])
{
    return qvrx::change(prob, "QVRXdelpwlcons", [&](const qvrx::Call &c) {
        if (int rc = checkIndexList(c, npwls, pwlind, c.p.pwls.size(), "piecewise-linear constraint")) return rc;
        eraseSorted(c.p.pwls, npwls, pwlind);
        return 0;
    });
}

// A caller can learn the size it needs by passing maxpoints 0 and reading p_npoints, then call
// again with arrays of that length.
int QVRXgetpwlcons64(QVRXprob prob, int colind[], int resultant[], int64_t start[], double xval[], double yval[],
                     int64_t maxpoints, int64_t *p_npoints, int first, int last)
{
    return qvrx::run(prob, "QVRXgetpwlcons64", [&](const qvrx::Call &c) {
        const std::vector<qvrx::PwlCons> &all = c.p.pwls;
        if (int rc = c.checkRange(first, last, static_cast<int>(all.size()), "piecewise-linear constraint")) return rc;
        int64_t total = 0;
        for (int k = first; k <= last; ++k) {
            const qvrx::PwlCons &f = all[static_cast<size_t>(k)];
            if (colind != nullptr) colind[k - first] = f.col;
            if (resultant != nullptr) resultant[k - first] = f.res;
            if (start != nullptr) start[k - first] = total;
            for (size_t i = 0; i < f.x.size(); ++i, ++total) {
                // Goes on counting past maxpoints without writing. Two constraints of 3 and 4
                // points with maxpoints 5 give five points, yet start holds {0, 3, 7} and the
                // total is 7.
                if (total >= maxpoints) continue;
                if (xval != nullptr) xval[total] = f.x[i];
                if (yval != nullptr) yval[total] = f.y[i];
            }
        }
        // The closing entry means start needs room for last - first + 2 entries.
        if (start != nullptr) start[last - first + 1] = total;
        if (p_npoints != nullptr) *p_npoints = total;
        return 0;
    });
}

int QVRXaddgencons64(QVRXprob prob, int ncons, int64_t ncols, int64_t nvals, const int contype[],
                     const int resultant[], const int64_t colstart[], const int colind[], const int64_t valstart[],
                     const double val[])
{
    return qvrx::change(prob, "QVRXaddgencons64", [&](const qvrx::Call &c) {
        if (ncons < 0 || ncols < 0 || nvals < 0) return c.fail(QVRX_ERR_ARGUMENT, "a count is negative");
        if (ncons == 0) return 0;
        if (int rc = c.needArray(contype, ncons, "the type array")) return rc;
        if (int rc = c.checkCols(ncons, resultant)) return rc;
        // A start array is needed only when its list has entries: a call without values may leave
        // valstart NULL, and the loop below then does not read it.
        if (int rc = c.needArray(colstart, ncols > 0 ? ncons : 0, "the column start array")) return rc;
        if (int rc = c.needArray(valstart, nvals > 0 ? ncons : 0, "the value start array")) return rc;
        // checkCols takes an int, so the count must be known to fit before the cast below.
        if (ncols > 0 && ncols > 2147483647) return c.fail(QVRX_ERR_ARGUMENT, "too many input columns");
        if (int rc = c.checkCols(static_cast<int>(ncols), colind)) return rc;
        if (int rc = c.needArray(val, nvals, "the value array")) return rc;
        std::vector<qvrx::GenCons> add;
        for (int k = 0; k < ncons; ++k) {
            qvrx::GenCons g;
            g.type = contype[k];
            g.res = resultant[k];
            // A range test, so it relies on the type constants running without gaps from
            // QVRX_GENCONS_MAX up to QVRX_GENCONS_ABS.
            if (g.type < QVRX_GENCONS_MAX || g.type > QVRX_GENCONS_ABS)
                return c.fail(QVRX_ERR_ARGUMENT, "constraint %d: type %d is not a general constraint type", k, g.type);
            if (ncols > 0) {
                const int64_t s = colstart[k], e = k + 1 < ncons ? colstart[k + 1] : ncols;
                // An empty stretch is allowed here, since a maximum or minimum may consist of
                // values alone. Whether the constraint has any input at all is tested once both
                // lists are known.
                if (s < 0 || e > ncols || e < s)
                    return c.fail(QVRX_ERR_ARGUMENT, "constraint %d: its input columns are not within 0..%lld", k,
                                  static_cast<long long>(ncols));
                g.cols.assign(colind + s, colind + e);
            }
            if (nvals > 0) {
                const int64_t s = valstart[k], e = k + 1 < ncons ? valstart[k + 1] : nvals;
                if (s < 0 || e > nvals || e < s)
                    return c.fail(QVRX_ERR_ARGUMENT, "constraint %d: its values are not within 0..%lld", k,
                                  static_cast<long long>(nvals));
                g.vals.assign(val + s, val + e);
            }
            for (double v : g.vals)
                if (!std::isfinite(v)) return c.fail(QVRX_ERR_ARGUMENT, "constraint %d: a value is not finite", k);
            // A resultant among its own inputs would make the constraint define a column by
            // itself.
            for (int j : g.cols)
                if (j == g.res) return c.fail(QVRX_ERR_ARGUMENT, "constraint %d: column %d is its own input", k, j);
            const bool logical = g.type == QVRX_GENCONS_AND || g.type == QVRX_GENCONS_OR;
            // The same condition on the column count is applied again in
            // renumberFunctionConstraints, so a stored absolute value keeps exactly one column.
            if (g.type == QVRX_GENCONS_ABS && (g.cols.size() != 1 || !g.vals.empty()))
                return c.fail(QVRX_ERR_ARGUMENT, "constraint %d: an absolute value takes one column and no values", k);
            if (logical && !g.vals.empty())
                return c.fail(QVRX_ERR_ARGUMENT, "constraint %d: a logical constraint takes no values", k);
            if (g.cols.empty() && g.vals.empty())
                return c.fail(QVRX_ERR_ARGUMENT, "constraint %d has no inputs", k);
            add.push_back(std::move(g));
        }
        // Reached only when every constraint has passed; until then the problem's own list has not
        // been touched.
        c.p.gencons.insert(c.p.gencons.end(), add.begin(), add.end());
        return 0;
    });
}

int QVRXdelgencons(QVRXprob prob, int ncons, const int gencons[])
{
    return qvrx::change(prob, "QVRXdelgencons", [&](const qvrx::Call &c) {
        if (int rc = checkIndexList(c, ncons, gencons, c.p.gencons.size(), "general constraint")) return rc;
        eraseSorted(c.p.gencons, ncons, gencons);
        return 0;
    });
}

// Columns and values are packed into separate arrays, each with its own running count, limit and
// start array. Both counts go on past their limits, so a call with maxcols and maxvals 0 reports
// the sizes needed.
int QVRXgetgencons64(QVRXprob prob, int contype[], int resultant[], int64_t colstart[], int colind[],
                     int64_t maxcols, int64_t *p_ncols, int64_t valstart[], double val[], int64_t maxvals,
                     int64_t *p_nvals, int first, int last)
{
    return qvrx::run(prob, "QVRXgetgencons64", [&](const qvrx::Call &c) {
        const std::vector<qvrx::GenCons> &all = c.p.gencons;
        if (int rc = c.checkRange(first, last, static_cast<int>(all.size()), "general constraint")) return rc;
        int64_t cols = 0, vals = 0;
        for (int k = first; k <= last; ++k) {
            const qvrx::GenCons &g = all[static_cast<size_t>(k)];
            if (contype != nullptr) contype[k - first] = g.type;
            if (resultant != nullptr) resultant[k - first] = g.res;
            if (colstart != nullptr) colstart[k - first] = cols;
            if (valstart != nullptr) valstart[k - first] = vals;
            for (int j : g.cols) {
                if (colind != nullptr && cols < maxcols) colind[cols] = j;
                ++cols;
            }
            for (double v : g.vals) {
                if (val != nullptr && vals < maxvals) val[vals] = v;
                ++vals;
            }
        }
        // Each start array closes with its total, so constraint k has entries start[k] up to but
        // not including start[k + 1], and the last needs no special case.
        if (colstart != nullptr) colstart[last - first + 1] = cols;
        if (valstart != nullptr) valstart[last - first + 1] = vals;
        if (p_ncols != nullptr) *p_ncols = cols;
        if (p_nvals != nullptr) *p_nvals = vals;
        return 0;
    });
}

} /* extern "C" */
