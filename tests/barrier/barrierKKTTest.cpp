/* The KKT system against LAPACK on dense copies: its inertia (negative
 * count, rank deficiency answered by one regularised refactorisation) for
 * every solver kind, its solves against the unreduced system for each
 * formulation, the retry paths (singular Jacobian, no-pivoting breakdown,
 * workspace growth), the faults (no inertia and no solve without factors of
 * the current matrix), the complementarity terms and the limited-memory
 * correction. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "api/zlvComplementarity.h"
#include "barrierLinsysFixture.h"
#include "context/zlvDebugRows.h"
#include "context/zlvMemory.h"
#include "linalg/zlvLdlt.h"
#include "linalg/zlvQR.h"
#include "linalg/zlvQuasiNewton.h"

namespace {

using namespace lstest;

/* Every kind a barrier system can be given, with the back-end the layer
 * uses for it (the small test systems go to the dense one by default). */
struct KindCase {
    const char *name;
    int linsolver;
    int backend;
};
const KindCase kKinds[] = {
    {"hybrid", ZLV_LINSOLVER_HYBRID, ZLV_LDLT_AUTO},   {"4", ZLV_LINSOLVER_MA27, ZLV_LDLT_AUTO},
    {"5", ZLV_LINSOLVER_MA57, ZLV_LDLT_AUTO},          {"6", ZLV_LINSOLVER_MKLPARDISO, ZLV_LDLT_AUTO},
    {"7", ZLV_LINSOLVER_MA97, ZLV_LDLT_AUTO},          {"8", ZLV_LINSOLVER_MA86, ZLV_LDLT_AUTO},
    {"4 mumps", ZLV_LINSOLVER_MA27, ZLV_LDLT_MUMPS},   {"5 mumps", ZLV_LINSOLVER_MA57, ZLV_LDLT_MUMPS},
    {"6 mumps", ZLV_LINSOLVER_MKLPARDISO, ZLV_LDLT_MUMPS}, {"8 mumps", ZLV_LINSOLVER_MA86, ZLV_LDLT_MUMPS},
    {"callback", ZLV_LINSOLVER_CALLBACK, ZLV_LDLT_AUTO},
};

/* Builds the systems for a kind (registering the dense callback for -1)
 * and points the layer at the wanted back-end. */
void makeForKind(Fixture &f, const KindCase &k, int formulation, DenseCallback *cb)
{
    if (k.linsolver == ZLV_LINSOLVER_CALLBACK) {
        ASSERT_EQ(ZV_set_linsolver_callback(f.ctx, DenseCallback::callback, cb), 0);
        f.makeSystems(ZLV_LINSOLVER_MA27, formulation);
    } else {
        f.makeSystems(k.linsolver, formulation);
    }
    for (BarrierLinearSystem *sys : {&f.ctx->lsys.kkt, &f.ctx->lsys.aug})
        if (sys->ldlt != nullptr) sys->ldlt->controls.backend = k.backend;
}

struct Solution {
    Vec primal, dual, full;
    int status = 0;
};

Solution kktSolve(Fixture &f, const Vec &b, int maxRefine = 1)
{
    const int dim = std::max(f.ctx->lsys.kkt.dim, 1);
    Solution s;
    s.primal.assign(static_cast<size_t>(f.P), 7.0);
    s.dual.assign(static_cast<size_t>(f.R), 7.0);
    s.full = b;
    Vec w1(static_cast<size_t>(dim)), w2(static_cast<size_t>(dim)), w3(static_cast<size_t>(dim));
    s.status = barrierKKTsolve(f.ctx, s.primal.data(), s.dual.data(), s.full.data(), w1.data(), w2.data(), w3.data(),
                               maxRefine, 0);
    return s;
}

/* The KKT solution against LU on the unreduced matrix: primal part, the
 * negated row part, and the full vector left in rhs. */
void expectMatchesFull(Fixture &f, const Vec &b, const Solution &s, double tol = 1e-10)
{
    const Vec ref = lapackSolve(f.fullKkt(), b);
    const Vec refPrimal(ref.begin(), ref.begin() + f.P);
    Vec refDual(ref.begin() + f.P, ref.end());
    for (double &v : refDual) v = -v;
    EXPECT_LE(relDiff(s.primal, refPrimal), tol);
    EXPECT_LE(relDiff(s.dual, refDual), tol);
    EXPECT_LE(relDiff(s.full, ref), tol);
}

/* ---- Inertia ------------------------------------------------------------- */

struct InertiaCase {
    const char *name;
    int n, nEq, eqRank, q;
};

/* [H A^T; A 0] with q negative eigenvalues of H on the null space of A and
 * A of full or deficient rank: the count must be LAPACK's on the matrix the
 * system factored; a rank-deficient Jacobian is regularised exactly once
 * (for the built-in kinds) and the count is then that of the regularised
 * matrix, q + m. The user's routine is trusted with the unregularised one. */
TEST(BarrierKKT, InertiaMatchesLapackForEveryKind)
{
    const InertiaCase cases[] = {
        {"full rank, convex", 10, 4, -1, 0},       {"full rank, q=2", 10, 4, -1, 2},
        {"full rank, all negative", 9, 3, -1, 6}, {"rank 3 of 4, q=1", 11, 4, 3, 1},
        {"rank 2 of 4, q=0", 10, 4, 2, 0},
    };
    for (const InertiaCase &c : cases)
        for (const KindCase &k : kKinds) {
            SCOPED_TRACE(std::string(c.name) + ", kind " + k.name);
            Fixture f;
            Shape s;
            s.n = c.n;
            s.nEq = c.nEq;
            s.eqRank = c.eqRank;
            s.nIneq = 0;
            s.lower = s.upper = 0;
            s.negCurvature = c.q;
            s.dropDiagonal = 0;
            s.seed = 100 + static_cast<unsigned>(c.q) + 7u * static_cast<unsigned>(c.n);
            f.build(s);
            f.ctx->absFeasError = 1e-2; /* regularisation base 1e-4: delta = 1e-8 */
            DenseCallback cb;
            makeForKind(f, k, 1, &cb);
            ZLV_barrier_linsys &ls = f.ctx->lsys;
            barrierKKTassemble(f.ctx, 1);
            const Inertia before = lapackInertia(f.assembled(ls.kkt));
            const bool deficient = before.zero > 0;
            EXPECT_EQ(deficient, c.eqRank >= 0);
            ASSERT_EQ(barrierKKTfactor(f.ctx, c.nEq), 0);
            if (k.linsolver == ZLV_LINSOLVER_CALLBACK) {
                EXPECT_EQ(ls.kktNegEigenvalues, before.neg);
                EXPECT_EQ(ls.regularize_kkt, 0);
                EXPECT_EQ(cb.calls[1], 1);
                EXPECT_EQ(cb.calls[2], 1);
                continue;
            }
            const Inertia after = lapackInertia(f.assembled(ls.kkt));
            EXPECT_EQ(after.zero, 0);
            EXPECT_EQ(ls.kktNegEigenvalues, after.neg);
            EXPECT_EQ(after.neg, c.q + c.nEq);
            EXPECT_EQ(ls.kkt.rankDeficient, 0);
            EXPECT_EQ(ls.kkt.singular, 0);
            /* One regularised refactorisation for the singular Jacobian, none otherwise. */
            EXPECT_EQ(ls.regularize_kkt, deficient ? 1 : 0);
            EXPECT_EQ(ls.kktSingularRun, 0);
            if (deficient) {
                EXPECT_GT(ls.barRegKkt, 0.0);
                EXPECT_DOUBLE_EQ(f.assembled(ls.kkt).at(c.n, c.n), -ls.barRegKkt);
            } else {
                EXPECT_EQ(ls.barRegKkt, 0.0);
            }
            /* The factors solve the matrix they belong to: to 1e-10 when it
             * is well conditioned; the regularised singular one (condition
             * about 1 / delta) to the refinement's residual test. */
            const Vec b = randomVector(f.P + f.R, 5);
            const Solution sol = kktSolve(f, b);
            ASSERT_EQ(sol.status, 0);
            if (!deficient) {
                expectMatchesFull(f, b, sol);
            } else {
                const Dense K = f.fullKkt();
                double r = 0.0, nb = 0.0;
                for (int i = 0; i < K.n; i++) {
                    double Kx = 0.0;
                    for (int j = 0; j < K.n; j++) Kx += K.at(i, j) * sol.full[static_cast<size_t>(j)];
                    r += (Kx - b[static_cast<size_t>(i)]) * (Kx - b[static_cast<size_t>(i)]);
                    nb += b[static_cast<size_t>(i)] * b[static_cast<size_t>(i)];
                }
                EXPECT_LE(std::sqrt(r) / std::max(1.0, std::sqrt(nb)), 1e-6);
            }
        }
}

/* ---- Solves per formulation ---------------------------------------------- */

struct SolveCase {
    const char *name;
    int formulation, fixed, regularise;
};

/* Every formulation (with and without fixed-variable rows where the
 * formulation allows them) solves the unreduced system: variables, slacks,
 * rows, for every kind; formulation 1 also with its regularisation on. */
TEST(BarrierKKT, SolvesMatchTheUnreducedSystem)
{
    const SolveCase cases[] = {
        {"slacks", 1, 0, 0},          {"slacks, fixed rows", 1, 2, 0}, {"bounds", 2, 0, 0},
        {"bounds, fixed rows", 2, 2, 0}, {"ineqs", 3, 0, 0},             {"slacks, regularised", 1, 2, 1},
    };
    for (const SolveCase &c : cases)
        for (const KindCase &k : kKinds) {
            /* Kind 6 lifts tiny variable diagonals to the pivot
             * perturbation, which the regularised case makes positive. */
            if (c.regularise && k.linsolver == ZLV_LINSOLVER_MKLPARDISO) continue;
            SCOPED_TRACE(std::string(c.name) + ", kind " + k.name);
            Fixture f;
            Shape s;
            s.n = 9;
            s.nEq = 2;
            s.nIneq = 4;
            s.elimIneq = 2;
            s.fixed = c.fixed;
            s.lower = 4;
            s.upper = 3;
            s.seed = 31 + static_cast<unsigned>(c.formulation);
            f.build(s);
            DenseCallback cb;
            makeForKind(f, k, c.formulation, &cb);
            ZLV_barrier_linsys &ls = f.ctx->lsys;
            if (c.regularise) {
                f.ctx->absFeasError = 1e-3;
                ls.regularize_kkt = 3;
            }
            barrierKKTassemble(f.ctx, 1);
            if (c.regularise) {
                EXPECT_GT(ls.barRegKkt, 0.0);
                EXPECT_EQ(ls.regvalue, ls.barRegKkt);
            }
            ASSERT_EQ(barrierKKTfactor(f.ctx, f.R), 0);
            EXPECT_EQ(ls.kktNegEigenvalues, lapackInertia(f.assembled(ls.kkt)).neg);
            for (unsigned seed : {1u, 2u}) {
                const Vec b = randomVector(f.P + f.R, seed);
                const Solution sol = kktSolve(f, b, 1);
                ASSERT_EQ(sol.status, 0);
                /* With the regularisation on, the default threshold 1e-8 lets
                 * MUMPS pivot on the 1e-8 diagonals of the equality rows. */
                expectMatchesFull(f, b, sol, c.regularise && k.backend == ZLV_LDLT_MUMPS ? 1e-9 : 1e-10);
            }
        }
}

/* ---- Retry paths ---------------------------------------------------------- */

/* An LP starts kind 5 without pivoting (every assembly then carries 1e-15
 * on the equality rows); a zero pivot breaks that factorisation down, and
 * the same call switches pivoting on, analyses again and factors. */
TEST(BarrierKKT, NoPivotingBreakdownFallsBackToPivoting)
{
    Fixture f;
    Shape s;
    s.n = 6;
    s.nEq = 6;
    s.nIneq = 0;
    s.lower = s.upper = 0;
    s.diagonalEq = 1;
    s.zeroHessian = 1;
    f.build(s);
    f.ctx->isLP = 1;
    f.makeSystems(ZLV_LINSOLVER_MA57, 1);
    ZLV_barrier_linsys &ls = f.ctx->lsys;
    ls.kkt.ldlt->controls.backend = ZLV_LDLT_MUMPS; /* the dense back-end always pivots */
    EXPECT_EQ(ls.kkt.noPivoting, 1);
    barrierKKTassemble(f.ctx, 1);
    EXPECT_EQ(ls.barRegKkt, 1e-15);
    ASSERT_EQ(barrierKKTfactor(f.ctx, 6), 0);
    EXPECT_EQ(ls.kkt.noPivoting, 0);
    EXPECT_EQ(ls.kkt.ldlt->analyseCount, 2); /* the breakdown, then the analysis with pivoting */
    EXPECT_EQ(ls.kktNegEigenvalues, 6);
    EXPECT_EQ(ls.kktNegEigenvalues, lapackInertia(f.assembled(ls.kkt)).neg);
    const Vec b = randomVector(f.P + f.R, 3);
    expectMatchesFull(f, b, kktSolve(f, b));
}

/* A workspace that is too small (no extra space over the analysis forecast,
 * a pivot threshold that delays many pivots) grows and the factorisation is
 * retried inside the call; the result solves the system. */
TEST(BarrierKKT, TooSmallWorkspaceGrowsAndRetries)
{
    Fixture f;
    Shape s;
    s.n = 1500;
    s.nEq = 500;
    s.nIneq = 300;
    s.lower = 700;
    s.upper = 400;
    s.density = 0.003;
    s.negCurvature = 0;
    f.build(s);
    f.ctx->linsolver_pivottol = 0.5;
    f.makeSystems(ZLV_LINSOLVER_MA57, 1);
    ZLV_barrier_linsys &ls = f.ctx->lsys;
    ls.kkt.ldlt->controls.backend = ZLV_LDLT_MUMPS;
    ls.kkt.ldlt->controls.workspacePercent = 0;
    barrierKKTassemble(f.ctx, 1);
    ASSERT_EQ(barrierKKTfactor(f.ctx, f.R), 0);
    EXPECT_GE(ls.kkt.storageRetries, 1);
    const Vec b = randomVector(f.P + f.R, 4);
    expectMatchesFull(f, b, kktSolve(f, b, 2), 1e-8);
}

/* ---- Faults ---------------------------------------------------------------- */

/* A failed analysis or factorisation never leaves a count an inertia test
 * could accept, and no solve runs on factors of another matrix: the solve
 * reports it and returns zeros. The debug line carries the status in a
 * 64-bit format. */
TEST(BarrierKKT, FailuresNeverPassForInertiaOrSolutions)
{
    for (const char *fault : {"bad pattern", "non-finite value", "stale factors"}) {
        SCOPED_TRACE(fault);
        Fixture f;
        Shape s;
        f.build(s);
        f.makeSystems(ZLV_LINSOLVER_MA27, 1);
        ZLV_barrier_linsys &ls = f.ctx->lsys;
        TempDir dir;
        FILE *summ = std::fopen(dir.file("summ.log").c_str(), "w+");
        ASSERT_NE(summ, nullptr);
        allocRecord(f.ctx, &f.ctx->debugIP);
        f.ctx->debugIP->summ = summ;
        f.ctx->debug = 1;
        const std::string name = fault;
        if (name == "bad pattern") ls.kkt.colIndex[0] = 0;
        if (name == "non-finite value") f.jac[0] = NAN;
        barrierKKTassemble(f.ctx, 1);
        const int status = barrierKKTfactor(f.ctx, f.R);
        if (name == "stale factors") {
            ASSERT_EQ(status, 0);
            barrierKKTassemble(f.ctx, 1); /* new values, old factors */
        } else {
            EXPECT_LT(status, 0);
            EXPECT_EQ(ls.kktNegEigenvalues, ZLV_LDLT_NEG_UNKNOWN);
            EXPECT_FALSE(ls.kktNegEigenvalues <= f.R + ls.kkt.dim + 1);
        }
        const Solution sol = kktSolve(f, randomVector(f.P + f.R, 9));
        EXPECT_EQ(sol.status, ZLV_LDLT_ERR_STATE);
        for (double v : sol.primal) EXPECT_EQ(v, 0.0);
        for (double v : sol.dual) EXPECT_EQ(v, 0.0);
        for (double v : sol.full) EXPECT_EQ(v, 0.0);
        std::fflush(summ);
        const std::string text = readFile(dir.file("summ.log"));
        if (name == "bad pattern") {
            EXPECT_NE(text.find("*** KKT analyze failed with status -1 (barrierKKTfactor))\n"), std::string::npos) << text;
        } else if (name == "non-finite value") {
            EXPECT_NE(text.find("*** KKT factorization failed with status -3 (barrierKKTfactor)\n"), std::string::npos)
                << text;
        }
        std::fclose(summ);
        freeRecord(&f.ctx->debugIP);
        f.ctx->debug = 0;
    }
}

/* ---- Complementarity -------------------------------------------------------- */

/* The pair map: a pair on a stored Hessian entry points at it, another gets
 * an entry appended after the stored and added ones; the packed triangle of
 * the dense quasi-Newton modes places (3, 1) of four variables at 6. */
TEST(BarrierKKT, ComplementarityPairsAreMappedIntoTheHessianBlock)
{
    Fixture f;
    Shape s;
    s.n = 4;
    s.hessopt = 2;
    f.build(s);
    f.cc1 = {3};
    f.cc2 = {1};
    f.ctx->numCompCons = 1;
    f.ctx->hasComplementarity = 1;
    f.ctx->ccIndexList1 = f.cc1.data();
    f.ctx->ccIndexList2 = f.cc2.data();
    ASSERT_EQ(mapComplementarityPairs(f.ctx), 0);
    EXPECT_EQ(f.ctx->lsys.ccHessPos[0], 6);
    EXPECT_EQ(f.ctx->lsys.ccHessPair[6], 0);
    EXPECT_EQ(f.ctx->lsys.ccHessAppended, 0);

    Shape e;
    e.n = 6;
    f.build(e);
    /* (0, 2) gets its own entry when the Hessian has none, and (4, 5) is
     * appended unless it has one: find out which the fixture made. */
    f.cc1 = {2, 4};
    f.cc2 = {0, 5};
    f.ctx->numCompCons = 2;
    f.ctx->hasComplementarity = 1;
    f.ctx->ccIndexList1 = f.cc1.data();
    f.ctx->ccIndexList2 = f.cc2.data();
    f.ctx->ccPenalty = 7.0;
    int appended = 0;
    for (int k = 0; k < 2; k++) {
        bool stored = false;
        for (size_t t = 0; t < f.hess.size(); t++)
            stored |= std::min(f.hessRows[t], f.hessCols[t]) == std::min(f.cc1[k], f.cc2[k]) &&
                      std::max(f.hessRows[t], f.hessCols[t]) == std::max(f.cc1[k], f.cc2[k]);
        appended += stored ? 0 : 1;
    }
    ASSERT_EQ(mapComplementarityPairs(f.ctx), 0);
    EXPECT_EQ(f.ctx->lsys.ccHessAppended, appended);
    for (int k = 0; k < 2; k++) {
        const int64_t pos = f.ctx->lsys.ccHessPos[k];
        if (pos < f.ctx->pre_nnzH)
            EXPECT_EQ(f.ctx->lsys.ccHessPair[pos], k);
        else
            EXPECT_GE(pos, f.ctx->pre_nnzH + f.ctx->bar.barNumNoHessDiag);
    }

    /* The assembled KKT matrix holds the penalty at both pairs; its solve
     * matches the unreduced system with the penalty added. */
    f.makeSystems(ZLV_LINSOLVER_MA27, 1);
    barrierKKTassemble(f.ctx, 1);
    ASSERT_EQ(barrierKKTfactor(f.ctx, f.R), 0);
    Dense ref = f.fullKkt();
    for (int k = 0; k < 2; k++) {
        ref.at(f.cc1[k], f.cc2[k]) += 7.0;
        ref.at(f.cc2[k], f.cc1[k]) += 7.0;
    }
    const Dense held = f.assembled(f.ctx->lsys.kkt);
    for (int i = 0; i < e.n; i++)
        for (int j = 0; j < e.n; j++) EXPECT_DOUBLE_EQ(held.at(i, j), ref.at(i, j)) << i << "," << j;
    const Vec b = randomVector(f.P + f.R, 6);
    const Solution sol = kktSolve(f, b);
    const Vec x = lapackSolve(ref, b);
    EXPECT_LE(relDiff(sol.full, x), 1e-10);

    /* The product: w v_j into i and w v_i into j; weight 1 once the
     * objective is dropped. */
    Vec v = randomVector(6, 8), Hv(6, 0.0);
    complementarityHessianProduct(f.ctx, v.data(), Hv.data());
    EXPECT_DOUBLE_EQ(Hv[2], 7.0 * v[0]);
    EXPECT_DOUBLE_EQ(Hv[0], 7.0 * v[2]);
    EXPECT_DOUBLE_EQ(Hv[5], 7.0 * v[4]);
    f.ctx->barObjDropped = 1;
    std::fill(Hv.begin(), Hv.end(), 0.0);
    complementarityHessianProduct(f.ctx, v.data(), Hv.data());
    EXPECT_DOUBLE_EQ(Hv[4], v[5]);
    f.ctx->barObjDropped = 0;
}

/* ---- Limited-memory BFGS ---------------------------------------------------- */

/* With the limited-memory Hessian the matrix holds sigma I and each solve is
 * corrected by the Woodbury formula set up after the factorisation: the
 * result solves the KKT system with the full approximation B. */
TEST(BarrierKKT, LimitedMemoryCorrectionSolvesWithTheFullApproximation)
{
    for (int formulation : {1, 2}) {
        SCOPED_TRACE(formulation);
        Fixture f;
        Shape s;
        s.n = 7;
        s.hessopt = 6;
        f.build(s);
        ZLV_context *ctx = f.ctx;
        const int n = s.n, lm = 3;
        ctx->lmsize = lm;
        ctx->ldm = 2 * lm;
        allocLbfgsMemory(ctx, n, lm, ctx->ldm);
        allocDoubleArray(ctx, &ctx->S, static_cast<uint64_t>(n * lm));
        allocDoubleArray(ctx, &ctx->Y, static_cast<uint64_t>(n * lm));
        allocDoubleArray(ctx, &ctx->middleFactor, static_cast<uint64_t>(4 * lm * lm));
        for (int p = 0; p < 3; p++) {
            Vec sv = randomVector(n, 40u + static_cast<unsigned>(p)), yv = sv;
            const Vec noise = randomVector(n, 50u + static_cast<unsigned>(p));
            for (int i = 0; i < n; i++) yv[static_cast<size_t>(i)] = (2.0 + i % 3) * sv[static_cast<size_t>(i)] + 0.1 * noise[static_cast<size_t>(i)];
            double sty = 0, yty = 0, sts = 0;
            for (int i = 0; i < n; i++)
                sty += sv[static_cast<size_t>(i)] * yv[static_cast<size_t>(i)],
                    yty += yv[static_cast<size_t>(i)] * yv[static_cast<size_t>(i)],
                    sts += sv[static_cast<size_t>(i)] * sv[static_cast<size_t>(i)];
            ASSERT_EQ(updateLbfgsMemory(ctx, n, lm, ctx->ldm, sv.data(), sty, yty, sts, yv.data(), ctx->S, ctx->Y,
                                        ctx->middleFactor, p + 1, ctx->lbfgs),
                      0);
        }
        ASSERT_GT(ctx->lbfgs->numPairs, 0);
        f.makeSystems(ZLV_LINSOLVER_MA27, formulation);
        barrierKKTassemble(ctx, 1);
        ASSERT_EQ(barrierKKTfactor(ctx, f.R), 0);
        EXPECT_EQ(ctx->lsys.lbfgsReady, 1);
        EXPECT_EQ(ctx->lsys.lbfgsK, ctx->lbfgs->numPairs);
        /* The reference: B column by column from the compact form. */
        Dense full = f.fullKkt();
        for (int j = 0; j < n; j++) {
            Vec e(static_cast<size_t>(n), 0.0), Be(static_cast<size_t>(n), 0.0);
            e[static_cast<size_t>(j)] = 1.0;
            ASSERT_EQ(multiplyLbfgsVec(ctx, n, lm, ctx->ldm, e.data(), ctx->S, ctx->Y, ctx->middleFactor, Be.data(),
                                       ctx->lbfgs->sigma, ctx->lbfgs->numPairs, ctx->lbfgs->oldestSlot),
                      0);
            for (int i = 0; i < n; i++) full.at(i, j) = Be[static_cast<size_t>(i)];
        }
        const Vec b = randomVector(f.P + f.R, 12);
        const Solution sol = kktSolve(f, b, 0);
        ASSERT_EQ(sol.status, 0);
        EXPECT_LE(relDiff(sol.full, lapackSolve(full, b)), 1e-9);
        freeDoubleArray(&ctx->S);
        freeDoubleArray(&ctx->Y);
        freeDoubleArray(&ctx->middleFactor);
        releaseLbfgsMemory(ctx);
    }
}

/* A user routine that declines the analysis hands the system to the
 * built-in solver (kind 5 under hybrid) for this pattern; the next
 * analysis after a re-set offers it to the routine again. */
TEST(BarrierKKT, DeclinedCallbackFallsBackToTheBuiltInSolver)
{
    Fixture f;
    Shape s;
    f.build(s);
    DenseCallback cb;
    cb.declineAnalysis = 1;
    ASSERT_EQ(ZV_set_linsolver_callback(f.ctx, DenseCallback::callback, &cb), 0);
    f.makeSystems(ZLV_LINSOLVER_HYBRID, 1);
    ZLV_barrier_linsys &ls = f.ctx->lsys;
    EXPECT_EQ(ls.kkt.linsolver, ZLV_LINSOLVER_CALLBACK);
    barrierKKTassemble(f.ctx, 1);
    ASSERT_EQ(barrierKKTfactor(f.ctx, f.R), 0);
    EXPECT_EQ(ls.kkt.linsolver, ZLV_LINSOLVER_MA57);
    EXPECT_EQ(cb.calls[1], 1);
    EXPECT_EQ(cb.calls[2], 0);
    EXPECT_EQ(ls.kktNegEigenvalues, lapackInertia(f.assembled(ls.kkt)).neg);
    const Vec b = randomVector(f.P + f.R, 2);
    expectMatchesFull(f, b, kktSolve(f, b));
    barrierKKTreset(f.ctx, 1);
    barrierKKTassemble(f.ctx, 1);
    ASSERT_EQ(barrierKKTfactor(f.ctx, f.R), 0);
    EXPECT_EQ(ls.kkt.linsolver, ZLV_LINSOLVER_CALLBACK);
    EXPECT_EQ(cb.calls[2], 1);
    expectMatchesFull(f, b, kktSolve(f, b));
}

} // namespace

/* ---- Dense QR (kind 3) ------------------------------------------------------ */

extern "C" void dpotrf_(const char *uplo, const int *n, double *a, const int *lda, int *info, size_t uploLen);

namespace {

/* Kind 3 builds no sparse system: the solve is the null-space method on the
 * QR factors of the barrier Jacobian and the Cholesky factor of the reduced
 * Hessian Z^T W Z (made here as the direct step makes them). It solves the
 * unreduced system, with rows and without. */
TEST(BarrierKKT, DenseNullSpaceSolveMatchesTheUnreducedSystem)
{
    for (int withRows : {1, 0}) {
        SCOPED_TRACE(withRows);
        Fixture f;
        Shape s;
        s.n = 8;
        s.dropDiagonal = 0;
        if (!withRows) s.nEq = s.nIneq = s.lower = s.upper = 0;
        f.build(s);
        f.makeSystems(ZLV_LINSOLVER_QR, 1);
        EXPECT_EQ(f.ctx->lsys.kkt.dim, 0);
        EXPECT_EQ(barrierKKTfactor(f.ctx, f.R), 0);
        const int P = f.P, R = f.R;
        const Dense K = f.fullKkt();
        Dense W{P, Vec(static_cast<size_t>(P) * P, 0.0)};
        for (int i = 0; i < P; i++)
            for (int j = 0; j < P; j++) W.at(i, j) = K.at(i, j);
        /* J^T (P x R by columns), its QR with column pivoting. */
        Vec factor(static_cast<size_t>(P) * std::max(R, 1), 0.0), q(static_cast<size_t>(P) * P, 0.0);
        for (size_t k = 0; k < f.jac.size(); k++)
            factor[static_cast<size_t>(f.jacRow[k]) * P + static_cast<size_t>(f.jacCol[k])] = f.jac[k];
        std::vector<int32_t> jpvt(static_cast<size_t>(std::max(R, 1))), inv(static_cast<size_t>(std::max(R, 1)));
        Vec tau(static_cast<size_t>(std::max(std::min(P, R), 1))), work(static_cast<size_t>(64 * (P + R) + 3 * R + 1));
        ZLV_qr_factors qr{};
        qr.factor = factor.data();
        qr.q = q.data();
        qr.jpvt = jpvt.data();
        qr.invPerm = inv.data();
        qr.tau = tau.data();
        qr.work = work.data();
        qr.lwork = static_cast<int32_t>(work.size());
        if (R > 0) {
            ASSERT_EQ(factorJacobianQR(f.ctx, P, R, qr.factor, qr.q, P, 1e-10, qr.jpvt, qr.invPerm, qr.tau, &qr.rank,
                                       qr.work, qr.lwork),
                      0);
        }
        const int rank = R > 0 ? qr.rank : 0, nz = P - rank;
        Vec reduced(static_cast<size_t>(nz) * nz, 0.0);
        for (int a = 0; a < nz; a++)
            for (int c = 0; c < nz; c++) {
                double v = 0.0;
                for (int i = 0; i < P; i++)
                    for (int j = 0; j < P; j++) {
                        const double zi = R > 0 ? q[static_cast<size_t>(rank + a) * P + i] : (i == a ? 1.0 : 0.0);
                        const double zj = R > 0 ? q[static_cast<size_t>(rank + c) * P + j] : (j == c ? 1.0 : 0.0);
                        v += zi * W.at(i, j) * zj;
                    }
                reduced[static_cast<size_t>(c) * nz + a] = v;
            }
        int info = 0;
        dpotrf_("U", &nz, reduced.data(), &nz, &info, 1);
        ASSERT_EQ(info, 0);
        f.ctx->bar.qrFactors = R > 0 ? &qr : nullptr;
        f.ctx->bar.reducedHessFactor = reduced.data();
        const Vec b = randomVector(P + R, 13);
        const Solution sol = kktSolve(f, b);
        ASSERT_EQ(sol.status, 0);
        expectMatchesFull(f, b, sol);
        f.ctx->bar.qrFactors = nullptr;
        f.ctx->bar.reducedHessFactor = nullptr;
    }
}

} // namespace
