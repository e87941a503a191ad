/* barrierPenalty.cpp -- penalised and relaxed constraints: which rows get
 * extra variables in this run, and where those variables start. */
#include "barrier/barrierPenalty.h"

#include <algorithm>
#include <cmath>

#include "barrier/barrierConeEval.h"
#include "context/zlvMemory.h"

namespace {

/* A violation counts when it exceeds 1e-6 relative to the bound (at least 1). */
bool violates(double amount, double bound)
{
    // For a bound of 1000 the threshold is 1e-3, so an excess of 0.0005 does not count and 0.002
    // does; for a bound of 0.5 it stays at 1e-6.
    return amount > 1e-6 * std::max(1.0, bound);
}

/* Whether rule `rule` (2 all, 3 equalities, 4 violated at the start point)
 * penalises internal constraint j. */
bool penalised(const ZLV_context *ctx, int32_t rule, int32_t j)
{
    const int32_t type = ctx->conType[j];
    // Without constraint values c counts as 0, so under rule 4 a lower bound of 2 is violated and
    // one of -2 is not.
    const double c = ctx->pre_c != nullptr ? ctx->pre_c[j] : 0.0;
    const double lo = ctx->pre_cLoBnds[j];
    const double up = ctx->pre_cUpBnds[j];
    switch (type) {
    case 1:
    case 3:
        return rule == 2 || (rule == 4 && violates(lo - c, lo));
    case 2:
    case 6:
        return rule == 2 || (rule == 4 && violates(c - up, up));
    case 4:
        return rule == 2 || rule == 3 || (rule == 4 && violates(std::fabs(c - lo), lo));
    default:
        return false;
    }
}

} // namespace

void setupPenaltyCons(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    // The counts and the active flag are cleared before the early returns, so a run without
    // penalties keeps nothing from an earlier one.
    b.barNumPenalisedCons = 0;
    b.barNumPenalisedEq = 0;
    b.barNumPenalisedIneq = 0;
    b.barNumPenaltyVars = 0;
    ctx->barPenaltyActive = 0;
    const int32_t rule = ctx->barPenaltyconsInUse;
    if (rule != 2 && rule != 3 && rule != 4) return;
    if (ctx->algorithmInUse != 1 && ctx->algorithmInUse != 2) return;
    const int32_t m = ctx->pre_m;
    if (m <= 0) return;
    allocIntArray(ctx, &b.barPenalisedCons, static_cast<uint64_t>(m));
    for (int32_t j = 0; j < m; ++j) {
        if (!penalised(ctx, rule, j)) continue;
        b.barPenalisedCons[b.barNumPenalisedCons++] = j;
        if (ctx->conType[j] == 4) b.barNumPenalisedEq++;
        else b.barNumPenalisedIneq++;
    }
    // An equality needs one variable per sign of its residual: 3 inequalities and 2 equalities
    // give 3 + 2 * 2 = 7 variables.
    b.barNumPenaltyVars = b.barNumPenalisedIneq + 2 * b.barNumPenalisedEq;
    ctx->barPenaltyActive = b.barNumPenaltyVars > 0 ? 1 : 0;
}

void initPenaltyVars(ZLV_context *ctx, double *x)
{
    // Penalty variables directly follow the pre_n internal variables. They start strictly inside p
    // >= 0, which leaves their bound slacks room to be positive.
    const int32_t first = ctx->pre_n;
    for (int32_t k = 0; k < ctx->bar.barNumPenaltyVars; ++k) x[first + k] = 0.1;
}

void setupRelaxation(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const bool algorithm = ctx->algorithmInUse == 1 || ctx->algorithmInUse == 2;
    b.barRelaxOn = (ctx->bar_relaxcons == 1 || ctx->bar_relaxcons == 3) && algorithm ? 1 : 0;
    b.barNumRelaxVars = 0;
    if (!b.barRelaxOn) return;
    for (int32_t j = 0; j < ctx->pre_m; ++j)
        if (ctx->conType[j] == 4) b.barNumRelaxVars++;
}

void initRelaxVars(ZLV_context *ctx, double *x)
{
    // Zero is the middle of the symmetric range of a relaxation variable, so at the start the
    // relaxed equality rows are unchanged.
    for (int32_t j = ctx->bar.barPenaltyVarsEnd; j < ctx->bar.barNumVars; ++j) x[j] = 0.0;
}

// Slacks follow the variables in x in three blocks: inequality rows, cones, bound rows. The
// variables must be set first, since the bound slacks are read from them.
void initSlacks(ZLV_context *ctx, const double *c, const double *cLo, const double *cUp,
                const int32_t *conType, const int32_t *boundVar, double margin,
                const int32_t *boundSide, const double *boundValue, double *x)
{
    const ZLV_barrier_state &b = ctx->bar;
    const double range = ctx->bndrange;
    /* Inequality slacks, in the order of the internal constraints; a
     * reformulated cone's row from its added variables. */
    int32_t k = b.barNumVars;
    for (int32_t j = 0; j < ctx->pre_m; ++j) {
        const int32_t type = conType[j];
        // Classes 4 and 5 get no entry in this block. k moves only for the other rows, so it runs
        // separately from j.
        if (type == 4 || type == 5) continue;
        double s = margin;
        if (type == 6) s = coneReformSlack(ctx, x, j, margin);
        else if (cLo[j] > -range) s = std::max(margin, c[j] - cLo[j]);
        else if (cUp[j] < range) s = std::max(margin, cUp[j] - c[j]);
        x[k++] = s;
    }
    coneInitSlacks(ctx, x, margin);
    const int32_t first = b.barNumVars + b.barNumIneqRows + b.conesTotalDim;
    for (int32_t r = 0; r < b.barNumBoundRows; ++r) {
        const double v = x[boundVar[r]];
        // Side 1 is a lower bound, any other value an upper one; either way the distance is
        // positive inside the bound.
        const double s = boundSide[r] == 1 ? v - boundValue[r] : boundValue[r] - v;
        x[first + r] = std::max(margin, s);
    }
}
