/* MINRES and SQMR on small symmetric indefinite systems, checked against
 * LAPACK's symmetric indefinite solver dsysv. */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "linalg/zlvKrylov.h"
#include "linalgTestSupport.h"

namespace {

using namespace linalgtest;

/* An indefinite symmetric matrix (eigenvalues of both signs) given by its
 * upper triangle. */
struct Entry {
    // Indices are 0-based with row <= col, so an off-diagonal entry stands for both of its mirror
    // positions.
    int row, col;
    double value;
};
const std::vector<Entry> kUpper = {
    {0, 0, 4.0}, {1, 1, -3.0}, {2, 2, 2.0}, {3, 3, -1.0}, {4, 4, 5.0}, {5, 5, -2.0},
    {0, 1, 1.0}, {1, 2, 1.0},  {2, 3, 1.0}, {3, 4, 1.0},  {4, 5, 1.0}, {0, 5, 0.5},
};
constexpr int kN = 6;
const Vec kB = {1.0, -2.0, 0.5, 3.0, -1.0, 2.0};

// Expands kUpper to a dense A - shift I. Entries are assigned, not added, so a position listed
// twice would keep only its last value; the shift comes off afterwards, once per diagonal element.
std::vector<Vec> fullMatrix(double shift)
{
    std::vector<Vec> A(kN, Vec(kN, 0.0));
    for (const Entry &e : kUpper) A[e.row][e.col] = A[e.col][e.row] = e.value;
    for (int i = 0; i < kN; i++) A[i][i] -= shift;
    return A;
}

/* (A - shift I) x = b by LAPACK's Bunch-Kaufman solver. */
Vec lapackSolve(double shift, Vec b)
{
    // dsysv overwrites both the matrix and the right-hand side, so it works on a fresh copy of A
    // and on the by-value b, which comes back as the solution.
    Vec a = columnMajor(fullMatrix(shift));
    const int n = kN, one = 1, lwork = 64 * kN;
    std::vector<int> ipiv(kN);
    Vec work(lwork);
    int info = 0;
    // The trailing 1 is the length of the "U" string, which Fortran expects as a hidden last
    // argument.
    dsysv_("U", &n, &one, a.data(), &n, ipiv.data(), b.data(), &n, work.data(), &lwork, &info, 1);
    EXPECT_EQ(info, 0);
    return b;
}

class Krylov : public ContextTest {
protected:
    Krylov() : ContextTest(2) {}
    void TearDown() override
    {
        // Disarms the allocation fault even when a test ended early, so that it cannot leak into
        // the next test.
        zlvTestFailAllocationAfter(-1);
        ContextTest::TearDown();
    }
};

/* ---- MINRES -------------------------------------------------------------- */

struct MinresRun {
    Vec r1 = Vec(kN), r2 = Vec(kN), v = Vec(kN), w = Vec(kN), w1 = Vec(kN), w2 = Vec(kN);
    // x starts at 9 and the counters below at -99, so a test expecting zeros or a stop reason
    // fails if minres leaves its outputs untouched.
    Vec x = Vec(kN, 9.0), y = Vec(kN);
    int32_t istop = -99, itn = -99;
    double Anorm = 0, Acond = 0, rnorm = 0, ynorm = 0;

    // Passes the upper triangle as coordinate triplets and the shift separately, so minres has to
    // apply the shift itself, whereas lapackSolve gets it already subtracted. The return value
    // must be 0 however the iteration ends; the outcome is read from istop.
    void run(ZLV_context *ctx, const Vec &b, double shift, int32_t itnlim, double rtol,
             int32_t precondition = 0, const std::vector<Entry> &entries = kUpper)
    {
        std::vector<int32_t> rows, cols;
        Vec values;
        for (const Entry &e : entries) {
            rows.push_back(e.row);
            cols.push_back(e.col);
            values.push_back(e.value);
        }
        const int32_t n = kN, checkSymmetry = 1;
        const int64_t nnz = static_cast<int64_t>(values.size());
        EXPECT_EQ(minres(ctx, &n, b.data(), r1.data(), r2.data(), v.data(), w.data(), w1.data(),
                         w2.data(), x.data(), y.data(), &nnz, values.data(), rows.data(), cols.data(),
                         &checkSymmetry, &precondition, &shift, &itnlim, &rtol, &istop, &itn, &Anorm,
                         &Acond, &rnorm, &ynorm),
                  0);
    }
};

TEST_F(Krylov, MinresSolvesShiftedIndefiniteSystemsLikeDsysv)
{
    // The shifts move the spectrum both ways, and the diagonal keeps both signs: 4 and -3 become
    // 3.3 and -3.7 for 0.7, 5.3 and -1.7 for -1.3.
    for (double shift : {0.0, 0.7, -1.3}) {
        SCOPED_TRACE(shift);
        MinresRun run;
        run.run(ctx, kB, shift, 100, 1e-12);
        // With rtol this close to rounding level, either the requested tolerance or machine
        // precision may be met first.
        EXPECT_TRUE(run.istop == ZLV_MINRES_RTOL || run.istop == ZLV_MINRES_EPS) << run.istop;
        const Vec expected = lapackSolve(shift, kB);
        for (int i = 0; i < kN; i++) EXPECT_NEAR(run.x[i], expected[i], 1e-9 * (1 + std::fabs(expected[i])));
        EXPECT_LT(run.rnorm, 1e-10);
        EXPECT_GT(run.Anorm, 0.0);
        double xNorm = 0;
        for (double v : expected) xNorm += v * v;
        // Without a preconditioner ynorm is the plain 2-norm of x, so it can be compared with the
        // norm of LAPACK's solution.
        EXPECT_NEAR(run.ynorm, std::sqrt(xNorm), 1e-9 * std::sqrt(xNorm));
        /* At most n Lanczos steps in exact arithmetic, counted one past. */
        EXPECT_LE(run.itn, kN + 2);
    }
}

TEST_F(Krylov, MinresReportsTheIterationLimit)
{
    MinresRun run;
    run.run(ctx, kB, 0.0, 2, 1e-12);
    EXPECT_EQ(run.istop, ZLV_MINRES_ITERATION_LIMIT);
    EXPECT_EQ(run.itn, 3); /* two iterations done, counted at the top of the next */
    // A residual still this large shows that the limit ended the run and not convergence.
    EXPECT_GT(run.rnorm, 1e-3);
}

TEST_F(Krylov, MinresEdgeCasesOfTheRightHandSide)
{
    /* b = 0: x = 0 at once. */
    MinresRun zero;
    zero.run(ctx, Vec(kN, 0.0), 0.0, 100, 1e-12);
    EXPECT_EQ(zero.istop, ZLV_MINRES_X_ZERO);
    // Exact comparison: all the 9s that x started with must have been overwritten.
    EXPECT_EQ(zero.x, Vec(kN, 0.0));

    /* b an eigenvector (of a diagonal matrix): the second Lanczos vector
     * vanishes and the first step is the solution. */
    const std::vector<Entry> diagonal = {{0, 0, 2.0}, {1, 1, -4.0}, {2, 2, 1.0},
                                         {3, 3, 3.0}, {4, 4, -1.0}, {5, 5, 6.0}};
    Vec e(kN, 0.0);
    e[1] = 3.0;
    MinresRun eigen;
    // A e1 = -4 e1, so for b = 3 e1 the solution is 3 / -4 = -0.75 in component 1.
    eigen.run(ctx, e, 0.0, 100, 1e-12, 0, diagonal);
    EXPECT_EQ(eigen.istop, ZLV_MINRES_BETA2_ZERO);
    EXPECT_NEAR(eigen.x[1], -0.75, 1e-15);

    /* b in the null space of a singular A: the rotation meets
     * alpha = beta = 0, and x must stay finite. */
    const std::vector<Entry> singular = {{1, 1, -4.0}, {2, 2, 1.0}, {3, 3, 3.0}, {4, 4, -1.0}, {5, 5, 6.0}};
    // The list has no entry in row or column 0, so A e0 = 0 and A x = e0 has no solution; hence
    // only finiteness is checked and no stop reason.
    Vec e0(kN, 0.0);
    e0[0] = 1.0;
    MinresRun null;
    null.run(ctx, e0, 0.0, 100, 1e-12, 0, singular);
    for (double v : null.x) EXPECT_TRUE(std::isfinite(v));

    /* A preconditioner is not available: x = 0, a message on standard
     * output, and the process goes on. */
    testing::internal::CaptureStdout();
    MinresRun pre;
    pre.run(ctx, kB, 0.0, 100, 1e-12, 1);
    // Ends the capture begun before the run; the text must match exactly, with no newline.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MINRES Preconditioner not implemented yet!");
    EXPECT_EQ(pre.istop, ZLV_MINRES_NO_PRECONDITIONER);
    EXPECT_EQ(pre.x, Vec(kN, 0.0));
}

/* ---- SQMR ---------------------------------------------------------------- */

struct Csr {
    std::vector<int64_t> starts;
    std::vector<int32_t> cols;
    Vec values;
    // Compresses a square dense matrix by rows, 0-based, keeping both triangles and dropping
    // zeros. starts gets one element more than there are rows: rows 0 and 1 of the unshifted
    // matrix hold columns {0, 1, 5} and {0, 1, 2}, so it begins 0, 3, 6.
    explicit Csr(const std::vector<Vec> &A)
    {
        starts.push_back(0);
        for (size_t i = 0; i < A.size(); i++) {
            for (size_t j = 0; j < A.size(); j++)
                if (A[i][j] != 0.0) {
                    cols.push_back(static_cast<int32_t>(j));
                    values.push_back(A[i][j]);
                }
            starts.push_back(static_cast<int64_t>(cols.size()));
        }
    }
};

TEST_F(Krylov, SqmrSolvesTheIndefiniteSystemUnderEitherStoppingRule)
{
    const Csr A(fullMatrix(0.0));
    const Vec expected = lapackSolve(0.0, kB);
    // A positive rtol tests the residual norm; the negative one switches that test off and leaves
    // ttol to end the run, in which case rnorm stays 0, as checked below.
    for (double rtol : {1e-11, -1.0}) {
        SCOPED_TRACE(rtol);
        ZLV_sqmr_control control;
        setSqmrDefaults(&control);
        control.rtol = rtol;
        control.ttol = 1e-11;
        // x is both the start point and the result, so it is reset for each rule.
        Vec x(kN, 0.0);
        EXPECT_EQ(sqmr(ctx, &control, kN, A.values.data(), A.cols.data(), A.starts.data(), kB.data(), x.data()),
                  ZLV_SQMR_CONVERGED);
        for (int i = 0; i < kN; i++) EXPECT_NEAR(x[i], expected[i], 1e-8 * (1 + std::fabs(expected[i])));
        if (rtol > 0) EXPECT_LT(control.rnorm, rtol);
        else EXPECT_EQ(control.rnorm, 0.0);
        EXPECT_GT(control.iter, 0);
        EXPECT_EQ(control.sigma_breakdowns + control.rho_breakdowns, 0);
    }

    /* A start point that already solves the system returns at once. */
    ZLV_sqmr_control control;
    setSqmrDefaults(&control);
    // Starting from LAPACK's solution leaves a residual at rounding level, so no iteration may be
    // counted.
    Vec x = expected;
    EXPECT_EQ(sqmr(ctx, &control, kN, A.values.data(), A.cols.data(), A.starts.data(), kB.data(), x.data()),
              ZLV_SQMR_CONVERGED);
    EXPECT_EQ(control.iter, 0);
}

TEST_F(Krylov, SqmrReportsTheIterationLimitAndBreakdowns)
{
    const Csr A(fullMatrix(0.0));
    ZLV_sqmr_control control;
    setSqmrDefaults(&control);
    // max_iter is the index of the last iteration allowed, not a count, so 1 permits two.
    control.max_iter = 1;
    // Level 2 is needed for the per-iteration lines searched for below; the breakdown message
    // further down needs only level 1.
    control.printlevel = 2;
    Vec x(kN, 0.0);
    EXPECT_EQ(sqmr(ctx, &control, kN, A.values.data(), A.cols.data(), A.starts.data(), kB.data(), x.data()),
              ZLV_SQMR_ITERATION_LIMIT);
    EXPECT_EQ(control.iter, 2); /* iterations 0 and 1 ran */
    EXPECT_GT(control.tnorm, 1e-3);
    EXPECT_NE(out.text.find("SQMR: rnorm = tnorm = "), std::string::npos);
    EXPECT_NE(out.text.find("SQMR: iter=   1 "), std::string::npos);

    /* q^T A q = 0 at the first step: every pass breaks down, until the
     * allowed restarts are used up. */
    const Csr swap({{0.0, 1.0}, {1.0, 0.0}});
    // With q = b = (1, 0), A q = (0, 1) and q^T A q = 0 exactly. The matrix is nonsingular, with
    // solution (0, 1), so it is the method that breaks down, not the system.
    const Vec b = {1.0, 0.0};
    // Restores the defaults, since max_iter = 1 from the first run would otherwise still hold and
    // could end this one before the restarts are used up.
    setSqmrDefaults(&control);
    control.printlevel = 1;
    // Drops the first run's output so that the search below sees this run's messages only.
    out.text.clear();
    Vec x2(2, 0.0);
    EXPECT_EQ(sqmr(ctx, &control, 2, swap.values.data(), swap.cols.data(), swap.starts.data(), b.data(), x2.data()),
              ZLV_SQMR_SIGMA_BREAKDOWN);
    EXPECT_EQ(control.sigma_breakdowns, 3);
    EXPECT_NE(out.text.find("SQMR: sigma = 0.000000e+00 below sigma_tiny = 1.000000e-20\n"), std::string::npos);
}

TEST_F(Krylov, SqmrOutOfMemoryReturnsThroughTheRecoveryPath)
{
    const Csr A(fullMatrix(0.0));
    ZLV_sqmr_control control;
    setSqmrDefaults(&control);
    Vec x(kN, 0.0);
    // Armed only after the matrix and vectors are built, so that the failure falls inside the
    // guarded call; 0 lets no allocation succeed first.
    zlvTestFailAllocationAfter(0);
    const int rc = zlvGuard(ctx, [&] {
        return sqmr(ctx, &control, kN, A.values.data(), A.cols.data(), A.starts.data(), kB.data(), x.data());
    });
    // Disarmed before the check, so that nothing after the guarded call runs with the fault in
    // force.
    zlvTestFailAllocationAfter(-1);
    EXPECT_EQ(rc, ZLV_RC_OUT_OF_MEMORY);
}

} // namespace
