/* barrierSwitchMap.cpp -- the start points of the feasibility problem and
 * of the return from it: the unknowns the two layouts share are carried
 * over block by block, the others start from the constraint values.
 *
 * Both layouts put the internal variables first, then penalty, relaxation
 * and reformulation variables (barNumVars in all), then the inequality
 * slacks (one per inequality row, in row order), the cone entries, and the
 * bound slacks: variable bounds first, then the bounds of the penalty and
 * relaxation variables. The internal part of barPrimalWork is already the
 * point the last run left (the initialisation copies pre_x). */
#include "barrier/barrierSwitch.h"

#include <algorithm>
#include <vector>

#include "barrier/barrierPenalty.h"

namespace {

int32_t varBoundRows(const ZLV_context *ctx)
{
    const ZLV_barrier_state &b = ctx->bar;
    return b.barNumBoundRows - b.barNumPenaltyVars - 2 * b.barNumRelaxVars - ctx->numConesReformulated;
}

/* First bound slack of a layout whose variables number numVars. */
int32_t boundSlackStart(const ZLV_context *ctx, int32_t numVars)
{
    return numVars + ctx->bar.barNumIneqRows + ctx->bar.conesTotalDim;
}

} // namespace

void initFeasibilityPoint(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    double *x = ctx->barPrimalWork;
    const int32_t P = ctx->barNumPrimal, nEq = b.barNumEqRows;
    /* Straight back into the feasibility problem: its last point. */
    if (ctx->barItersInState2 == 0 && b.switchesToFeas > 0 && b.switchFeasX != nullptr && b.switchFeasLen == P) {
        std::copy(b.switchFeasX, b.switchFeasX + P, x);
        return;
    }
    const double *ref = b.switchRefX;
    const int32_t refVars = b.switchRefNumVars;
    const int32_t vars = b.barNumVars;

    /* Penalty variables and the slacks of the penalised rows. */
    std::vector<double> saved(static_cast<size_t>(std::max(b.barNumPenalisedCons, 1)), 0.0);
    std::vector<double> kept(saved.size(), 0.0);
    std::vector<char> penalisedRow(static_cast<size_t>(std::max(b.barNumRows, 1)), 0);
    for (int32_t k = 0; k < b.barNumPenalisedCons; ++k) {
        const int32_t j = b.barPenalisedCons[k];
        const int32_t row = b.barRowOfCon[j];
        penalisedRow[row] = 1;
        if (ctx->conType[j] != 4) saved[k] = ref[refVars + row - nEq];
    }
    updatePenaltyVars(ctx, ctx->pre_c, ctx->pre_cLoBnds, ctx->pre_cUpBnds, x, saved.data(), kept.data(),
                      b.savedBarMu);
    for (int32_t k = 0; k < b.barNumPenalisedCons; ++k) {
        const int32_t j = b.barPenalisedCons[k];
        if (ctx->conType[j] != 4) x[vars + b.barRowOfCon[j] - nEq] = kept[k];
    }
    for (int32_t j = b.barPenaltyVarsEnd; j < b.barPenaltyVarsEnd + b.barNumRelaxVars; ++j) x[j] = 0.0;

    /* Inequality rows left unpenalised keep their slack. */
    for (int32_t l = nEq; l < nEq + b.barNumIneqRows; ++l)
        if (!penalisedRow[l]) x[vars + l - nEq] = ref[refVars + l - nEq];
    /* Variable bounds keep theirs; a penalty variable's bound slack is
     * the variable itself; relaxation slacks start at their bound. */
    const int32_t nVarBounds = varBoundRows(ctx);
    const int32_t from = boundSlackStart(ctx, refVars), to = boundSlackStart(ctx, vars);
    for (int32_t k = 0; k < nVarBounds; ++k) x[to + k] = ref[from + k];
    for (int32_t k = 0; k < b.barNumPenaltyVars; ++k) x[to + nVarBounds + k] = x[ctx->pre_n + k];
    for (int32_t k = 0; k < 2 * b.barNumRelaxVars; ++k)
        x[to + nVarBounds + b.barNumPenaltyVars + k] = b.relaxSlackInit;
}

void mapFeasibilityPointBack(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    double *x = ctx->barPrimalWork;
    const double *feas = b.switchFeasX;
    if (feas == nullptr) return;
    const int32_t vars = b.barNumVars, feasVars = b.switchFeasNumVars;
    for (int32_t j = b.barPenaltyVarsEnd; j < b.barPenaltyVarsEnd + b.barNumRelaxVars; ++j) x[j] = 0.0;
    for (int32_t l = 0; l < b.barNumIneqRows; ++l) x[vars + l] = feas[feasVars + l];
    const int32_t nVarBounds = varBoundRows(ctx);
    const int32_t from = boundSlackStart(ctx, feasVars), to = boundSlackStart(ctx, vars);
    for (int32_t k = 0; k < nVarBounds; ++k) x[to + k] = feas[from + k];
    for (int32_t k = 0; k < 2 * b.barNumRelaxVars; ++k)
        x[to + nVarBounds + b.barNumPenaltyVars + k] = b.relaxSlackInit;
}
