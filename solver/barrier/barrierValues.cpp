/*
 * barrierValues.cpp -- the barrier function value and the row residuals at
 * a point: formfc evaluates the user's functions first, formfcValues works
 * from values already evaluated.
 */
#include <cmath>

#include "api/zlvComplementarity.h"
#include "barrier/barrierConeEval.h"
#include "barrier/barrierEval.h"
#include "barrier/barrierFeasible.h"
#include "barrier/barrierInit.h"
#include "barrier/barrierObjective.h"
#include "context/zlvOutput.h"
#include "eval/zlvEvalDispatch.h"
#include "linalg/zlvBlas.h"
#include "presolve/presolveDriver.h"

namespace {

/* -mu ln s of one slack; a slack that is not positive adds nothing. */
double barrierTerm(ZLV_context *ctx, int32_t index, double s, double mu)
{
    if (s > 0.0) return -mu * std::log(s);
    if (ctx->debug == 1) printMessage(ctx, "ERROR: non-positive slack: %d, %g <formfc>\n", index, s);
    return 0.0;
}

/* After an evaluation error the variables that sit well inside their
 * bounds keep to them from now on, so that the method does not wander
 * into regions where the functions are undefined. */
void honourBoundsAfterError(ZLV_context *ctx)
{
    if (ctx->pre_numFiniteBounds <= 0 || ctx->pre_honorBnds == nullptr) return;
    const ZLV_barrier_state &b = ctx->bar;
    const double *x = ctx->barPrimalWork;
    for (int32_t j = 0; j < ctx->pre_n; ++j) {
        if (barrierVarBoundClass(ctx, j) == 4) continue;
        if (b.barVarUp[j] - x[j] > 1e-4 && x[j] - b.barVarLo[j] > 1e-4) {
            ctx->pre_honorBnds[j] = 1;
            ctx->honorbndsInUse = 1;
        }
    }
}

} // namespace

void formfcValues(ZLV_context *ctx, const double *x, const double *c, double *fval, double *obj,
                  double *r, double mu, double f, double *dist, int32_t *numViolated)
{
    const ZLV_barrier_state &b = ctx->bar;
    const double range = ctx->bndrange;
    const int32_t nEq = b.barNumEqRows;
    const int32_t nVars = b.barNumVars;

    /* Rows start from the constraint values. */
    for (int32_t i = 0; i < ctx->pre_m; ++i) r[b.barRowOfCon[i]] = c[i];
    coneReformRowValues(ctx, x, r);

    /* The objective part: weighted or proximal objective, penalty
     * variables, complementarity term. */
    double phi = barrierObjectiveValue(ctx, x, f);
    for (int32_t j = ctx->pre_n; j < b.barPenaltyVarsEnd; ++j) phi += b.penaltyParam * x[j];
    if (ctx->numCompCons > 0) {
        ctx->bar.compSum = complementaritySum(ctx, x);
        ctx->bar.compTerm = ctx->barObjDropped ? ctx->bar.compSum : ctx->bar.compSum * ctx->ccPenalty;
        phi += ctx->bar.compTerm;
    }
    *fval = phi;

    /* Penalty and relaxation variables in their rows. */
    int32_t p = ctx->pre_n;
    for (int32_t k = 0; k < b.barNumPenalisedCons; ++k) {
        const int32_t j = b.barPenalisedCons[k];
        double &row = r[b.barRowOfCon[j]];
        switch (ctx->conType[j]) {
        case 1:
        case 3: row += x[p++]; break;
        case 2:
        case 6: row -= x[p++]; break;
        case 4:
            row -= x[p];
            row += x[p + 1];
            p += 2;
            break;
        default: break;
        }
    }
    if (b.barRelaxOn)
        for (int32_t i = 0; i < nEq; ++i) r[i] -= x[b.barPenaltyVarsEnd + i];
    for (int32_t i = 0; i < nEq; ++i) r[i] -= b.barRowLo[i];

    /* Inequality rows, measured from the bound in use, minus their slack. */
    int32_t violated = 0;
    for (int32_t l = nEq; l < nEq + b.barNumIneqRows; ++l) {
        const double v = r[l];
        const int32_t index = nVars + l - nEq;
        const double s = x[index];
        if (b.barRowLo[l] > -range) {
            if (b.barRowLo[l] >= v) violated++;
            dist[l] = v - b.barRowLo[l];
            r[l] = v - b.barRowLo[l] - s;
        } else if (b.barRowUp[l] < range) {
            if (v >= b.barRowUp[l]) violated++;
            dist[l] = v - b.barRowUp[l];
            r[l] = b.barRowUp[l] - v - s;
        }
        phi += barrierTerm(ctx, index, s, mu);
    }

    /* Cone rows and the rows that define reformulation variables. */
    phi += coneRowResiduals(ctx, x, r, dist, mu);

    /* Fixed-variable rows. */
    for (int32_t k = 0; k < b.barNumFixedRows; ++k)
        r[b.barFirstFixedRow + k] = x[b.barFixedVar[k]] - b.barFixedValue[k];

    /* Bound rows. */
    const int32_t firstRow = b.barFirstFixedRow + b.barNumFixedRows;
    const int32_t firstSlack = nVars + b.barNumIneqRows + b.conesTotalDim;
    for (int32_t k = 0; k < b.barNumBoundRows; ++k) {
        const int32_t row = firstRow + k;
        const double v = x[b.barBoundVar[k]];
        const double bound = b.barBoundValue[k];
        const double s = x[firstSlack + k];
        dist[row] = v - bound;
        if (b.barBoundSide[k] == 1) {
            if (v <= bound) violated++;
            r[row] = (v - bound) - s;
        } else {
            if (v >= bound) violated++;
            r[row] = (bound - v) - s;
        }
        phi += barrierTerm(ctx, firstSlack + k, s, mu);
    }
    *numViolated = violated;
    *obj = phi;
}

int formfc(ZLV_context *ctx, const double *x, double *obj, double *r)
{
    ZLV_barrier_state &b = ctx->bar;
    double *values = (ctx->isLsq && ctx->numRsds > 0) ? ctx->rsdValues : ctx->app_c;
    ctx->lastEvalOk = 1;
    ctx->solveState = 1;
    if (ctx->pre_n > 0) zlvDcopy(ctx, ctx->pre_n, x, 1, ctx->pre_x, 1);
    undoPresolve(ctx, ctx->presolveRecord);
    const int rc = callbackForFC(ctx, 1, ctx->app_x, nullptr, &ctx->app_obj, values, ctx->app_objGrad, ctx->app_jac,
                                 nullptr, nullptr, ctx->userParams);
    applyPresolve(ctx, ctx->presolveRecord);
    if (rc != 0 && rc != ZLV_RC_EVAL_ERR && rc != ZLV_RC_FEVAL_LIMIT_FEAS && rc != ZLV_RC_FEVAL_LIMIT_INFEAS) return 1;
    if (ctx->lastEvalOk == 0) honourBoundsAfterError(ctx);
    feasibleModeEvalTest(ctx, x);
    formfcValues(ctx, x, ctx->pre_c, &b.fvalTrial, obj, r, b.barMu, ctx->pre_obj, b.barRowDist,
                 &b.barNumViolated);
    return 0;
}
