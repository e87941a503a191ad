/* barrierLinsysFixture.cpp -- the hand-filled barrier problem of the
 * linear-system tests and its dense references. */
#include "barrierLinsysFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "context/zlvRecovery.h"
#include "linalg/zlvQuasiNewton.h"

extern "C" {
// The Fortran calling convention passes every argument by pointer. Each character argument adds a
// hidden length at the end of the list, so dsyev_ ends in two size_t values and dgesv_, which
// takes no characters, has none.
void dsyev_(const char *jobz, const char *uplo, const int *n, double *a, const int *lda, double *w,
            double *work, const int *lwork, int *info, size_t jobzLen, size_t uploLen);
void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv, double *b, const int *ldb,
            int *info);
}

namespace lstest {

namespace {

// Eigenvalues come back in ascending order, which build relies on. dsyev overwrites its input,
// hence the copy. Eigenvector k fills a column-major column, so its component i is at (*vectors)[k
// * n + i]. Only one triangle is read, so m must be symmetric. An empty matrix skips the call and
// gives an empty result.
Vec eigen(const Dense &m, Vec *vectors = nullptr)
{
    Vec a = m.a, w(static_cast<size_t>(m.n));
    int n = m.n, lwork = std::max(1, 10 * n), info = 0;
    Vec work(static_cast<size_t>(lwork));
    if (n > 0) dsyev_(vectors ? "V" : "N", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
    EXPECT_EQ(info, 0);
    if (vectors) *vectors = a;
    return w;
}

} // namespace

Inertia lapackInertia(const Dense &m)
{
    const Vec w = eigen(m);
    // The floor of 1.0 makes the cutoff absolute for small matrices, so one whose eigenvalues all
    // lie within 1e-9 counts as entirely zero. With eigenvalues -3, 2e-9 and 5 the cutoff is 5e-9,
    // and the inertia is one negative, one zero, one positive.
    double scale = 1.0;
    for (double v : w) scale = std::max(scale, std::fabs(v));
    Inertia in;
    for (double v : w) {
        if (std::fabs(v) <= 1e-9 * scale)
            in.zero++;
        else
            (v < 0 ? in.neg : in.pos)++;
    }
    return in;
}

// dgesv reads the array by columns while Dense stores rows, so it factors the transpose. That
// gives the right answer only because the matrices passed here are symmetric. Both inputs are
// copied since dgesv overwrites them with the factors and the solution.
Vec lapackSolve(const Dense &m, const Vec &b)
{
    Vec a = m.a, x = b;
    int n = m.n, one = 1, info = 0;
    std::vector<int> ipiv(static_cast<size_t>(n));
    dgesv_(&n, &one, a.data(), &n, ipiv.data(), x.data(), &n, &info);
    EXPECT_EQ(info, 0);
    return x;
}

// Largest absolute difference over the largest absolute reference entry: {1, 2.002} against {1, 2}
// gives 0.002 / 2 = 0.001. The 1e-300 floor avoids 0/0 for a zero reference, where a nonzero
// difference then yields a huge value. ref must be at least as long as x.
double relDiff(const Vec &x, const Vec &ref)
{
    double d = 0.0, r = 0.0;
    for (size_t i = 0; i < x.size(); i++) {
        d = std::max(d, std::fabs(x[i] - ref[i]));
        r = std::max(r, std::fabs(ref[i]));
    }
    return d / std::max(r, 1e-300);
}

Vec randomVector(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Vec v(static_cast<size_t>(n));
    for (double &e : v) e = u(rng);
    return v;
}

Fixture::Fixture() { ctx = newCapturingContext(&out); }

Fixture::~Fixture()
{
    // The state is detached first because it points into this object's vectors, which the fixture
    // owns and ZLV_free must not find in the context.
    releaseState();
    ZLV_free(&ctx);
}

void Fixture::releaseState()
{
    if (ctx == nullptr) return;
    // The systems and callbacks are released while ctx->bar still holds its values; only
    // afterwards is it reset and the borrowed Hessian and index pointers cleared. build calls this
    // before it refills the vectors, whose old addresses may become invalid.
    barrierAUGfree(ctx);
    barrierKKTfree(ctx);
    barrierLinsysReleaseCallbacks(ctx);
    ctx->bar = ZLV_barrier_state{};
    ctx->barPrimalWork = nullptr;
    ctx->barNumPrimal = 0;
    ctx->pre_hess = nullptr;
    ctx->pre_hessIndexRows = nullptr;
    ctx->pre_hessIndexCols = nullptr;
    ctx->pre_nnzH = 0;
    ctx->ccIndexList1 = nullptr;
    ctx->ccIndexList2 = nullptr;
    ctx->numCompCons = 0;
    ctx->hasComplementarity = 0;
}

void Fixture::build(const Shape &s)
{
    releaseState();
    shape = s;
    // One generator feeds every draw below in sequence, so a shape with its seed reproduces the
    // same problem. Adding, removing or moving a draw changes all values drawn after it.
    std::mt19937 rng(s.seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.5, 2.0), coin(0.0, 1.0);
    const int n = s.n;
    ZLV_barrier_state &b = ctx->bar;
    ctx->pre_n = n;
    ctx->pre_m = s.nEq + s.nIneq;
    ctx->hessoptInUse = s.hessopt;
    ctx->honorbndsInUse = 0;
    ctx->absFeasError = 0.0;
    ctx->absOptError = 0.0;

    /* Bound rows: per variable, lower then upper. */
    boundVar.clear();
    boundSide.clear();
    // Fixed variables never get bound rows. A variable inside both ranges gets two, lower first.
    // With n = 6, lower = 3 and upper = 2, variables 0 to 2 have lower bounds, 4 and 5 upper
    // bounds, and 3 is free.
    for (int v = s.fixed; v < n; v++) {
        if (v < s.fixed + s.lower) boundVar.push_back(v), boundSide.push_back(1);
        if (v >= n - s.upper) boundVar.push_back(v), boundSide.push_back(0);
    }
    fixedVar.clear();
    for (int v = 0; v < s.fixed; v++) fixedVar.push_back(v);
    const int nB = static_cast<int>(boundVar.size()), nI = s.nIneq, nF = s.fixed;
    b.barNumVars = n;
    b.barPenaltyVarsEnd = n;
    b.barNumEqRows = s.nEq;
    b.barNumIneqRows = nI;
    b.barNumFixedRows = nF;
    b.barNumBoundRows = nB;
    b.barNumSlacks = nI + nB;
    // Rows run equality, inequality, fixed, bound. The default shape has 2 + 2 + 0 + 5 rows, so R
    // = 9 with the bound rows at 4 to 8, and P = 6 + 2 + 5 = 13 with the slacks from index 6.
    b.barFirstFixedRow = s.nEq + nI;
    b.barNumRows = b.barFirstFixedRow + nF + nB;
    R = b.barNumRows;
    P = n + nI + nB;
    ctx->barNumPrimal = P;

    /* Iterate: variables, then slacks. */
    x.assign(static_cast<size_t>(P), 0.0);
    for (int i = 0; i < n; i++) x[static_cast<size_t>(i)] = u(rng);
    for (int i = n; i < P; i++) x[static_cast<size_t>(i)] = pos(rng);
    lambda.assign(static_cast<size_t>(R), 0.0);
    for (int r = 0; r < R; r++) {
        // Rows with a slack need a positive multiplier, since slackRatio divides by it below.
        // Equality and fixed rows have no slack, and their multipliers may take either sign.
        const bool slackRow = (r >= s.nEq && r < s.nEq + nI) || r >= b.barFirstFixedRow + nF;
        lambda[static_cast<size_t>(r)] = slackRow ? pos(rng) : u(rng);
    }
    slackHess.assign(static_cast<size_t>(nI + nB), 0.0);
    slackRatio.assign(static_cast<size_t>(nI + nB), 0.0);
    for (int k = 0; k < nI + nB; k++) {
        // Slack k belongs to inequality row k, or past those to a bound row, which means jumping
        // over the fixed rows. With 2 equality, 2 inequality and 1 fixed row, slack 2 maps to row
        // 4 + 1 + 0 = 5.
        const int row = k < nI ? s.nEq + k : b.barFirstFixedRow + nF + (k - nI);
        const double sv = x[static_cast<size_t>(n + k)], z = lambda[static_cast<size_t>(row)];
        // The slack columns of the Jacobian hold -s, so eliminating a slack with diagonal z s
        // leaves -s^2 / (z s) = -s / z on its row. For s = 2 and z = 0.5 the diagonal is 1 and the
        // ratio 4.
        slackHess[static_cast<size_t>(k)] = z * sv;
        slackRatio[static_cast<size_t>(k)] = sv / z;
    }

    /* Jacobian in the barrier's order. */
    jac.clear();
    jacRow.clear();
    jacCol.clear();
    auto add = [&](int row, int col, double v) {
        jacRow.push_back(row), jacCol.push_back(col), jac.push_back(v);
    };
    const int rank = s.eqRank < 0 ? s.nEq : s.eqRank;
    std::vector<Vec> eqRows(static_cast<size_t>(s.nEq), Vec(static_cast<size_t>(n), 0.0));
    for (int i = 0; i < s.nEq; i++) {
        Vec &row = eqRows[static_cast<size_t>(i)];
        if (s.diagonalEq) {
            // This case comes first, so eqRank has no effect when diagonalEq is set.
            row[static_cast<size_t>(i % n)] = pos(rng);
        } else if (i < rank) {
            for (int j = 0; j < n; j++)
                if (coin(rng) < s.density) row[static_cast<size_t>(j)] = u(rng);
            // The shift of 1.5 leaves this entry at 0.5 or more, whatever was drawn, so an
            // independent row is never empty.
            row[static_cast<size_t>((3 * i) % n)] += 1.5;
        } else {
            // A dependent row combines two of the first rank rows, so the rank must be at least 1
            // here. With rank 2, row 2 becomes 0.5 times row 0 minus 2 times row 1.
            const int a = i % rank, c = (i + 1) % rank;
            for (int j = 0; j < n; j++)
                row[static_cast<size_t>(j)] = 0.5 * eqRows[static_cast<size_t>(a)][static_cast<size_t>(j)] -
                                              2.0 * eqRows[static_cast<size_t>(c)][static_cast<size_t>(j)];
        }
        for (int j = 0; j < n; j++)
            if (row[static_cast<size_t>(j)] != 0.0) add(i, j, row[static_cast<size_t>(j)]);
    }
    const int64_t nnzEq = static_cast<int64_t>(jac.size());
    for (int i = 0; i < nI; i++) {
        bool any = false;
        for (int j = 0; j < n; j++)
            if (coin(rng) < 0.8 * s.density) add(s.nEq + i, j, u(rng)), any = true;
        // An inequality row that drew no entries gets a single 1.0, so that no row consists of its
        // slack alone.
        if (!any) add(s.nEq + i, (i + 2) % n, 1.0);
    }
    const int64_t nnzIneq = static_cast<int64_t>(jac.size()) - nnzEq;
    for (int k = 0; k < nF; k++) add(b.barFirstFixedRow + k, fixedVar[static_cast<size_t>(k)], 1.0);
    for (int k = 0; k < nB; k++)
        add(b.barFirstFixedRow + nF + k, boundVar[static_cast<size_t>(k)], boundSide[static_cast<size_t>(k)] ? 1.0 : -1.0);
    // Slack entries come after all variable entries. barNnzJeq and barNnzJineq therefore count
    // variable entries only, while barNnzBudget covers the whole list.
    for (int k = 0; k < nI; k++) add(s.nEq + k, n + k, -x[static_cast<size_t>(n + k)]);
    for (int k = 0; k < nB; k++) add(b.barFirstFixedRow + nF + k, n + nI + k, -x[static_cast<size_t>(n + nI + k)]);
    b.barNnzJeq = nnzEq;
    b.barNnzJineq = nnzIneq;
    b.barNnzBudget = static_cast<int64_t>(jac.size());

    /* Hessian. */
    hess.clear();
    hessRows.clear();
    hessCols.clear();
    if (s.hessopt == 2 || s.hessopt == 3) {
        // The full upper triangle is stored. Diagonals are at least 3.5 and off-diagonals at most
        // 0.3 in size, so the matrix is diagonally dominant, hence positive definite, for n up to
        // 12 (11 * 0.3 = 3.3).
        for (int i = 0; i < n; i++)
            for (int j = i; j < n; j++) {
                hessRows.push_back(i), hessCols.push_back(j);
                hess.push_back(i == j ? 3.0 + pos(rng) : 0.3 * u(rng));
            }
    } else if (s.hessopt != 6 && s.negCurvature > 0) {
        /* H = Z Dz Z^T + Y Dy Y^T: Dz has negCurvature negative entries on
         * the null space of the equality rows. */
        Dense ata{n, Vec(static_cast<size_t>(n) * n, 0.0)};
        // The null space of A^T A is that of the equality rows A, so its eigenvectors split the
        // space into the Z and Y parts.
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                for (int r = 0; r < s.nEq; r++)
                    ata.at(i, j) += eqRows[static_cast<size_t>(r)][static_cast<size_t>(i)] *
                                    eqRows[static_cast<size_t>(r)][static_cast<size_t>(j)];
        Vec vec;
        const Vec w = eigen(ata, &vec);
        const double wmax = std::max(1.0, w.back());
        Dense H{n, Vec(static_cast<size_t>(n) * n, 0.0)};
        int negSeen = 0;
        for (int k = 0; k < n; k++) {
            const bool inNull = w[static_cast<size_t>(k)] <= 1e-10 * wmax;
            double d = pos(rng);
            // Eigenvalues ascend, so null-space vectors come first and the first negCurvature of
            // them get a negative d. The d values are the eigenvalues of H. Two independent
            // equality rows in six variables leave room for at most four negatives.
            if (inNull && negSeen < s.negCurvature) d = -d, negSeen++;
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++)
                    H.at(i, j) += d * vec[static_cast<size_t>(k) * n + i] * vec[static_cast<size_t>(k) * n + j];
        }
        EXPECT_EQ(negSeen, s.negCurvature) << "fixture: the null space is too small";
        for (int i = 0; i < n; i++)
            for (int j = i; j < n; j++) hessRows.push_back(i), hessCols.push_back(j), hess.push_back(H.at(i, j));
    } else if (s.hessopt != 6 && !s.zeroHessian) {
        for (int i = 0; i < n; i++) {
            // The diagonal value is drawn only when the entry is kept, so dropDiagonal also shifts
            // the later random values.
            if (!(s.dropDiagonal && i == 1)) hessRows.push_back(i), hessCols.push_back(i), hess.push_back(3.0 + pos(rng));
            for (int j = i + 1; j < n; j++)
                if (coin(rng) < 0.6 * s.density) {
                    /* Either orientation: the KKT matrix takes min and max. */
                    if (coin(rng) < 0.5)
                        hessRows.push_back(i), hessCols.push_back(j);
                    else
                        hessRows.push_back(j), hessCols.push_back(i);
                    hess.push_back(0.5 * u(rng));
                }
        }
    }
    ctx->pre_nnzH = static_cast<int64_t>(hess.size());
    ctx->pre_hess = hess.data();
    ctx->pre_hessIndexRows = hessRows.data();
    ctx->pre_hessIndexCols = hessCols.data();
    // A variable keeps the flag 1 unless some entry lies on its diagonal; with an empty Hessian
    // all n variables stay flagged.
    noHessDiag.assign(static_cast<size_t>(n), 1);
    for (size_t e = 0; e < hess.size(); e++)
        if (hessRows[e] == hessCols[e]) noHessDiag[static_cast<size_t>(hessRows[e])] = 0;
    b.barNoHessDiag = noHessDiag.data();
    b.barNumNoHessDiag = static_cast<int32_t>(std::count(noHessDiag.begin(), noHessDiag.end(), 1));

    /* Formulation 3's rows E: every bound row and the first elimIneq
     * inequality rows. */
    elimFlag.assign(static_cast<size_t>(R), 0);
    elimRank.assign(static_cast<size_t>(R), 0);
    for (int i = 0; i < std::min(s.elimIneq, nI); i++) elimFlag[static_cast<size_t>(s.nEq + i)] = 1;
    for (int k = 0; k < nB; k++) elimFlag[static_cast<size_t>(b.barFirstFixedRow + nF + k)] = 1;
    int count = 0;
    int64_t entries = 0;
    for (int r = 0; r < R; r++) {
        count += elimFlag[static_cast<size_t>(r)];
        // The rank is a running count that includes the row itself, so it is 1-based on flagged
        // rows. Default flags 0 0 1 0 1 1 1 1 1 give ranks 0 0 1 1 2 3 4 5 6 and a count of 6.
        elimRank[static_cast<size_t>(r)] = count;
    }
    // Slack columns are left out of elimNnz by the test on the column.
    for (size_t k = 0; k < jac.size(); k++)
        if (jacCol[k] < n && elimFlag[static_cast<size_t>(jacRow[k])]) entries++;
    b.elimRowFlag = elimFlag.data();
    b.elimRowRank = elimRank.data();
    b.elimRowCount = count;
    b.elimNnz = entries;

    b.barJac = jac.data();
    b.barJacRow = jacRow.data();
    b.barJacCol = jacCol.data();
    b.barBoundVar = boundVar.data();
    b.barBoundSide = boundSide.data();
    b.barFixedVar = fixedVar.data();
    b.barLambda = lambda.data();
    b.barSlackHessDiag = slackHess.data();
    b.barSlackRatio = slackRatio.data();
    b.barMu = 0.1;
    ctx->barPrimalWork = x.data();
}

void Fixture::makeSystems(int linsolverInUse, int formulation, int algorithm)
{
    ctx->linsolverInUse = linsolverInUse;
    ctx->algorithmInUse = algorithm;
    barrierResolveLinsolvers(ctx);
    // The requested formulation is written after the solvers are resolved and before the sizes are
    // computed, so it replaces any choice made while resolving.
    ctx->lsys.kkt.formulation = formulation;
    ctx->lsys.aug.formulation = formulation;
    barrierLinsysStartRun(ctx);
    if (algorithm == 1) {
        barrierKKTsizes(ctx);
        barrierKKTsetup(ctx);
    }
    // When the KKT system doubles as the AUG system, no separate one is set up, and tests must not
    // expect one.
    if (!ctx->kktServesAsAug) {
        barrierAUGsizes(ctx);
        barrierAUGsetup(ctx);
    }
}

Dense Fixture::assembled(const BarrierLinearSystem &sys) const
{
    Dense m{sys.dim, Vec(static_cast<size_t>(sys.dim) * sys.dim, 0.0)};
    for (int i = 0; i < sys.dim; i++)
        for (int64_t p = sys.rowStarts[i] - 1; p < sys.rowStarts[i + 1] - 1; p++) {
            // Row starts and column indices are 1-based here, unlike those in DenseCallback's
            // request. One triangle is stored, so off-diagonal entries are mirrored, and repeated
            // entries add up.
            const int j = sys.colIndex[p] - 1;
            m.at(i, j) += sys.values[p];
            if (i != j) m.at(j, i) += sys.values[p];
        }
    return m;
}

namespace {

/* The rows and slack columns shared by both unreduced systems. */
void addJacobian(const Fixture &f, Dense &m)
{
    for (size_t k = 0; k < f.jac.size(); k++) {
        // Barrier rows follow the P primal columns, so Jacobian row r sits at P + r, with its
        // transpose mirrored above the diagonal.
        const int r = f.P + f.jacRow[k], c = f.jacCol[k];
        m.at(r, c) += f.jac[k];
        m.at(c, r) += f.jac[k];
    }
}

/* Diagonal of barrier row r: the equality rows take delta, the others the
 * row regularisation, except rows a reduced formulation eliminates with
 * a plain 1/g (formulation 2's AUG bound rows, formulation 3's rows E). */
double rowDiagonal(const Fixture &f, int r, double delta, double regvalue, bool aug)
{
    const ZLV_barrier_state &b = f.ctx->bar;
    const int formulation = aug ? f.ctx->lsys.aug.formulation : f.ctx->lsys.kkt.formulation;
    const int firstBound = b.barFirstFixedRow + b.barNumFixedRows;
    // Under formulation 2 with the default shape, the AUG diagonal is -delta on rows 0 and 1,
    // -regvalue on 2 and 3, and 0 on bound rows 4 to 8. The KKT matrix keeps -regvalue on those
    // bound rows.
    if (r < b.barNumEqRows) return -delta;
    if (formulation == 3 && b.elimRowFlag[r]) return 0.0;
    if (aug && formulation == 2 && r >= firstBound) return 0.0;
    return -regvalue;
}

} // namespace

Dense Fixture::fullKkt() const
{
    const ZLV_barrier_linsys &ls = ctx->lsys;
    const int N = P + R, n = shape.n;
    Dense m{N, Vec(static_cast<size_t>(N) * N, 0.0)};
    if (shape.hessopt == 6) {
        // With hessopt 6 the Hessian block is only the scaled identity, with sigma = 1 until an
        // lbfgs object exists. barPertH is not added in this case.
        const double sigma = ctx->lbfgs != nullptr ? ctx->lbfgs->sigma : 1.0;
        for (int i = 0; i < n; i++) m.at(i, i) = sigma;
    } else {
        for (size_t e = 0; e < hess.size(); e++) {
            const int i = hessRows[e], j = hessCols[e];
            m.at(i, j) += hess[e];
            if (i != j) m.at(j, i) += hess[e];
        }
        // The perturbation goes on the variables alone; slack diagonals stay at z s.
        for (int i = 0; i < n; i++) m.at(i, i) += ls.barPertH;
    }
    for (int k = 0; k < P - n; k++) m.at(n + k, n + k) = slackHess[static_cast<size_t>(k)];
    addJacobian(*this, m);
    for (int r = 0; r < R; r++) m.at(P + r, P + r) = rowDiagonal(*this, r, ls.barRegKkt, ls.regvalue, false);
    return m;
}

Dense Fixture::fullAug() const
{
    const ZLV_barrier_linsys &ls = ctx->lsys;
    const int N = P + R;
    Dense m{N, Vec(static_cast<size_t>(N) * N, 0.0)};
    // The identity replaces both the Hessian and the slack diagonal. With a zero lower-right
    // block, solving for (r, 0) would project r onto the null space of the Jacobian.
    for (int i = 0; i < P; i++) m.at(i, i) = 1.0;
    addJacobian(*this, m);
    for (int r = 0; r < R; r++) m.at(P + r, P + r) = rowDiagonal(*this, r, ls.barRegAug, ls.regvalue, true);
    return m;
}

int Fixture::guarded(int (*body)(ZLV_context *, void *), void *data)
{
    return zlvGuard(ctx, [&] { return body(ctx, data); });
}

int DenseCallback::callback(ZLV_context *, const ZV_linsolver_request *request, ZV_linsolver_result *result,
                            void *userData)
{
    DenseCallback &d = *static_cast<DenseCallback *>(userData);
    d.calls[request->phase]++;
    switch (request->phase) {
    case 1:
        // Each declined analysis uses up one count: with declineAnalysis = 2 the first two phase 1
        // calls return -522 and the third succeeds.
        if (d.declineAnalysis > 0) {
            d.declineAnalysis--;
            return -522;
        }
        return 0;
    case 2: {
        const int n = request->n;
        // Each phase 2 call rebuilds the matrix from scratch, and phase 3 solves with the latest
        // one, so a factorization must precede any solve.
        d.matrix = Dense{n, Vec(static_cast<size_t>(n) * n, 0.0)};
        for (int i = 0; i < n; i++)
            for (int64_t p = request->rowStarts[i]; p < request->rowStarts[i + 1]; p++) {
                const int j = request->indexCols[p];
                d.matrix.at(i, j) += request->values[p];
                if (i != j) d.matrix.at(j, i) += request->values[p];
            }
        result->negeig = lapackInertia(d.matrix).neg;
        return 0;
    }
    case 3: {
        const Vec b(request->rhs, request->rhs + request->n);
        const Vec x = lapackSolve(d.matrix, b);
        std::copy(x.begin(), x.end(), result->solution);
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace lstest
