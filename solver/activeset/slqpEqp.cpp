/*
 * slqpEqp.cpp -- the EQP step: projected CG inside the EQP radius, or the
 * direct KKT solve with an inertia-controlled Hessian shift, and the
 * multiplier estimate it yields.
 */
#include "activeset/slqpEqp.h"

#include <algorithm>
#include <cmath>

#include "activeset/slqpEval.h"
#include "activeset/slqpLinsys.h"
#include "context/zlvMemory.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvProjectedCG.h"
#include "linalg/zlvQR.h"
#include "state/slqpState.h"

namespace {

// Bounds k to 0..5 in slqpEqpShift, so after a run without a shift the largest value tried is 1e4.
constexpr int kShiftTries = 6;

// Keeps every allocation below at one element or more, even for a problem with no active-set rows
// and no variables.
uint64_t atLeastOne(int64_t count)
{
    return count > 0 ? static_cast<uint64_t>(count) : 1u;
}

/* The Hessian the products of projected CG are taken with: the presolved
 * Lagrangian's, by rows. */
struct HessianData {
    int64_t nnzH;
    const double *hess;
    const int32_t *rows;
    // Null is allowed here and makes slqpStoredHessVec read rows and cols as coordinate entries
    // instead.
    const int64_t *rowStart;
    const int32_t *cols;
};

// Takes products at slqpX with slqpLambda, so neither may change while CG runs. The arrays in data
// serve only the Hessian modes that multiply with a stored matrix. A nonzero result means the
// product failed.
int hessVecHook(ZLV_context *ctx, void *data, double *v, double *Hv)
{
    const HessianData *h = static_cast<const HessianData *>(data);
    const ZLV_slqp_state &s = ctx->slqp;
    return slqpHessVec(ctx, 7, ctx->pre_n, h->nnzH, h->hess, h->rows, h->rowStart, h->cols, s.slqpX, s.slqpLambda,
                       v, Hv);
}

void augSolveHook(ZLV_context *ctx, void *, double *v)
{
    slqpAUGsolve(ctx, v, 0);
}

/* The projected CG run on the working set; its result (0, 1 failed
 * product, -1 time limit). */
int cgStep(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    int32_t n = ctx->pre_n, mw = s.slqpNumWorking;
    // One block holds 16 vectors of this length, and vec(k) is the k-th of them. L covers a vector
    // over the variables plus the working set, so a new vector needs a larger factor in the
    // allocation.
    const int64_t L = static_cast<int64_t>(n) + mw + 1;
    allocDoubleArray(ctx, &s.slqpCgWork, atLeastOne(16 * L));
    allocDoubleArray(ctx, &s.slqpEqpWorkMult, atLeastOne(L));
    double *w = s.slqpCgWork;
    auto vec = [&](int k) { return w + k * L; };
    double *rowNorms = vec(15);
    std::fill(rowNorms, rowNorms + mw, 0.0);
    for (int64_t k = 0; k < s.slqpWorkJacNnz; ++k) {
        const double a = s.slqpWorkJacValues[k];
        // Sums squares for the Euclidean norm of each working row; the row indices count from 1.
        rowNorms[s.slqpWorkJacRows[k] - 1] += a * a;
    }
    for (int32_t i = 0; i < mw; ++i) rowNorms[i] = std::sqrt(rowNorms[i]);

    // The struct only borrows the state's arrays. With linear solver 3 they hold what
    // slqpFactorWorkingJacobian left, so that factorization must match the current working set.
    ZLV_qr_factors qr{};
    qr.context = ctx;
    qr.factor = s.slqpWorkJacDense;
    qr.q = s.slqpWorkQrQ;
    qr.jpvt = s.slqpWorkQrPivots;
    qr.invPerm = s.slqpWorkQrInvPerm;
    qr.tau = s.slqpWorkQrTau;
    qr.work = s.slqpWorkQrWork;
    qr.lwork = static_cast<int32_t>(s.slqpDenseWorkLen);
    qr.rank = s.slqpWorkQrRank;
    qr.rankTol = s.slqpWorkQrRankTol;

    HessianData hessian{ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexRows, ctx->pre_hessRowStart,
                        ctx->pre_hessIndexCols};
    ZLV_cg_hooks hooks{};
    hooks.data = &hessian;
    hooks.hessVec = hessVecHook;
    hooks.slqpAugSolve = augSolveHook;
    hooks.qr = &qr;
    // Clamps the pivot tolerance to [machine epsilon, 0.5]: 0 becomes 2.2e-16, 1e-8 stays, 0.9
    // becomes 0.5.
    hooks.augPivotTol = std::min(0.5, std::max(ctx->linsolver_pivottol, 2.220446049250313e-16));

    int64_t nnzJ = s.slqpWorkJacNnz;
    int32_t code = 0, raisePivot = 0, iters = 0;
    double stopTol = 0.0;
    const double deltaSq = s.slqpEqpTrustRadius * s.slqpEqpTrustRadius;
    double *projMult = vec(11);
    std::fill(projMult, projMult + mw, 0.0);
    std::fill(vec(9), vec(9) + mw, 0.0); /* shift multipliers: not read in this mode */
    const int rc = projectedCG(ctx, &n, &mw, &nnzJ, s.slqpWorkJacValues, deltaSq, s.slqpWorkJacRows,
                               s.slqpWorkJacCols, rowNorms, vec(0), s.slqpEqpStep, s.slqpModelGradNormal, &code,
                               vec(9), &stopTol, vec(1), vec(2), vec(3), vec(4), vec(5), vec(6), vec(7), vec(10),
                               vec(12), projMult, vec(13), vec(14), &raisePivot, &iters, &hooks);
    // Stored before the caller looks at rc, so the iteration count and exit code also describe a
    // run that failed.
    s.slqpCgItersIter = iters;
    s.slqpCgExit = code;
    s.cgIllConditioned = raisePivot ? 1 : 0;
    std::copy(projMult, projMult + mw, s.slqpEqpWorkMult);
    return rc;
}

/* The direct path: the smallest shift of the sequence with admissible
 * inertia, then one KKT solve. false when no shift was admissible. */
bool directStep(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, mw = s.slqpNumWorking;
    double sigma = 0.0;
    bool accepted = false;
    // Read before the loop because the whole sequence is built from the previous run's final
    // shift, which is overwritten afterwards.
    const double last = s.slqpHessShiftLast;
    for (int k = 0; k < kShiftTries && !accepted; ++k) {
        sigma = slqpEqpShift(k, last);
        s.slqpHessShift = sigma;
        slqpKKTassemble(ctx, 0, 0, sigma);
        slqpKKTfactor(ctx);
        // Each working member accounts for one negative eigenvalue of the KKT matrix. More than mw
        // of them means negative curvature remains in the null space, so a larger shift is tried.
        accepted = s.slqpKktFactored && s.slqpKktNegEig <= mw;
    }
    // Kept even after failure: a run ending at 1e4 makes the next one try 0 and then 4000. An
    // accepted zero shift brings back the fresh sequence.
    s.slqpHessShiftLast = sigma;
    if (!accepted) return false;

    // The factored system may be larger than n + mw; the extra entries of the right-hand side stay
    // zero.
    const int64_t order = std::max<int64_t>(static_cast<int64_t>(n) + mw, s.slqpKktOrder);
    allocDoubleArray(ctx, &s.slqpEqpRhs, atLeastOne(order));
    allocDoubleArray(ctx, &s.slqpEqpWorkMult, atLeastOne(static_cast<int64_t>(n) + mw + 1));
    double *rhs = s.slqpEqpRhs;
    for (int32_t j = 0; j < n; ++j) rhs[j] = -s.slqpModelGradNormal[j];
    std::fill(rhs + n, rhs + order, 0.0);
    // Without this branch the constraint part is zero and the step keeps the working rows'
    // linearized values. Here each entry is minus the member's slack, so the step moves onto the
    // constraints: x = 2 with upper bound 5 gives -3.
    if (s.slqpSkipLp) {
        int32_t k = n;
        for (int32_t i = 0; i < s.slqpNumRows; ++i)
            if (s.slqpWorkRows[i] > 0) rhs[k++] = -s.slqpConValues[i];
        // Bounds follow the rows in ascending order; exportEqpMultipliers walks the members the
        // same way, so both loops must change together.
        for (int32_t j = 0; j < n; ++j) {
            const int32_t b = s.slqpBoundWorkSet[j];
            if (b < 0) rhs[k++] = ctx->pre_xLoBnds[j] - s.slqpX[j];
            else if (b > 0) rhs[k++] = s.slqpX[j] - ctx->pre_xUpBnds[j];
        }
    }
    slqpKKTsolve(ctx, s.slqpKktOrder, rhs, 0);
    std::copy(rhs, rhs + n, s.slqpEqpStep);
    std::copy(rhs + n, rhs + n + mw, s.slqpEqpWorkMult);
    return true;
}

/* slqpEqpMult from the working-set multipliers: -mu in the active-set
 * layout; a wrong-signed inequality or bound multiplier becomes 0 (a fixed
 * variable keeps its sign). */
void exportEqpMultipliers(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, mAS = s.slqpNumRows, mE = ctx->numEqCons;
    allocDoubleArray(ctx, &s.slqpEqpMult, atLeastOne(static_cast<int64_t>(mAS) + n));
    int32_t k = 0;
    for (int32_t i = 0; i < mAS; ++i) {
        double v = 0.0;
        if (s.slqpWorkRows[i] > 0) {
            v = -s.slqpEqpWorkMult[k++];
            // Values within opttol of zero keep their sign: with opttol 1e-6, -5e-7 stays and
            // -1e-3 becomes 0.
            if (i >= mE && v < -ctx->opttol) v = 0.0;
        }
        s.slqpEqpMult[i] = v;
    }
    for (int32_t j = 0; j < n; ++j) {
        double v = 0.0;
        const int32_t b = s.slqpBoundWorkSet[j];
        if (b != 0) {
            v = -s.slqpEqpWorkMult[k++];
            if (b != 2 && b != -2 && v < -ctx->opttol) v = 0.0;
        }
        s.slqpEqpMult[mAS + j] = v;
    }
}

} // namespace

// Try 0 is always unshifted. After a last shift of zero the tries are 0, 1e-4, 1e-2, 1, 100, 1e4;
// after last = 1 they are 0, 0.4, 3.2, 25.6, 204.8, 1638.4. Starting below the last shift lets it
// shrink from one run to the next.
double slqpEqpShift(int k, double last)
{
    if (k <= 0) return 0.0;
    const bool fresh = last <= 1e-15;
    double sigma = fresh ? 1e-4 : std::max(1e-15, 0.4 * last);
    for (int i = 2; i <= k; ++i) sigma *= fresh ? 100.0 : 8.0;
    return sigma;
}

// Both paths leave their multipliers in slqpEqpWorkMult, which the export at the end turns into
// slqpEqpMult.
int slqpSolveEQP(ZLV_context *ctx, double *norm)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    s.slqpEqpFailed = 0;
    if (s.slqpIqpActive) {
        if (!directStep(ctx)) {
            // Returns 0 without writing norm or slqpEqpMult, so the caller must test slqpEqpFailed
            // before using either.
            s.slqpEqpFailed = 1;
            return 0;
        }
    } else {
        const int rc = cgStep(ctx);
        if (rc < 0) {
            ctx->returnCode = ctx->solFeasible ? ZLV_RC_TIME_LIMIT_FEAS : ZLV_RC_TIME_LIMIT_INFEAS;
            return 1;
        }
        if (rc > 0) return 1;
    }
    // Reached only with a computed step, so abandoned attempts are not counted.
    s.numEqpSubproblems++;
    *norm = n > 0 ? zlvDnrm2(ctx, n, s.slqpEqpStep, 1) : 0.0;
    exportEqpMultipliers(ctx);
    return 0;
}
