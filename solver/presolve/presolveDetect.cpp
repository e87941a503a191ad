/*
 * presolveDetect.cpp -- problems that presolve proves infeasible or
 * unbounded: the message block of each proof and the failure report that
 * ZV_get_presolve_error hands to the application.
 */
#include <algorithm>

#include "context/zlvOutput.h"
#include "presolve/presolveReduce.h"
#include "presolve/presolveSupport.h"

namespace {

// Stores the proof in rec and hands the code straight back, so a report can end in one return
// statement. Kind 1 goes with a variable index, kind 3 with a row index; amount is the size of the
// violation, or 0.0 for an unbounded variable.
int fail(ZLV_presolve_record *rec, int32_t kind, int32_t index, int code, double amount)
{
    rec->failKind = kind;
    rec->failIndex = index;
    rec->failCode = code;
    rec->failAmount = amount;
    return code;
}

// Null when the model has no name table; the messages then fall back to the 0-based index, as in
// x[3].
const char *varName(const ZLV_context *ctx, int32_t j)
{
    return ctx->varNames != nullptr ? ctx->varNames[j] : nullptr;
}

const char *conName(const ZLV_context *ctx, int32_t i)
{
    return ctx->conNames != nullptr ? ctx->conNames[i] : nullptr;
}

void printVariableLine(ZLV_context *ctx, int32_t j)
{
    printMessage(ctx, "ERROR: Infeasible variable bound deduced from presolve.\n");
    if (const char *name = varName(ctx, j)) printMessage(ctx, "       Variable: %s\n", name);
    else printMessage(ctx, "       Variable: x[%d]\n", j);
}

} // namespace

// Only an infinite bound on the side the objective pushes towards counts. With objGoal 0, c = 2
// and no finite lower bound the result is true; with objGoal 1 the same c needs a missing upper
// bound. A zero c, or any other objGoal, gives false.
bool presolveObjectiveRunsOff(const ZLV_context *ctx, double c, double lo, double up)
{
    const bool noLo = !presolveFiniteLower(ctx, lo), noUp = !presolveFiniteUpper(ctx, up);
    if (ctx->objGoal == 0) return (c > 0.0 && noLo) || (c < 0.0 && noUp);
    if (ctx->objGoal == 1) return (c > 0.0 && noUp) || (c < 0.0 && noLo);
    return false;
}

// ifFeasible picks the code: -301 when the remaining constraints might still admit no point, -300
// when nothing is left to doubt.
int reportUnboundedVar(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t j, bool ifFeasible)
{
    printMessage(ctx, "ERROR: Unbounded variable deduced from presolve.\n");
    if (const char *name = varName(ctx, j)) printMessage(ctx, "       Variable %s", name);
    else printMessage(ctx, "       Variable x[%d]", j);
    printMessage(ctx, " appearing linearly in the objective is unbounded.\n");
    if (ifFeasible) printMessage(ctx, "       Problem is unbounded if feasible.\n");
    return fail(rec, 1, j, ifFeasible ? -301 : -300, 0.0);
}

int reportInfeasibleRowValue(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t i, double value)
{
    printMessage(ctx, "ERROR: Infeasible constraint deduced from presolve.\n");
    if (const char *name = conName(ctx, i)) printMessage(ctx, "       Deduced constraint value: %s = %24.14e\n", name, value);
    else printMessage(ctx, "       Deduced constraint value: c[%d] = %24.14e\n", i, value);
    const double lo = ctx->app_cLoBnds[i], up = ctx->app_cUpBnds[i];
    // The caller must already know that value lies outside the row's bounds: whatever does not
    // fail the lower side by more than the tolerance is reported against the upper one. A value of
    // 0.5 under a lower bound of 2 records 1.5.
    if (value < lo - ctx->presolve_tol) {
        printMessage(ctx, "       violates the constraint lower bound = %24.14e\n", lo);
        return fail(rec, 3, i, -204, lo - value);
    }
    printMessage(ctx, "       violates the constraint upper bound = %24.14e\n", up);
    return fail(rec, 3, i, -204, value - up);
}

int reportUnsatisfiableRow(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t i, double amount)
{
    if (const char *name = conName(ctx, i))
        printMessage(ctx, "Zelvio presolver has deduced that constraint %s cannot be satisfied.\n", name);
    else printMessage(ctx, "Zelvio presolver has deduced that constraint c[%d] cannot be satisfied.\n", i);
    return fail(rec, 3, i, -204, amount);
}

// Expects upper below lower, so the recorded gap is positive: bounds 3 and 2.5 give 0.5.
int reportCrossingBounds(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t j, double lower, double upper)
{
    printVariableLine(ctx, j);
    printMessage(ctx, "       deduced upper bound = %24.14e is less than\n", upper);
    printMessage(ctx, "       deduced lower bound = %24.14e\n", lower);
    return fail(rec, 1, j, -205, lower - upper);
}

int reportFixedOutsideBounds(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t j, double lower, double upper)
{
    printVariableLine(ctx, j);
    const double userLo = ctx->app_xLoBnds[j], userUp = ctx->app_xUpBnds[j];
    // The deduced range may have closed with lower slightly above upper, so the larger end is
    // compared with the user's lower bound. This mirrors the test in complementarityDoubleton;
    // when it does not hold, lower must exceed the user's upper bound.
    const double high = std::max(lower, upper);
    if (userLo - ctx->presolve_tol > high) {
        printMessage(ctx, "       deduced upper bound = %24.14e is less than\n", high);
        printMessage(ctx, "       lower bound = %24.14e\n", userLo);
        return fail(rec, 1, j, -205, userLo - high);
    }
    printMessage(ctx, "       deduced lower bound = %24.14e is greater than\n", lower);
    printMessage(ctx, "       upper bound = %24.14e\n", userUp);
    return fail(rec, 1, j, -205, lower - userUp);
}

// Applies only to a model without rows, and stops at the first variable that runs off.
// Complementarity pairs can still make such a model infeasible, so their presence turns the
// verdict into "unbounded if feasible".
int checkUnboundedNoCons(ZLV_context *ctx, ZLV_presolve_record *rec)
{
    if (ctx->app_m >= 1 || ctx->app_n <= 0) return 0;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        if (!presolveLinearOnly(ctx, j) || presolveHasPartner(ctx, j)) continue;
        if (!presolveObjectiveRunsOff(ctx, rec->objCoefs[j], ctx->app_xLoPresolve[j], ctx->app_xUpPresolve[j])) continue;
        return reportUnboundedVar(ctx, rec, j, ctx->app_numCompCons > 0);
    }
    return 0;
}
