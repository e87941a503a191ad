/*
 * qvrxLoad.cpp -- the whole-problem loads: a linear part with optional
 * quadratic objective, quadratic rows, entities and sets. Every part is
 * checked before anything of the problem changes, so a refused load leaves
 * the problem as it was.
 */
#include <climits>
#include <cmath>
#include <limits>

#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"
#include "store/qvrxValueScreen.h"

namespace {

// Entry k is the triple (col1[k], col2[k], coef[k]). The pointers are the caller's arrays,
// borrowed for the length of the load.
struct QuadGroup {
    int64_t n = 0;
    const int *col1 = nullptr, *col2 = nullptr;
    const double *coef = nullptr;
};

// The entries of all quadratic rows lie end to end in one set of arrays, and counts[k] says how
// many belong to rows[k]. With counts {2, 3}, entries 0 and 1 belong to the first row and 2 to 4
// to the second.
struct QrowGroup {
    int nrows = 0;
    const int *rows = nullptr;
    const int64_t *counts = nullptr;
    const int *col1 = nullptr, *col2 = nullptr;
    const double *coef = nullptr;
};

// Holds the nent typed columns and the nsets sets. setstart has nsets + 1 entries, the last one
// closing the final set. limit may be NULL; the limits then stay at the 0 that loadLinear gives
// them.
struct MipGroup {
    int nent = 0, nsets = 0;
    const char *coltype = nullptr;
    const int *entind = nullptr;
    const double *limit = nullptr;
    const char *settype = nullptr;
    const int64_t *setstart = nullptr;
    const int *setind = nullptr;
    const double *refval = nullptr;
};

/* A count of -1 stands for an absent group. */
int count(const qvrx::Call &c, int64_t n, const char *what, int64_t &out)
{
    // So -1 and 0 both end as 0 entries, and anything below -1 is an error.
    if (n < -1) return c.fail(QVRX_ERR_ARGUMENT, "negative %s count %lld", what, static_cast<long long>(n));
    out = n < 0 ? 0 : n;
    return 0;
}

// Infinite values are not bad by this test; only NaN is.
bool badValue(double v)
{
    return std::isnan(v);
}

// Also serves the quadratic rows, whose entries checkQrows passes as one long list. The entry
// number in a message then counts across all rows.
int checkQuad(const qvrx::Call &c, int ncols, const QuadGroup &q, const char *what)
{
    if (int rc = c.needArray(q.col1, q.n, what)) return rc;
    if (int rc = c.needArray(q.col2, q.n, what)) return rc;
    if (int rc = c.needArray(q.coef, q.n, what)) return rc;
    for (int64_t k = 0; k < q.n; ++k) {
        if (q.col1[k] < 0 || q.col1[k] >= ncols || q.col2[k] < 0 || q.col2[k] >= ncols)
            return c.fail(QVRX_ERR_ARGUMENT, "%s entry %lld names a column outside 0..%d", what,
                          static_cast<long long>(k), ncols - 1);
        if (int rc = qvrx::checkCoefficient(c, q.coef[k], what, static_cast<long long>(k))) return rc;
    }
    return 0;
}

int checkQrows(const qvrx::Call &c, int ncols, int nrows, const QrowGroup &g)
{
    if (int rc = c.needArray(g.rows, g.nrows, "the quadratic row index array")) return rc;
    if (int rc = c.needArray(g.counts, g.nrows, "the quadratic row counts")) return rc;
    int64_t total = 0;
    for (int k = 0; k < g.nrows; ++k) {
        if (g.rows[k] < 0 || g.rows[k] >= nrows)
            return c.fail(QVRX_ERR_ARGUMENT, "quadratic row %d is outside 0..%d", g.rows[k], nrows - 1);
        // Has to be tested row by row: in the sum a negative count could be hidden by the others.
        if (g.counts[k] < 0) return c.fail(QVRX_ERR_ARGUMENT, "negative count of quadratic row %d", g.rows[k]);
        total += g.counts[k];
    }
    return checkQuad(c, ncols, QuadGroup{total, g.col1, g.col2, g.coef}, "the quadratic row matrix");
}

int checkEntities(const qvrx::Call &c, int ncols, const MipGroup &g)
{
    if (int rc = c.needArray(g.coltype, g.nent, "the column type array")) return rc;
    if (int rc = c.needArray(g.entind, g.nent, "the entity index array")) return rc;
    for (int k = 0; k < g.nent; ++k) {
        if (g.entind[k] < 0 || g.entind[k] >= ncols)
            return c.fail(QVRX_ERR_ARGUMENT, "entity column %d is outside 0..%d", g.entind[k], ncols - 1);
        // 'C' is a valid column type but not an entity, so it is refused here although
        // QVRXchgcoltype accepts it.
        if (!qvrx::validColType(g.coltype[k]) || g.coltype[k] == 'C')
            return c.fail(QVRX_ERR_ARGUMENT, "entity %d has the unknown type '%c'", k, g.coltype[k]);
    }
    return 0;
}

// Runs after loadLinear has cleared the store and checkQuad has accepted the entries, so the
// indices are used without a further test.
void applyQuad(QVRXprob p, const QuadGroup &q)
{
    p->qobj.reserve(static_cast<size_t>(q.n));
    for (int64_t k = 0; k < q.n; ++k) p->qobj.add(q.col1[k], q.col2[k], q.coef[k]);
}

void applyQrows(QVRXprob p, const QrowGroup &g)
{
    // Runs on across the rows, because a row's first entry is found only by having passed those of
    // all rows before it.
    int64_t e = 0;
    for (int k = 0; k < g.nrows; ++k) {
        // Looking the row up creates its map, and a row named twice finds the same map again.
        qvrx::QuadMap &q = p->qrows[g.rows[k]];
        q.reserve(static_cast<size_t>(g.counts[k]));
        for (int64_t t = 0; t < g.counts[k]; ++t, ++e) q.add(g.col1[e], g.col2[e], g.coef[e]);
        // A row left without coefficients is taken out again, so that it does not stand among the
        // quadratic rows. With counts {2, 0, 1} the middle row is created and erased. q must not
        // be used after this.
        if (q.mayBeEmpty() && q.empty()) p->qrows.erase(g.rows[k]);
    }
}

// Needs the new Clp model and the column arrays in place, hence its call after loadLinear.
void applyEntities(QVRXprob p, const MipGroup &g)
{
    ClpSimplex &lp = *p->lp;
    for (int k = 0; k < g.nent; ++k) {
        const int j = g.entind[k];
        p->colType[j] = g.coltype[k];
        if (g.limit != nullptr) p->colLimit[j] = g.limit[k];
        if (g.coltype[k] == 'B') {
            // Narrows the bounds just loaded to [0, 1]: a column loaded without bounds, 0 to
            // infinity, ends with the upper bound 1, and a lower bound of 0.5 stays.
            lp.setColumnLower(j, std::max(lp.getColLower()[j], 0.0));
            lp.setColumnUpper(j, std::min(lp.getColUpper()[j], 1.0));
        }
    }
}

// Common path of the load functions below: counts are normalised, the optional parts checked, and
// the linear part loaded. Only then are the optional parts applied. The counts come separately
// from the groups, whose own count fields are overwritten here.
int loadAll(QVRXprob prob, const char *fn, const char *probname, const qvrx::LinearData &d0, int64_t nq,
            const QuadGroup &q0, int nqrows, const QrowGroup &qr0, int nent, int nsets, const MipGroup &m0)
{
    return qvrx::change(prob, fn, [&](const qvrx::Call &c) {
        qvrx::LinearData d = d0;
        // One 64-bit variable serves all the int counts; each is cast back straight after its
        // check.
        int64_t v = 0;
        if (int rc = count(c, d.ncols, "column", v)) return rc;
        d.ncols = static_cast<int>(v);
        if (int rc = count(c, d.nrows, "row", v)) return rc;
        d.nrows = static_cast<int>(v);
        QuadGroup q = q0;
        if (int rc = count(c, nq, "quadratic objective", q.n)) return rc;
        QrowGroup qr = qr0;
        if (int rc = count(c, nqrows, "quadratic row", v)) return rc;
        qr.nrows = static_cast<int>(v);
        MipGroup m = m0;
        if (int rc = count(c, nent, "entity", v)) return rc;
        m.nent = static_cast<int>(v);
        if (int rc = count(c, nsets, "set", v)) return rc;
        m.nsets = static_cast<int>(v);
        if (int rc = checkQuad(c, d.ncols, q, "the quadratic objective")) return rc;
        if (int rc = checkQrows(c, d.ncols, d.nrows, qr)) return rc;
        if (int rc = checkEntities(c, d.ncols, m)) return rc;
        if (int rc = c.needArray(m.setstart, m.nsets, "the set start array")) return rc;
        // The member total comes from the closing start, so setstart {0, 3, 5} with two sets gives
        // 5. It must follow the needArray call, since it reads the array.
        const int64_t nelems = m.nsets > 0 ? m.setstart[m.nsets] - m.setstart[0] : 0;
        if (int rc = qvrx::checkSets(c, d.ncols, m.nsets, nelems, m.settype, m.setstart, m.setind, m.refval))
            return rc;
        // The last step that can refuse. It makes its own checks before it clears the store, so it
        // must come after the checks above and before the apply steps, which return no error.
        if (int rc = qvrx::loadLinear(c, probname, d)) return rc;
        applyQuad(&c.p, q);
        applyQrows(&c.p, qr);
        applyEntities(&c.p, m);
        qvrx::applySets(c.p, m.nsets, m.settype, m.setstart, m.setind, m.refval);
        return 0;
    });
}

} // namespace

namespace qvrx {

// Loads the linear part in three stages: check the input, build a new Clp model and row data
// aside, then clear the store and move them in. Optional arrays may be NULL: missing right-hand
// sides, ranges, objective coefficients and lower bounds count as 0, and missing upper bounds as
// infinity. The quadratic parts, entities and sets are left to the caller.
int loadLinear(const Call &c, const char *probname, const LinearData &d)
{
    const int n = d.ncols, m = d.nrows;
    if (int rc = c.needArray(d.rowtype, m, "the row type array")) return rc;
    if (int rc = c.needArray(d.start, n, "the column start array")) return rc;
    const bool check = checking();
    for (int i = 0; i < m; ++i) {
        if (!validRowType(d.rowtype[i])) return c.fail(QVRX_ERR_ARGUMENT, "row %d has the unknown type '%c'", i, d.rowtype[i]);
        // Only 'R' rows use their range, so a negative range on another type does not matter. A
        // NaN passes this comparison and is left to the next test.
        if (d.rowtype[i] == 'R' && d.rng != nullptr && d.rng[i] < 0)
            return c.fail(QVRX_ERR_ARGUMENT, "row %d has the negative range %g", i, d.rng[i]);
        if (check && d.rng != nullptr && badValue(d.rng[i]))
            return c.fail(QVRX_ERR_ARGUMENT, "row %d has a value that is not a number", i);
        if (int rc = checkRowSide(c, d.rowtype[i], d.rhs != nullptr ? d.rhs[i] : 0.0, d.rng != nullptr ? d.rng[i] : 0.0, i))
            return rc;
    }
    /* Clp takes its own index type for the starts, with the lengths beside. */
    std::vector<CoinBigIndex> starts(static_cast<size_t>(n) + 1, 0);
    std::vector<int> lengths(static_cast<size_t>(n), 0);
    // Holds for each row the last column that had an entry in it. Comparing with j finds a
    // repeated row without clearing the array for every column: if column 4 names row 2 twice, the
    // second time seen[2] is already 4.
    std::vector<int> seen(static_cast<size_t>(m), -1);
    std::vector<std::pair<int, int>> nans; /* (row, column) of entries that are not numbers, in unchecked mode */
    for (int j = 0; j < n; ++j) {
        const int64_t s = d.start[j];
        // Given lengths take precedence, and the columns may then have gaps between them. Without
        // lengths the next start is read, so start needs n + 1 entries: {0, 2, 5} gives column 1
        // the length 3.
        const int64_t len = d.collen != nullptr ? d.collen[j] : d.start[j + 1] - d.start[j];
        if (s < 0 || len < 0) return c.fail(QVRX_ERR_ARGUMENT, "column %d has a negative start or length", j);
        // The starts and lengths are narrowed to Clp's index type and to int below, so the end of
        // each column must fit as well as its start.
        if (s > INT_MAX || s + len > INT_MAX)
            return c.fail(QVRX_ERR_ARGUMENT, "column %d lies beyond the matrix size this library holds", j);
        // Asked per column, so a matrix without entries may come with NULL arrays.
        if (len > 0 && (d.rowind == nullptr || d.rowcoef == nullptr))
            return c.fail(QVRX_ERR_ARGUMENT, "the matrix arrays are NULL");
        for (int64_t e = s; e < s + len; ++e) {
            const int i = d.rowind[e];
            if (i < 0 || i >= m)
                return c.fail(QVRX_ERR_ARGUMENT, "column %d has an entry in row %d, outside 0..%d", j, i, m - 1);
            if (seen[i] == j) return c.fail(QVRX_ERR_ARGUMENT, "column %d has two entries in row %d", j, i);
            seen[i] = j;
            if (int rc = checkCoefficient(c, d.rowcoef[e], "the matrix coefficient of column", j)) return rc;
            // A NaN that gets past checkCoefficient is noted with its place, to be put back after
            // Clp's load.
            if (std::isnan(d.rowcoef[e])) nans.emplace_back(i, j);
        }
        starts[j] = static_cast<CoinBigIndex>(s);
        lengths[j] = static_cast<int>(len);
    }
    if (int rc = checkCoefficients(c, n, d.obj, "the objective coefficient of column")) return rc;
    if (int rc = checkColumnBounds(c, n, d.lb, d.ub)) return rc;
    // The closing start follows the last column. The guard is needed because starts[n - 1] does
    // not exist without columns.
    if (n > 0) starts[n] = starts[n - 1] + lengths[n - 1];
    std::vector<double> cl(static_cast<size_t>(n)), cu(static_cast<size_t>(n)), obj(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
        cl[j] = toClp(d.lb != nullptr ? d.lb[j] : 0.0);
        cu[j] = toClp(d.ub != nullptr ? d.ub[j] : kInfinity);
        if (d.obj != nullptr) obj[j] = d.obj[j];
    }
    std::vector<double> rl(static_cast<size_t>(m)), ru(static_cast<size_t>(m));
    std::vector<double> rhs(static_cast<size_t>(m), 0.0), range(static_cast<size_t>(m), 0.0);
    for (int i = 0; i < m; ++i) {
        if (d.rhs != nullptr) rhs[i] = d.rhs[i];
        // The range of any other row type is stored as 0, whatever the caller passed.
        if (d.rng != nullptr && d.rowtype[i] == 'R') range[i] = d.rng[i];
        // Turns type, right-hand side and range into the lower and upper bound Clp works with; the
        // store keeps the original three beside them.
        rowBounds(d.rowtype[i], rhs[i], range[i], rl[i], ru[i]);
    }
    // Built completely before the store is touched, so the old model is still whole if this stage
    // throws.
    auto lp = std::make_unique<ClpSimplex>();
    lp->setLogLevel(0);
    // Stands in for a NULL row index array, so that Clp gets a pointer it can take. It is not read
    // as an entry, because all lengths are 0 in that case.
    static const int kNoEntries = 0;
    lp->loadProblem(n, m, starts.data(), d.rowind != nullptr ? d.rowind : &kNoEntries, d.rowcoef, lengths.data(),
                    cl.data(), cu.data(), obj.data(), rl.data(), ru.data());
    /* Clp's load drops entries that are not numbers; unchecked mode keeps
     * what it is given, for the screen of the next optimisation to refuse
     * by name (and the readers to give back), as the other changes of the
     * matrix keep them. */
    for (const auto &e : nans) lp->modifyCoefficient(e.first, e.second, std::numeric_limits<double>::quiet_NaN());
    qvrx_problem &p = c.p;
    // Copied before the store is cleared, since without a new name the old one is carried over.
    std::string name = probname != nullptr ? std::string(probname) : p.name;
    clearStore(p);
    p.lp = std::move(lp);
    p.name = std::move(name);
    // From here on each per-row array gets m entries and each per-column array n. Other calls
    // index them by row or column number without a size test, so a new array of this kind must be
    // sized here too.
    p.rowType.assign(d.rowtype, d.rowtype + m);
    p.rhs.swap(rhs);
    p.range.swap(range);
    // -1 with complement 0 is the stored form of a row without an indicator, the same as
    // QVRXdelindicators leaves.
    p.indicatorCol.assign(static_cast<size_t>(m), -1);
    p.indicatorComp.assign(static_cast<size_t>(m), 0);
    p.nl.rowStatus.assign(static_cast<size_t>(m), 0);
    p.nl.rowWeight.assign(static_cast<size_t>(m), 0.0);
    p.rowNames.resize(static_cast<size_t>(m));
    // Every column starts out continuous; applyEntities then overwrites the listed ones.
    p.colType.assign(static_cast<size_t>(n), 'C');
    p.colLimit.assign(static_cast<size_t>(n), 0.0);
    p.colNames.resize(static_cast<size_t>(n));
    return 0;
}

} // namespace qvrx

extern "C" {

int QVRXloadlp(QVRXprob prob, const char *probname, int ncols, int nrows, const char rowtype[], const double rhs[],
               const double rng[], const double objcoef[], const int start[], const int collen[],
               const int rowind[], const double rowcoef[], const double lb[], const double ub[])
{
    return qvrx::change(prob, "QVRXloadlp", [&](const qvrx::Call &c) {
        // Keeps a negative count from becoming a huge vector size. The original ncols is still
        // passed on, so loadAll judges whether it means absent or is an error.
        const int n = std::max(ncols, 0);
        if (int rc = c.needArray(start, n, "the column start array")) return rc;
        /* The 32-bit starts become 64-bit ones; without lengths the closing
         * start is read too. */
        std::vector<int64_t> start64(static_cast<size_t>(n) + 1, 0);
        // Reads start[n] only when no lengths are given; with lengths the caller's array may end
        // at n entries.
        if (start != nullptr)
            for (int j = 0; j < n + (collen == nullptr ? 1 : 0); ++j) start64[j] = start[j];
        // start64 must outlive the loadAll call, which is why that call is made inside this
        // lambda. loadAll enters qvrx::change again for the same problem, so that function has to
        // allow nesting.
        qvrx::LinearData d{ncols, nrows, rowtype, rhs, rng, objcoef, n > 0 ? start64.data() : nullptr,
                           collen, rowind, rowcoef, lb, ub};
        return loadAll(prob, "QVRXloadlp", probname, d, 0, QuadGroup(), 0, QrowGroup(), 0, 0, MipGroup());
    });
}

// Passes the 64-bit starts straight through. Without collen the array must hold ncols + 1 entries,
// as loadLinear reads the closing one.
int QVRXloadlp64(QVRXprob prob, const char *probname, int ncols, int nrows, const char rowtype[],
                 const double rhs[], const double rng[], const double objcoef[], const int64_t start[],
                 const int collen[], const int rowind[], const double rowcoef[], const double lb[], const double ub[])
{
    qvrx::LinearData d{ncols, nrows, rowtype, rhs, rng, objcoef, start, collen, rowind, rowcoef, lb, ub};
    return loadAll(prob, "QVRXloadlp64", probname, d, 0, QuadGroup(), 0, QrowGroup(), 0, 0, MipGroup());
}

// Adds a quadratic objective of nq entries. The 0 in the group is overwritten by loadAll with the
// checked nq, so -1 can be passed for no quadratic part.
int QVRXloadqp64(QVRXprob prob, const char *probname, int ncols, int nrows, const char rowtype[],
                 const double rhs[], const double rng[], const double objcoef[], const int64_t start[],
                 const int collen[], const int rowind[], const double rowcoef[], const double lb[], const double ub[],
                 int64_t nq, const int qc1[], const int qc2[], const double qv[])
{
    qvrx::LinearData d{ncols, nrows, rowtype, rhs, rng, objcoef, start, collen, rowind, rowcoef, lb, ub};
    return loadAll(prob, "QVRXloadqp64", probname, d, nq, QuadGroup{0, qc1, qc2, qv}, 0, QrowGroup(), 0, 0,
                   MipGroup());
}

// qrowind names the rows and nrowqcoefs says how many entries each takes, in that order, from
// rqc1, rqc2 and rqv.
int QVRXloadqcqp64(QVRXprob prob, const char *probname, int ncols, int nrows, const char rowtype[],
                   const double rhs[], const double rng[], const double objcoef[], const int64_t start[],
                   const int collen[], const int rowind[], const double rowcoef[], const double lb[],
                   const double ub[], int64_t nq, const int qc1[], const int qc2[], const double qv[], int nqrows,
                   const int qrowind[], const int64_t nrowqcoefs[], const int rqc1[], const int rqc2[],
                   const double rqv[])
{
    qvrx::LinearData d{ncols, nrows, rowtype, rhs, rng, objcoef, start, collen, rowind, rowcoef, lb, ub};
    return loadAll(prob, "QVRXloadqcqp64", probname, d, nq, QuadGroup{0, qc1, qc2, qv}, nqrows,
                   QrowGroup{0, qrowind, nrowqcoefs, rqc1, rqc2, rqv}, 0, 0, MipGroup());
}

// setstart needs a closing entry here, unlike the start array of QVRXaddsets64, which comes with
// the total beside it.
int QVRXloadmip64(QVRXprob prob, const char *probname, int ncols, int nrows, const char rowtype[],
                  const double rhs[], const double rng[], const double objcoef[], const int64_t start[],
                  const int collen[], const int rowind[], const double rowcoef[], const double lb[],
                  const double ub[], int nent, int nsets, const char coltype[], const int entind[],
                  const double limit[], const char settype[], const int64_t setstart[], const int setind[],
                  const double refval[])
{
    qvrx::LinearData d{ncols, nrows, rowtype, rhs, rng, objcoef, start, collen, rowind, rowcoef, lb, ub};
    return loadAll(prob, "QVRXloadmip64", probname, d, 0, QuadGroup(), 0, QrowGroup(), nent, nsets,
                   MipGroup{0, 0, coltype, entind, limit, settype, setstart, setind, refval});
}

// Combines the quadratic objective with entities and sets; quadratic rows are passed as an empty
// group.
int QVRXloadmiqp64(QVRXprob prob, const char *probname, int ncols, int nrows, const char rowtype[],
                   const double rhs[], const double rng[], const double objcoef[], const int64_t start[],
                   const int collen[], const int rowind[], const double rowcoef[], const double lb[],
                   const double ub[], int64_t nq, const int qc1[], const int qc2[], const double qv[], int nent,
                   int nsets, const char coltype[], const int entind[], const double limit[], const char settype[],
                   const int64_t setstart[], const int setind[], const double refval[])
{
    qvrx::LinearData d{ncols, nrows, rowtype, rhs, rng, objcoef, start, collen, rowind, rowcoef, lb, ub};
    return loadAll(prob, "QVRXloadmiqp64", probname, d, nq, QuadGroup{0, qc1, qc2, qv}, 0, QrowGroup(), nent,
                   nsets, MipGroup{0, 0, coltype, entind, limit, settype, setstart, setind, refval});
}

// Takes every optional group at once. Any of them can be left out with a count of 0 or -1, and its
// arrays are then not read.
int QVRXloadmiqcqp64(QVRXprob prob, const char *probname, int ncols, int nrows, const char rowtype[],
                     const double rhs[], const double rng[], const double objcoef[], const int64_t start[],
                     const int collen[], const int rowind[], const double rowcoef[], const double lb[],
                     const double ub[], int64_t nq, const int qc1[], const int qc2[], const double qv[],
                     int nqrows, const int qrowind[], const int64_t nrowqcoefs[], const int rqc1[],
                     const int rqc2[], const double rqv[], int nent, int nsets, const char coltype[],
                     const int entind[], const double limit[], const char settype[], const int64_t setstart[],
                     const int setind[], const double refval[])
{
    qvrx::LinearData d{ncols, nrows, rowtype, rhs, rng, objcoef, start, collen, rowind, rowcoef, lb, ub};
    return loadAll(prob, "QVRXloadmiqcqp64", probname, d, nq, QuadGroup{0, qc1, qc2, qv}, nqrows,
                   QrowGroup{0, qrowind, nrowqcoefs, rqc1, rqc2, rqv}, nent, nsets,
                   MipGroup{0, 0, coltype, entind, limit, settype, setstart, setind, refval});
}

} /* extern "C" */
