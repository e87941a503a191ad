/* minlpPseudo.cpp -- pseudo-costs: seeding, learning from nodes and from
 * strong branching, the average of the unobserved directions, the score. */
#include "minlp/minlpPseudo.h"

#include <cmath>

#include "context/zlvMemory.h"
#include "minlp/minlpNode.h"

namespace {

// Types 1 and 2 are integer and binary. Without a type array every variable counts as continuous.
bool isIntegerVar(const ZLV_context *ctx, int32_t j)
{
    return ctx->app_xType != nullptr && (ctx->app_xType[j] == 1 || ctx->app_xType[j] == 2);
}

/* One observation q of a direction; the cost is the mean of the
 * observations of that direction. */
void observe(double *sum, int32_t *count, double *cost, double q)
{
    *sum += q;
    // The first observation replaces the seed or average held in cost instead of being mixed with
    // it: after a seed of 5, the observations 2 and 4 give costs of 2 and then 3.
    const int32_t k = *count;
    *count = k + 1;
    *cost = k == 0 ? q : *sum / (k + 1);
}

/* The mean of every observed direction; unobserved integer directions
 * follow it, so that the root seeds give way as soon as anything is known. */
void recomputeAverage(MINLP_pseudo_costs *pc)
{
    const ZLV_context *ctx = pc->ctx;
    const int32_t n = ctx->app_n;
    double sum = 0.0;
    int32_t terms = 0;
    // Averages the costs of the directions, not the single observations, so a direction seen ten
    // times weighs no more than one seen once.
    for (int32_t i = 0; i < n; ++i) {
        if (pc->downCount[i] > 0) {
            sum += pc->downCost[i];
            ++terms;
        }
        if (pc->upCount[i] > 0) {
            sum += pc->upCost[i];
            ++terms;
        }
    }
    if (terms == 0) {
        pc->average = -1.0;
        return;
    }
    pc->average = sum / terms;
    // A negative average is stored but not handed out, so unobserved directions keep the cost they
    // had.
    if (pc->average < 0.0) return;
    for (int32_t i = 0; i < n; ++i) {
        if (!isIntegerVar(ctx, i)) continue;
        if (pc->downCount[i] == 0) pc->downCost[i] = pc->average;
        if (pc->upCount[i] == 0) pc->upCost[i] = pc->average;
    }
}

} // namespace

// The record comes back with zero counts and an average of -1. PSEUDOinit has to run before the
// costs of unobserved variables mean anything.
MINLP_pseudo_costs *PSEUDOcreate(ZLV_context *ctx)
{
    MINLP_pseudo_costs *pc = nullptr;
    allocRecord(ctx, &pc);
    pc->ctx = ctx;
    pc->average = -1.0;
    const uint64_t n = static_cast<uint64_t>(ctx->app_n > 0 ? ctx->app_n : 1);
    try {
        allocDoubleArray(ctx, &pc->downCost, n);
        allocDoubleArray(ctx, &pc->upCost, n);
        allocDoubleArray(ctx, &pc->downSum, n);
        allocDoubleArray(ctx, &pc->upSum, n);
        allocIntArray(ctx, &pc->downCount, n);
        allocIntArray(ctx, &pc->upCount, n);
    } catch (...) {
        // Releases the arrays allocated so far along with the record, then passes the error on.
        PSEUDOfree(pc);
        throw;
    }
    return pc;
}

void PSEUDOfree(MINLP_pseudo_costs *pc)
{
    if (pc == nullptr) return;
    freeDoubleArray(&pc->downCost);
    freeDoubleArray(&pc->upCost);
    freeDoubleArray(&pc->downSum);
    freeDoubleArray(&pc->upSum);
    freeIntArray(&pc->downCount);
    freeIntArray(&pc->upCount);
    freeRecord(&pc);
}

// Expects app_n entries in g. Counts and sums are left alone, so the seeds do not count as
// observations.
void PSEUDOinit(const double *g, MINLP_pseudo_costs *pc)
{
    const ZLV_context *ctx = pc->ctx;
    for (int32_t i = 0; i < ctx->app_n; ++i) {
        if (isIntegerVar(ctx, i)) {
            pc->downCost[i] = pc->upCost[i] = std::fabs(g[i]);
        } else {
            pc->downCost[i] = pc->upCost[i] = -1.0;
        }
    }
    pc->initialised = 1;
}

void PSEUDOupdate(ZLV_context *ctx, MINLP_node *node, MINLP_pseudo_costs *pc)
{
    const int32_t j = NODEgetBranchVar(node);
    const int32_t tag = NODEgetBranchChild(node);
    MINLP_node *parent = NODEgetParent(node);
    // Only a child made by branching on a variable teaches anything; the root and nodes with
    // another branch tag are passed over.
    if (j < 0 || (tag != 1 && tag != 2) || parent == nullptr) return;
    /* The parent's point has the parent's stored length, which is the
     * user's n for every node of the tree. */
    double *xp = nullptr;
    const int32_t len = parent->relaxNumVars > ctx->app_n ? parent->relaxNumVars : ctx->app_n;
    allocDoubleArray(ctx, &xp, static_cast<uint64_t>(len > 0 ? len : 1));
    const int have = NODEgetRelaxationX(parent, xp);
    // Copied out before the buffer is released; the value is used only if the parent really had a
    // stored point.
    const double xj = xp[j];
    freeDoubleArray(&xp);
    if (have != 1) return;
    // The absolute change is taken, so the cost is never negative whichever way the objective
    // moved.
    const double delta = std::fabs(NODEgetRelaxationObj(node) - NODEgetRelaxationObj(parent));
    // The down child got a new upper bound. With a parent value of 2.3, a bound of 2 and an
    // objective change of 0.6, the unit cost is 0.6 / 0.3 = 2. The up branch does the same with
    // the new lower bound. Both require a positive distance, which rules out division by zero, and
    // a finite bound.
    if (tag == 1) {
        const double e = NODEgetBranchUpper(node);
        if (xj - e > 0.0 && e < ctx->bndrange)
            observe(&pc->downSum[j], &pc->downCount[j], &pc->downCost[j], delta / (xj - e));
    } else {
        const double e = NODEgetBranchLower(node);
        if (e - xj > 0.0 && e > -ctx->bndrange)
            observe(&pc->upSum[j], &pc->upCount[j], &pc->upCost[j], delta / (e - xj));
    }
    recomputeAverage(pc);
}

// Takes the unit cost as given, without a distance. A direction other than 1 or 2 records nothing
// and only refreshes the average.
void PSEUDOset(ZLV_context *, int32_t var, int32_t direction, MINLP_pseudo_costs *pc, double unitCost)
{
    if (direction == 1) observe(&pc->downSum[var], &pc->downCount[var], &pc->downCost[var], unitCost);
    else if (direction == 2) observe(&pc->upSum[var], &pc->upCount[var], &pc->upCost[var], unitCost);
    recomputeAverage(pc);
}

// Any direction other than 1 reads the up count.
int32_t PSEUDOgetCount(const MINLP_pseudo_costs *pc, int32_t var, int32_t direction)
{
    return direction == 1 ? pc->downCount[var] : pc->upCount[var];
}

// The smaller estimate counts twice, which favours variables that change the objective on both
// sides: estimates of 3 and 3 score 9, while 0 and 6 score 6.
double PSEUDOscore(const MINLP_pseudo_costs *pc, int32_t var, double upDistance, double downDistance)
{
    const double d = downDistance * pc->downCost[var];
    const double u = upDistance * pc->upCost[var];
    const double lo = d < u ? d : u, hi = d < u ? u : d;
    return 2.0 * lo + hi;
}
