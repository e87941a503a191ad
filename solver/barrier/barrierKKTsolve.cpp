/* barrierKKTsolve.cpp -- solves with the KKT factors: the right-hand side
 * reduced to the formulation's unknowns, iterative refinement against the
 * assembled matrix, the eliminated unknowns recovered, the limited-memory
 * correction; and the dense null-space solve of kind 3. */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/barrierConeAlgebra.h"
#include "barrier/barrierKKTsolveCore.h"
#include "barrier/barrierKKTwalk.h"
#include "barrier/barrierLinsysInternal.h"
#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "linalg/zlvLdlt.h"
#include "linalg/zlvQR.h"
#include "linalg/zlvQuasiNewton.h"
#include "linalg/zlvSparse.h"
#include "linalg/zlvSparseSupport.h"

extern "C" {
// Solves the barrier's KKT system for one right-hand side, either with the sparse factors or, when
// QR is in use, through a dense null-space split. On the sparse route the slacks and eliminated
// rows are folded into a shorter right-hand side, the factor solve is repeated on its residual,
// and the result is expanded over the caller's vector. The expansion reads the original right-hand
// side and values stored by the reduction, so the two run as a pair. Both routes leave row values
// in rhs with the opposite sign to outDual, and the limited-memory correction is applied to that
// full vector before outputs are copied.
void dpotrs_(const char *uplo, const int *n, const int *nrhs, const double *a, const int *lda, double *b,
             const int *ldb, int *info, size_t uploLen);
}

namespace {


/* The row's value after its slack has been eliminated: the slack's
 * right-hand side scaled by s / (z s) (the identity block in the AUG use). */
double reducedRowValue(const ZLV_context *ctx, const LinsysLayout &L, const double *rhs, int32_t r, bool augUse)
{
    const ZLV_barrier_state *b = &ctx->bar;
    const double *x = ctx->barPrimalWork;
    double v = rhs[L.P + r];
    int32_t slack = -1, at = -1;
    // Inequality slacks come first in barSlackHessDiag and bound slacks follow after nI entries.
    // Equality, fixed-variable and cone rows match neither range and return their value unchanged;
    // the cone part is added later by kktReduceRhs.
    if (r >= L.nEq && r < L.nEq + L.nI) {
        slack = r - L.nEq;
        at = L.nV + slack;
    } else if (r >= L.firstBound) {
        slack = L.nI + (r - L.firstBound);
        at = L.boundSlack(r - L.firstBound);
    }
    if (slack >= 0) {
        // The slack equation is diag * ds - s * nu = rhs[at] and the row holds -s * ds, so
        // substituting ds moves s * rhs[at] / diag to the right. With s = 2, diag = 4, rhs[at] = 8
        // and a row value of 1, the result is 1 + 2 * 2 = 5.
        const double q = augUse ? rhs[at] : rhs[at] / b->barSlackHessDiag[slack];
        v += x[at] * q;
    }
    return v;
}

/* The cone slack vectors are eliminated through the inverse squared cone
 * scaling: out = Q(w) v on the cone block (v itself in the AUG use, where
 * the scaling is the identity). */
void coneScaled(ZLV_context *ctx, const double *v, double *out, bool augUse)
{
    if (augUse) std::memcpy(out, v, sizeof(double) * static_cast<size_t>(ctx->bar.conesTotalDim));
    else SOConeMultiplyToP2Inv(ctx, v, out);
}

/* The bound row's variable entry in barJac (the bound rows' entries end the
 * variable entries). */
double boundEntry(const ZLV_context *ctx, const LinsysLayout &L, int32_t j)
{
    return ctx->bar.barJac[linsysVariableEntries(ctx) - L.nB + j];
}

/* Refinement steps of this solve. */
int32_t refinementSteps(const ZLV_context *ctx, int32_t maxRefine, bool augUse)
{
    const ZLV_barrier_linsys *ls = &ctx->lsys;
    const BarrierLinearSystem *sys = &ls->kkt;
    const ZLV_barrier_state *b = &ctx->bar;
    if (sys->linsolver == ZLV_LINSOLVER_MA27) return maxRefine;
    const bool kind6 = sys->linsolver == ZLV_LINSOLVER_MKLPARDISO;
    // The AUG use takes the caller's count as it is: neither linsolver_maxitref nor the trouble
    // signs below can raise it.
    if (augUse) return (kind6 && ctx->linsolver_inexact) ? 0 : maxRefine;
    int32_t M = std::max(maxRefine, ctx->linsolver_maxitref);
    if (!kind6) return M;
    if (ctx->linsolver_inexact) return 0;
    // Any sign of a doubtful factorization asks for at least two steps. regularize_kkt is also
    // raised by kktSolveCore whenever a residual misses its tolerance, so one poor solve makes
    // later ones refine while the counter stays positive.
    if (sys->perturbedPivots > 0 || ctx->cgTrouble || b->barConvexWrongInertia || ls->regularize_kkt > 0 ||
        ls->regularize_aug > 0)
        M = std::max(M, 2);
    if (M == 0) {
        /* Large multipliers or slacks cost accuracy in the eliminations. */
        double big = 0.0;
        for (int32_t r = 0; r < b->barNumRows; r++) big = std::max(big, std::fabs(b->barLambda[r]));
        const LinsysLayout L(ctx);
        const double *x = ctx->barPrimalWork;
        for (int32_t i = 0; i < L.nI; i++) big = std::max(big, x[L.nV + i]);
        for (int32_t j = 0; j < L.nB; j++) big = std::max(big, x[L.boundSlack(j)]);
        if (big > 1e10) M = 2;
    }
    return M;
}

} // namespace

// Fills all dim entries of reduced and leaves rhs untouched. In formulation 3 it also stores the
// eliminated rows' values in boundRowRhs, which kktExpandSolution reads back, so no other
// reduction may come between the two.
void kktReduceRhs(ZLV_context *ctx, const double *rhs, double *reduced)
{
    const ZLV_barrier_linsys *ls = &ctx->lsys;
    const BarrierLinearSystem *sys = &ls->kkt;
    const ZLV_barrier_state *b = &ctx->bar;
    const LinsysLayout L(ctx);
    const bool augUse = ls->kktAssembledForAug != 0;
    const int32_t f = sys->formulation;
    std::memcpy(reduced, rhs, sizeof(double) * static_cast<size_t>(L.nV));
    if (f == 1) {
        for (int32_t r = 0; r < L.R; r++) reduced[L.nV + r] = reducedRowValue(ctx, L, rhs, r, augUse);
    } else if (f == 2) {
        /* The bound rows' reduced values are worked out again from rhs when
         * the solution is expanded (rhs is kept intact until then). */
        for (int32_t r = 0; r < L.firstBound; r++) reduced[L.nV + r] = reducedRowValue(ctx, L, rhs, r, augUse);
        for (int32_t j = 0; j < L.nB; j++) {
            const double v = reducedRowValue(ctx, L, rhs, L.firstBound + j, augUse);
            // An eliminated bound row reads a * dx - nu / gain = v, hence nu = gain * (a * dx -
            // v). Putting this into the variable's equation leaves gain * a * v on the right-hand
            // side.
            reduced[b->barBoundVar[j]] += v * sys->boundRowGain[j] * boundEntry(ctx, L, j);
        }
    } else if (f == 3) {
        for (int32_t r = 0; r < L.R; r++) {
            const double v = reducedRowValue(ctx, L, rhs, r, augUse);
            // boundRowRhs is indexed from the first non-equality row, and rows that stay in the
            // matrix store zero. Here boundRowGain uses the same index, whereas formulation 2
            // indexes it by bound number.
            if (r >= L.nEq) sys->boundRowRhs[r - L.nEq] = b->elimRowFlag[r] ? v : 0.0;
            const int32_t row = kktRowOf(ctx, 3, r);
            if (row >= 0) reduced[row] = v;
        }
        /* x part += A_E^T (gain * eliminated right-hand sides). */
        for (int32_t e = 0; e < ls->elimRows; e++) {
            const int32_t k = ls->elimRowOf[e] - L.nEq;
            const double coef = sys->boundRowGain[k] * sys->boundRowRhs[k];
            for (int64_t t = ls->elimStart[e]; t < ls->elimStart[e + 1]; t++)
                reduced[ls->elimCols[t]] += b->barJac[ls->elimJacPos[t]] * coef;
        }
    }
    // Cone slacks enter their rows with coefficient -1, so eliminating them adds the scaled slack
    // right-hand side directly, without the factor s used for the other slacks.
    if (ctx->numCones > 0 && f != 3) {
        ZlvScopedDoubles scaled;
        allocDoubleArray(ctx, &scaled.p, static_cast<uint64_t>(L.cD));
        coneScaled(ctx, rhs + L.nV + L.nI, scaled.p, augUse);
        for (int32_t k = 0; k < L.cD; k++) reduced[L.nV + L.nEq + L.nI + k] += scaled.p[k];
        // The low-rank form keeps two auxiliary rows per cone at the end of the matrix. They have
        // no right-hand side, and reduced is a work vector, so they must be cleared. With dim = 20
        // and two cones, entries 16 to 19 are zeroed.
        if (b->cone.coneLowRank)
            for (int32_t k = sys->dim - 2 * ctx->numCones; k < sys->dim; k++) reduced[k] = 0.0;
    }
}

// Rebuilds the full vector in the order variables, row values, slacks, because each slack needs
// its row's value. out may be the same array as rhs, so every step reads what it needs from rhs
// before overwriting it; solution must be a separate array.
void kktExpandSolution(ZLV_context *ctx, const double *solution, const double *rhs, double *out)
{
    const ZLV_barrier_linsys *ls = &ctx->lsys;
    const BarrierLinearSystem *sys = &ls->kkt;
    const ZLV_barrier_state *b = &ctx->bar;
    const LinsysLayout L(ctx);
    const bool augUse = ls->kktAssembledForAug != 0;
    const int32_t f = sys->formulation;
    const double *x = ctx->barPrimalWork;
    double *nu = out + L.P;
    std::memcpy(out, solution, sizeof(double) * static_cast<size_t>(L.nV));
    if (f == 1) {
        std::memcpy(nu, solution + L.nV, sizeof(double) * static_cast<size_t>(L.R));
    } else if (f == 2) {
        std::memcpy(nu, solution + L.nV, sizeof(double) * static_cast<size_t>(L.firstBound));
        for (int32_t j = 0; j < L.nB; j++) {
            /* Read before the row's entry of out (which may be rhs) is written. */
            const double v = reducedRowValue(ctx, L, rhs, L.firstBound + j, augUse);
            // With entry a = -1, gain = 0.5, variable step 4 and v = -6, the row value is 0.5 *
            // (-4 + 6) = 1.
            nu[L.firstBound + j] = sys->boundRowGain[j] * (boundEntry(ctx, L, j) * solution[b->barBoundVar[j]] - v);
        }
    } else if (f == 3) {
        for (int32_t r = 0; r < L.R; r++) {
            const int32_t row = kktRowOf(ctx, 3, r);
            if (row >= 0) nu[r] = solution[row];
        }
        for (int32_t e = 0; e < ls->elimRows; e++) {
            const int32_t r = ls->elimRowOf[e];
            double ad = 0.0;
            for (int64_t t = ls->elimStart[e]; t < ls->elimStart[e + 1]; t++)
                ad += b->barJac[ls->elimJacPos[t]] * solution[ls->elimCols[t]];
            // Uses the value stored by kktReduceRhs rather than working it out again, so it does
            // not depend on the row part of rhs, which may already be overwritten.
            nu[r] = sys->boundRowGain[r - L.nEq] * (ad - sys->boundRowRhs[r - L.nEq]);
        }
    }
    for (int32_t i = 0; i < L.nI; i++) {
        const int32_t at = L.nV + i;
        // Back-substitutes ds = (rhs + s * nu) / diag, the inverse of the step in reducedRowValue.
        // Only the slack's own rhs entry is read, so writing in place is harmless to the other
        // slacks.
        const double v = rhs[at] + x[at] * nu[L.nEq + i];
        out[at] = augUse ? v : v / b->barSlackHessDiag[i];
    }
    if (L.cD > 0) {
        ZlvScopedDoubles sum;
        allocDoubleArray(ctx, &sum.p, static_cast<uint64_t>(L.cD));
        // The sum goes to its own array because the cone scaling mixes the coordinates of a cone,
        // while out may share storage with rhs.
        for (int32_t k = 0; k < L.cD; k++) sum.p[k] = rhs[L.nV + L.nI + k] + nu[L.nEq + L.nI + k];
        coneScaled(ctx, sum.p, out + L.nV + L.nI, augUse);
    }
    for (int32_t j = 0; j < L.nB; j++) {
        const int32_t at = L.boundSlack(j);
        const double v = rhs[at] + x[at] * nu[L.firstBound + j];
        out[at] = augUse ? v : v / b->barSlackHessDiag[L.nI + j];
    }
}

// Writes b - K s into r and returns its 2-norm. r is overwritten by the product before b is read,
// so it must be distinct from both b and s.
double kktResidual(ZLV_context *ctx, const double *b, const double *s, double *r)
{
    const BarrierLinearSystem *sys = &ctx->lsys.kkt;
    linsysMultiply(sys, s, r);
    for (int32_t i = 0; i < sys->dim; i++) r[i] = b[i] - r[i];
    return linsysNorm2(r, sys->dim);
}

int kktSolveCore(ZLV_context *ctx, double *rhs, double *reduced, double *best, double *x, int32_t maxRefine,
                 int32_t skipLbfgs)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    BarrierLinearSystem *sys = &ls->kkt;
    const LinsysLayout L(ctx);
    const int64_t N = static_cast<int64_t>(L.P) + L.R;
    const bool augUse = ls->kktAssembledForAug != 0;
    const bool lbfgs = ctx->hessoptInUse == 6 && !skipLbfgs;
    // Without constraints the base matrix is sigma times the identity, so a division replaces the
    // factor solve. This is tested before the factored check because this route uses no factors.
    if (ctx->isUnconstrained && ctx->hessoptInUse == 6 && !skipLbfgs) {
        /* sigma I, corrected. */
        const double sigma = ctx->lbfgs != nullptr ? ctx->lbfgs->sigma : 1.0;
        if (sigma != 1.0)
            for (int64_t i = 0; i < L.P; i++) rhs[i] /= sigma;
        if (ls->lbfgsReady)
            applyLbfgsWoodbury(ctx, ls->lbfgsLd, ls->lbfgsN, ls->lbfgsF, ls->lbfgsZt, ls->lbfgsV, rhs, ls->lbfgsK,
                               ls->lbfgsPivots);
        return 0;
    }
    const int32_t dim = sys->dim;
    if (!sys->factored || dim == 0) {
        std::fill(rhs, rhs + N, 0.0);
        return ZLV_LDLT_ERR_STATE;
    }
    /* rhs stays as it came until the solution is expanded into it. */
    kktReduceRhs(ctx, rhs, reduced);
    // The floor of 1 makes the residual test relative for large right-hand sides and absolute for
    // small ones. At norm 100 a residual of 5e-5 gives 5e-7 and passes; at norm 0.01 the residual
    // itself is compared with 1e-6.
    const double rho = std::max(1.0, linsysNorm2(reduced, dim));
    std::memcpy(x, reduced, sizeof(double) * static_cast<size_t>(dim));
    const int32_t M = refinementSteps(ctx, maxRefine, augUse);
    double *s = sys->refineSum; /* the accumulated solution */
    double bestE = 0.0;
    int32_t solves = 0;
    bool sInBest = false;
    // Runs at most M + 1 solves: the first gives the solution, each later one a correction. With M
    // = 2 and errors 1e-2, 1e-4, 1e-5 it stops after the third solve and keeps it; with errors
    // 1e-3, 2e-3 it stops after the second and keeps the first.
    for (int32_t i = 1;; i++) {
        const int status = linsysSolveInPlace(ctx, sys, x);
        if (status < 0) {
            std::fill(rhs, rhs + N, 0.0);
            return status;
        }
        solves++;
        // One infinite or NaN entry would spread through the accumulated sum and the residual, so
        // such entries count as no step.
        for (int32_t k = 0; k < dim; k++)
            if (!std::isfinite(x[k])) x[k] = 0.0;
        if (i == 1)
            std::memcpy(s, x, sizeof(double) * static_cast<size_t>(dim));
        else
            for (int32_t k = 0; k < dim; k++) s[k] += x[k];
        if (M <= 0) break;
        // The residual is written into x on purpose: if the loop continues, x is already the
        // right-hand side of the next correction solve.
        const double e = kktResidual(ctx, reduced, s, x) / rho;
        if (e <= 1e-6) break;
        if (!augUse) ls->regularize_kkt++;
        if (i == 1 || e < bestE) {
            std::memcpy(best, s, sizeof(double) * static_cast<size_t>(dim));
            bestE = e;
            if (i <= M) continue;
        }
        // Reached when the error stopped falling or the steps ran out. best then holds the iterate
        // to use, and the copy after the loop must not replace it with s, which may be worse.
        sInBest = true; /* s = best */
        break;
    }
    if (solves >= 2 && bestE > 1e-4 && (sys->formulation == 2 || sys->formulation == 3)) ls->kktSolveInaccurate = 1;
    if (!sInBest) std::memcpy(best, s, sizeof(double) * static_cast<size_t>(dim));
    // rhs is both input and output here, which kktExpandSolution allows. The correction below
    // needs the full-length vector, so it can only follow the expansion.
    kktExpandSolution(ctx, best, rhs, rhs);
    if (lbfgs && ls->lbfgsReady)
        applyLbfgsWoodbury(ctx, ls->lbfgsLd, ls->lbfgsN, ls->lbfgsF, ls->lbfgsZt, ls->lbfgsV, rhs, ls->lbfgsK,
                           ls->lbfgsPivots);
    return 0;
}

// Wraps kktSolveCore and splits its vector into primal and dual parts, flipping the sign of the
// rows. On failure the core has zeroed rhs, so both outputs are zero as well. rhs is overwritten
// either way.
int barrierKKTsolve(ZLV_context *ctx, double *outPrimal, double *outDual, double *rhs, double *reduced,
                    double *best, double *x, int32_t maxRefine, int32_t skipLbfgs)
{
    const LinsysLayout L(ctx);
    if (ctx->linsolverInUse == ZLV_LINSOLVER_QR) return kktNullSpaceSolve(ctx, outPrimal, outDual, rhs, skipLbfgs);
    linsysStartTimer(ctx, LINSYS_SLOT_KKT_SOLVE);
    const int status = kktSolveCore(ctx, rhs, reduced, best, x, maxRefine, skipLbfgs);
    std::memcpy(outPrimal, rhs, sizeof(double) * static_cast<size_t>(L.P));
    for (int32_t r = 0; r < L.R; r++) outDual[r] = -rhs[L.P + r];
    if (ctx->debug == 1) ctx->barDebug.kktSolveCount++;
    linsysStopTimer(ctx, LINSYS_SLOT_KKT_SOLVE);
    return status;
}

/* ---- Dense null-space solve ------------------------------------------------- */

namespace {

/* out = W v over the primal unknowns: the Hessian on the variables
 * (sigma I with the limited-memory Hessian), z s on the slacks (the
 * identity in the AUG use). */
void applyW(ZLV_context *ctx, const LinsysLayout &L, const double *v, double *out)
{
    const bool augUse = ctx->lsys.kktAssembledForAug != 0;
    std::fill(out, out + L.P, 0.0);
    if (augUse) {
        std::memcpy(out, v, sizeof(double) * static_cast<size_t>(L.nV));
    } else if (ctx->hessoptInUse == 6) {
        const double sigma = ctx->lbfgs != nullptr ? ctx->lbfgs->sigma : 1.0;
        for (int32_t i = 0; i < L.nV; i++) out[i] = sigma * v[i];
    } else {
        for (int64_t e = 0; e < ctx->pre_nnzH; e++) {
            const int32_t r = ctx->pre_hessIndexRows[e], c = ctx->pre_hessIndexCols[e];
            out[r] += ctx->pre_hess[e] * v[c];
            // The Hessian holds each off-diagonal pair once, so the entry is applied in both
            // directions and a diagonal entry only once. An entry 3 at (0, 1) with v = (1, 2) adds
            // 6 to out[0] and 3 to out[1].
            if (r != c) out[c] += ctx->pre_hess[e] * v[r];
        }
    }
    const double *diag = ctx->bar.barSlackHessDiag;
    for (int32_t i = 0; i < L.nI; i++) out[L.nV + i] = (augUse ? 1.0 : diag[i]) * v[L.nV + i];
    for (int32_t j = 0; j < L.nB; j++) out[L.boundSlack(j)] = (augUse ? 1.0 : diag[L.nI + j]) * v[L.boundSlack(j)];
}

} // namespace

// Solves W d - J^T y = r_P with J d = r_R from a pivoted QR of J^T. The first rank columns of Q
// carry the part of d fixed by the rows, and the remaining columns span the null space, where the
// reduced Hessian decides the rest. The multipliers y then follow from the first equation.
int kktNullSpaceSolve(ZLV_context *ctx, double *outPrimal, double *outDual, double *rhs, int32_t skipLbfgs)
{
    const ZLV_barrier_state *b = &ctx->bar;
    const ZLV_qr_factors *qr = b->qrFactors;
    const LinsysLayout L(ctx);
    const int32_t P = L.P, R = L.R;
    const int64_t N = static_cast<int64_t>(P) + R;
    const int32_t rank = (R > 0 && qr != nullptr) ? qr->rank : 0;
    // Dimension of the null space: P = 5 with rank 3 leaves 2 free directions. At zero the rows
    // determine d alone and the reduced Hessian solve is skipped.
    const int nz = P - rank, one = 1;
    // One block holds d, t and u with P entries each and y with R. u serves first for the nz
    // null-space coefficients and later for the rank multipliers, both of which fit in P; the
    // extra entry keeps the request from being empty.
    ZlvWorkDoubles work(ctx, 3 * static_cast<uint64_t>(P) + static_cast<uint64_t>(R) + 1);
    double *d = work.p, *t = d + P, *u = t + P, *y = u + P;
    std::fill(work.p, work.p + 3 * static_cast<int64_t>(P) + R, 0.0);
    int info = 0;
    if (R == 0 || qr == nullptr) {
        /* W d = r_P with the factor of the whole Hessian. */
        std::memcpy(d, rhs, sizeof(double) * static_cast<size_t>(P));
        if (P > 0) dpotrs_("U", &P, &one, b->reducedHessFactor, &P, d, &P, &info, 1);
    } else {
        const double *Rf = qr->factor, *Q = qr->q;
        auto Rat = [&](int32_t i, int32_t j) { return Rf[static_cast<int64_t>(j) * P + i]; };
        auto Qat = [&](int32_t i, int32_t j) { return Q[static_cast<int64_t>(j) * P + i]; };
        /* J = Pi R^T Q^T: R11^T p = (Pi^T r_rows) over the rank. */
        double *p = y;
        // Forward substitution with the transposed upper factor. jpvt counts from 1, hence the -1,
        // and rows pivoted beyond the rank are not used.
        for (int32_t j = 0; j < rank; j++) {
            double s = rhs[P + qr->jpvt[j] - 1];
            for (int32_t k = 0; k < j; k++) s -= Rat(k, j) * p[k];
            p[j] = s / Rat(j, j);
        }
        for (int32_t i = 0; i < P; i++) {
            double s = 0.0;
            for (int32_t j = 0; j < rank; j++) s += Qat(i, j) * p[j];
            d[i] = s;
        }
        if (nz > 0) {
            applyW(ctx, L, d, t);
            // The null-space step only has to remove the residual left by the part of d already
            // fixed, so W d is subtracted before projecting. Adding the step does not disturb the
            // rows, since those columns of Q are orthogonal to the rows of J.
            for (int32_t i = 0; i < P; i++) t[i] = rhs[i] - t[i];
            for (int32_t j = 0; j < nz; j++) {
                double s = 0.0;
                for (int32_t i = 0; i < P; i++) s += Qat(i, rank + j) * t[i];
                u[j] = s;
            }
            dpotrs_("U", &nz, &one, b->reducedHessFactor, &nz, u, &nz, &info, 1);
            for (int32_t i = 0; i < P; i++) {
                double s = 0.0;
                for (int32_t j = 0; j < nz; j++) s += Qat(i, rank + j) * u[j];
                d[i] += s;
            }
        }
        /* R11 z = Y^T (W d - r_P); y = Pi z. */
        applyW(ctx, L, d, t);
        for (int32_t i = 0; i < P; i++) t[i] -= rhs[i];
        for (int32_t j = 0; j < rank; j++) {
            double s = 0.0;
            for (int32_t i = 0; i < P; i++) s += Qat(i, j) * t[i];
            u[j] = s;
        }
        // Back substitution with the same triangle that was used transposed above; it must run
        // from the last index down, as u[j] needs the later entries already solved.
        for (int32_t j = rank - 1; j >= 0; j--) {
            double s = u[j];
            for (int32_t k = j + 1; k < rank; k++) s -= Rat(j, k) * u[k];
            u[j] = s / Rat(j, j);
        }
        // y still holds the coefficients p from the forward substitution, so it is cleared before
        // the multipliers are scattered to their original rows. Rows beyond the rank keep a zero
        // multiplier. With jpvt[0] = 3, u[0] goes to y[2].
        std::fill(y, y + R, 0.0);
        for (int32_t j = 0; j < rank; j++) y[qr->jpvt[j] - 1] = u[j];
    }
    if (info != 0) {
        if (ctx->outlev >= 1) linsysDebugLine(ctx, "*** KKT null space error %d\n", info);
        std::fill(rhs, rhs + N, 0.0);
        std::fill(outPrimal, outPrimal + P, 0.0);
        std::fill(outDual, outDual + R, 0.0);
        return info;
    }
    std::memcpy(rhs, d, sizeof(double) * static_cast<size_t>(P));
    // Rows are stored negated to match the vector kktSolveCore produces, which is the form the
    // correction works on. The copy to outDual flips the sign back, so without a correction
    // outDual equals y.
    for (int32_t r = 0; r < R; r++) rhs[P + r] = -y[r];
    ZLV_barrier_linsys *ls = &ctx->lsys;
    if (ctx->hessoptInUse == 6 && !skipLbfgs && ls->lbfgsReady)
        applyLbfgsWoodbury(ctx, ls->lbfgsLd, ls->lbfgsN, ls->lbfgsF, ls->lbfgsZt, ls->lbfgsV, rhs, ls->lbfgsK,
                           ls->lbfgsPivots);
    std::memcpy(outPrimal, rhs, sizeof(double) * static_cast<size_t>(P));
    for (int32_t r = 0; r < R; r++) outDual[r] = -rhs[P + r];
    return 0;
}
