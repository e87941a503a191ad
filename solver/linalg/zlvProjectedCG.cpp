/* zlvProjectedCG.cpp -- trust-region CG in the null space of A, with the
 * projection (augmented-system or QR solve, iterative refinement) and the
 * incomplete-Cholesky preconditioner of the interior-point method. */
#include "linalg/zlvProjectedCG.h"

#include <cmath>

#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvIncChol.h"
#include "linalg/zlvQR.h"
#include "linalg/zlvSparse.h"
#include "linalg/zlvVector.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;
/* Accuracy the projection must reach before it is refined at all, and the
 * one refinement aims at. */
constexpr double kAcceptAccuracy = 100.0 * kEps;
constexpr double kRefinedAccuracy = kEps;
constexpr int kMaxRefinements = 7;
/* A projection still this inaccurate after refinement points at a poor
 * factorization. */
constexpr double kPoorAccuracy = 1e-4;
/* Rows of A at most this long carry no direction to measure A z against. */
constexpr double kZeroRowNorm = 1e-15;
constexpr double kHugeRho = 1e20;
constexpr double kAbsurdRho = 1e100;
constexpr double kLargestPivotTol = 0.5;
/* Most CG iterations of the direct method's fallback step. */
constexpr int64_t kFallbackCgMax = 100;
constexpr int kLowerSolve = 1, kUpperSolve = 2;

struct CgMode {
    bool interior;   /* interior-point mode; otherwise active-set mode */
    bool precond;    /* the incomplete-Cholesky path */
    bool startPoint; /* start-point step of bar_initpt strategy 1 */
    bool qr;         /* projection by the dense QR of A^T */
    int base;        /* index base of A */
};

CgMode readMode(const ZLV_context *ctx, const ZLV_cg_hooks *hooks)
{
    CgMode mode;
    mode.interior = ctx->algorithmInUse == 1 || ctx->algorithmInUse == 2;
    mode.precond = ctx->cg_precond == 1 && mode.interior && ctx->barObjDropped == 0 && hooks->prec != nullptr;
    mode.startPoint = ctx->barStartPointStep != 0 && ctx->barInitptInUse == 1;
    mode.qr = ctx->linsolverInUse == 3;
    mode.base = mode.interior ? 0 : 1;
    return mode;
}

ZLV_coo_matrix cooOf(int64_t nnz, int32_t *rows, int32_t *cols, double *values)
{
    ZLV_coo_matrix A;
    A.nnz = nnz;
    A.rowIndex = rows;
    A.colIndex = cols;
    A.values = values;
    return A;
}

/* Solves [I A^T; A 0] (z, y) = (rhsX, rhsY) with the method's factorization,
 * without iterative refinement. */
void augmentedSolve(ZLV_context *ctx, const CgMode &mode, const ZLV_cg_hooks *hooks, int32_t n,
                    int32_t m, double *rhsX, double *rhsY, double *z, double *y, double *augWork)
{
    if (mode.qr) {
        const ZLV_qr_factors *qr = hooks->qr;
        projectNullSpaceQR(ctx, n, qr->rank, qr->q, n, rhsX, z);
        solveLeastSquaresQR(ctx, n, m, qr->rank, qr->factor, n, qr->jpvt, qr->tau, qr->work,
                            qr->lwork, rhsX, y);
    } else if (mode.interior) {
        hooks->barrierAugSolve(ctx, hooks->data, z, y, rhsX, rhsY, augWork);
    } else {
        zlvDcopy(ctx, n, rhsX, 1, augWork, 1);
        zlvDcopy(ctx, m, rhsY, 1, augWork + n, 1);
        hooks->slqpAugSolve(ctx, hooks->data, augWork);
        zlvDcopy(ctx, n, augWork, 1, z, 1);
        zlvDcopy(ctx, m, augWork + n, 1, y, 1);
    }
}

/* The accuracy of a projection: the largest |a_i^T z| / ||a_i|| over the
 * rows of A, relative to ||z||; leaves A z in rowResidual. */
double projectionAccuracy(ZLV_context *ctx, const CgMode &mode, int32_t n, int32_t m,
                          const ZLV_coo_matrix &A, const double *z, const double *rowNorms,
                          double *rowResidual)
{
    const double nu = zlvDnrm2(ctx, n, z, 1);
    if (nu <= 0.0) {
        fillDoubleVector(ctx, m, 0.0, rowResidual, 1);
        return 0.0;
    }
    multiplyCooVec(ctx, mode.base, m, &A, z, rowResidual);
    /* Both signs of a violation count. A row of (numerically) zero length
     * constrains nothing and cannot be measured; it is left out rather
     * than making every projection look inaccurate. */
    double largest = 0.0;
    for (int32_t i = 0; i < m; i++) {
        if (!(rowNorms[i] > kZeroRowNorm)) continue;
        const double q = std::fabs(rowResidual[i]) / rowNorms[i];
        if (q > largest) largest = q;
    }
    return largest / nu;
}

/* z = M^-1 r on the preconditioned path: the x-part by the incomplete
 * Cholesky factor (with the dense-row correction when there are dense
 * rows), the slack part by B. residualCopy holds r on entry. */
void applyPreconditioner(ZLV_context *ctx, const ZLV_cg_hooks *hooks, const double *r,
                         double *residualCopy, double *z, double *jac)
{
    const ZLV_cg_preconditioner *P = hooks->prec;
    const int32_t nx = ctx->pre_n;
    const int32_t mB = P->cgPrecSlackRows;
    const ZLV_coo_matrix B = cooOf(P->cgPrecSlackNnz, P->cgPrecSlackRowIndices,
                                   P->cgPrecSlackColIndices, P->cgPrecSlackValues);
    double *e = residualCopy;
    multiplyCooTransVec(ctx, 0, nx, mB, &B, residualCopy + nx, e);
    zlvDaxpy(ctx, nx, 1.0, r, 1, e, 1);

    const int32_t lower = kLowerSolve, upper = kUpperSolve;
    dstrsol(&nx, P->cgPrecFactorValues, P->cgPrecFactorDiag, P->cgPrecFactorColStarts,
            P->cgPrecFactorRowIndices, e, &lower);
    const bool dense = P->cgPrecDenseRows > 0 && P->cgPrecDenseNnz > 0;
    if (dense) copyDoubleVector64(ctx, nx, e, 1, P->cgPrecSavedSolve, 1);
    dstrsol(&nx, P->cgPrecFactorValues, P->cgPrecFactorDiag, P->cgPrecFactorColStarts,
            P->cgPrecFactorRowIndices, e, &upper);
    if (dense) {
        const ZLV_coo_matrix AD = cooOf(P->cgPrecDenseNnz, P->cgPrecDenseRowIndices,
                                        P->cgPrecDenseColIndices, jac);
        multiplyCooVec(ctx, 0, P->cgPrecDenseRows, &AD, e, P->cgPrecDenseWork);
        hooks->precondQRsolve(ctx, hooks->data, P->cgPrecDenseWork);
    }
    zlvDcopy(ctx, nx, e, 1, z, 1);
    if (dense) {
        zlvDgemvRowMajor(ctx, 2, P->cgPrecDenseRows, nx, P->cgPrecDenseMatrix, P->cgPrecDenseRows,
                         -1.0, 1.0, nx, P->cgPrecDenseWork, 1, P->cgPrecSavedSolve, 1);
        zlvDcopy(ctx, nx, P->cgPrecSavedSolve, 1, z, 1);
        dstrsol(&nx, P->cgPrecFactorValues, P->cgPrecFactorDiag, P->cgPrecFactorColStarts,
                P->cgPrecFactorRowIndices, z, &upper);
    }
    multiplyCooVec(ctx, 0, mB, &B, z, z + nx);
}

/* d = d + tau p with tau >= 0 chosen so that ||d|| = Delta. */
void moveToBoundary(ZLV_context *ctx, int32_t n, double deltaSq, double *d, const double *p)
{
    const double pp = zlvDdot(ctx, n, p, 1, p, 1);
    const double dd = zlvDdot(ctx, n, d, 1, d, 1);
    const double dp = zlvDdot(ctx, n, d, 1, p, 1);
    double disc = (deltaSq - dd) * pp + dp * dp;
    if (disc < 0.0) {
        if (ctx->debug == 1) printMessage(ctx, "ERROR: negative square root!\n");
        disc = 0.0;
    }
    const double tau = pp <= 0.0 ? 0.0 : (std::sqrt(disc) - dp) / pp;
    zlvDaxpy(ctx, n, tau, p, 1, d, 1);
}

bool timeLimitReached(ZLV_context *ctx)
{
    if (ctx->timers == nullptr) return false;
    const double cpu = elapsedCpuTime(ctx->timers, 0);
    const double wall = elapsedRealTime(ctx->timers, 0);
    return cpu >= ctx->maxtimecpu || wall >= ctx->maxtime_real;
}

} // namespace

void projectAndPrecondition(ZLV_context *ctx, int32_t *numUnknowns, int32_t *numRows, double *residual,
                            double *projResidual, int64_t *nnzJ, double *jac, int32_t *jacIndexCons,
                            int32_t *jacIndexVars, double *rowNorms, double *trialStep, double *corrResidual,
                            double *multCorrection, double *rowResidual, double *projMultipliers,
                            double *residualCopy, double *zeroRhs, double *augWork, int32_t *raisePivot,
                            const ZLV_cg_hooks *hooks)
{
    const int32_t n = *numUnknowns, m = *numRows;
    const CgMode mode = readMode(ctx, hooks);
    double *r = residual, *z = projResidual, *y = projMultipliers;
    if (m == 0 && !mode.precond) {
        zlvDcopy(ctx, n, r, 1, z, 1);
        return;
    }
    zlvDcopy(ctx, n, r, 1, residualCopy, 1);
    fillDoubleVector(ctx, m, 0.0, zeroRhs, 1);
    if (mode.precond) {
        applyPreconditioner(ctx, hooks, r, residualCopy, z, jac);
        return;
    }

    const ZLV_coo_matrix A = cooOf(*nnzJ, jacIndexCons, jacIndexVars, jac);
    augmentedSolve(ctx, mode, hooks, n, m, residualCopy, zeroRhs, z, y, augWork);
    double mu = projectionAccuracy(ctx, mode, n, m, A, z, rowNorms, rowResidual);
    double rz = zlvDdot(ctx, n, r, 1, z, 1);
    if (!(std::fabs(mu) > kAcceptAccuracy || rz < 0.0)) return;

    /* Iterative refinement on the augmented system: the correction solves
     * it with the residuals of both block rows. */
    bool refined = false;
    for (int pass = 0; pass < kMaxRefinements && !refined; pass++) {
        multiplyCooTransVec(ctx, mode.base, n, m, &A, y, corrResidual);
        for (int32_t i = 0; i < n; i++) corrResidual[i] = residualCopy[i] - z[i] - corrResidual[i];
        zlvDscal(ctx, m, -1.0, rowResidual, 1);
        augmentedSolve(ctx, mode, hooks, n, m, corrResidual, rowResidual, trialStep, multCorrection, augWork);
        zlvDaxpy(ctx, n, 1.0, trialStep, 1, z, 1);
        zlvDaxpy(ctx, m, 1.0, multCorrection, 1, y, 1);
        mu = projectionAccuracy(ctx, mode, n, m, A, z, rowNorms, rowResidual);
        rz = zlvDdot(ctx, n, r, 1, z, 1);
        refined = std::fabs(mu) <= kRefinedAccuracy && rz >= 0.0;
    }
    if (refined || !(std::fabs(mu) > kPoorAccuracy)) return;
    if (mode.interior) ctx->cgTrouble = 1;
    if (hooks->augPivotTol <= kLargestPivotTol) *raisePivot = 1;
}

int projectedCG(ZLV_context *ctx, int32_t *numUnknowns, int32_t *numRows, int64_t *nnzJ, double *jac,
                double deltaSq, int32_t *jacIndexCons, int32_t *jacIndexVars, double *rowNorms,
                double *hessTimesP, double *step, double *linearTerm, int32_t *termCode,
                double *shiftMultipliers, double *stopTol, double *firstStep, double *trialStep,
                double *corrResidual, double *residualCopy, double *residual, double *projResidual,
                double *direction, double *multCorrection, double *rowResidual, double *projMultipliers,
                double *zeroRhs, double *augWork, int32_t *raisePivot, int32_t *iterCount,
                const ZLV_cg_hooks *hooks)
{
    const int32_t n = *numUnknowns, m = *numRows;
    const CgMode mode = readMode(ctx, hooks);
    double *d = step, *r = residual, *z = projResidual, *p = direction, *Hp = hessTimesP;
    auto project = [&](double *from, double *to) {
        projectAndPrecondition(ctx, numUnknowns, numRows, from, to, nnzJ, jac, jacIndexCons, jacIndexVars,
                               rowNorms, trialStep, corrResidual, multCorrection, rowResidual, projMultipliers,
                               residualCopy, zeroRhs, augWork, raisePivot, hooks);
    };

    /* The direct method's fallback step gets a bounded share of work: each
     * CG iteration projects through two solves with the factored system,
     * and a step the direct method refused needs a descent direction
     * within the trust region, not a converged subproblem (on a 1,700-
     * variable control problem the fallbacks took 880 iterations and 4.3 s
     * of a 5 s solve). */
    const int64_t freeDims = static_cast<int64_t>(n) - m;
    const int64_t kmax = ctx->cg_maxit >= 1 ? ctx->cg_maxit - 1
                                            : (ctx->algorithmInUse == 1 ? std::min<int64_t>(freeDims, kFallbackCgMax)
                                                                        : 2 * freeDims);

    if (*termCode != ZLV_CG_RESUME) {
        *iterCount = 0;
        *termCode = ZLV_CG_SINGLE_STEP;
        const bool shift = mode.interior && !mode.startPoint && !mode.precond;
        fillDoubleVector(ctx, n, 0.0, d, 1);
        fillDoubleVector(ctx, n, 0.0, firstStep, 1);
        for (int32_t i = 0; i < n; i++) r[i] = -linearTerm[i];
        if (shift && m > 0) {
            const ZLV_coo_matrix A = cooOf(*nnzJ, jacIndexCons, jacIndexVars, jac);
            multiplyCooTransVec(ctx, 0, n, m, &A, shiftMultipliers, trialStep);
            zlvDaxpy(ctx, n, 1.0, trialStep, 1, r, 1);
        }
        project(r, z);
        zlvDcopy(ctx, n, z, 1, p, 1);
        const double rho = zlvDdot(ctx, n, r, 1, z, 1);
        ctx->cgRho = rho;
        ctx->cgRhoPrev = rho;
        if (rho < 0.0) {
            ctx->cgTrouble = 1;
            if (rho < -1e-8 && hooks->augPivotTol <= kLargestPivotTol) *raisePivot = 1;
        }
        if (rho >= kHugeRho) ctx->cgTrouble = 1;
        if (rho >= kAbsurdRho) *raisePivot = 1;
        if (rho < 0.0 || rho >= kAbsurdRho || std::sqrt(rho) < 1e-10) {
            *termCode = ZLV_CG_NEGLIGIBLE_START;
            return 0;
        }
        *stopTol = mode.startPoint ? std::fmax(1e-10, 1e-6 * std::sqrt(rho)) : ctx->cg_stoptol * std::sqrt(rho);
    } else {
        *termCode = ZLV_CG_SINGLE_STEP;
    }

    int result = 0;
    for (;;) {
        *iterCount += 1;
        if (hooks->hessVec(ctx, hooks->data, p, Hp) != 0) return 1;

        const double kappa = zlvDdot(ctx, n, p, 1, Hp, 1);
        if (kappa <= 0.0) {
            /* The start-point step wants the plain CG iterate, not a step
             * to the boundary along a direction of negative curvature. */
            if (!mode.startPoint) moveToBoundary(ctx, n, deltaSq, d, p);
            *termCode = ZLV_CG_NEGATIVE_CURVATURE;
            break;
        }
        const double alpha = ctx->cgRho / kappa;
        double *trial = trialStep;
        zlvDcopy(ctx, n, d, 1, trial, 1);
        zlvDaxpy(ctx, n, alpha, p, 1, trial, 1);
        if (zlvDdot(ctx, n, trial, 1, trial, 1) >= deltaSq) {
            moveToBoundary(ctx, n, deltaSq, d, p);
            *termCode = ZLV_CG_TRUST_REGION;
            break;
        }
        zlvDcopy(ctx, n, trial, 1, d, 1);
        if (*iterCount == 1) zlvDcopy(ctx, n, d, 1, firstStep, 1);
        if (ctx->algorithmInUse == 1 && ctx->cgSingleIteration != 0) {
            *termCode = ZLV_CG_SINGLE_STEP;
            return 0;
        }

        zlvDaxpy(ctx, n, -alpha, Hp, 1, r, 1);
        project(r, z);
        if (!mode.startPoint) {
            if (!mode.precond) {
                /* Keeping r in the null space stops rounding errors of the
                 * projection from accumulating in it. */
                zlvDcopy(ctx, n, z, 1, r, 1);
            } else {
                const int32_t k = hooks->barNumVars;
                for (int32_t j = 0; j < hooks->prec->cgPrecSlackRows; j++) {
                    const double sj = hooks->barX[k + j];
                    projMultipliers[j] = z[k + j] * sj / (sj * sj) - r[k + j];
                }
            }
        }

        double rho = zlvDdot(ctx, n, r, 1, z, 1);
        if (rho < 0.0) {
            ctx->cgTrouble = 1;
            ctx->cgRho = 0.0;
            rho = 0.0;
        } else {
            ctx->cgRho = rho;
            if (rho >= kHugeRho) {
                ctx->cgTrouble = 1;
                zlvDcopy(ctx, n, firstStep, 1, d, 1);
                *termCode = ZLV_CG_HUGE_RESIDUAL;
                break;
            }
        }
        if (*stopTol >= std::sqrt(rho)) {
            *termCode = ZLV_CG_CONVERGED;
            break;
        }
        if (*iterCount > kmax) {
            if (*iterCount > freeDims) ctx->cgTrouble = 1;
            *termCode = ZLV_CG_ITERATION_LIMIT;
            break;
        }
        if (timeLimitReached(ctx)) {
            *termCode = ZLV_CG_TIME_LIMIT;
            result = -1;
            break;
        }

        const double beta = ctx->cgRho / ctx->cgRhoPrev;
        ctx->cgRhoPrev = ctx->cgRho;
        zlvDscal(ctx, n, beta, p, 1);
        zlvDaxpy(ctx, n, 1.0, z, 1, p, 1);
        if (!mode.precond) ctx->cgRho = zlvDdot(ctx, n, z, 1, p, 1);
    }
    if (*iterCount == 1) zlvDcopy(ctx, n, d, 1, firstStep, 1);
    return result;
}
