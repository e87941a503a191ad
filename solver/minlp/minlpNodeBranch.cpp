/* minlpNodeBranch.cpp -- branching decisions of a node, the bounds they put on
 * the chain to the root, the stored relaxation and the accessors. */
#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "api/zelvio.h"
#include "api/zlvGetters.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "minlp/minlpGub.h"
#include "minlp/minlpNode.h"
#include "state/minlpSubproblem.h"

namespace {

// Records what a node decides and answers which bounds follow for a variable along the path to the
// root. A decision is stored in the node alone, with the fixings it implies in GUB constraints and
// any extra bounds; queries walk the parent links and intersect what each node imposes, so nothing
// is copied down to children. The decision type acts as a switch: while it is 0, the bound queries
// ignore the node's fixings and extra bounds. The rest keeps the solved relaxation and an integer
// point for later comparison and gives access to the node's fields.
constexpr int32_t kGrowStep = 8;

// The two arrays are parallel and share one capacity, so they must grow together. Growth asks for
// a larger size on a filled array and relies on the existing entries being kept: the ninth fixing
// raises the capacity from 8 to 16.
void appendFixed(MINLP_node *node, ZLV_context *ctx, int32_t var, double value)
{
    if (node->numFixed >= node->fixedCapacity) {
        node->fixedCapacity += kGrowStep;
        allocIntArray(ctx, &node->fixedVars, static_cast<uint64_t>(node->fixedCapacity));
        allocDoubleArray(ctx, &node->fixedValues, static_cast<uint64_t>(node->fixedCapacity));
    }
    node->fixedVars[node->numFixed] = var;
    node->fixedValues[node->numFixed] = value;
    node->numFixed++;
}

/* Implied fixings of x[var] = value from every GUB that holds the variable. */
void addImplications(MINLP_node *node, ZLV_context *ctx, int32_t var, double value, const double *xLo,
                     const double *xUp, const MINLP_gub_record *gubs)
{
    // The implications hold for a variable at 0 or 1; a general integer fixed at 3, say, implies
    // nothing here.
    if (gubs == nullptr || (value != 0.0 && value != 1.0)) return;
    int32_t cursor = -1;
    for (int32_t g = GUBnextContaining(gubs, var, &cursor); g >= 0; g = GUBnextContaining(gubs, var, &cursor)) {
        // At most one member of a GUB can be 1, so the others go to 0. With members 2, 5 and 7 and
        // variable 5 set to 1, variables 2 and 7 are fixed at 0. Members already fixed on the
        // chain or on side 0 of a GUB decision are passed over, which also avoids duplicates when
        // two GUBs share a variable.
        if (value == 1.0) {
            int32_t vc = -1;
            for (int32_t v = GUBnextVar(gubs, g, &vc); v >= 0; v = GUBnextVar(gubs, g, &vc)) {
                if (v == var || NODEisVarFixed(node, v) || NODEgetGubSide(node, g, v) == 0) continue;
                // A member whose lower bound is above 0 cannot take the value 0, so no
                // contradictory fixing is stored.
                if (NODEgetVarLowerBound(node, xLo, v) <= 0.0) appendFixed(node, ctx, v, 0.0);
            }
            continue;
        }
        // Setting a member to 0 forces something only if the sum must be reached; in an inequality
        // all members may be 0.
        if (!GUBisEquality(gubs, g)) continue;
        // Only members on the same side as the branched variable are counted; without a decision
        // on this GUB every member has side -1 and all are compared.
        const int32_t d = NODEgetGubSide(node, g, var);
        int32_t count = 0, only = -1;
        int32_t vc = -1;
        for (int32_t v = GUBnextVar(gubs, g, &vc); v >= 0; v = GUBnextVar(gubs, g, &vc)) {
            if (v == var || NODEisVarFixed(node, v) || NODEgetGubSide(node, g, v) != d) continue;
            ++count;
            only = v;
        }
        // With two or more candidates left it is still open which one changes, and with none there
        // is nothing to fix.
        if (count != 1) continue;
        // In an equality GUB with members 2, 5 and 7 and no GUB decision, where 2 is already fixed
        // at 0, setting 5 to 0 leaves 7 alone, and 7 is fixed at 1 if its upper bound allows it.
        // On side 0 the remaining member gets 0 instead.
        if (d != 0) {
            if (NODEgetVarUpperBound(node, xUp, only) >= 1.0) appendFixed(node, ctx, only, 1.0);
        } else if (NODEgetVarLowerBound(node, xLo, only) <= 0.0) {
            appendFixed(node, ctx, only, 0.0);
        }
    }
}

} // namespace

void NODEsetVarBranch(MINLP_node *node, ZLV_context *ctx, int32_t var, int32_t childTag, const double *xLo,
                      const double *xUp, double lo, double up, const MINLP_gub_record *gubs)
{
    // Must be set before addImplications runs: the chain queries it uses skip a node of type 0, so
    // the fixings it has just appended would go unseen.
    node->nBranchDecType = 1;
    node->branchVar = var;
    node->branchChild = childTag;
    node->branchLo = lo;
    node->branchUp = up;
    // Equal bounds mean the branch fixes the variable. A branch to the range 0 to 3 leaves it free
    // and has no implications.
    if (ctx->mip_implications != 0 && lo == up) addImplications(node, ctx, var, lo, xLo, xUp, gubs);
}

// Copies both lists, so the caller may reuse its buffers. The decision adds no variable bounds of
// its own: the own-bound functions do not look at these lists, and it is seen through
// NODEgetGubSide. An empty list is not allocated, and its zero count keeps readers away from it.
void NODEsetGubBranch(MINLP_node *node, ZLV_context *ctx, int32_t gub, int32_t con, int32_t nZero,
                      const int32_t *zeroVars, int32_t nOne, const int32_t *oneVars)
{
    node->nBranchDecType = 2;
    node->gubIndex = gub;
    node->gubCon = con;
    node->gubNumZero = nZero;
    node->gubNumOne = nOne;
    if (nZero > 0) {
        allocIntArray(ctx, &node->gubZeroVars, static_cast<uint64_t>(nZero));
        std::copy(zeroVars, zeroVars + nZero, node->gubZeroVars);
    }
    if (nOne > 0) {
        allocIntArray(ctx, &node->gubOneVars, static_cast<uint64_t>(nOne));
        std::copy(oneVars, oneVars + nOne, node->gubOneVars);
    }
}

// Repeated bounds on one variable are all kept, and the own-bound functions take the tightest. The
// decision type is left alone, so on a node of type 0 the new bound has no effect until a decision
// or NODEmarkNoBranch changes the type.
void NODEaddVarBound(MINLP_node *node, ZLV_context *ctx, int32_t var, int32_t kind, double value)
{
    if (node->numExtraBounds >= node->extraCapacity) {
        node->extraCapacity += kGrowStep;
        const uint64_t cap = static_cast<uint64_t>(node->extraCapacity);
        allocIntArray(ctx, &node->extraBoundVars, cap);
        allocIntArray(ctx, &node->extraBoundKinds, cap);
        allocDoubleArray(ctx, &node->extraBoundValues, cap);
    }
    node->extraBoundVars[node->numExtraBounds] = var;
    node->extraBoundKinds[node->numExtraBounds] = kind;
    node->extraBoundValues[node->numExtraBounds] = value;
    node->numExtraBounds++;
}

void NODEmarkNoBranch(MINLP_node *node)
{
    // Type 3 adds no bound itself, but being nonzero it makes the node's extra bounds count in the
    // chain queries. An existing decision is not overwritten.
    if (node->nBranchDecType == 0) node->nBranchDecType = 3;
}

/* ---- Own bounds and the chain ---------------------------------------------- */

int NODEmentionsVar(const MINLP_node *node, int32_t var)
{
    if (node->nBranchDecType == 0) return 0;
    if (node->nBranchDecType == 1 && node->branchVar == var) return 1;
    for (int32_t k = 0; k < node->numFixed; ++k)
        if (node->fixedVars[k] == var) return 1;
    for (int32_t k = 0; k < node->numExtraBounds; ++k)
        if (node->extraBoundVars[k] == var && (node->extraBoundKinds[k] == 1 || node->extraBoundKinds[k] == 2))
            return 1;
    return 0;
}

// Starts from infinity and keeps the smallest of the branch, the fixings and the extra bounds of
// kind 2: a branch at 4 with an extra upper bound of 3 gives 3. A fixing counts here and in
// NODEownLowerBound, which makes the two equal.
double NODEownUpperBound(const MINLP_node *node, int32_t var)
{
    double up = DBL_MAX;
    if (node->nBranchDecType == 0) return up;
    if (node->nBranchDecType == 1 && node->branchVar == var) up = std::min(up, node->branchUp);
    for (int32_t k = 0; k < node->numFixed; ++k)
        if (node->fixedVars[k] == var) up = std::min(up, node->fixedValues[k]);
    for (int32_t k = 0; k < node->numExtraBounds; ++k)
        if (node->extraBoundVars[k] == var && node->extraBoundKinds[k] == 2)
            up = std::min(up, node->extraBoundValues[k]);
    return up;
}

double NODEownLowerBound(const MINLP_node *node, int32_t var)
{
    double lo = -DBL_MAX;
    if (node->nBranchDecType == 0) return lo;
    if (node->nBranchDecType == 1 && node->branchVar == var) lo = std::max(lo, node->branchLo);
    for (int32_t k = 0; k < node->numFixed; ++k)
        if (node->fixedVars[k] == var) lo = std::max(lo, node->fixedValues[k]);
    for (int32_t k = 0; k < node->numExtraBounds; ++k)
        if (node->extraBoundVars[k] == var && node->extraBoundKinds[k] == 1)
            lo = std::max(lo, node->extraBoundValues[k]);
    return lo;
}

// Starts from the bound in xLo and takes the largest value met on the way to the root. With 0 in
// xLo, 2 at the parent and 1 at the node, the result is 2. It is not compared with the upper
// bound, so a caller has to notice an empty range itself.
double NODEgetVarLowerBound(const MINLP_node *node, const double *xLo, int32_t var)
{
    double lo = xLo[var];
    for (const MINLP_node *p = node; p != nullptr; p = p->parent)
        if (NODEmentionsVar(p, var)) lo = std::max(lo, NODEownLowerBound(p, var));
    return lo;
}

double NODEgetVarUpperBound(const MINLP_node *node, const double *xUp, int32_t var)
{
    double up = xUp[var];
    for (const MINLP_node *p = node; p != nullptr; p = p->parent)
        if (NODEmentionsVar(p, var)) up = std::min(up, NODEownUpperBound(p, var));
    return up;
}

// A variable counts as fixed when one single node gives it equal bounds. A lower bound of 2 at the
// parent with an upper bound of 2 at the child is not reported, nor are equal root bounds, which
// are not passed in.
int NODEisVarFixed(const MINLP_node *node, int32_t var)
{
    for (const MINLP_node *p = node; p != nullptr; p = p->parent)
        if (NODEmentionsVar(p, var) && NODEownLowerBound(p, var) == NODEownUpperBound(p, var)) return 1;
    return 0;
}

// The decision nearest to the node settles the answer. If that one lists the variable on neither
// side the result is -1, even if a decision higher up lists it.
int NODEgetGubSide(const MINLP_node *node, int32_t gub, int32_t var)
{
    for (const MINLP_node *p = node; p != nullptr; p = p->parent) {
        if (p->nBranchDecType != 2 || p->gubIndex != gub) continue;
        for (int32_t k = 0; k < p->gubNumZero; ++k)
            if (p->gubZeroVars[k] == var) return 0;
        for (int32_t k = 0; k < p->gubNumOne; ++k)
            if (p->gubOneVars[k] == var) return 1;
        return -1;
    }
    return -1;
}

// Gives the same bounds as the two single-variable queries when lo and up start from the root
// bounds. Maximum and minimum do not depend on order, so walking upwards is as good as starting at
// the root.
void NODEapplyChainBounds(const MINLP_node *node, int32_t n, double *lo, double *up)
{
    for (const MINLP_node *p = node; p != nullptr; p = p->parent) {
        if (p->nBranchDecType == 0) continue;
        for (int32_t j = 0; j < n; ++j) {
            if (!NODEmentionsVar(p, j)) continue;
            lo[j] = std::max(lo[j], NODEownLowerBound(p, j));
            up[j] = std::min(up[j], NODEownUpperBound(p, j));
        }
    }
}

int32_t NODEcountGubDecisions(const MINLP_node *node)
{
    int32_t g = 0;
    for (const MINLP_node *p = node; p != nullptr; p = p->parent)
        if (p->nBranchDecType == 2) ++g;
    return g;
}

/* ---- Relaxation and integer point ------------------------------------------ */

void NODEstoreRelaxation(const double *x, MINLP_node *node, double obj)
{
    ZLV_context *ctx = node->ctx;
    const MINLP_subproblem_record *rec = node->subRecord;
    node->relaxObj = obj;
    node->hasRelaxation = 1;
    node->relaxNumVars = rec != nullptr ? rec->userN : ctx->app_n;
    node->relaxNumCons = rec != nullptr ? rec->userM : ctx->app_m;
    const int32_t n = ctx->app_n;
    allocDoubleArray(ctx, &node->relaxX, static_cast<uint64_t>(std::max(n, 1)));
    std::copy(x, x + n, node->relaxX);
    allocIntArray(ctx, &node->relaxVarStatus, static_cast<uint64_t>(std::max(node->relaxNumVars, 1)));
    allocIntArray(ctx, &node->relaxConStatus, static_cast<uint64_t>(std::max(node->relaxNumCons, 1)));
    // The statuses come from the solved child instance; without one the arrays are allocated but
    // not filled.
    if (node->subCtx == nullptr) return;
    for (int32_t j = 0; j < node->relaxNumVars; ++j) node->relaxVarStatus[j] = ZLV_getVarStatus(node->subCtx, j);
    for (int32_t i = 0; i < node->relaxNumCons; ++i) node->relaxConStatus[i] = ZLV_getConStatus(node->subCtx, i);
}

int NODEgetRelaxationX(const MINLP_node *node, double *x)
{
    // On a 0 return x is left as it was.
    if (!node->hasRelaxation || node->relaxX == nullptr) return 0;
    std::copy(node->relaxX, node->relaxX + node->relaxNumVars, x);
    return 1;
}

double NODEgetRelaxationObj(const MINLP_node *node) { return node->relaxObj; }

// Stores the full point, continuous variables included, and replaces an earlier one.
void NODEstoreIntegerPoint(const double *x, ZLV_context *ctx, MINLP_node *node)
{
    node->hasIntPoint = 1;
    allocDoubleArray(ctx, &node->intPoint, static_cast<uint64_t>(std::max(ctx->app_n, 1)));
    std::copy(x, x + ctx->app_n, node->intPoint);
}

// Compares variables of type 1 or 2 and ignores the others. The test is exact, so 3.0 and
// 2.9999999 count as different and both points should be rounded the same way. Without a type
// array nothing is compared, and any stored point counts as the same.
int NODEsameIntegerPoint(const double *x, ZLV_context *ctx, const MINLP_node *node)
{
    if (!node->hasIntPoint || node->intPoint == nullptr) return 0;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        const int32_t t = ctx->app_xType != nullptr ? ctx->app_xType[j] : 0;
        if ((t == 1 || t == 2) && x[j] != node->intPoint[j]) return 0;
    }
    return 1;
}

/* ---- Accessors ------------------------------------------------------------- */

int32_t NODEgetId(const MINLP_node *node) { return node->id; }
int32_t NODEisUnused(const MINLP_node *node) { return node->isUnused; }
int32_t NODEgetStatus(const MINLP_node *node) { return node->status; }
int32_t NODEgetLevel(const MINLP_node *node) { return node->level; }
MINLP_node *NODEgetParent(const MINLP_node *node) { return node->parent; }
MINLP_node *NODEgetChild1(const MINLP_node *node) { return node->child1; }
MINLP_node *NODEgetChild2(const MINLP_node *node) { return node->child2; }
MINLP_node *NODEgetChild3(const MINLP_node *node) { return node->child3; }
// Sets the parent's side of the link; the child's parent pointer is set by NODEinit, so both are
// needed for a complete link.
void NODEsetChild1(MINLP_node *child, MINLP_node *parent) { parent->child1 = child; }
void NODEsetChild2(MINLP_node *child, MINLP_node *parent) { parent->child2 = child; }
void NODEsetChild3(MINLP_node *child, MINLP_node *parent) { parent->child3 = child; }
int NODEisRoot(const MINLP_node *node) { return node->parent == nullptr ? 1 : 0; }

// The node must not be null; a root is returned as itself.
MINLP_node *NODEgetRoot(MINLP_node *node)
{
    while (node->parent != nullptr) node = node->parent;
    return node;
}

// The type is checked because the field means something only for a variable decision; for a GUB
// decision the answers are -1 and infinite bounds.
int32_t NODEgetBranchVar(const MINLP_node *node) { return node->nBranchDecType == 1 ? node->branchVar : -1; }
int32_t NODEgetBranchChild(const MINLP_node *node) { return node->nBranchDecType == 1 ? node->branchChild : -1; }
double NODEgetBranchLower(const MINLP_node *node) { return node->nBranchDecType == 1 ? node->branchLo : -DBL_MAX; }
double NODEgetBranchUpper(const MINLP_node *node) { return node->nBranchDecType == 1 ? node->branchUp : DBL_MAX; }

// Any output pointer may be null if the caller does not need it. The arrays are handed out without
// copying and still belong to the node, so they may be used after its release only if
// NODEdetachSubproblem was called first.
ZLV_context *NODEgetSubproblem(const MINLP_node *node, MINLP_subproblem_record **record, double **subX,
                               double **subLambda, double **subC, double **subObjGrad, double **subJac,
                               double **subHess, double **subHessVec, double **userX, double **userLambda)
{
    if (record != nullptr) *record = node->subRecord;
    if (subX != nullptr) *subX = node->subX;
    if (subLambda != nullptr) *subLambda = node->subLambda;
    if (subC != nullptr) *subC = node->subC;
    if (subObjGrad != nullptr) *subObjGrad = node->subObjGrad;
    if (subJac != nullptr) *subJac = node->subJac;
    if (subHess != nullptr) *subHess = node->subHess;
    if (subHessVec != nullptr) *subHessVec = node->subHessVec;
    if (userX != nullptr) *userX = node->userX;
    if (userLambda != nullptr) *userLambda = node->userLambda;
    return node->subCtx;
}

void NODEsetSubproblemReuse(MINLP_node *node, int32_t flag) { node->reuseSubproblem = flag; }
ZLV_context *NODEgetSubproblemContext(const MINLP_node *node) { return node->subCtx; }
MINLP_subproblem_record *NODEgetSubproblemRecord(const MINLP_node *node) { return node->subRecord; }
double *NODEgetSubproblemX(const MINLP_node *node) { return node->subX; }
void NODEsetDivingScore(MINLP_node *node, double score) { node->divingScore = score; }
double NODEgetDivingScore(const MINLP_node *node) { return node->divingScore; }

/* Read from the child's own point, not through a getter of one API: the
 * children of an older-API parent are older-API instances, which the
 * modelling API's getters refuse. 0 without a child, a point or such a
 * variable. */
double NODEgetChildPrimalValue(const MINLP_node *node, int32_t var)
{
    const ZLV_context *child = node->subCtx;
    if (child == nullptr || child->app_x == nullptr || var < 0 || var >= child->app_n) return 0.0;
    return child->app_x[var];
}

namespace {
// NODEcompareScores casts raw elements to this layout, so an array sorted with it must have
// elements of the same form: a 32-bit index followed by a double.
struct ScoredEntry {
    int32_t index;
    double score;
};
} // namespace

// Comparator in the qsort convention that puts the highest score first: 0.9 comes before 0.2. Ties
// return 0, which leaves their order to the sort. The scores must not be NaN, as the order would
// then be inconsistent.
int NODEcompareScores(const void *a, const void *b)
{
    const double sa = static_cast<const ScoredEntry *>(a)->score;
    const double sb = static_cast<const ScoredEntry *>(b)->score;
    if (sa == sb) return 0;
    return sa > sb ? -1 : 1;
}

/* A diagnostic of the developer's own; it goes through the instance's
 * output so that outlev and a print callback hold for it too. */
void NODEprintDimensions(const MINLP_node *node)
{
    if (node == nullptr || node->subCtx == nullptr || node->ctx == nullptr) return;
    const ZLV_context *sub = node->subCtx;
    // The number printed is the depth in the tree and not the node's id, so siblings show the same
    // one.
    printMessage(node->ctx, ">>>>> Subproblem dimensions at node %d <<<<<\n", node->level);
    printMessage(node->ctx, "        app_m = %d\n", sub->app_m);
    printMessage(node->ctx, "        app_n = %d\n", sub->app_n);
    printMessage(node->ctx, "        app_nnzJ = %lld\n", static_cast<long long>(sub->app_nnzJ));
    printMessage(node->ctx, "        pre_nnzJ = %lld\n", static_cast<long long>(sub->pre_nnzJ));
}
