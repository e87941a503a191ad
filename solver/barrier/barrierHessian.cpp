/*
 * barrierHessian.cpp -- the Hessian of the barrier problem: evaluated or
 * updated once per accepted iterate (barrierHessEval), applied to vectors
 * in every Hessian mode (barrierHessVec).
 *
 * The internal part is the Hessian of the internal Lagrangian with the
 * multipliers mapped from the barrier rows, so that it is the Hessian of
 * phi - lambda^T r over the variables; the objective weight of penalised
 * constraints is put in after the user's evaluation. Slacks contribute the
 * primal-dual diagonal z s (ratio form), penalty and relaxation variables
 * nothing.
 */
#include "barrier/barrierHessian.h"

#include <cmath>

#include "api/zlvComplementarity.h"
#include "barrier/barrierAlg.h"
#include "barrier/barrierConeEval.h"
#include "barrier/barrierEval.h"
#include "barrier/barrierObjective.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "eval/zlvEvalDispatch.h"
#include "eval/zlvFiniteDiff.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvQuasiNewton.h"
#include "linalg/zlvSparse.h"
#include "linalg/zlvVector.h"
#include "presolve/presolveDriver.h"
#include "presolve/presolveHessProducts.h"

namespace {

// The two constants are reciprocal. slackDiagonal uses them where a multiplier or product is not
// positive, to keep the diagonal above zero and to avoid dividing by zero.
constexpr double kTiny = 2.220446049250313e-16;     /* 2^-52 */
constexpr double kHuge = 4503599627370496.0;        /* 2^52 */

/* The feasibility problem with option hessian_no_f: the objective is left
 * out of the user's Hessian and no weight applies. */
bool objectiveLeftOut(const ZLV_context *ctx)
{
    return ctx->hessian_no_f != 0 && ctx->barObjDropped != 0;
}

/* The multipliers the user's routine sees: divided by the objective weight,
 * so that the weight can multiply the whole result afterwards. */
void unweightMultipliers(ZLV_context *ctx)
{
    // Dividing first and multiplying the whole result by the weight w later gives w times the
    // objective's Hessian plus the constraint terms with their true multipliers. With w = 0.5 a
    // multiplier 2 is passed as 4, and the later factor brings it back to 2. Where the objective
    // is left out no factor follows, so nothing may be divided.
    if (!ctx->barPenaltyActive || objectiveLeftOut(ctx)) return;
    const int32_t len = ctx->pre_m + ctx->pre_n;
    if (len > 0) zlvDscal(ctx, len, 1.0 / ctx->barObjWeight, ctx->pre_lambda, 1);
}

void warnUndefinedHessian(ZLV_context *ctx, int64_t k)
{
    // Only the message depends on outlev; the caller sets the entry to 0 in either case. The index
    // k counts in the user's own entry order.
    if (ctx->outlev < 4) return;
    const int32_t row = ctx->app_hessIndexRows[k];
    const int32_t col = ctx->app_hessIndexCols[k];
    printMessage(ctx, "\nWARNING: Hessian element hess[%lld] corresponding to\n", static_cast<long long>(k));
    barrierPrintEntryIndices(ctx, ctx->varNames, row, ctx->varNames, col);
    printMessage(ctx, "       is undefined at the current point.\n");
    printMessage(ctx, "       Setting this Hessian component to 0.\n");
}

/* Modes 1 and 7: a constant Hessian is mapped again; otherwise the user's
 * Hessian is evaluated. 0, or 1 when the evaluation failed. */
int exactHessian(ZLV_context *ctx, int32_t kind)
{
    // The counters make sure that one evaluation has already filled the user's Hessian before it
    // is reused. A QP subproblem solve evaluates it every time.
    const bool constant = !ctx->isQpSubSolve && ((ctx->isQP && ctx->numHevals > 0) ||
                                                  (ctx->isLinearLsq && ctx->gnHessEvals > 0));
    if (constant) {
        // With a constant Hessian the curvature comes from the objective alone, so dropping the
        // objective leaves zero.
        if (ctx->barObjDropped) {
            fillDoubleVector64(ctx, ctx->pre_nnzH, 0.0, ctx->pre_hess, 1);
        } else {
            // Mapping again is needed because barrierHessEval multiplies pre_hess by the weight in
            // place. Reusing the old values at weight 0.5 would leave a factor 0.25 after the
            // second iterate.
            mapHessianToInternal(ctx);
            // For this goal the internal objective has the opposite sign, and so does its Hessian.
            if (ctx->objGoal == 1) zlvDscal64(ctx, ctx->pre_nnzH, -1.0, ctx->pre_hess, 1);
            if (ctx->scale != 0)
                scaleHessianValues(ctx, ctx->pre_xScaleFactors, ctx->pre_m, ctx->pre_cScaleFactors, ctx->pre_nnzH,
                                   ctx->pre_hess, ctx->pre_hessIndexRows, ctx->pre_hessIndexCols);
        }
        return 0;
    }
    // The multipliers must be unweighted before undoPresolve, which carries them to app_lambda,
    // the array the user's routine reads.
    unweightMultipliers(ctx);
    undoPresolve(ctx, ctx->presolveRecord);
    const bool sub = ctx->isQpSubSolve != 0;
    // Only a QP subproblem solve hands over places for the function values and first derivatives;
    // otherwise the callback gets null for them.
    const int ok = callbackForH(ctx, kind, ctx->app_x, ctx->app_lambda, sub ? &ctx->app_obj : nullptr,
                                sub ? ctx->app_c : nullptr, sub ? ctx->app_objGrad : nullptr,
                                sub ? ctx->app_jac : nullptr, ctx->app_hess, ctx->app_hessVector, ctx->userParams);
    if (!ok) return 1;
    // Undefined entries become 0 before applyPresolve, so that they cannot spread into the
    // internal Hessian. The solve goes on, whereas an undefined entry in userProduct ends it.
    for (int64_t k = 0; k < ctx->app_nnzH; ++k) {
        if (std::isfinite(ctx->app_hess[k])) continue;
        warnUndefinedHessian(ctx, k);
        ctx->app_hess[k] = 0.0;
    }
    applyPresolve(ctx, ctx->presolveRecord);
    return 0;
}

void quasiNewtonUpdate(ZLV_context *ctx)
{
    // gradNew, gradOld and qnStep must already describe the same accepted step when this runs;
    // barWork[0] to [2] are lent to the update.
    ZLV_barrier_state &b = ctx->bar;
    updateQuasiNewton(ctx, ctx->pre_n, ctx->gradNew, ctx->gradOld, b.qnStep, ctx->pre_hess, ctx->numIters,
                      b.barWork[0], b.barWork[1], b.barWork[2], ctx->lmsize, ctx->S, ctx->Y, ctx->middleFactor,
                      ctx->numRows, ctx->ldm, ctx->hessoptInUse);
}

/* The primal-dual diagonal of every slack and its inverse ratio. */
void slackDiagonal(ZLV_context *ctx, const double *x, const double *lambda, double *diag)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t nIneq = b.barNumIneqRows;
    // Slacks and rows both come in two separate blocks: the cone entries lie between the
    // inequality and bound slacks, and other rows may lie between their rows. With two inequality
    // rows, k = 3 is the second bound slack and reads offset 1 from both starts.
    const int32_t firstBoundRow = b.barFirstFixedRow + b.barNumFixedRows;
    const int32_t firstBoundSlack = b.barNumVars + nIneq + b.conesTotalDim;
    for (int32_t k = 0; k < b.barNumSlacks; ++k) {
        const bool ineq = k < nIneq;
        const double z = ineq ? lambda[b.barNumEqRows + k] : lambda[firstBoundRow + k - nIneq];
        const double s = ineq ? x[b.barNumVars + k] : x[firstBoundSlack + k - nIneq];
        const double zs = z * s;
        // With z = 2 and s = 0.5 the diagonal is 1 and the ratio s / z is 0.25. With z = 0 the
        // diagonal becomes 2^-52 and the ratio 0.5 * 2^52 = 2^51, finite and very large.
        diag[k] = zs > 0.0 ? zs : kTiny;
        b.barSlackRatio[k] = z > 0.0 ? s / z : s * kHuge;
    }
}

/* The user's Hessian-vector product (mode 5) into Hv. 0, or 1. */
int userProduct(ZLV_context *ctx, const double *x, const double *lambda, const double *v, double *Hv)
{
    const int32_t n = ctx->pre_n;
    // The state is also the request passed to the callback below: 9 when the objective is left
    // out, 7 otherwise.
    ctx->solveState = objectiveLeftOut(ctx) ? 9 : 7;
    if (n > 0) {
        // pre_hessVector carries v in and the product out, so v has to be copied in again before
        // each call.
        zlvDcopy(ctx, n, v, 1, ctx->pre_hessVector, 1);
        zlvDcopy(ctx, n, x, 1, ctx->pre_x, 1);
    }
    barrierLambdaToInternal(ctx, lambda, ctx->pre_lambda);
    unweightMultipliers(ctx);
    undoPresolve(ctx, ctx->presolveRecord);
    const int ok = callbackForH(ctx, ctx->solveState, ctx->app_x, ctx->app_lambda, nullptr, nullptr, nullptr, nullptr,
                                ctx->app_hess, ctx->app_hessVector, ctx->userParams);
    int result = ok ? 0 : 1;
    if (ok) {
        for (int32_t k = 0; k < ctx->app_n; ++k) {
            if (std::isfinite(ctx->app_hessVector[k])) continue;
            // A product with an undefined entry cannot be used, so the first one found ends the
            // solve. applyPresolve still runs afterwards to bring the internal data back.
            ctx->returnCode = ZLV_RC_EVAL_ERR;
            ctx->solveState = ZLV_STATE_FINISHED;
            printMessage(ctx, "ERROR: Hessian-vector element Hv[%d] undefined at current point.\n", k);
            printMessage(ctx, "       No further progress can be made.\n");
            result = 1;
            break;
        }
    }
    applyPresolve(ctx, ctx->presolveRecord);
    // This condition must match the one in unweightMultipliers; if they differed, the constraint
    // terms would be off by the factor barObjWeight.
    if (ctx->barPenaltyActive && !objectiveLeftOut(ctx) && n > 0)
        zlvDscal(ctx, n, ctx->barObjWeight, ctx->pre_hessVector, 1);
    if (n > 0) zlvDcopy(ctx, n, ctx->pre_hessVector, 1, Hv, 1);
    return result;
}

/* Mode 4: the product by a forward difference of the Lagrangian gradient
 * along v, against the gradient and Jacobian at the iterate. 0, or 1. */
int differenceProduct(ZLV_context *ctx, const double *x, const double *lambda, const double *v, double *Hv)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t n = ctx->pre_n;
    ctx->solveState = 2;
    // A linear problem has no curvature, so no evaluation is spent on it.
    if (ctx->isLP) {
        for (int32_t j = 0; j < n; ++j) Hv[j] = 0.0;
        return 0;
    }
    perturbAlongDirection(ctx, n, x, v, ctx->pre_x, &b.hessVecFdStep);
    const double h = b.hessVecFdStep;
    // The perturbed evaluation overwrites pre_objGrad, so the iterate's gradient is saved here and
    // copied back on each way out below.
    zlvDcopy(ctx, n, ctx->pre_objGrad, 1, b.savedObjGrad, 1);
    const int rc = zlvPerturbedDerivatives(ctx);
    if (rc != 0 && !ctx->crossoverActive) {
        zlvDcopy(ctx, n, b.savedObjGrad, 1, ctx->pre_objGrad, 1);
        return 1;
    }

    /* The perturbed gradient with the objective treatment of the iterate's
     * gradient, and the iterate's complementarity terms, so that only the
     * curvature of the user's functions is differenced. */
    double *g = b.perturbedObjGrad;
    zlvDcopy(ctx, n, ctx->pre_objGrad, 1, g, 1);
    barrierObjectiveGradient(ctx, ctx->pre_x, g);
    for (int32_t k = 0; k < ctx->numCompCons; ++k) {
        const int32_t i = ctx->ccIndexList1[k];
        const int32_t j = ctx->ccIndexList2[k];
        g[i] += ctx->ccPenaltyGrad[i];
        g[j] += ctx->ccPenaltyGrad[j];
    }
    bool failed = false;
    for (int32_t j = 0; j < n && !failed; ++j) {
        if (!std::isfinite(g[j])) {
            printMessage(ctx, "ERROR: Objective gradient element objGrad[%d] undefined at perturbed point.\n", j);
            printMessage(ctx, "       No further progress can be made.\n");
            failed = true;
        } else {
            // barGrad is the barrier gradient at the iterate, so g must carry the same objective
            // weight and complementarity terms for them to cancel here.
            Hv[j] = g[j] - b.barGrad[j];
        }
    }
    // barJac holds the barNnzJeq entries of equality rows first and the others after them, each
    // group in the order of pre_jac. With barNnzJeq = 2, entries of types 4, 1, 4 are found at 0,
    // 2, 1. Entries of types above 4 move neither counter.
    int64_t eq = 0, other = b.barNnzJeq;
    for (int64_t k = 0; k < ctx->pre_nnzJ && !failed; ++k) {
        const int32_t con = ctx->pre_jacIndexCons[k];
        const int32_t type = ctx->conType[con];
        if (type > 4) continue;
        const int64_t at = type == 4 ? eq++ : other++;
        const double value = ctx->pre_jac[k];
        if (!std::isfinite(value)) {
            printMessage(ctx, "ERROR: Jacobian element jac[%lld] undefined at perturbed point.\n",
                         static_cast<long long>(k));
            printMessage(ctx, "       No further progress can be made.\n");
            failed = true;
            break;
        }
        const int32_t row = b.barRowOfCon[con];
        // Rows measured from their upper bound have their sign turned in barJac, so the new value
        // is turned too before the two are subtracted. The minus sign below comes from the
        // Lagrangian phi - lambda^T r.
        const double entry = b.barRowSide[row] == 1 ? -value : value;
        Hv[ctx->pre_jacIndexVars[k]] -= (entry - b.barJac[at]) * lambda[row];
    }
    // Hv holds plain differences up to here; dividing by the step length turns them into the
    // product.
    if (!failed) zlvDscal(ctx, n, 1.0 / h, Hv, 1);
    ctx->returnCode = failed ? ZLV_RC_EVAL_ERR : 0;
    zlvDcopy(ctx, n, b.savedObjGrad, 1, ctx->pre_objGrad, 1);
    if (failed) {
        ctx->solveState = ZLV_STATE_FINISHED;
        return 1;
    }
    return 0;
}

} // namespace

int barrierHessEval(ZLV_context *ctx, int32_t kind, const double *x, const double *lambda, double *slackDiag)
{
    const int32_t n = ctx->pre_n;
    const int32_t mode = ctx->hessoptInUse;
    ctx->solveState = kind;
    // The point and multipliers go into the internal arrays first because the evaluation reads
    // them from there. For modes 4 and 5 and for linear problems no matrix is formed, but the
    // slack diagonal still is.
    if (n > 0) zlvDcopy(ctx, n, x, 1, ctx->pre_x, 1);
    barrierLambdaToInternal(ctx, lambda, ctx->pre_lambda);

    if ((mode == 1 || mode == 7) && !ctx->isLP) {
        if (exactHessian(ctx, kind) != 0) return 1;
    } else if (mode == 2 || mode == 3 || mode == 6) {
        quasiNewtonUpdate(ctx);
    }
    // The weight goes on evaluated Hessians only, and only after exactHessian has refilled
    // pre_hess. objectiveLeftOut is tested here as in unweightMultipliers, so that division and
    // factor stay paired.
    if ((mode == 1 || mode == 7) && ctx->barPenaltyActive && !ctx->isLP && ctx->barObjWeight != 1.0 &&
        !objectiveLeftOut(ctx))
        zlvDscal64(ctx, ctx->pre_nnzH, ctx->barObjWeight, ctx->pre_hess, 1);
    slackDiagonal(ctx, x, lambda, slackDiag);
    return 0;
}

int barrierHessVec(ZLV_context *ctx, int32_t n, int32_t nSlacks, int64_t nnzH, const double *hess,
                   const int32_t *hessRows, const int32_t *hessCols, const double *slackDiag, const double *x,
                   const double *lambda, const double *v, double *Hv)
{
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t mode = ctx->hessoptInUse;
    // Any other mode leaves Hv as it was and still reports success.
    if (mode < 1 || mode > 7) return 0;
    int result = 0;
    switch (mode) {
    case 4:
        result = differenceProduct(ctx, x, lambda, v, Hv);
        if (result != 0) return result;
        break;
    case 5:
        result = userProduct(ctx, x, lambda, v, Hv);
        break;
    case 6:
        zlvLbfgsProduct(ctx, n, v, Hv);
        break;
    default:
        // Here mode 7 forms the Gauss-Newton product without the stored Hessian.
        if (mode == 7 && ctx->gnByProducts) {
            zlvGaussNewtonProduct(ctx, ctx->pre_n, v, Hv);
        } else {
            ZLV_coo_matrix H{};
            H.nnz = nnzH;
            H.rowIndex = const_cast<int32_t *>(hessRows);
            H.colIndex = const_cast<int32_t *>(hessCols);
            H.values = const_cast<double *>(hess);
            multiplyCooSymVec(ctx, 0, n, &H, v, Hv);
        }
        break;
    }
    if (mode != 4) complementarityHessianProduct(ctx, v, Hv);

    /* The proximal term of the feasibility problem. */
    if (ctx->bar_switchobj != 0 && ctx->barObjDropped && ctx->barSwitchState == 3 &&
        (mode == 1 || mode == 5 || mode == 7)) {
        if (ctx->bar_switchobj == 1) {
            // The scale enters squared, being the factor of a squared distance: weight 2 and scale
            // 0.5 add 0.5 v. The other variant takes its own factor for each variable from
            // switchProxDiag.
            const double factor = b.switchProxWeight * b.switchProxScale * b.switchProxScale;
            zlvDaxpy(ctx, n, factor, v, 1, Hv, 1);
        } else {
            for (int32_t i = 0; i < n; ++i) Hv[i] += b.switchProxWeight * b.switchProxDiag[i] * v[i];
        }
    }

    // The products above fill only the first n entries, so those of the penalty and relaxation
    // variables must be cleared here.
    for (int32_t j = n; j < b.barNumVars; ++j) Hv[j] = 0.0;
    const int32_t nIneq = b.barNumIneqRows;
    for (int32_t k = 0; k < nSlacks && k < nIneq; ++k) Hv[b.barNumVars + k] = slackDiag[k] * v[b.barNumVars + k];
    for (int32_t k = nIneq; k < nSlacks; ++k) {
        // k already counts the inequality slacks, so only the cone entries have to be skipped.
        // With 5 variables, 2 inequality rows and cone dimension 3, the first bound slack has k =
        // 2 and lies at 10, as in slackDiagonal.
        const int32_t at = b.barNumVars + b.conesTotalDim + k;
        Hv[at] = slackDiag[k] * v[at];
    }
    // The slack loops leave out the cone positions, and this call supplies them.
    coneHessVec(ctx, lambda, v, Hv);
    return result;
}
