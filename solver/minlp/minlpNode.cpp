/* minlpNode.cpp -- life cycle, status and bound of a node of the classic tree. */
#include "minlp/minlpNode.h"

#include <algorithm>
#include <cfloat>

#include "api/zelvio.h"
#include "context/zlvMemory.h"
#include "minlp/minlpCutPool.h"
#include "state/minlpSubproblem.h"

namespace {

// Takes a tree node from allocation through use, reset and release, and passes its result up to
// the parent. NODEalloc yields an unused node and NODEinit places it under a parent. A final
// status given to NODEsetStatus leaves the node's bound with the parent, unlinks the node and
// resets it for another NODEinit. The child instance and its arrays outlive a reset, so they can
// move between nodes by detach and attach until NODEfreeSubproblem releases them.
// NODEpropagateBound then tightens the ancestors from live children or from the bounds closed
// children left behind.
double worstObjective(int32_t goal) { return goal == 1 ? -DBL_MAX : DBL_MAX; }

/* The bound that carries no information for the goal. */
double noInformation(int32_t goal) { return goal == 1 ? DBL_MAX : -DBL_MAX; }

void freePools(MINLP_node *node)
{
    poolDestroy(&node->localPool);
    poolDestroy(&node->globalPool);
}

/* Everything a node owns apart from its pools and its child instance. */
void freeDecisionAndPoints(MINLP_node *node)
{
    if (node->hasRelaxation || node->relaxX != nullptr) {
        freeDoubleArray(&node->relaxX);
        freeIntArray(&node->relaxVarStatus);
        freeIntArray(&node->relaxConStatus);
        node->hasRelaxation = 0;
    }
    freeIntArray(&node->gubZeroVars);
    freeIntArray(&node->gubOneVars);
    freeIntArray(&node->fixedVars);
    freeDoubleArray(&node->fixedValues);
    // The capacity must drop to zero with its arrays, or the next append would take the old slots
    // as still there and write through released memory.
    node->fixedCapacity = 0;
    freeIntArray(&node->extraBoundVars);
    freeIntArray(&node->extraBoundKinds);
    freeDoubleArray(&node->extraBoundValues);
    node->extraCapacity = 0;
    freeDoubleArray(&node->intPoint);
    /* The pump target is the record's too: the record must not keep it. */
    if (node->subRecord != nullptr && node->subRecord->pumpTarget == node->pumpTarget)
        node->subRecord->pumpTarget = nullptr;
    freeDoubleArray(&node->pumpTarget);
}

// The inner blocks go first because they are reached through the record. r->node is a cell holding
// a node pointer, the one NODEattachSubproblem writes through, so this releases the cell and not
// the node.
void freeSubproblemRecord(MINLP_subproblem_record **record)
{
    MINLP_subproblem_record *r = *record;
    if (r == nullptr) return;
    freeRecord(&r->node);
    freeRecord(&r->storeA);
    freeRecord(&r->storeB);
    freeRecord(record);
}

} // namespace

MINLP_node *NODEalloc(ZLV_context *ctx, int32_t id, int32_t debugOn, FILE *debugFile, int32_t nodeFlag)
{
    MINLP_node *node = nullptr;
    allocRecord(ctx, &node);
    node->id = id;
    node->debugOn = debugOn;
    node->debugFile = debugFile;
    node->nodeFlag = nodeFlag;
    node->isUnused = 1;
    node->reuseSubproblem = 0;
    node->ctx = ctx;
    return node;
}

// Starts with NODEreset, which frees what the node still holds, so each pointer in it must be null
// or owned by it on entry. With resetPools zero the node keeps its old pools; otherwise both are
// dropped and only a root gets a fresh global pool.
void NODEinit(ZLV_context *ctx, MINLP_node *node, MINLP_node *parent, int32_t objGoal, int32_t outSub,
              int32_t resetPools)
{
    NODEreset(node, resetPools);
    node->ctx = ctx;
    node->isUnused = 0;
    node->parent = parent;
    node->child1 = node->child2 = node->child3 = nullptr;
    node->childStatus1 = node->childStatus2 = node->childStatus3 = 0;
    node->objGoal = objGoal;
    node->outSub = outSub;
    node->relaxObj = worstObjective(objGoal);
    node->status = NODE_STATUS_NONE;
    node->level = parent != nullptr ? parent->level + 1 : 0;
    node->hasRelaxation = node->hasBound = node->nBranchDecType = 0;
    node->gubCon = node->gubNumZero = node->gubNumOne = 0;
    node->numFixed = node->fixedCapacity = node->numExtraBounds = node->extraCapacity = 0;
    node->isFeasNLP = node->isFixedInt = node->isFeasPump = node->isSBranch = node->isMpec = 0;
    node->hasIntPoint = 0;
    // Zero is a valid variable and GUB index, so "none" has to be written as -1 over the zeros the
    // reset left.
    node->branchVar = -1;
    node->gubIndex = -1;
    node->branchLo = -DBL_MAX;
    node->branchUp = DBL_MAX;
    node->isNLP = -1;
    if (resetPools) {
        node->localPool = nullptr;
        node->globalPool = nullptr;
        if (parent == nullptr) {
            // The pool size is kept between 2 and the largest hash size: with no linear
            // inequalities it is 2, with 50 it is 50 unless the maximum is smaller.
            const int32_t linIneq = std::max(2, ctx->numConsLinIneq);
            node->globalPool = poolCreate(ctx, node, 2, std::min(poolGetMaxHashSize(), linIneq));
        }
    }
    node->numUserCons = ctx->app_m;
}

// Clears by saving a shallow copy, zeroing the whole record and copying back the fields that
// survive. A new field is therefore lost on reset unless it is added to the list below. The reuse
// flag is not on it, so a kept child instance is marked for reuse again only by a later call.
void NODEreset(MINLP_node *node, int32_t freePoolsToo)
{
    if (node == nullptr) return;
    if (freePoolsToo) freePools(node);
    freeDecisionAndPoints(node);
    /* What survives a reset: the identity, the child instance and its arrays,
     * and (unless freed above) the pools. */
    MINLP_node kept = *node;
    *node = MINLP_node{};
    node->id = kept.id;
    node->debugOn = kept.debugOn;
    node->debugFile = kept.debugFile;
    node->nodeFlag = kept.nodeFlag;
    node->ctx = kept.ctx;
    node->subRecord = kept.subRecord;
    node->subCtx = kept.subCtx;
    node->subX = kept.subX;
    node->subLambda = kept.subLambda;
    node->subC = kept.subC;
    node->subObjGrad = kept.subObjGrad;
    node->subJac = kept.subJac;
    node->subHess = kept.subHess;
    node->subHessVec = kept.subHessVec;
    node->userX = kept.userX;
    node->userLambda = kept.userLambda;
    node->localPool = kept.localPool;
    node->globalPool = kept.globalPool;
    node->isUnused = 1;
}

void NODEfreeSubproblem(MINLP_node *node)
{
    if (node == nullptr) return;
    if (node->subCtx != nullptr) {
        // An instance has to be released through the API family that it belongs to.
        if (node->subCtx->isNewApi) ZV_free(&node->subCtx);
        else ZLV_free(&node->subCtx);
        node->subCtx = nullptr;
    }
    // The target array itself is not released here; it belongs to the node and goes with
    // freeDecisionAndPoints.
    if (node->subRecord != nullptr && node->subRecord->pumpTarget == node->pumpTarget)
        node->subRecord->pumpTarget = nullptr;
    freeSubproblemRecord(&node->subRecord);
    freeDoubleArray(&node->subX);
    freeDoubleArray(&node->subLambda);
    freeDoubleArray(&node->subC);
    freeDoubleArray(&node->subObjGrad);
    freeDoubleArray(&node->subJac);
    freeDoubleArray(&node->subHess);
    freeDoubleArray(&node->subHessVec);
    freeDoubleArray(&node->userX);
    freeDoubleArray(&node->userLambda);
}

// The caller's pointer and the parent's child link are not cleared, so both must be dropped by the
// caller. With freeSubproblem zero the child instance and its arrays stay alive and need another
// holder.
void NODEfree(MINLP_node *node, int32_t freeSubproblem, int32_t freePoolsToo)
{
    if (node == nullptr) return;
    if (freeSubproblem) NODEfreeSubproblem(node);
    if (freePoolsToo) freePools(node);
    freeDecisionAndPoints(node);
    freeRecord(&node);
}

// Overwrites the node's pointers without releasing what they held, so an earlier instance must be
// detached or freed first.
void NODEattachSubproblem(ZLV_context *subCtx, MINLP_subproblem_record *record, double *subX, double *subLambda,
                          double *subC, double *subObjGrad, double *subJac, double *subHess, double *subHessVec,
                          double *userX, double *userLambda, MINLP_node *node)
{
    node->subCtx = subCtx;
    node->subRecord = record;
    node->subX = subX;
    node->subLambda = subLambda;
    node->subC = subC;
    node->subObjGrad = subObjGrad;
    node->subJac = subJac;
    node->subHess = subHess;
    node->subHessVec = subHessVec;
    node->userX = userX;
    node->userLambda = userLambda;
    if (record != nullptr && record->node != nullptr) *record->node = node;
    node->reuseSubproblem = 1;
}

void NODEdetachSubproblem(ZLV_context *ctx, MINLP_node *node, int32_t makeGlobalPool)
{
    // Nothing is freed: whoever fetched these pointers beforehand is now responsible for them.
    node->subCtx = nullptr;
    node->subRecord = nullptr;
    node->subX = node->subLambda = node->subC = node->subObjGrad = nullptr;
    node->subJac = node->subHess = node->subHessVec = nullptr;
    node->userX = node->userLambda = nullptr;
    /* A pool needs at least two buckets' worth of size, whatever the
     * parent counted. */
    if (makeGlobalPool && node->parent != nullptr)
        node->globalPool = poolCreate(ctx, node, 2, std::max(2, node->parent->numLocalCuts));
}

/* ---- Status and bound ------------------------------------------------------ */

void NODEsetStatus(int32_t status, MINLP_node *node, int32_t freePoolsToo)
{
    node->status = status;
    if (status < NODE_STATUS_INTEGER || status > NODE_STATUS_ERROR || node->parent == nullptr) return;
    MINLP_node *p = node->parent;
    // Read before the reset below, which wipes the bound.
    const double bound = NODEgetBound(node);
    if (p->child1 == node) {
        p->childStatus1 = status;
        p->childBound1 = bound;
        p->child1 = nullptr;
    } else if (p->child2 == node) {
        p->childStatus2 = status;
        p->childBound2 = bound;
        p->child2 = nullptr;
    } else if (p->child3 == node) {
        p->childStatus3 = status;
        p->childBound3 = bound;
        p->child3 = nullptr;
    }
    NODEreset(node, freePoolsToo);
}

double NODEgetBound(const MINLP_node *node)
{
    if (node->hasBound) return node->bound;
    return noInformation(node->objGoal);
}

void NODEsetBound(MINLP_node *node, double value)
{
    node->bound = value;
    node->hasBound = 1;
}

// For a minimisation this is +DBL_MAX. Such a child drops out of the minimum taken in
// NODEpropagateBound: next to a sibling at 7 the parent gets 7.
void NODEsetBoundWorst(MINLP_node *node)
{
    node->hasBound = 1;
    node->bound = worstObjective(node->objGoal);
}

namespace {

// A closed child is no longer linked, so its saved status and bound stand in for it. A child that
// was not created yet gives the uninformative bound, which stops the propagation at its parent.
double childValue(const MINLP_node *child, int32_t childStatus, double childBound, int32_t goal)
{
    if (child != nullptr) return NODEgetBound(child);
    if (childStatus != 0) return childBound;
    return noInformation(goal);
}

} // namespace

// Climbs while the weaker of the two children's bounds improves on the parent's. When minimising,
// a parent at 3 with children at 5 and 7 rises to 5; with children at 3 and 7 nothing changes, so
// no ancestor can change either and the climb ends. Returns 1 only when the root's bound was
// moved.
int NODEpropagateBound(MINLP_node *node)
{
    for (MINLP_node *p = node->parent; p != nullptr; p = p->parent) {
        const double b = NODEgetBound(p);
        const double v1 = childValue(p->child1, p->childStatus1, p->childBound1, p->objGoal);
        const double v2 = childValue(p->child2, p->childStatus2, p->childBound2, p->objGoal);
        double e;
        if (p->objGoal == 0) {
            e = std::min(v1, v2);
            if (!(b < e)) return 0;
            // Both children of the root are at the worst value here; the root keeps its last bound
            // instead of taking an infinite one.
            if (e == DBL_MAX && p->parent == nullptr) return 0;
        } else if (p->objGoal == 1) {
            e = std::max(v1, v2);
            if (!(b > e)) return 0;
            if (e == -DBL_MAX && p->parent == nullptr) return 0;
        } else {
            return 0;
        }
        p->hasBound = 1;
        p->bound = e;
        if (p->parent == nullptr) return 1;
    }
    return 0;
}
