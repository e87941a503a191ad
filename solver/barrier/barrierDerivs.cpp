/*
 * barrierDerivs.cpp -- the barrier gradient and Jacobian values: formga
 * evaluates the user's first derivatives at the point first, formgaValues
 * works from an internal gradient and Jacobian already at hand. The values
 * are written in the entry order of barrierJacobianStructure.
 */
#include <algorithm>
#include <cmath>

#include "barrier/barrierConeEval.h"
#include "barrier/barrierEval.h"
#include "barrier/barrierObjective.h"
#include "context/zlvOutput.h"
#include "eval/zlvFiniteDiff.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvErrorMeasures.h"
#include "linalg/zlvQR.h"
#include "linalg/zlvVector.h"
#include "presolve/presolveDriver.h"

namespace {

// True only if the first n entries are free of NaN and infinity; an empty range passes. It reports
// no position, so it serves the internal arrays, while the two checks below name the offending
// user entry.
bool allFinite(const double *v, int64_t n)
{
    for (int64_t k = 0; k < n; ++k)
        if (!std::isfinite(v[k])) return false;
    return true;
}

/* The first undefined entry of the user's objective gradient, if any. */
bool checkUserGradient(ZLV_context *ctx)
{
    for (int32_t k = 0; k < ctx->app_n; ++k) {
        if (std::isfinite(ctx->app_objGrad[k])) continue;
        // The return code is set here, but formga acts on the false result only after it has put
        // the presolved problem back.
        ctx->returnCode = ZLV_RC_EVAL_ERR;
        printMessage(ctx, "\nERROR: Objective gradient element objGrad[%d]\n", k);
        if (ctx->varNames != nullptr && ctx->varNames[k] != nullptr)
            printMessage(ctx, "       (corresponding to named variable %s)\n", ctx->varNames[k]);
        printMessage(ctx, "       is undefined at the current point.\n");
        printMessage(ctx, "       No further progress can be made.\n");
        return false;
    }
    return true;
}

/* The first undefined entry of the user's Jacobian, if any. */
bool checkUserJacobian(ZLV_context *ctx, const double *jac)
{
    for (int64_t k = 0; k < ctx->app_nnzJ; ++k) {
        if (std::isfinite(jac[k])) continue;
        ctx->returnCode = ZLV_RC_EVAL_ERR;
        // The triplet arrays give the user's row and column of entry k, so the message speaks in
        // the user's indices and not the internal ones.
        const int32_t row = ctx->app_jacIndexCons[k];
        const int32_t col = ctx->app_jacIndexVars[k];
        printMessage(ctx, "\nERROR: Jacobian element jac[%lld] corresponding to\n", static_cast<long long>(k));
        barrierPrintEntryIndices(ctx, ctx->conNames, row, ctx->varNames, col);
        printMessage(ctx, "       is undefined at the current point.\n");
        printMessage(ctx, "       No further progress can be made.\n");
        return false;
    }
    return true;
}

/* Dense QR of the transposed Jacobian for the dense QR solver. */
void factorDenseJacobian(ZLV_context *ctx, const double *jac)
{
    ZLV_barrier_state &b = ctx->bar;
    ZLV_qr_factors *qr = b.qrFactors;
    const int32_t P = ctx->barNumPrimal;
    const int32_t R = b.barNumRows;
    // Nothing to factor without QR storage or without rows.
    if (qr == nullptr || R < 1) return;
    // The matrix is stored by columns, P long, one column per Jacobian row, which makes it the
    // transpose. With P = 5, the entry of row 2 and column 3 lands at 3 + 5 * 2 = 13. It must be
    // zeroed first because the loop adds, so repeated positions sum up.
    fillDoubleVector64(ctx, static_cast<int64_t>(P) * R, 0.0, qr->factor, 1);
    for (int64_t k = 0; k < b.barNnzBudget; ++k)
        qr->factor[b.barJacCol[k] + static_cast<int64_t>(P) * b.barJacRow[k]] += jac[k];
    const double errors = std::max(ctx->absFeasError, ctx->absOptError);
    // The rank tolerance tightens as the errors or mu shrink and never exceeds 1e-8. Errors of
    // 1e-3 with mu = 1e-5 give 1e-13; errors of 50 with mu = 0 give 5e-7, which the next line cuts
    // to 1e-8.
    double tol = b.barMu > 0.0 ? 1e-8 * std::min(errors, b.barMu) : 1e-8 * errors;
    tol = std::min(tol, 1e-8);
    qr->rankTol = tol;
    factorJacobianQR(ctx, P, R, qr->factor, qr->q, P, tol, qr->jpvt, qr->invPerm, qr->tau, &qr->rank, qr->work,
                     qr->lwork);
}

} // namespace

// Fills grad and jac for the barrier problem from internal derivatives. jac is written in
// consecutive blocks through running positions, so no block may be moved or skipped without the
// same change in barrierJacobianStructure. The norm returned is the largest absolute entry of the
// incoming objGrad, without penalty or slack parts. On undefined input it returns ZLV_RC_EVAL_ERR
// and the outputs are incomplete.
int formgaValues(ZLV_context *ctx, const double *x, const double *objGrad, const double *intJac, double *grad,
                 double *jac, double mu, double *objGradNormOut)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t n = ctx->pre_n;
    const int32_t nVars = b.barNumVars;

    /* Objective part of the gradient. */
    if (!allFinite(objGrad, n)) {
        printMessage(ctx, "\nERROR: Objective gradient undefined at current point.\n");
        printMessage(ctx, "       No further progress can be made.\n");
        ctx->returnCode = ZLV_RC_EVAL_ERR;
        return ZLV_RC_EVAL_ERR;
    }
    if (n > 0) zlvDcopy(ctx, n, objGrad, 1, grad, 1);
    barrierObjectiveGradient(ctx, x, grad);
    if (ctx->numCompCons > 0) {
        // Each pair adds weight * x[i] * x[j] to the objective. With weight 10, x[i] = 2 and x[j]
        // = 3, grad[i] grows by 30 and grad[j] by 20. compSumGrad keeps the unweighted
        // derivatives, here 3 and 2.
        const double weight = ctx->barObjDropped ? 1.0 : ctx->ccPenalty;
        double *cg = ctx->ccPenaltyGrad;
        if (b.switchEnabled) fillDoubleVector(ctx, ctx->barNumPrimal, 0.0, b.compSumGrad, 1);
        for (int32_t k = 0; k < ctx->numCompCons; ++k) {
            const int32_t i = ctx->ccIndexList1[k];
            const int32_t j = ctx->ccIndexList2[k];
            cg[i] = x[j] * weight;
            cg[j] = x[i] * weight;
            grad[i] += cg[i];
            grad[j] += cg[j];
            if (b.switchEnabled) {
                b.compSumGrad[i] = x[j];
                b.compSumGrad[j] = x[i];
            }
        }
    }
    // Penalty variables enter the objective linearly, each at cost penaltyParam. The remaining
    // entries start at zero, and the slack entries among them are overwritten further down.
    for (int32_t j = n; j < b.barPenaltyVarsEnd; ++j) grad[j] = b.penaltyParam;
    for (int32_t j = b.barPenaltyVarsEnd; j < ctx->barNumPrimal; ++j) grad[j] = 0.0;

    /* Internal Jacobian: equality rows from 0, the other rows (measured
     * from their upper bound: negated) from barNnzJeq. */
    if (!allFinite(intJac, ctx->pre_nnzJ)) {
        printMessage(ctx, "\nERROR: Jacobian undefined at current point.\n");
        printMessage(ctx, "       No further progress can be made.\n");
        ctx->returnCode = ZLV_RC_EVAL_ERR;
        return ZLV_RC_EVAL_ERR;
    }
    // Two write positions split one pass into two blocks, each keeping the internal entry order.
    // With barNnzJeq = 4, equality entries fill 0 to 3 and the others start at 4. Constraint types
    // outside 0 to 4 write nothing.
    int64_t eq = 0, other = b.barNnzJeq;
    for (int64_t k = 0; k < ctx->pre_nnzJ; ++k) {
        const int32_t con = ctx->pre_jacIndexCons[k];
        const int32_t type = ctx->conType[con];
        if (type == 4) jac[eq++] = intJac[k];
        else if (type >= 0 && type <= 3)
            jac[other++] = b.barRowSide[b.barRowOfCon[con]] == 1 ? -intJac[k] : intJac[k];
    }

    /* Cone and reformulation coefficients. Penalty columns: -1 and +1 for
     * an equality, +1 for any other row. */
    int64_t pos = b.barNnzJeq + b.barNnzJineq;
    // The cone routines receive the address of pos and write at the shared position, so these
    // calls must stay in sequence with the loops around them.
    coneJacobianValuesMaps(ctx, x, jac, &pos);
    // An equality can be missed in either direction and so takes two entries, in the order -1, +1.
    for (int32_t k = 0; k < b.barNumPenalisedCons; ++k) {
        if (ctx->conType[b.barPenalisedCons[k]] == 4) {
            jac[pos++] = -1.0;
            jac[pos++] = 1.0;
        } else {
            jac[pos++] = 1.0;
        }
    }
    if (b.barRelaxOn)
        for (int32_t i = 0; i < b.barNumEqRows; ++i) jac[pos++] = -1.0;
    coneJacobianValuesReformVars(ctx, jac, &pos);
    for (int32_t k = 0; k < b.barNumFixedRows; ++k) jac[pos++] = 1.0;
    // Bound rows directly follow the fixed rows; those measured from the upper side get -1.
    const int32_t firstBoundRow = b.barFirstFixedRow + b.barNumFixedRows;
    for (int32_t k = 0; k < b.barNumBoundRows; ++k)
        jac[pos++] = b.barRowSide[firstBoundRow + k] == 1 ? -1.0 : 1.0;

    /* Slacks in ratio form: gradient -mu, Jacobian -s. */
    for (int32_t k = 0; k < b.barNumIneqRows; ++k) {
        // The derivatives are multiplied by the slack s: -mu / s becomes -mu, and the coefficient
        // -1 becomes -s. For s = 0.5 and mu = 0.01 the entries are -0.01 and -0.5.
        grad[nVars + k] = -mu;
        jac[pos++] = -x[nVars + k];
    }
    coneSlackDerivatives(ctx, x, grad, jac, &pos, mu);
    // The cone slacks, conesTotalDim of them, lie between the inequality slacks and the bound
    // slacks.
    const int32_t firstBoundSlack = nVars + b.barNumIneqRows + b.conesTotalDim;
    for (int32_t k = 0; k < b.barNumBoundRows; ++k) {
        grad[firstBoundSlack + k] = -mu;
        jac[pos++] = -x[firstBoundSlack + k];
    }

    *objGradNormOut = n > 0 ? std::fabs(objGrad[zlvIdamax(ctx, n, objGrad, 1)]) : 0.0;
    // This has to come last, as the factorization reads the finished jac.
    if (ctx->linsolverInUse == 3) factorDenseJacobian(ctx, jac);
    return 0;
}

// Returns 0 on success and 1 on failure; rowNorms is written only on success. The point travels
// from x through pre_x and undoPresolve to the user's variables, and applyPresolve brings the
// derivatives back to internal form.
int formga(ZLV_context *ctx, const double *x, double *grad, double *objGradNormOut, double *jac, double *rowNorms)
{
    ZLV_barrier_state &b = ctx->bar;
    const bool lsq = ctx->isLsq != 0;
    double *values = lsq ? ctx->rsdValues : ctx->app_c;
    double *userJac = lsq ? ctx->rsdJac : ctx->app_jac;
    ctx->solveState = 2;

    /* An LP's gradient and Jacobian never change: one evaluation serves. */
    if (!(ctx->isLP && ctx->numGAevals > 0)) {
        if (ctx->pre_n > 0) zlvDcopy(ctx, ctx->pre_n, x, 1, ctx->pre_x, 1);
        undoPresolve(ctx, ctx->presolveRecord);
        const int rc = evaluateGA(ctx, ctx->app_x, nullptr, &ctx->app_obj, values, ctx->app_objGrad, userJac,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, ctx->userParams);
        /* During crossover a failed evaluation does not end the forming by
         * itself: the values are checked like any others. */
        if (rc != 0 && !ctx->crossoverActive) {
            // Presolve is reapplied before leaving here too, so that callers find the internal
            // problem in place on failure as well.
            applyPresolve(ctx, ctx->presolveRecord);
            return 1;
        }
        // Both checks run before either result is tested, so one call can report a bad gradient
        // entry and a bad Jacobian entry.
        const bool gradOk = checkUserGradient(ctx);
        const bool jacOk = checkUserJacobian(ctx, ctx->app_jac);
        applyPresolve(ctx, ctx->presolveRecord);
        if (!gradOk || !jacOk) return 1;
    }
    // This runs even when an LP skips the evaluation, because the slack entries still depend on x
    // and mu.
    if (formgaValues(ctx, x, ctx->pre_objGrad, ctx->pre_jac, grad, jac, b.barMu, objGradNormOut) != 0) return 1;
    ctx->returnCode = 0;
    squareSumsByIndex(ctx, 0, b.barNumRows, b.barNnzBudget, jac, b.barJacRow, nullptr, rowNorms);
    return 0;
}

// Prints one line for a Jacobian entry. Row and column choose separately between name and index,
// since a name table, or a single name in it, may be NULL.
void barrierPrintEntryIndices(ZLV_context *ctx, char **rowNames, int32_t row, char **colNames, int32_t col)
{
    if (rowNames != nullptr && rowNames[row] != nullptr)
        printMessage(ctx, "       Row Index    %15s,", rowNames[row]);
    else
        printMessage(ctx, "       Row Index    %8d,", row);
    if (colNames != nullptr && colNames[col] != nullptr)
        printMessage(ctx, " Column Index  %15s,\n", colNames[col]);
    else
        printMessage(ctx, " Column Index  %8d,\n", col);
}
