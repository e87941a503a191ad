/*
 * qvrxQuadratic.cpp -- the quadratic objective and the quadratic matrices
 * of rows: changes, additions, deletions and read-backs. Both are kept as
 * the upper triangle of a symmetric matrix (state/qvrxQuadMatrix.h), whose
 * changes wait in a log until something reads it.
 */
#include <algorithm>
#include <climits>
#include <cmath>

#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"
#include "store/qvrxValueScreen.h"

namespace {

// Tests a whole batch before its caller stores anything, so a refused call leaves the matrix as it
// was. A count of zero passes the loop untouched, and a negative one is refused here, before
// callers cast it to size_t.
int checkEntries(const qvrx::Call &c, int64_t n, const int c1[], const int c2[], const double v[])
{
    if (n < 0) return c.fail(QVRX_ERR_ARGUMENT, "negative count");
    if (int rc = c.needArray(c1, n, "the first column array")) return rc;
    if (int rc = c.needArray(c2, n, "the second column array")) return rc;
    if (int rc = c.needArray(v, n, "the coefficient array")) return rc;
    const int ncols = c.cols();
    // Seen as unsigned, a negative column becomes a huge number, so one comparison catches both
    // ends of the range. With 5 columns, -1 and 5 both go on to checkCol, while 0 to 4 skip the
    // call.
    for (int64_t k = 0; k < n; ++k) {
        /* The column check's failure text, only for a column outside. */
        if (static_cast<unsigned>(c1[k]) >= static_cast<unsigned>(ncols))
            if (int rc = c.checkCol(c1[k])) return rc;
        if (static_cast<unsigned>(c2[k]) >= static_cast<unsigned>(ncols))
            if (int rc = c.checkCol(c2[k])) return rc;
        if (int rc = qvrx::checkCoefficient(c, v[k], "quadratic coefficient", static_cast<long long>(k))) return rc;
    }
    return 0;
}

/* Drops the row's matrix from the problem when its changes left it empty;
 * asked only when that is possible, so that a row built by many small
 * calls is merged a logarithmic number of times. */
void dropIfEmpty(qvrx_problem &p, int row)
{
    auto it = p.qrows.find(row);
    // The order of the tests matters: mayBeEmpty comes first because empty has to look at the
    // merged entries, and that would merge the waiting log on every small change.
    if (it != p.qrows.end() && it->second.mayBeEmpty() && it->second.empty()) p.qrows.erase(it);
}

int changeObjective(const qvrx::Call &c, int64_t n, const int c1[], const int c2[], const double v[])
{
    // The batch is tested in full first; the loop below has no way to undo entries already set.
    if (int rc = checkEntries(c, n, c1, c2, v)) return rc;
    c.p.qobj.reserve(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) c.p.qobj.set(c1[k], c2[k], v[k]);
    return 0;
}

/* Both triangles of columns first..last, each column by ascending row. */
std::vector<std::vector<std::pair<int, double>>> columnsOf(const qvrx::QuadMap &q, int first, int last)
{
    std::vector<std::vector<std::pair<int, double>>> cols(static_cast<size_t>(last - first + 1));
    // Walks the whole matrix whatever the range, so one call for many columns costs less than many
    // calls for one column each.
    for (const auto &e : q) {
        const int i = e.first.first, j = e.first.second;
        if (j >= first && j <= last) cols[j - first].emplace_back(i, e.second);
        // The mirrored half of an off-diagonal entry. The test i != j keeps a diagonal entry from
        // appearing twice. With (0,0)=2 and (0,1)=3, column 0 gets rows 0 and 1, column 1 gets row
        // 0: three entries from two stored ones.
        if (i != j && i >= first && i <= last) cols[i - first].emplace_back(j, e.second);
    }
    for (auto &col : cols) std::sort(col.begin(), col.end());
    return cols;
}

// Serves the 32-bit and 64-bit forms through Index. It counts every entry of the range but writes
// only the first maxcoefs, so a caller can ask with maxcoefs 0, size the arrays from total and ask
// again. Each of the three arrays may be null.
template <class Index>
int symmetricQuery(const qvrx::Call &c, const qvrx::QuadMap &q, Index start[], int ind[], double val[],
                   int64_t maxcoefs, int64_t &total, int first, int last)
{
    if (int rc = c.checkRange(first, last, c.cols(), "column")) return rc;
    const auto cols = columnsOf(q, first, last);
    total = 0;
    for (size_t k = 0; k < cols.size(); ++k) {
        // Starts are positions in the full answer, so they keep growing after the data arrays have
        // reached maxcoefs.
        if (start != nullptr) start[k] = static_cast<Index>(total);
        for (const auto &e : cols[k]) {
            if (total < maxcoefs) {
                if (ind != nullptr) ind[total] = e.first;
                if (val != nullptr) val[total] = e.second;
            }
            ++total;
        }
    }
    // One closing start after the last column: the start array needs last - first + 2 cells, and
    // column k ends where column k + 1 begins.
    if (start != nullptr) start[cols.size()] = static_cast<Index>(total);
    return 0;
}

int checkQuadRow(const qvrx::Call &c, int row)
{
    return c.checkRow(row);
}

} // namespace

extern "C" {

int QVRXchgqobj(QVRXprob prob, int objqcol1, int objqcol2, double objqcoef)
{
    return qvrx::change(prob, "QVRXchgqobj",
                     [&](const qvrx::Call &c) { return changeObjective(c, 1, &objqcol1, &objqcol2, &objqcoef); });
}

int QVRXchgmqobj(QVRXprob prob, int ncoefs, const int c1[], const int c2[], const double v[])
{
    return qvrx::change(prob, "QVRXchgmqobj", [&](const qvrx::Call &c) { return changeObjective(c, ncoefs, c1, c2, v); });
}

int QVRXchgmqobj64(QVRXprob prob, int64_t ncoefs, const int c1[], const int c2[], const double v[])
{
    return qvrx::change(prob, "QVRXchgmqobj64",
                     [&](const qvrx::Call &c) { return changeObjective(c, ncoefs, c1, c2, v); });
}

int QVRXgetqobj(QVRXprob prob, int objqcol1, int objqcol2, double *value)
{
    return qvrx::run(prob, "QVRXgetqobj", [&](const qvrx::Call &c) {
        if (value == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        // Both columns are tested before the result cell is written, so a refused query leaves it
        // alone.
        if (int rc = c.checkCol(objqcol1)) return rc;
        if (int rc = c.checkCol(objqcol2)) return rc;
        *value = qvrx::getQuad(c.p.qobj, objqcol1, objqcol2);
        return 0;
    });
}

int QVRXgetmqobj(QVRXprob prob, int start[], int colind[], double objqcoef[], int maxcoefs, int *ncoefs, int first,
                 int last)
{
    return qvrx::run(prob, "QVRXgetmqobj", [&](const qvrx::Call &c) {
        if (ncoefs == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no count cell");
        // Counted in 64 bits because every off-diagonal entry counts twice and the sum may pass
        // what an int holds.
        int64_t total = 0;
        if (int rc = symmetricQuery(c, c.p.qobj, start, colind, objqcoef, std::max(maxcoefs, 0), total, first, last))
            return rc;
        // By now the arrays have been filled up to maxcoefs; only the count cell stays unwritten
        // on this failure.
        if (total > INT_MAX) return c.fail(QVRX_ERR_ARGUMENT, "the count needs the 64-bit form of this query");
        *ncoefs = static_cast<int>(total);
        return 0;
    });
}

int QVRXgetmqobj64(QVRXprob prob, int64_t start[], int colind[], double objqcoef[], int64_t maxcoefs,
                   int64_t *ncoefs, int first, int last)
{
    return qvrx::run(prob, "QVRXgetmqobj64", [&](const qvrx::Call &c) {
        if (ncoefs == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no count cell");
        // The caller's cell serves as the running total. It is reset only after the range has
        // passed, so a bad range leaves it unchanged.
        return symmetricQuery(c, c.p.qobj, start, colind, objqcoef, std::max<int64_t>(maxcoefs, 0), *ncoefs, first,
                              last);
    });
}

int QVRXaddqmatrix64(QVRXprob prob, int row, int64_t ncoefs, const int c1[], const int c2[], const double v[])
{
    return qvrx::change(prob, "QVRXaddqmatrix64", [&](const qvrx::Call &c) {
        if (int rc = checkQuadRow(c, row)) return rc;
        if (int rc = checkEntries(c, ncoefs, c1, c2, v)) return rc;
        // Must come before the lookup below, whose operator[] would create an empty matrix for a
        // row that has none.
        if (ncoefs == 0) return 0;
        qvrx::QuadMap &q = c.p.qrows[row];
        q.reserve(static_cast<size_t>(ncoefs));
        // Entries go through add here, while the calls that change coefficients go through set.
        for (int64_t k = 0; k < ncoefs; ++k) q.add(c1[k], c2[k], v[k]);
        // Needed after the changes because QVRXgetqrows reports every key of qrows: a matrix left
        // without entries would still list its row as quadratic.
        dropIfEmpty(c.p, row);
        return 0;
    });
}

int QVRXdelqmatrix(QVRXprob prob, int row)
{
    return qvrx::change(prob, "QVRXdelqmatrix", [&](const qvrx::Call &c) {
        // Row -1 stands for the objective. It has to be handled before the row check, which is
        // meant for real rows.
        if (row == -1) {
            c.p.qobj.clear();
            return 0;
        }
        if (int rc = checkQuadRow(c, row)) return rc;
        // Erasing by key does nothing for a row without a matrix, so deleting twice succeeds both
        // times.
        c.p.qrows.erase(row);
        return 0;
    });
}

int QVRXchgqrowcoeff(QVRXprob prob, int row, int rowqcol1, int rowqcol2, double rowqcoef)
{
    return qvrx::change(prob, "QVRXchgqrowcoeff", [&](const qvrx::Call &c) {
        if (int rc = checkQuadRow(c, row)) return rc;
        if (int rc = checkEntries(c, 1, &rowqcol1, &rowqcol2, &rowqcoef)) return rc;
        // Creates the row's matrix if there is none. Setting a zero in a linear row can thus leave
        // a new, empty matrix, which the next line is there to remove.
        c.p.qrows[row].set(rowqcol1, rowqcol2, rowqcoef);
        dropIfEmpty(c.p, row);
        return 0;
    });
}

int QVRXgetqrowcoeff(QVRXprob prob, int row, int rowqcol1, int rowqcol2, double *value)
{
    return qvrx::run(prob, "QVRXgetqrowcoeff", [&](const qvrx::Call &c) {
        if (value == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        if (int rc = checkQuadRow(c, row)) return rc;
        if (int rc = c.checkCol(rowqcol1)) return rc;
        if (int rc = c.checkCol(rowqcol2)) return rc;
        // Uses find, not operator[], so that reading a linear row does not give it a matrix; such
        // a row answers 0.
        auto it = c.p.qrows.find(row);
        *value = it != c.p.qrows.end() ? qvrx::getQuad(it->second, rowqcol1, rowqcol2) : 0.0;
        return 0;
    });
}

int QVRXgetqrowqmatrix(QVRXprob prob, int row, int start[], int colind[], double rowqcoef[], int maxcoefs,
                       int *ncoefs, int first, int last)
{
    return qvrx::run(prob, "QVRXgetqrowqmatrix", [&](const qvrx::Call &c) {
        if (ncoefs == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no count cell");
        if (int rc = checkQuadRow(c, row)) return rc;
        // Stands in for a linear row, so that the range is still checked and the starts are filled
        // with zeros as for any other row. Binding by reference avoids copying the row's matrix.
        static const qvrx::QuadMap kEmpty;
        auto it = c.p.qrows.find(row);
        const qvrx::QuadMap &q = it != c.p.qrows.end() ? it->second : kEmpty;
        int64_t total = 0;
        if (int rc = symmetricQuery(c, q, start, colind, rowqcoef, std::max(maxcoefs, 0), total, first, last))
            return rc;
        *ncoefs = static_cast<int>(std::min<int64_t>(total, INT_MAX));
        return 0;
    });
}

// Returns the stored upper triangle, each off-diagonal entry once, where QVRXgetqrowqmatrix
// returns it in both columns. No capacity is passed: the arrays must hold every entry, so call
// first with null arrays to learn the count.
int QVRXgetqrowqmatrixtriplets(QVRXprob prob, int row, int *ncoefs, int c1[], int c2[], double v[])
{
    return qvrx::run(prob, "QVRXgetqrowqmatrixtriplets", [&](const qvrx::Call &c) {
        if (ncoefs == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no count cell");
        if (int rc = checkQuadRow(c, row)) return rc;
        auto it = c.p.qrows.find(row);
        int k = 0;
        if (it != c.p.qrows.end()) {
            for (const auto &e : it->second) {
                if (c1 != nullptr) c1[k] = e.first.first;
                if (c2 != nullptr) c2[k] = e.first.second;
                if (v != nullptr) v[k] = e.second;
                ++k;
            }
        }
        *ncoefs = k;
        return 0;
    });
}

int QVRXgetqrows(QVRXprob prob, int *nrows, int rowind[])
{
    return qvrx::run(prob, "QVRXgetqrows", [&](const qvrx::Call &c) {
        if (nrows == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no count cell");
        int k = 0;
        // The map is ordered by row, so the rows come out ascending. As there is no capacity
        // argument, rowind needs a cell for each quadratic row; passing null just counts them.
        for (const auto &e : c.p.qrows) {
            if (rowind != nullptr) rowind[k] = e.first;
            ++k;
        }
        *nrows = k;
        return 0;
    });
}

} /* extern "C" */

namespace qvrx {

void loadQuadraticObjective(ClpSimplex &lp, const QuadMap &q)
{
    /* Clp takes the upper triangle by column: entry (i, j), i <= j, under
     * column i at index j. The map is ordered by (i, j) already. */
    const int n = lp.numberColumns();
    std::vector<CoinBigIndex> start(static_cast<size_t>(n) + 1, 0);
    std::vector<int> index;
    std::vector<double> value;
    index.reserve(q.size());
    value.reserve(q.size());
    for (const auto &e : q) {
        // Counts one slot further on, so that the running sum below turns counts into starts. For
        // n = 3 and entries (0,0), (0,2), (1,1) the counts are 0,2,1,0 and the starts become
        // 0,2,3,3.
        ++start[e.first.first + 1];
        index.push_back(e.first.second);
        value.push_back(e.second);
    }
    for (int j = 0; j < n; ++j) start[j + 1] += start[j];
    lp.loadQuadraticObjective(n, start.data(), index.data(), value.data());
}

} // namespace qvrx
