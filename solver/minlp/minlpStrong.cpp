/* minlpStrong.cpp -- strong branching at a node of the classic branch and
 * bound: candidates, child solves, pseudo-cost observations, node bounds. */
#include "minlp/minlpStrong.h"

#include <algorithm>
#include <cmath>

#include "api/zelvio.h"
#include "context/zlvMemory.h"
#include "linalg/zlvSort.h"
#include "linalg/zlvVector.h"
#include "minlp/minlpIncumbent.h"
#include "minlp/minlpNodeSub.h"

namespace {

// Strong branching solves trial children of a node to learn which integer variable is worth
// branching on. SBinit takes the relaxation point, scores a down and an up entry per variable and
// sorts them. Each SBstep call then takes the best entry left, sets up its child, solves it and
// feeds the result into the pseudo-costs or, for an empty child, into the node's bounds. The state
// field carries the control: 0 pick an entry, 1 child to set up, 2 child ready to solve, 3 pass
// over. The restore routines put back the point and the child's bounds afterwards.
int32_t varType(const ZLV_context *ctx, int32_t j) { return ctx->app_xType != nullptr ? ctx->app_xType[j] : 0; }

/* The node's child is the relaxation it was just solved as (a rounding
 * solve may have made it a fixed-integer problem since). */
bool holdsRelaxation(const MINLP_node *node)
{
    const ZLV_context *child = node->subCtx;
    // Equal app_n matters because SBinit copies n bounds out of the child and branches by the same
    // variable index; relaxX must exist for SBrestoreRelaxation.
    return child != nullptr && child->app_xLoBnds != nullptr && child->app_xUpBnds != nullptr && node->isNLP == 1 &&
           node->isFixedInt == 0 && node->isFeasPump == 0 && node->isMpec == 0 && node->isSBranch == 0 &&
           node->ctx != nullptr && child->app_n == node->ctx->app_n && node->hasRelaxation && node->relaxX != nullptr;
}

/* The branch of the relaxation child: its bounds with one of them moved. */
int restartBranch(MINLP_strong_branching *sb, MINLP_node *node, int32_t j, int32_t dir, double xj)
{
    ZLV_context *ctx = sb->ctx;
    const int32_t n = ctx->app_n;
    NodeScratch<double> lo, up;
    allocDoubleArray(ctx, &lo.data, static_cast<uint64_t>(n));
    allocDoubleArray(ctx, &up.data, static_cast<uint64_t>(n));
    // Each branch starts from the bounds saved by SBinit, so the one moved for an earlier
    // candidate does not carry over.
    std::copy(sb->lo, sb->lo + n, lo.data);
    std::copy(sb->up, sb->up + n, up.data);
    if (dir == 1) up[j] = std::min(up[j], std::floor(xj));
    else lo[j] = std::max(lo[j], std::ceil(xj));
    // An empty interval gives 0, on which SBstep ends the pass. With a lower bound of 2.5 and xj =
    // 2.7, the down branch would need x <= 2.
    if (up[j] < lo[j]) return 0;
    return NODErestartSBranch(ctx, lo.data, up.data, node) == 1 ? 1 : 0;
}

int finish(MINLP_strong_branching *sb)
{
    // State 3 makes every later SBstep return -1 at once, until SBinit opens a new pass.
    sb->state = 3;
    return -1;
}

} // namespace

MINLP_strong_branching *SBcreate(ZLV_context *ctx, int32_t debugOn, FILE *debugFile)
{
    MINLP_strong_branching *sb = nullptr;
    allocRecord(ctx, &sb);
    sb->ctx = ctx;
    sb->debugOn = debugOn;
    sb->debugFile = debugFile;
    const int32_t n = ctx->app_n > 0 ? ctx->app_n : 1;
    // The caller has no pointer to the record yet, so a failed allocation must release the arrays
    // already obtained before the failure travels on.
    try {
        allocDoubleArray(ctx, &sb->x, static_cast<uint64_t>(n));
        allocDoubleArray(ctx, &sb->scores, 2 * static_cast<uint64_t>(n));
        allocIntArray(ctx, &sb->candVar, 2 * static_cast<uint64_t>(n));
        allocIntArray(ctx, &sb->candDir, 2 * static_cast<uint64_t>(n));
        allocIntArray(ctx, &sb->order, 2 * static_cast<uint64_t>(n));
        allocDoubleArray(ctx, &sb->lo, static_cast<uint64_t>(n));
        allocDoubleArray(ctx, &sb->up, static_cast<uint64_t>(n));
    } catch (...) {
        SBfree(sb);
        throw;
    }
    sb->position = -1;
    sb->maxIterations = ctx->mip_strong_maxit;
    sb->maxCandidates = ctx->mip_strong_candlim;
    sb->noImproveLimit = 4;
    // Below any non-negative score, so the first such score counts as an improvement.
    sb->bestScore = -1.0;
    return sb;
}

void SBfree(MINLP_strong_branching *sb)
{
    if (sb == nullptr) return;
    freeDoubleArray(&sb->x);
    freeDoubleArray(&sb->scores);
    freeIntArray(&sb->candVar);
    freeIntArray(&sb->candDir);
    freeIntArray(&sb->order);
    freeDoubleArray(&sb->lo);
    freeDoubleArray(&sb->up);
    freeRecord(&sb);
}

// Returns 1 with the candidates sorted and the pass open, or 0 with nothing to try. The node's
// relaxation must be solved already, since its point and objective are the reference for every
// child.
int SBinit(MINLP_pseudo_costs *pc, MINLP_node *node, MINLP_strong_branching *sb)
{
    ZLV_context *ctx = sb->ctx;
    const int32_t n = ctx->app_n;
    sb->boundChanged = 0;
    sb->nodeInfeasible = 0;
    sb->nodeObj = NODEgetRelaxationObj(node);
    // Closed until the setup is complete: after the early return below, SBstep finds state 3 and
    // does nothing.
    sb->state = 3;
    /* Without pseudo-costs there is nothing to score or to teach. */
    if (NODEgetRelaxationX(node, sb->x) == 0 || pc == nullptr) return 0;
    sb->onRelaxation = holdsRelaxation(node);
    if (sb->onRelaxation) {
        std::copy(node->subCtx->app_xLoBnds, node->subCtx->app_xLoBnds + n, sb->lo);
        std::copy(node->subCtx->app_xUpBnds, node->subCtx->app_xUpBnds + n, sb->up);
    }
    for (int32_t i = 0; i < n; ++i) {
        // Variable i owns entries 2i (down, direction 1) and 2i+1 (up, direction 2), hence the
        // arrays of length 2n.
        const int32_t down = 2 * i, up = 2 * i + 1;
        sb->candVar[down] = sb->candVar[up] = i;
        sb->candDir[down] = 1;
        sb->candDir[up] = 2;
        sb->order[down] = down;
        sb->order[up] = up;
        // A negative score marks an entry not to be tried; continuous, fixed and nearly integral
        // variables keep it.
        sb->scores[down] = sb->scores[up] = -1.0;
        const int32_t t = varType(ctx, i);
        int32_t r = 0;
        if ((t != 1 && t != 2) || NODEisVarFixed(node, i) == 1 || isNearInteger(&r, 1e-4, sb->x[i]) == 1) continue;
        const double xi = sb->x[i];
        // The up distance goes first, then the down distance: xi = 2.3 passes 0.7 and 0.3.
        const double s = PSEUDOscore(pc, i, std::ceil(xi) - xi, xi - std::floor(xi));
        if (ctx->mip_branchrule == 2) {
            /* Only the directions that nothing has been learned about yet. */
            sb->scores[down] = PSEUDOgetCount(pc, i, 1) == 0 ? s : -1.0;
            sb->scores[up] = PSEUDOgetCount(pc, i, 2) == 0 ? s : -1.0;
        } else {
            sb->scores[down] = sb->scores[up] = s;
        }
    }
    const int32_t entries = 2 * n;
    if (entries > 0) {
        // The sort moves its keys, while scores must stay indexed by entry, so it works on a copy.
        NodeScratch<double> keys;
        allocDoubleArray(ctx, &keys.data, static_cast<uint64_t>(entries));
        for (int32_t k = 0; k < entries; ++k) keys[k] = sb->scores[k];
        quickSortDoubleInt(keys.data, sb->order, 0, entries - 1);
    }
    // SBstep walks from the end towards the front, so the highest score comes first. With no
    // variables this is -1 and the first step ends the pass.
    sb->position = entries - 1;
    sb->numTried = 0;
    sb->noImprove = 0;
    sb->bestScore = -1.0;
    sb->state = 0;
    return 1;
}

// Handles one candidate per call. Returns 0 while entries remain in the list and -1 when the pass
// is over; x, lambda, obj and c serve the child solve, so x no longer holds the node's point
// afterwards.
int SBstep(MINLP_strong_branching *sb, MINLP_solver_record *solver, MINLP_pseudo_costs *pc, MINLP_node *node,
           MINLP_linear_store *linStore, double *x, double *lambda, int evalStatus, double *obj, double *c,
           double *, double *, double *, double *, void *userParams)
{
    ZLV_context *ctx = sb->ctx;
    if (ctx->mip_branchrule == 1 || x == nullptr || pc == nullptr) return -1;
    if (sb->state == 3) return -1;

    if (sb->state == 0) {
        // The order is sorted, so the first negative score means no usable entry is left. numTried
        // counts directions, not variables, hence twice the candidate limit.
        if (sb->position < 0 || sb->scores[sb->order[sb->position]] < 0.0 ||
            sb->numTried >= 2 * sb->maxCandidates || sb->noImprove >= sb->noImproveLimit)
            return finish(sb);
        sb->state = 1;
    }
    const int32_t k = sb->order[sb->position];
    const int32_t j = sb->candVar[k], dir = sb->candDir[k];
    const double xj = sb->x[j];

    // The cheaper setup reuses the relaxation child with one bound moved; state 2 then skips the
    // general setup below.
    if (sb->state == 1 && sb->onRelaxation) {
        if (MINLPcountSolve(solver, "BB strong branching MINLP(y_k)") != 0) return finish(sb);
        if (restartBranch(sb, node, j, dir, xj) == 0) return finish(sb);
        sb->state = 2;
    }
    if (sb->state == 1) {
        const int32_t n = ctx->app_n;
        NodeScratch<double> lo, up;
        allocDoubleArray(ctx, &lo.data, static_cast<uint64_t>(n));
        allocDoubleArray(ctx, &up.data, static_cast<uint64_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            lo[i] = solver->xLo[i];
            up[i] = solver->xUp[i];
        }
        // With xj = 2.3, root bounds 0..10 and node bounds 1..5, the down child gets 1..2 and the
        // up child 3..5. Node bounds are merged here for variable j only.
        if (dir == 1) up[j] = std::min(up[j], std::floor(xj));
        else lo[j] = std::max(lo[j], std::ceil(xj));
        lo[j] = std::max(lo[j], NODEgetVarLowerBound(node, solver->xLo, j));
        up[j] = std::min(up[j], NODEgetVarUpperBound(node, solver->xUp, j));
        if (up[j] < lo[j]) return finish(sb);
        if (solver->reuseSubproblems) NODEsetSubproblemReuse(node, 1);
        if (MINLPcountSolve(solver, "BB strong branching MINLP(y_k)") != 0) return finish(sb);
        if (NODEinitSBranch(ctx, linStore, lo.data, up.data, node) != 1) return finish(sb);
        sb->state = 2;
    }

    /* State 2: solve the child and learn from it. */
    double errors[4] = {0.0, 0.0, 0.0, 0.0};
    const int rc = MINLPsolveBookedNode(solver, node, x, lambda, evalStatus, obj, c, userParams, &errors[0],
                                        &errors[1], &errors[2], &errors[3]);
    double score = -1.0;
    if (rc >= -299 && rc <= -200) {
        /* The child's side is empty: the node keeps only the other side. */
        NODEmarkNoBranch(node);
        // If x <= 2 is infeasible at xj = 2.3, the node gets the lower bound 3; if x >= 3 is, the
        // upper bound 2.
        if (dir == 1) NODEaddVarBound(node, ctx, j, 1, std::ceil(xj));
        else NODEaddVarBound(node, ctx, j, 2, std::floor(xj));
        sb->boundChanged = 1;
        // When both sides of j have proved empty the bounds cross, for example 3 above 2, and the
        // node itself has no solution.
        if (NODEgetVarUpperBound(node, solver->xUp, j) < NODEgetVarLowerBound(node, solver->xLo, j)) {
            sb->nodeInfeasible = 1;
            return finish(sb);
        }
    } else if (rc >= -199 && rc <= 0) {
        const double dist = dir == 1 ? xj - std::floor(xj) : std::ceil(xj) - xj;
        // The observation is the objective change per unit moved: from 10 to 10.6 over a distance
        // of 0.3 gives 2. A zero distance would divide by zero.
        if (dist > 0.0) PSEUDOset(ctx, j, dir, pc, std::fabs(*obj - sb->nodeObj) / dist);
        score = PSEUDOscore(pc, j, std::ceil(xj) - xj, xj - std::floor(xj));
    }
    sb->state = 0;
    // Progress is judged only once both directions of j have observations. An infeasible or failed
    // child leaves score at -1 and so counts as no improvement; a better score restarts the count.
    if (PSEUDOgetCount(pc, j, 1) > 0 && PSEUDOgetCount(pc, j, 2) > 0) {
        if (score > sb->bestScore) {
            sb->bestScore = score;
            sb->noImprove = 0;
        } else {
            sb->noImprove++;
        }
    }
    sb->numTried++;
    sb->position--;
    if (sb->position >= 0) return 0;
    return finish(sb);
}

// Copies back the point SBinit saved; x must have room for app_n values.
void SBrestoreX(const MINLP_strong_branching *sb, double *x)
{
    for (int32_t i = 0; i < sb->ctx->app_n; ++i) x[i] = sb->x[i];
}

void SBrestoreRelaxation(const MINLP_strong_branching *sb, MINLP_node *node)
{
    // Only a pass that branched on the relaxation child itself has moved its bounds; otherwise
    // there is nothing to put back.
    if (!sb->onRelaxation || node->subCtx == nullptr || !node->hasRelaxation) return;
    ZLV_context *child = node->subCtx;
    const int32_t n = sb->ctx->app_n;
    if (child->isNewApi) {
        ZV_set_var_lobnds_all(child, sb->lo);
        ZV_set_var_upbnds_all(child, sb->up);
    } else {
        ZLV_chgvarbnds(child, sb->lo, sb->up);
    }
    // The start point goes back along with the bounds, so the child again matches the node's
    // relaxation rather than the last branch.
    if (node->subX != nullptr) std::copy(node->relaxX, node->relaxX + n, node->subX);
}

int SBboundChanged(const MINLP_strong_branching *sb) { return sb->boundChanged; }
int SBnodeInfeasible(const MINLP_strong_branching *sb) { return sb->nodeInfeasible; }
