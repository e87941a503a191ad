/* The augmented system [I A'; A -D] against LAPACK on its unreduced dense
 * form: solves for each formulation and solver kind (with and without
 * refinement), the KKT instance answering for it, the regularised retry of
 * a singular matrix, the system without rows, and no solve without current
 * factors. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "barrierLinsysFixture.h"
#include "linalg/zlvLdlt.h"

namespace {

using namespace lstest;

struct AugSolution {
    Vec primal, dual;
    int status = 0;
};

AugSolution augSolve(Fixture &f, const Vec &b, int maxRefine)
{
    const size_t N = static_cast<size_t>(f.P + f.R);
    Vec work(N), copy(N), best(N), resid(N);
    AugSolution s;
    s.primal.assign(static_cast<size_t>(f.P), 7.0);
    s.dual.assign(static_cast<size_t>(f.R), 7.0);
    s.status = barrierAUGsolve(f.ctx, s.primal.data(), s.dual.data(), b.data(), b.data() + f.P, work.data(),
                               copy.data(), best.data(), resid.data(), maxRefine, 3);
    return s;
}

void expectMatchesFullAug(Fixture &f, const Vec &b, const AugSolution &s, double tol = 1e-10)
{
    const Vec ref = lapackSolve(f.fullAug(), b);
    EXPECT_LE(relDiff(s.primal, Vec(ref.begin(), ref.begin() + f.P)), tol);
    EXPECT_LE(relDiff(s.dual, Vec(ref.begin() + f.P, ref.end())), tol);
}

Shape augShape(int fixed, unsigned seed)
{
    Shape s;
    s.n = 9;
    s.nEq = 2;
    s.nIneq = 4;
    s.elimIneq = 3;
    s.fixed = fixed;
    s.lower = 4;
    s.upper = 3;
    s.seed = seed;
    return s;
}

/* Each formulation, with and without fixed-variable rows where allowed,
 * for each solver kind, without refinement and with five steps. */
TEST(BarrierAUG, SolvesMatchTheUnreducedSystem)
{
    struct Case {
        const char *name;
        int formulation, fixed;
    };
    const Case cases[] = {{"slacks", 1, 0}, {"slacks, fixed rows", 1, 2}, {"bounds", 2, 0},
                          {"bounds, fixed rows", 2, 2}, {"ineqs", 3, 0}};
    const int kinds[] = {ZLV_LINSOLVER_HYBRID, ZLV_LINSOLVER_MA27, ZLV_LINSOLVER_MA57, ZLV_LINSOLVER_MKLPARDISO,
                         ZLV_LINSOLVER_MA97, ZLV_LINSOLVER_MA86, ZLV_LINSOLVER_CALLBACK};
    for (const Case &c : cases)
        for (int kind : kinds)
            for (int mumps : {0, 1}) {
                SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(kind) + (mumps ? ", mumps" : ""));
                Fixture f;
                f.build(augShape(c.fixed, 60u + static_cast<unsigned>(c.formulation)));
                DenseCallback cb;
                if (kind == ZLV_LINSOLVER_CALLBACK) {
                    if (mumps) continue;
                    ASSERT_EQ(ZV_set_linsolver_callback(f.ctx, DenseCallback::callback, &cb), 0);
                }
                f.makeSystems(kind == ZLV_LINSOLVER_CALLBACK ? ZLV_LINSOLVER_MA27 : kind, c.formulation, 2);
                ZLV_barrier_linsys &ls = f.ctx->lsys;
                if (mumps) ls.aug.ldlt->controls.backend = ZLV_LDLT_MUMPS;
                ASSERT_EQ(factoraug(f.ctx), 0);
                EXPECT_EQ(ls.aug.factored, 1);
                for (int maxRefine : {0, 5}) {
                    const Vec b = randomVector(f.P + f.R, 20u + static_cast<unsigned>(maxRefine));
                    const AugSolution s = augSolve(f, b, maxRefine);
                    ASSERT_EQ(s.status, 0);
                    expectMatchesFullAug(f, b, s);
                }
                EXPECT_EQ(ls.augSolveInaccurate, 0);
            }
}

/* With the bound rows eliminated and no other rows the matrix is the
 * identity plus the bounds' 1/s^2: it is kept as its diagonal alone (no
 * pattern, no coordinates in the layer) and solves as the unreduced system
 * does. Formulation 1 keeps the bound rows, and the user's routine gets
 * the full form: both keep the pattern. */
TEST(BarrierAUG, BoundsOnlySystemIsKeptAsItsDiagonal)
{
    struct Case {
        const char *name;
        int formulation;
        bool callback, diagonal;
    };
    const Case cases[] = {{"bounds eliminated", 2, false, true},
                          {"bound rows kept", 1, false, false},
                          {"user's routine", 2, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        Shape shape;
        shape.nEq = shape.nIneq = 0;
        shape.lower = 4;
        shape.upper = 3;
        shape.seed = 95;
        f.build(shape);
        DenseCallback cb;
        if (c.callback) {
            ASSERT_EQ(ZV_set_linsolver_callback(f.ctx, DenseCallback::callback, &cb), 0);
        }
        f.makeSystems(ZLV_LINSOLVER_MA27, c.formulation, 2);
        BarrierLinearSystem &aug = f.ctx->lsys.aug;
        ASSERT_EQ(factoraug(f.ctx), 0);
        EXPECT_EQ(aug.diagonal, c.diagonal ? 1 : 0);
        EXPECT_EQ(aug.rowStarts == nullptr, c.diagonal);
        EXPECT_EQ(aug.colIndex == nullptr, c.diagonal);
        if (c.diagonal) {
            EXPECT_EQ(aug.ldlt->rowOf, nullptr);
        }
        for (int maxRefine : {0, 5}) {
            const Vec b = randomVector(f.P + f.R, 40u + static_cast<unsigned>(maxRefine));
            const AugSolution sol = augSolve(f, b, maxRefine);
            ASSERT_EQ(sol.status, 0);
            expectMatchesFullAug(f, b, sol);
        }
    }
}

/* While the KKT instance serves as AUG, the AUG solve is its solve in the
 * AUG use, with the multipliers' sign turned back. */
TEST(BarrierAUG, KktInstanceAnswersForTheAugmentedSystem)
{
    for (int formulation : {1, 2}) {
        SCOPED_TRACE(formulation);
        Fixture f;
        f.build(augShape(1, 70));
        f.ctx->kktServesAsAug = 1;
        f.makeSystems(ZLV_LINSOLVER_MA57, formulation);
        ZLV_barrier_linsys &ls = f.ctx->lsys;
        EXPECT_EQ(ls.aug.dim, 0);
        EXPECT_EQ(factoraug(f.ctx), 0); /* nothing of its own to factor */
        ls.kktAssembledForAug = 1;
        barrierKKTassemble(f.ctx, 1);
        ASSERT_EQ(barrierKKTfactor(f.ctx, ls.kkt.dim + 1), 0);
        const Vec b = randomVector(f.P + f.R, 5);
        const AugSolution s = augSolve(f, b, 0);
        ASSERT_EQ(s.status, 0);
        expectMatchesFullAug(f, b, s);
        f.ctx->kktServesAsAug = 0;
    }
}

/* Dependent equality rows make the AUG matrix singular: one regularised
 * refactorisation in the call, after which the factors solve the
 * regularised system. */
TEST(BarrierAUG, SingularMatrixIsRegularisedOnce)
{
    for (int mumps : {0, 1}) {
        SCOPED_TRACE(mumps);
        Fixture f;
        Shape s = augShape(0, 80);
        s.nEq = 4;
        s.eqRank = 2;
        f.build(s);
        f.ctx->absFeasError = 1e-3;
        f.makeSystems(ZLV_LINSOLVER_MA27, 1, 2);
        ZLV_barrier_linsys &ls = f.ctx->lsys;
        if (mumps) ls.aug.ldlt->controls.backend = ZLV_LDLT_MUMPS;
        barrierAUGassemble(f.ctx, 0);
        EXPECT_GT(lapackInertia(f.assembled(ls.aug)).zero, 0);
        ASSERT_EQ(factoraug(f.ctx), 0);
        EXPECT_EQ(ls.regularize_aug, 1);
        EXPECT_GT(ls.barRegAug, 0.0);
        /* delta = 1e-8 min(mu, errors) = 1e-11: no pivot is null any more,
         * and the refined solve meets the refinement's residual test on
         * the regularised (condition about 1 / delta) system. */
        EXPECT_EQ(ls.aug.rankDeficient, 0);
        EXPECT_DOUBLE_EQ(ls.barRegAug, 1e-11);
        /* A right-hand side in the range of the singular matrix, as the
         * projections have: the solution stays of the size of the data. */
        const Dense K = f.fullAug();
        const Vec x0 = randomVector(K.n, 8);
        Vec b(static_cast<size_t>(K.n), 0.0);
        for (int i = 0; i < f.P; i++) b[static_cast<size_t>(i)] = x0[static_cast<size_t>(i)];
        for (size_t k = 0; k < f.jac.size(); k++)
            b[static_cast<size_t>(f.P + f.jacRow[k])] += f.jac[k] * x0[static_cast<size_t>(f.jacCol[k])];
        const AugSolution sol = augSolve(f, b, 2);
        ASSERT_EQ(sol.status, 0);
        Vec xs(sol.primal);
        xs.insert(xs.end(), sol.dual.begin(), sol.dual.end());
        double r = 0.0, nb = 0.0;
        for (int i = 0; i < K.n; i++) {
            double Kx = 0.0;
            for (int j = 0; j < K.n; j++) Kx += K.at(i, j) * xs[static_cast<size_t>(j)];
            r += (Kx - b[static_cast<size_t>(i)]) * (Kx - b[static_cast<size_t>(i)]);
            nb += b[static_cast<size_t>(i)] * b[static_cast<size_t>(i)];
        }
        EXPECT_LE(std::sqrt(r) / std::max(1.0, std::sqrt(nb)), 1e-6);
    }
}

/* Without rows the system is the identity: no factors, the solution is the
 * right-hand side. A failed analysis leaves no factors, and the solve says
 * so instead of returning a step. */
TEST(BarrierAUG, NoRowsAndNoFactors)
{
    {
        Fixture f;
        Shape s;
        s.nEq = s.nIneq = 0;
        s.lower = s.upper = 0;
        f.build(s);
        f.makeSystems(ZLV_LINSOLVER_MA27, 1, 2);
        EXPECT_EQ(factoraug(f.ctx), 0);
        const Vec b = randomVector(f.P, 3);
        const AugSolution sol = augSolve(f, b, 0);
        EXPECT_EQ(sol.status, 0);
        EXPECT_EQ(sol.primal, b);
    }
    {
        Fixture f;
        f.build(augShape(0, 90));
        f.makeSystems(ZLV_LINSOLVER_MA57, 1, 2);
        ASSERT_EQ(factoraug(f.ctx), 0);
        f.ctx->lsys.aug.colIndex[1] = 0; /* a pattern the next analysis refuses */
        f.ctx->lsys.aug.needsAnalysis = 1;
        EXPECT_LT(factoraug(f.ctx), 0);
        EXPECT_EQ(f.ctx->lsys.aug.factored, 0);
        const AugSolution sol = augSolve(f, randomVector(f.P + f.R, 4), 0);
        EXPECT_EQ(sol.status, ZLV_LDLT_ERR_STATE);
        for (double v : sol.primal) EXPECT_EQ(v, 0.0);
        for (double v : sol.dual) EXPECT_EQ(v, 0.0);
    }
}

} // namespace
