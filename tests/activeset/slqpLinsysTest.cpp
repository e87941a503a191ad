/*
 * slqpLinsysTest.cpp -- the AUG and KKT systems of the active set on the
 * shared LDL^T layer: inertia of known KKT matrices (a singular one among
 * them) on both back-ends, the AUG of an empty working set, a dependent
 * working row with its one regularised retry and the count rule above 2,
 * the regularisation value, solves with refinement against a dense solve,
 * the best-of-six rule of a refinement that never converges, a failed
 * factorisation that is never solved with, and the Hessian block handed
 * to the QP layer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "activeset/slqpLinsys.h"
#include "context/zlvMemory.h"
#include "linalg/zlvLdlt.h"
#include "slqpHandSystem.h"
#include "state/slqpState.h"

using namespace slqphand;

namespace {

/* The assembled matrix (coordinates of one triangle) as a dense one. */
Dense assembled(const int32_t *row, const int32_t *col, const double *val, int64_t nnz, int32_t order, int base)
{
    Dense A(static_cast<size_t>(order), Vec(static_cast<size_t>(order), 0.0));
    for (int64_t k = 0; k < nnz; ++k) {
        const size_t r = static_cast<size_t>(row[k] - base), c = static_cast<size_t>(col[k] - base);
        A[r][c] += val[k];
        if (r != c) A[c][r] += val[k];
    }
    return A;
}

Dense augMatrix(const HandSystem &h)
{
    const ZLV_slqp_state &s = h.ctx->slqp;
    return assembled(s.slqpAugRowIdx, s.slqpAugColIdx, s.slqpAugVals, s.slqpAugNnzUsed, s.slqpSysDim, 1);
}

struct InertiaCase {
    const char *what;
    Dense H;
    Dense rows;    /* working rows (all equality rows in the working set) */
    int64_t negEig;
    bool singular;
};

} // namespace

TEST(ActiveSetLinsys, KktInertiaOfKnownMatricesOnBothBackEnds)
{
    const std::vector<InertiaCase> cases = {
        {"positive definite Hessian alone", {{2, 0}, {0, 3}}, {}, 0, false},
        {"indefinite Hessian alone", {{1, 0}, {0, -1}}, {}, 1, false},
        {"zero diagonal, nonzero coupling", {{0, 1}, {1, 0}}, {}, 1, false},
        {"identity with one working row", {{1, 0}, {0, 1}}, {{1, 1}}, 1, false},
        {"negative Hessian with one working row", {{-1, 0}, {0, -1}}, {{1, 0}}, 2, false},
        {"two working rows on two variables", {{1, 0}, {0, 1}}, {{1, 0}, {1, 2}}, 2, false},
        {"singular Hessian, no rows", {{1, 0}, {0, 0}}, {}, 0, true},
    };
    for (int backend : {ZLV_LDLT_DENSE, ZLV_LDLT_MUMPS}) {
        for (const InertiaCase &t : cases) {
            SCOPED_TRACE(std::string(t.what) + (backend == ZLV_LDLT_DENSE ? " (dense)" : " (MUMPS)"));
            const int32_t m = static_cast<int32_t>(t.rows.size());
            HandSystem h(2, m, t.rows, Vec(static_cast<size_t>(m), 0.0), {0, 0}, {-kInf, -kInf}, {kInf, kInf}, t.H);
            Ints all;
            for (int32_t i = 0; i < m; ++i) all.push_back(i);
            h.setWorkingSet(all, {});
            ZLV_slqp_state &s = h.ctx->slqp;
            ASSERT_EQ(h.guarded([&] {
                          ZLV_ldlt_controls c;
                          ldltDefaultControls(&c);
                          c.backend = backend;
                          allocRecord(h.ctx, &s.slqpKktLdlt);
                          ldltCreate(h.ctx, s.slqpKktLdlt, &c);
                          slqpKKTassemble(h.ctx, 0, 0, 0.0);
                          slqpKKTfactor(h.ctx);
                          return 0;
                      }),
                      0);
            EXPECT_EQ(s.slqpKktLdlt->backend, backend);
            EXPECT_EQ(s.slqpKktOrder, 2 + m);
            EXPECT_EQ(s.slqpKktFactored, 1);
            EXPECT_EQ(s.slqpKktNegEig, t.negEig);
            EXPECT_EQ(s.slqpKktSingular, t.singular ? 1 : 0);
            /* A singular KKT matrix is retried once (the row block is all a
             * retry can regularise); a regular one never. */
            EXPECT_EQ(s.regularize_kkt, t.singular ? 1 : 0);
        }
    }
}

TEST(ActiveSetLinsys, EmptyWorkingSetGivesTheIdentity)
{
    HandSystem h(3, 0, {}, {}, {0, 0, 0}, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf});
    h.setWorkingSet({}, {});
    h.factorAug();
    const ZLV_slqp_state &s = h.ctx->slqp;
    EXPECT_EQ(s.slqpSysDim, 3);
    EXPECT_EQ(s.slqpAugNnzUsed, 3);
    EXPECT_EQ(augMatrix(h), (Dense{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    Vec v = {1.5, -2.0, 0.25};
    const Vec rhs = v;
    ASSERT_EQ(h.guarded([&] { return slqpAUGsolve(h.ctx, v.data(), 0); }), 0);
    EXPECT_EQ(v, rhs);
    EXPECT_EQ(s.regularize_aug, 0);
}

TEST(ActiveSetLinsys, DependentRowsRetryOnceThenRegulariseEveryAssembly)
{
    for (int backend : {ZLV_LDLT_DENSE, ZLV_LDLT_MUMPS}) {
        SCOPED_TRACE(backend == ZLV_LDLT_DENSE ? "dense" : "MUMPS");
        /* Two parallel equality rows and the bound of x0: rank 2 of 3 rows. */
        HandSystem h(2, 2, {{1, 1}, {2, 2}}, {0, 0}, {0, 0}, {-1, -kInf}, {kInf, kInf});
        h.setWorkingSet({0, 1}, {-1, 0});
        ZLV_slqp_state &s = h.ctx->slqp;
        ASSERT_EQ(h.guarded([&] {
                      ZLV_ldlt_controls c;
                      ldltDefaultControls(&c);
                      c.backend = backend;
                      allocRecord(h.ctx, &s.slqpAugLdlt);
                      ldltCreate(h.ctx, s.slqpAugLdlt, &c);
                      return 0;
                  }),
                  0);
        h.ctx->numMinorIters = 4;
        h.ctx->absFeasError = 1e-3;
        h.ctx->absOptError = 2e-3;
        const double delta = 2e-11; /* 1e-8 max(1e-3, 2e-3) */

        for (int call = 1; call <= 4; ++call) {
            SCOPED_TRACE(call);
            ASSERT_EQ(h.guarded([&] {
                          slqpAUGassemble(h.ctx, 0, 2, s.slqpNumWorking);
                          return 0;
                      }),
                      0);
            /* Above a count of 2 the assembly itself carries -delta. */
            const Dense before = augMatrix(h);
            EXPECT_DOUBLE_EQ(before[2][2], call == 4 ? -delta : 0.0);
            ASSERT_EQ(h.guarded([&] {
                          slqpAUGfactor(h.ctx, 0);
                          return 0;
                      }),
                      0);
            EXPECT_EQ(s.regularize_aug, std::min(call, 3));
            EXPECT_EQ(s.augRegPending, 0);
            EXPECT_EQ(s.slqpAugFactored, 1);
            EXPECT_EQ(s.slqpAugSingular, 0);
            const Dense after = augMatrix(h);
            for (int i = 2; i < 5; ++i) EXPECT_DOUBLE_EQ(after[static_cast<size_t>(i)][static_cast<size_t>(i)], -delta);
            EXPECT_DOUBLE_EQ(s.slqpRegValue, delta);

            /* The regularised system is solved as assembled: refinement brings
             * the relative residual to 1e-6 (its condition is about 1/delta, so
             * the solution itself is not compared). */
            const Vec b = {1, 2, 0.5, -1, 0.25};
            Vec v = b;
            ASSERT_EQ(h.guarded([&] { return slqpAUGsolve(h.ctx, v.data(), 5); }), 0);
            Vec r = b;
            for (size_t i = 0; i < r.size(); ++i)
                for (size_t j = 0; j < r.size(); ++j) r[i] -= after[i][j] * v[j];
            EXPECT_LE(norm2(r), 1e-6 * norm2(b));
        }

        /* The main loop's reset: a dependent set is retried again. */
        s.regularize_aug = 0;
        ASSERT_EQ(h.guarded([&] {
                      slqpAUGassemble(h.ctx, 0, 2, s.slqpNumWorking);
                      slqpAUGfactor(h.ctx, 0);
                      return 0;
                  }),
                  0);
        EXPECT_EQ(s.regularize_aug, 1);
        EXPECT_EQ(s.slqpAugLdlt->backend, backend);
    }
}

TEST(ActiveSetLinsys, RegularisationValue)
{
    struct Case {
        int32_t count, pending, minor;
        double feas, opt, delta;
    };
    const Case cases[] = {
        {0, 0, 0, 1e-3, 1e-3, 0.0},     /* not regularised */
        {2, 0, 7, 1e-3, 1e-3, 0.0},     /* a count of 2 is not above 2 */
        {3, 0, 0, 1e-7, 1e-8, 1e-8},    /* before a minor iteration: 1e-8, not 1e-15 */
        {3, 0, 5, 1e-7, 1e-8, 1e-15},   /* later the product stands */
        {3, 0, 0, 1.0, 0.5, 1e-8},      /* capped at 1e-8 */
        {3, 0, 2, 1e-2, 4e-2, 4e-10},   /* the larger error */
        {0, 1, 0, 1e-3, 1e-5, 1e-11},   /* a pending retry regularises */
    };
    HandSystem h(1, 0, {}, {}, {0}, {-kInf}, {kInf});
    ZLV_slqp_state &s = h.ctx->slqp;
    for (const Case &c : cases) {
        for (int kkt : {0, 1}) {
            SCOPED_TRACE(kkt ? "KKT" : "AUG");
            (kkt ? s.regularize_kkt : s.regularize_aug) = c.count;
            (kkt ? s.kktRegPending : s.augRegPending) = c.pending;
            h.ctx->numMinorIters = c.minor;
            h.ctx->absFeasError = c.feas;
            h.ctx->absOptError = c.opt;
            EXPECT_DOUBLE_EQ(slqpRegularisation(h.ctx, kkt), c.delta);
            EXPECT_DOUBLE_EQ(s.slqpRegValue, c.delta);
            s.regularize_kkt = s.regularize_aug = s.kktRegPending = s.augRegPending = 0;
        }
    }
}

TEST(ActiveSetLinsys, RepeatedSolvesWithRefinementMatchDenseSolves)
{
    /* Three variables, an equality row, an inequality row and an upper
     * bound in the working set; an indefinite Hessian for the KKT system. */
    const Dense H = {{2, 1, 0}, {1, -1, 0.5}, {0, 0.5, 3}};
    HandSystem h(3, 1, {{1, 2, 0}, {0, 1, -1}}, {0.5, -0.25}, {0, 0, 0}, {-kInf, -kInf, -kInf}, {kInf, kInf, 2},
                 H);
    h.setWorkingSet({0, 1}, {0, 0, 1});
    h.factorAug();
    ZLV_slqp_state &s = h.ctx->slqp;
    const Dense aug = augMatrix(h);
    EXPECT_EQ(s.slqpSysDim, 6);
    const int64_t factors = s.slqpAugLdlt->factorCount;
    for (int k = 0; k < 4; ++k) {
        Vec v = {1.0 * k, -2, 0.5, 1, k - 1.5, 3};
        const Vec x = denseSolve(aug, v);
        ASSERT_EQ(h.guarded([&] { return slqpAUGsolve(h.ctx, v.data(), k % 2 ? 5 : 0); }), 0);
        for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(v[i], x[i], 1e-10 * (1 + std::fabs(x[i])));
    }
    EXPECT_EQ(s.slqpAugLdlt->factorCount, factors); /* one factorisation serves every solve */

    s.slqpHessShift = 0.0;
    ASSERT_EQ(h.guarded([&] {
                  slqpKKTassemble(h.ctx, 0, 0, 0.0);
                  slqpKKTfactor(h.ctx);
                  return 0;
              }),
              0);
    const Dense kkt = assembled(s.slqpKktRowIdx, s.slqpKktColIdx, s.slqpKktVals, s.slqpKktNnzUsed, 6, 1);
    /* Inertia (3, 3): three variables, three independent working rows, and
     * H is positive definite on the null space (which is {0}). */
    EXPECT_EQ(s.slqpKktNegEig, 3);
    for (int k = 0; k < 3; ++k) {
        Vec v = {1, 0, -1, 0.5 * k, 2, -3};
        const Vec x = denseSolve(kkt, v);
        ASSERT_EQ(h.guarded([&] { return slqpKKTsolve(h.ctx, 6, v.data(), 0); }), 0);
        for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(v[i], x[i], 1e-10 * (1 + std::fabs(x[i])));
    }
}

TEST(ActiveSetLinsys, RefinementThatNeverConvergesReturnsTheBestOfSixSolves)
{
    HandSystem h(2, 0, {}, {}, {0, 0}, {-kInf, -kInf}, {kInf, kInf});
    h.setWorkingSet({}, {});
    h.factorAug();
    ZLV_slqp_state &s = h.ctx->slqp;
    /* The matrix now says 3 where its factors hold 1: every correction
     * moves away from the solution, so the first solution stays the best. */
    s.slqpAugVals[0] = 3.0;
    const int64_t solves = s.slqpAugLdlt->solveCount;
    Vec v = {1, 1};
    ASSERT_EQ(h.guarded([&] { return slqpAUGsolve(h.ctx, v.data(), 5); }), 0);
    EXPECT_EQ(s.slqpAugLdlt->solveCount - solves, 6);
    EXPECT_EQ(v, (Vec{1, 1}));

    /* Without refinement one solve, and the factors' answer. */
    Vec w = {2, -1};
    ASSERT_EQ(h.guarded([&] { return slqpAUGsolve(h.ctx, w.data(), 0); }), 0);
    EXPECT_EQ(s.slqpAugLdlt->solveCount - solves, 7);
    EXPECT_EQ(w, (Vec{2, -1}));
}

TEST(ActiveSetLinsys, FailedFactorisationIsNeverSolvedWith)
{
    HandSystem h(2, 1, {{1, 1}}, {0}, {0, 0}, {-kInf, -kInf}, {kInf, kInf}, {{1, 0}, {0, 1}});
    h.setWorkingSet({0}, {});
    ZLV_slqp_state &s = h.ctx->slqp;
    ASSERT_EQ(h.guarded([&] {
                  slqpKKTassemble(h.ctx, 0, 0, 0.0);
                  slqpKKTfactor(h.ctx);
                  return 0;
              }),
              0);
    ASSERT_EQ(s.slqpKktFactored, 1);
    /* A Hessian value that is not finite: the layer refuses the values. */
    h.hessVals[0] = std::numeric_limits<double>::quiet_NaN();
    ASSERT_EQ(h.guarded([&] {
                  slqpKKTassemble(h.ctx, 0, 0, 0.0);
                  slqpKKTfactor(h.ctx);
                  return 0;
              }),
              0);
    EXPECT_EQ(s.slqpKktFactored, 0);
    EXPECT_EQ(s.slqpKktNegEig, ZLV_LDLT_NEG_UNKNOWN);
    Vec v = {1, 2, 3};
    EXPECT_EQ(h.guarded([&] { return slqpKKTsolve(h.ctx, 3, v.data(), 0); }), -1);
    EXPECT_EQ(v, (Vec{0, 0, 0}));
    EXPECT_EQ(h.ctx->returnCode, 0);
}

TEST(ActiveSetLinsys, HessianBlockForTheQpLayer)
{
    /* Variable 1 has no diagonal entry; with an exact Hessian it gets the
     * shift alone. */
    HandSystem h(3, 1, {{1, 1, 1}}, {0}, {0, 0, 0}, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf},
                 {{2, 1, 0}, {1, 0, 0}, {0, 0, 4}});
    h.setWorkingSet({0}, {});
    Ints missing = {0, 1, 0};
    ZLV_slqp_state &s = h.ctx->slqp;
    s.slqpMissingDiag = missing.data();
    ASSERT_EQ(h.guarded([&] {
                  slqpKKTassemble(h.ctx, 1, 1, 1e-8);
                  return 0;
              }),
              0);
    EXPECT_EQ(s.slqpKktHessNnz, 4);
    EXPECT_EQ(s.slqpKktNnzUsed, 4);
    const Dense H = assembled(s.slqpKktRowIdx, s.slqpKktColIdx, s.slqpKktVals, s.slqpKktNnzUsed, 3, 0);
    EXPECT_EQ(H, (Dense{{2 + 1e-8, 1, 0}, {1, 1e-8, 0}, {0, 0, 4 + 1e-8}}));

    /* Without an exact Hessian mode no diagonal is added; the full matrix
     * adds the working rows and their (zero) regularisation. */
    h.ctx->hessoptInUse = 2;
    ASSERT_EQ(h.guarded([&] {
                  slqpKKTassemble(h.ctx, 0, 0, 0.5);
                  return 0;
              }),
              0);
    EXPECT_EQ(s.slqpKktHessNnz, 3);
    EXPECT_EQ(s.slqpKktNnzUsed, 3 + 3 + 1);
    const Dense K = assembled(s.slqpKktRowIdx, s.slqpKktColIdx, s.slqpKktVals, s.slqpKktNnzUsed, 4, 1);
    EXPECT_EQ(K, (Dense{{2.5, 1, 0, 1}, {1, 0, 0, 1}, {0, 0, 4.5, 1}, {1, 1, 1, 0}}));
    s.slqpMissingDiag = nullptr;

    /* Dense QR mode forms neither matrix. */
    h.ctx->linsolverInUse = 3;
    s.slqpAugNnzUsed = -1;
    slqpAUGassemble(h.ctx, 0, 3, 1);
    slqpKKTassemble(h.ctx, 0, 0, 0.0);
    EXPECT_EQ(s.slqpAugNnzUsed, -1);
    EXPECT_EQ(s.slqpKktNnzUsed, 0);
}
