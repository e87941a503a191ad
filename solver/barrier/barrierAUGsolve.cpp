/* barrierAUGsolve.cpp -- the augmented system's factorisation (formulation
 * switch, analysis with the user's routine first, singularity and
 * pivoting retries) and its solves (reduction, refinement, expansion). */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/barrierKKTwalk.h"
#include "barrier/barrierLinsysInternal.h"
#include "linalg/zlvLdlt.h"

namespace {

// Factorises the reduced linear system and solves with it. factoraug assembles the matrix,
// analyses it when needed and factors it, retrying with regularisation or pivoting;
// barrierAUGsolve then reduces the right-hand side, solves, refines and expands the result to all
// primal and dual entries. Both sides share the factors, slackScale and augSolveInaccurate, which
// a solve sets and the next factorisation answers by returning to formulation 1. Reduction has to
// precede expansion, because formulation 3 passes savedRhs between them. A change of solver
// releases the arrays and rebuilds sizes, pattern and values in that order.
void augChangeSolver(ZLV_context *ctx, LinearSolverKind kind)
{
    BarrierLinearSystem *sys = &ctx->lsys.aug;
    linsysReleaseArrays(ctx, sys);
    sys->linsolver = kind;
    barrierAUGsizes(ctx);
    barrierAUGsetup(ctx);
    sys->needsAnalysis = 1;
    barrierAUGassemble(ctx, 0);
}

/* The built-in solver that takes the AUG system when the user's routine
 * declines it. */
LinearSolverKind builtInKind(const ZLV_context *ctx)
{
    // Only the hybrid setting chooses by size: pre_n + pre_m = 9999 takes MA27, 10000 takes MA57.
    if (ctx->linsolverInUse != ZLV_LINSOLVER_HYBRID) return ctx->linsolverInUse;
    return ctx->pre_n + ctx->pre_m < 10000 ? ZLV_LINSOLVER_MA27 : ZLV_LINSOLVER_MA57;
}

// The flag declined lives for one factoraug call: once set, it keeps that call's retries from
// offering the system to the user's routine again, while an analysis in a later call offers it
// anew.
int augAnalyse(ZLV_context *ctx, bool *declined)
{
    BarrierLinearSystem *sys = &ctx->lsys.aug;
    if (ctx->linsolverCallback != nullptr && sys->linsolver != ZLV_LINSOLVER_CALLBACK && !*declined)
        augChangeSolver(ctx, ZLV_LINSOLVER_CALLBACK);
    linsysStartTimer(ctx, LINSYS_SLOT_AUG_ANALYSE);
    int status = linsysAnalyse(ctx, sys);
    if (status == LINSYS_DECLINED) {
        *declined = true;
        augChangeSolver(ctx, builtInKind(ctx));
        status = linsysAnalyse(ctx, sys);
    }
    linsysStopTimer(ctx, LINSYS_SLOT_AUG_ANALYSE);
    if (ctx->debug == 1 && status >= 0) ctx->augAnalyzeCount++;
    return status;
}


/* Row r's right-hand side after its slack (or cone entry) is eliminated. */
double augRowValue(const ZLV_context *ctx, const LinsysLayout &L, const double *rhsPrimal, const double *rhsDual,
                   int32_t r)
{
    const double *x = ctx->barPrimalWork;
    // The slack's equation gives ds = rhsPrimal + s * multiplier; putting this into the row moves
    // s * rhsPrimal to the right and leaves -s^2 on the diagonal. With s = 2, a primal entry of 3
    // and a dual entry of 1, the value is 1 + 2 * 3 = 7. Rows that match no branch keep rhsDual
    // unchanged.
    double v = rhsDual[r];
    if (r >= L.nEq && r < L.nEq + L.nI)
        v += x[L.nV + r - L.nEq] * rhsPrimal[L.nV + r - L.nEq];
    else if (r >= L.nEq + L.nI && r < L.nEq + L.nI + L.cD)
        v += rhsPrimal[L.nV + r - L.nEq];
    else if (r >= L.firstBound)
        v += x[L.P - L.nB + r - L.firstBound] * rhsPrimal[L.P - L.nB + r - L.firstBound];
    return v;
}

} // namespace

int factoraug(ZLV_context *ctx)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    BarrierLinearSystem *sys = &ls->aug;
    const ZLV_barrier_state *b = &ctx->bar;
    if (b->barNumRows < 1 || sys->linsolver == ZLV_LINSOLVER_QR || ctx->linsolverInUse == ZLV_LINSOLVER_QR ||
        ctx->kktServesAsAug)
        return 0;
    // Formulation 2 divides by squared slacks, which can cost accuracy; formulation 1 keeps the
    // bound rows instead. The reset clears the flag.
    if (sys->formulation == 2 && ls->augSolveInaccurate) {
        barrierAUGreset(ctx, 1);
        if (ctx->outlev >= 1) linsysDebugLine(ctx, "***Updated AUG linear system...\n");
    }
    if (sys->dim == 0) return ZLV_LDLT_ERR_STATE;
    barrierAUGassemble(ctx, 0);
    bool mayRegularise = true, declined = false;
    int status = 0;
    // Each retry disarms itself: regularising clears mayRegularise, and turning on pivoting clears
    // noPivoting.
    for (;;) {
        if (sys->needsAnalysis) {
            status = augAnalyse(ctx, &declined);
            if (status < 0) {
                /* The assembly made the old factors stale: no solve runs
                 * until a factorisation of this matrix succeeds. */
                linsysDebugLine(ctx, "*** AUG analyze failed with status %lld (factoraug)\n",
                                static_cast<long long>(status));
                return status;
            }
            if (status > 0)
                linsysDebugLine(ctx, "*** AUG analyze warning status %lld (factoraug)\n", static_cast<long long>(status));
            sys->needsAnalysis = 0;
        }
        linsysStartTimer(ctx, LINSYS_SLOT_AUG_FACTOR);
        status = linsysFactor(ctx, sys, static_cast<int64_t>(sys->dim) + 1, linsysNullPivotTol(ctx, sys, 1));
        linsysStopTimer(ctx, LINSYS_SLOT_AUG_FACTOR);
        if (ctx->debug == 1) ctx->augFactorCount++;
        // The user's routine gets one attempt; the retries below are for the built-in solvers.
        if (sys->linsolver == ZLV_LINSOLVER_CALLBACK) return sys->factored ? 0 : status;
        // Pardiso replaces tiny pivots rather than stopping, so a perturbed pivot counts as
        // singular unless inexact solves are selected.
        const bool singular =
            sys->rankDeficient || sys->singular ||
            (sys->linsolver == ZLV_LINSOLVER_MKLPARDISO && !ctx->linsolver_inexact && sys->perturbedPivots >= 1);
        // barRegAug is the shift used by the last assembly, so only a matrix factored without one
        // gets this retry. The count outlives the call: at 3, barrierAUGassemble regularises every
        // matrix and this branch is closed.
        if (singular && mayRegularise && ls->regularize_aug < 3 && ls->barRegAug <= 0.0) {
            ls->regularize_aug++;
            ls->augRegularizing = 1;
            if (sys->pivotTol <= 0.0) sys->pivotTol = 1e-15;
            if (ctx->outlev >= 1)
                linsysDebugLine(ctx, "*** Singular AUG matrix: pivot = %e, regularize_aug = %d\n", sys->pivotTol,
                                static_cast<int>(ls->regularize_aug));
            // The flag makes this one assembly add the shift. The pattern does not change, so the
            // loop can go straight back to the factorisation without a new analysis.
            barrierAUGassemble(ctx, 0);
            ls->augRegularizing = 0;
            mayRegularise = false;
            continue;
        }
        // Pivoting needs a new analysis, but the assembled values are kept.
        if (sys->signFailure && sys->noPivoting) {
            sys->noPivoting = 0;
            sys->needsAnalysis = 1;
            mayRegularise = false;
            sys->pivotTol = std::max(sys->pivotTol, 1e-15);
            linsysDebugLine(ctx, "Enable pivoting for AA: # of sign changes=%lld, status=%lld, pivot=%e\n",
                            static_cast<long long>(sys->nullPivots), static_cast<long long>(status), sys->pivotTol);
            continue;
        }
        break;
    }
    if (status < 0)
        linsysDebugLine(ctx, "*** AUG factorization failed with status %lld (factoraug)\n", static_cast<long long>(status));
    else if (status > 0)
        linsysDebugLine(ctx, "*** AUG factorization warning status %lld (factoraug)\n", static_cast<long long>(status));
    // A positive status is a warning: with factors it counts as success, without them it becomes
    // an error.
    return sys->factored ? 0 : (status < 0 ? status : ZLV_LDLT_ERR_STATE);
}

// Puts the variable entries first, then the rows the formulation keeps. Eliminated rows are folded
// in with the 1/s^2 of the latest assembly, so barPrimalWork must still hold the slacks the matrix
// was assembled with.
void barrierAUGreduceRhs(ZLV_context *ctx, const double *rhsPrimal, const double *rhsDual, double *reduced)
{
    BarrierLinearSystem *sys = &ctx->lsys.aug;
    const ZLV_barrier_linsys *ls = &ctx->lsys;
    const ZLV_barrier_state *b = &ctx->bar;
    const LinsysLayout L(ctx);
    const int32_t f = sys->formulation;
    std::memcpy(reduced, rhsPrimal, sizeof(double) * static_cast<size_t>(L.nV));
    if (f == 1) {
        for (int32_t r = 0; r < L.R; r++) reduced[L.nV + r] = augRowValue(ctx, L, rhsPrimal, rhsDual, r);
    } else if (f == 2) {
        const int64_t nX = linsysVariableEntries(ctx);
        for (int32_t r = 0; r < L.firstBound; r++) reduced[L.nV + r] = augRowValue(ctx, L, rhsPrimal, rhsDual, r);
        /* The bound rows' values are worked out again for the expansion. */
        for (int32_t j = 0; j < L.nB; j++) {
            const double v = augRowValue(ctx, L, rhsPrimal, rhsDual, L.firstBound + j);
            // The eliminated multiplier is scale * (a * dx - v); in the variable's equation this
            // leaves a * scale * v on the right. For s = 2 the scale is 0.25, so v = 7 and a = 1
            // add 1.75.
            reduced[b->barBoundVar[j]] += v * sys->slackScale[j] * b->barJac[nX - L.nB + j];
        }
    } else if (f == 3) {
        for (int32_t r = 0; r < L.R; r++) {
            const double v = augRowValue(ctx, L, rhsPrimal, rhsDual, r);
            if (r >= L.nEq) sys->savedRhs[r - L.nEq] = b->elimRowFlag[r] ? v : 0.0;
            const int32_t row = kktRowOf(ctx, 3, r);
            if (row >= 0) reduced[row] = v;
        }
        // The same substitution for whole Jacobian rows: every entry of an eliminated row adds its
        // value times savedRhs / s^2 to its variable.
        for (int32_t e = 0; e < ls->elimRows; e++) {
            const int32_t k = ls->elimRowOf[e] - L.nEq;
            const double t = sys->savedRhs[k] * sys->slackScale[k];
            for (int64_t p = ls->elimStart[e]; p < ls->elimStart[e + 1]; p++)
                reduced[ls->elimCols[p]] += b->barJac[ls->elimJacPos[p]] * t;
        }
    }
}

// Recovers the multipliers first, because the slack entries of outPrimal are computed from them.
// outPrimal may be rhsPrimal: the bound rows read it before it is written, and each slack entry is
// read and written at the same index.
void barrierAUGexpandSolution(ZLV_context *ctx, const double *reduced, const double *rhsPrimal,
                              const double *rhsDual, double *outPrimal, double *outDual)
{
    const BarrierLinearSystem *sys = &ctx->lsys.aug;
    const ZLV_barrier_linsys *ls = &ctx->lsys;
    const ZLV_barrier_state *b = &ctx->bar;
    const LinsysLayout L(ctx);
    const int32_t f = sys->formulation;
    const double *x = ctx->barPrimalWork;
    double *v = outDual;
    if (f == 1) {
        std::memcpy(v, reduced + L.nV, sizeof(double) * static_cast<size_t>(L.R));
    } else if (f == 2) {
        const int64_t nX = linsysVariableEntries(ctx);
        std::memcpy(v, reduced + L.nV, sizeof(double) * static_cast<size_t>(L.firstBound));
        for (int32_t j = 0; j < L.nB; j++) {
            /* Read before the row's entry of outDual (which may be rhsDual) is written. */
            const double rowRhs = augRowValue(ctx, L, rhsPrimal, rhsDual, L.firstBound + j);
            // Continuing the example with a * dx = 3: 0.25 * (3 - 7) = -1.
            v[L.firstBound + j] = sys->slackScale[j] * (b->barJac[nX - L.nB + j] * reduced[b->barBoundVar[j]] - rowRhs);
        }
    } else if (f == 3) {
        for (int32_t r = 0; r < L.R; r++) {
            const int32_t row = kktRowOf(ctx, 3, r);
            if (row >= 0) v[r] = reduced[row];
        }
        for (int32_t e = 0; e < ls->elimRows; e++) {
            const int32_t r = ls->elimRowOf[e], k = r - L.nEq;
            double t = 0.0;
            for (int64_t p = ls->elimStart[e]; p < ls->elimStart[e + 1]; p++)
                t += b->barJac[ls->elimJacPos[p]] * reduced[ls->elimCols[p]];
            // Uses the value saved by the latest reduction, so reducing another right-hand side in
            // between would give wrong multipliers.
            v[r] = -sys->slackScale[k] * (sys->savedRhs[k] - t);
        }
    }
    std::memcpy(outPrimal, reduced, sizeof(double) * static_cast<size_t>(L.nV));
    // In the example the slack entry is 3 + 2 * (-1) = 1, and the original row holds: 3 - 2 * 1 =
    // 1, its dual right-hand side.
    for (int32_t i = 0; i < L.nI; i++) outPrimal[L.nV + i] = rhsPrimal[L.nV + i] + x[L.nV + i] * v[L.nEq + i];
    for (int32_t c = 0; c < L.cD; c++) outPrimal[L.nV + L.nI + c] = rhsPrimal[L.nV + L.nI + c] + v[L.nEq + L.nI + c];
    for (int32_t j = 0; j < L.nB; j++) {
        const int32_t at = L.P - L.nB + j;
        outPrimal[at] = rhsPrimal[at] + x[at] * v[L.firstBound + j];
    }
}

// A failure of this instance's own solve leaves both outputs zero and returns a negative status.
int barrierAUGsolve(ZLV_context *ctx, double *outPrimal, double *outDual, const double *rhsPrimal,
                    const double *rhsDual, double *work, double *rhsCopy, double *best, double *resid,
                    int32_t maxRefine, int32_t)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    BarrierLinearSystem *sys = &ls->aug;
    const LinsysLayout L(ctx);
    if (ctx->kktServesAsAug && ls->kktAssembledForAug) {
        // On this path work needs room for P + R entries, not just for the order of the reduced
        // matrix.
        std::memcpy(work, rhsPrimal, sizeof(double) * static_cast<size_t>(L.P));
        std::memcpy(work + L.P, rhsDual, sizeof(double) * static_cast<size_t>(L.R));
        const int status = barrierKKTsolve(ctx, outPrimal, outDual, work, rhsCopy, best, resid, maxRefine, 0);
        /* The KKT instance's multipliers have the opposite sign. */
        for (int32_t r = 0; r < L.R; r++) outDual[r] = -outDual[r];
        return status;
    }
    if (L.R < 1) {
        /* [I] needs no factors. */
        std::memcpy(outPrimal, rhsPrimal, sizeof(double) * static_cast<size_t>(L.P));
        return 0;
    }
    const int32_t dim = sys->dim;
    if (!sys->factored || dim == 0) {
        std::fill(outPrimal, outPrimal + L.P, 0.0);
        std::fill(outDual, outDual + L.R, 0.0);
        return ZLV_LDLT_ERR_STATE;
    }
    linsysStartTimer(ctx, LINSYS_SLOT_AUG_SOLVE);
    barrierAUGreduceRhs(ctx, rhsPrimal, rhsDual, work);
    if (sys->linsolver == ZLV_LINSOLVER_MKLPARDISO && ctx->linsolver_inexact) maxRefine = 0;
    double beta = 1.0, bestRho = 0.0, bestBeforeLast = 0.0;
    if (maxRefine > 0) {
        std::memcpy(rhsCopy, work, sizeof(double) * static_cast<size_t>(dim));
        // The floor of 1 makes the test absolute for small right-hand sides: a norm of 0.01 is
        // measured against 1, a norm of 50 against 50.
        beta = std::max(1.0, linsysNorm2(work, dim));
    }
    int32_t lastPass = 0;
    int status = 0;
    // Pass 0 solves for the solution, later passes for a correction from the residual. maxRefine =
    // 2 allows three solves; if none reaches 1e-6 the best iterate is copied back, since the last
    // correction may have made it worse.
    for (int32_t k = 0;; k++) {
        lastPass = k;
        bestBeforeLast = bestRho;
        double *target = k == 0 ? work : resid;
        status = linsysSolveInPlace(ctx, sys, target);
        if (status < 0) break;
        // A NaN would spread through the residual and make the tests on rho false; a later pass
        // can still correct a zeroed entry.
        for (int32_t i = 0; i < dim; i++)
            if (!std::isfinite(target[i])) target[i] = 0.0;
        if (maxRefine <= 0) break;
        if (k > 0)
            for (int32_t i = 0; i < dim; i++) work[i] += resid[i];
        linsysMultiply(sys, work, resid);
        for (int32_t i = 0; i < dim; i++) resid[i] = rhsCopy[i] - resid[i];
        const double rho = linsysNorm2(resid, dim) / beta;
        if (rho <= 1e-6) break;
        if (k == 0 || rho < bestRho) {
            bestRho = rho;
            std::memcpy(best, work, sizeof(double) * static_cast<size_t>(dim));
        }
        if (k + 1 > maxRefine) {
            std::memcpy(work, best, sizeof(double) * static_cast<size_t>(dim));
            break;
        }
    }
    if (status < 0) {
        std::fill(outPrimal, outPrimal + L.P, 0.0);
        std::fill(outDual, outDual + L.R, 0.0);
        linsysStopTimer(ctx, LINSYS_SLOT_AUG_SOLVE);
        return status;
    }
    barrierAUGexpandSolution(ctx, work, rhsPrimal, rhsDual, outPrimal, outDual);
    // Judges the factors by the residual before the last pass: 3e-3 followed by 5e-7 ends the loop
    // as converged, yet 3e-3 > 1e-4 sets the flag.
    if (lastPass >= 1 && bestBeforeLast > 1e-4 && sys->formulation == 2) ls->augSolveInaccurate = 1;
    if (ctx->debug == 1) ctx->barDebug.augSolveCount++;
    linsysStopTimer(ctx, LINSYS_SLOT_AUG_SOLVE);
    return 0;
}
