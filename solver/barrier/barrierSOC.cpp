/*
 * barrierSOC.cpp -- the second-order correction of a trial step that the
 * merit test refused: whether to try one, and the corrected trial point.
 */
#include "barrier/barrierSOC.h"

#include <algorithm>
#include <cmath>

#include "barrier/barrierInit.h"
#include "barrier/barrierIterate.h"
#include "barrier/barrierLinsys.h"
#include "barrier/barrierMultipliers.h"
#include "barrier/barrierNormalStep.h"
#include "barrier/barrierStepLength.h"
#include "linalg/zlvBlas.h"

namespace {

// An empty vector has norm 0 and does not reach the BLAS.
double norm2(ZLV_context *ctx, int32_t n, const double *x)
{
    return n > 0 ? zlvDnrm2(ctx, n, x, 1) : 0.0;
}

/* The correction of a direct step from the KKT factorisation of the
 * iterate: K (s, -dlambda) = (-(grad + H d - J' lambda_T), -c_T). */
bool directCorrection(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    // Holds P stationarity entries followed by R constraint entries, the order of the KKT system.
    double *rhs = b.barFullWork[0];
    for (int32_t i = 0; i < P; ++i) rhs[i] = b.barGrad[i] + b.barHessStep[i];
    if (R > 0) {
        double *jtl = b.barWork[0];
        barrierJacTransTimes(ctx, b.barLambdaTrial, jtl);
        for (int32_t i = 0; i < P; ++i) rhs[i] -= jtl[i];
    }
    for (int32_t i = 0; i < P; ++i) rhs[i] = -rhs[i];
    // The constraint part uses the values at the refused trial point, which is what bends the step
    // back towards the constraints.
    for (int32_t i = 0; i < R; ++i) rhs[P + i] = -b.cTrial[i];
    return barrierKKTsolve(ctx, b.barSocStep, b.barSocLambdaStep, rhs, b.barFullWork[1], b.barFullWork[2],
                           b.barFullWork[3], 0, 0) >= 0;
}

/* The correction of a CG step: s = -J^+ c_T. */
bool cgCorrection(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    ZLV_barrier_linsys &ls = ctx->lsys;
    // Needed only when one KKT instance serves both purposes and is not marked as the augmented
    // system at the moment; otherwise the minimum-norm solve can go ahead directly.
    if (b.barTangentialUsesKkt && ctx->kktServesAsAug && !ls.kktAssembledForAug) {
        /* The KKT instance holds the tangential step's factors: it must
         * answer as the augmented system again. */
        ls.kktAssembledForAug = 1;
        barrierKKTassemble(ctx, 1);
        if (barrierKKTfactor(ctx, ls.kkt.dim + 1) < 0) return false;
        b.barAugFactored = 1;
    }
    if (barrierMinNormSolve(ctx, b.cTrial, b.barSocStep) < 0) return false;
    const int32_t P = ctx->barNumPrimal;
    // barrierMinNormSolve gives J^+ c_T, and the correction is its negative.
    for (int32_t i = 0; i < P; ++i) b.barSocStep[i] = -b.barSocStep[i];
    return true;
}

} // namespace

void barrierSOCneeded(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.barSocUsed = 0;
    // Linear constraints leave no curvature to correct, and after a failed evaluation there are no
    // trial constraint values to correct with.
    if (b.barNumRows < 1 || ctx->allConsLinear || !ctx->lastEvalOk) return;
    if (ctx->soc >= 2) {
        b.barSocUsed = 1;
        return;
    }
    if (b.barDirectStep) {
        // A direct step is corrected only if the merit function got worse although the objective
        // did not rise, so that the constraints are what spoiled the step.
        b.barSocUsed = (b.barActRed < 0.0 && b.barObj >= b.objTrial) ? 1 : 0;
        return;
    }
    const double v = std::sqrt(b.barNormalStepNormSq);
    const double t = norm2(ctx, ctx->barNumPrimal, b.barTangentialStep);
    // The normal step must be short beside the tangential one: lengths 0.4 and 5 pass, as 0.4 <=
    // 0.5. The second chance is for problems with no more primal variables than rows, where the
    // normal step is measured against the radius instead.
    if (v <= 0.1 * t) b.barSocUsed = 1;
    else if (ctx->barNumPrimal <= b.barNumRows && v <= 0.6400000000000001 * b.barDelta) b.barSocUsed = 1;
}

void barrierSOCstep(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    const bool direct = b.barDirectStep != 0;
    double *s = b.barSocStep;
    b.barSocRejected = 0;
    b.barInBoundsStrict = 1;

    /* A correction from a failed solve is no correction. */
    if (!(direct ? directCorrection(ctx) : cgCorrection(ctx))) {
        b.barSocRejected = 1;
        return;
    }
    // A correction more than twice as long as the step it repairs is refused: for a step of length
    // 0.5 the limit is 1.
    if (norm2(ctx, P, s) > 2.0 * norm2(ctx, P, b.barStep)) {
        b.barSocRejected = 1;
        return;
    }
    // From here on s is the whole corrected step and no longer the correction alone, so the
    // scaling below acts on the sum.
    for (int32_t i = 0; i < P; ++i) s[i] += b.barStep[i];
    for (int32_t k = 0; k < b.barNumFixedRows; ++k) {
        const int32_t v = b.barFixedVar[k];
        // The correction could move a fixed variable whose bounds are honoured, so its component
        // is put back to zero.
        if (v < ctx->pre_n && ctx->pre_honorBnds != nullptr && ctx->pre_honorBnds[v] == 1) s[v] = 0.0;
    }

    double alphaD = 1.0;
    if (direct) {
        // The multiplier step becomes a total as well, before the step lengths are computed from
        // it.
        for (int32_t i = 0; i < R; ++i) b.barSocLambdaStep[i] += b.barLambdaStep[i];
        double alphaMin = 1.0, alphaP = 1.0;
        barrierStepLengths(ctx, ctx->barPrimalWork, s, b.barLambda, b.barSocLambdaStep, &alphaMin, b.barTau, &alphaP,
                           &alphaD, nullptr, nullptr);
        zlvDscal(ctx, P, alphaP, s, 1);
    } else {
        const double tau = b.barTau;
        double alpha = 1.0;
        // Finds the largest factor up to 1 that keeps every component after the variables at -tau
        // or above: tau = 0.995 and a component of -1.99 give alpha = 0.5. The whole step is then
        // shortened, which keeps its direction.
        for (int32_t i = b.barNumVars; i < P; ++i)
            if (s[i] < -tau) alpha = std::min(alpha, -tau / s[i]);
        if (alpha < 1.0) zlvDscal(ctx, P, alpha, s, 1);
    }

    // The trial starts from the current iterate again, not from the refused point.
    std::copy(ctx->barPrimalWork, ctx->barPrimalWork + P, b.xTrial);
    barrierTrialIterate(ctx, b.barNumVars, P, s, b.xTrial);
    if (direct) {
        zlvDscal(ctx, R, alphaD, b.barSocLambdaStep, 1);
        for (int32_t i = 0; i < R; ++i) b.barLambdaTrial[i] = b.barLambda[i] + b.barSocLambdaStep[i];
    } else if (b.barTangentialUsesKkt && b.barSocLambdaStep != nullptr && R > 0) {
        std::copy(b.barLambdaStep, b.barLambdaStep + R, b.barSocLambdaStep);
    }

    // Checked on the finished trial point, after all scaling; a point on or outside an honoured
    // bound rejects the correction.
    if (barrierBoundsMustHold(ctx)) {
        b.barInBoundsStrict = barrierStrictlyInside(ctx, b.xTrial) ? 1 : 0;
        if (!b.barInBoundsStrict) b.barSocRejected = 1;
    }
    /* The corrected step's length for the step debug file. */
    if (ctx->debug == 1) ctx->barDebug.socNorm = norm2(ctx, P, s);
}

bool barrierBoundsMustHold(const ZLV_context *ctx)
{
    const ZLV_barrier_state &b = ctx->bar;
    return ctx->honorbndsInUse == 1 || (b.barFeasModeAllowed && b.barFeasModeOn) || ctx->barPenaltyActive ||
           ctx->numCompCons > 0;
}

bool barrierStrictlyInside(const ZLV_context *ctx, const double *x)
{
    const ZLV_barrier_state &b = ctx->bar;
    const double range = ctx->bndrange;
    const bool all = b.barFeasModeAllowed && b.barFeasModeOn;
    for (int32_t i = 0; i < ctx->pre_n; ++i) {
        // In feasibility mode every variable's bounds count, otherwise only those flagged in
        // pre_honorBnds.
        const bool honoured = all || (ctx->pre_honorBnds != nullptr && ctx->pre_honorBnds[i] == 1);
        if (!honoured || barrierVarBoundClass(ctx, i) == 4) continue;
        // A bound at or beyond bndrange in size counts as absent. Equality fails too: x = 0 on a
        // lower bound of 0 is not strictly inside.
        if (b.barVarLo[i] > -range && x[i] <= b.barVarLo[i]) return false;
        if (b.barVarUp[i] < range && x[i] >= b.barVarUp[i]) return false;
    }
    if (ctx->barPenaltyActive)
        for (int32_t i = ctx->pre_n; i < b.barPenaltyVarsEnd; ++i)
            if (x[i] <= 0.0) return false;
    return true;
}
