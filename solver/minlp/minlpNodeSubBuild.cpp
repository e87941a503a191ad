/*
 * minlpNodeSubBuild.cpp -- the seven subproblem builders of a node.
 *
 * Each builder sets the node's kind, sizes its child (the user's part, its
 * own extras, the GUB rows of the chain and the store or cut rows), takes
 * the restart path when the node reuses its child, and otherwise fills a
 * layout that minlpNodeSub.cpp loads on the parent's route.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "api/zelvio.h"
#include "context/zlvMemory.h"
#include "minlp/minlpCutPool.h"
#include "minlp/minlpLinStore.h"
#include "minlp/minlpNodeSub.h"
#include "state/minlpSubproblem.h"

namespace {

// Sets the node's kind flags from one kind value. The flags overlap: a feasibility child is both
// isFeasNLP and isFixedInt, so code that must tell it from a plain fixed-integer child has to test
// isFeasNLP too. Two flags keep their earlier value in one case each: isFeasNLP for the HQG master
// and isMpec for the pump.
void setKind(MINLP_node *node, int kind)
{
    node->isNLP = kind == NODE_SUB_HQG ? 0 : 1;
    if (kind != NODE_SUB_HQG) node->isFeasNLP = kind == NODE_SUB_FEAS ? 1 : 0;
    node->isFixedInt = kind == NODE_SUB_FIXED || kind == NODE_SUB_FEAS ? 1 : 0;
    node->isFeasPump = kind == NODE_SUB_PUMP ? 1 : 0;
    node->isSBranch = kind == NODE_SUB_SBRANCH ? 1 : 0;
    if (kind != NODE_SUB_PUMP) node->isMpec = kind == NODE_SUB_MPEC ? 1 : 0;
}

// The comparison is strict, so a bound of exactly -bndrange counts as absent; finiteUpper mirrors
// this at +bndrange.
bool finiteLower(const ZLV_context *ctx, double v) { return v > -ctx->bndrange; }
bool finiteUpper(const ZLV_context *ctx, double v) { return v < ctx->bndrange; }

/* Bound class of a user constraint: 1 lower only, 2 upper only, 3 range,
 * 4 equality, 0 free. */
int32_t boundClass(const ZLV_context *ctx, int32_t i)
{
    const double lo = ctx->app_cLoBnds[i], up = ctx->app_cUpBnds[i];
    // With bndrange at 1e20, bounds [2, 1e20] give class 1, [-1e20, 5] class 2, [2, 5] class 3 and
    // [3, 3] class 4. Equality is tested exactly, so bounds that differ by rounding are a range.
    // Callers rely on the numbering: classes 3 and 4 are the two-sided rows.
    const bool l = finiteLower(ctx, lo), u = finiteUpper(ctx, up);
    if (l && u) return lo == up ? 4 : 3;
    if (l) return 1;
    if (u) return 2;
    return 0;
}

// Without a type array each variable reads as type 0, so no variable is fixed, pumped or paired by
// the builders below.
int32_t xType(const ZLV_context *ctx, int32_t j) { return ctx->app_xType != nullptr ? ctx->app_xType[j] : 0; }

/* Sizes shared by every builder. */
void startLayout(ZLV_context *ctx, MINLP_node *node, NodeSubLayout *L, int kind, const char *name)
{
    L->kind = kind;
    L->builderName = name;
    const bool hqg = kind == NODE_SUB_HQG;
    L->userRows = hqg ? 0 : ctx->app_m;
    L->userElems = hqg ? 0 : ctx->app_nnzJ;
    NODEcountGubRows(node, &L->numGubRows, &L->numGubElems);
    L->objGoal = ctx->objGoal;
    L->objType = ctx->objType;
}

// Adds up the child's sizes and must run after each extra, head and tail count is set, since the
// arrays are allocated from these sums. The sum follows the row order in the layout: head, user,
// extra, GUB, tail. The HQG master has one column more than the user's problem, at index app_n,
// and no Hessian elements.
void finishSizes(ZLV_context *ctx, NodeSubLayout *L)
{
    const bool hqg = L->kind == NODE_SUB_HQG;
    L->subN = (hqg ? ctx->app_n + 1 : ctx->app_n) + L->numExtraVars;
    L->subM = L->numHeadRows + L->userRows + L->numExtraRows + L->numGubRows + L->numTailRows;
    L->subNnzJ = L->numHeadElems + L->userElems + L->numExtraElems + L->numGubElems + L->numTailElems;
    L->subNnzH = hqg ? 0 : ctx->app_nnzH;
}

/* The user's rows and elements at the front of the layout. */
void copyUserPart(ZLV_context *ctx, NodeSubLayout *L)
{
    for (int32_t i = 0; i < L->userRows; ++i) {
        L->cType[i] = ctx->app_conType != nullptr ? ctx->app_conType[i] : 0;
        L->cLo[i] = ctx->app_cLoBnds[i];
        L->cUp[i] = ctx->app_cUpBnds[i];
    }
    for (int64_t k = 0; k < L->userElems; ++k) {
        L->jacRow[k] = ctx->app_jacIndexCons[k];
        L->jacCol[k] = ctx->app_jacIndexVars[k];
        // The user's elements carry no fixed value in the layout; jacVal matters only for the
        // elements that follow them.
        L->jacVal[k] = 0.0;
    }
}

// Fills only the first app_n entries. A builder with extra columns has to set their bounds itself.
void copyBounds(ZLV_context *ctx, NodeSubLayout *L, const double *xLo, const double *xUp)
{
    std::copy(xLo, xLo + ctx->app_n, L->xLo.data);
    std::copy(xUp, xUp + ctx->app_n, L->xUp.data);
}

void fixIntegers(ZLV_context *ctx, NodeSubLayout *L, const int32_t *intValues)
{
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        const int32_t t = xType(ctx, j);
        // Types 1 and 2 are both integral here and collapse to lower = upper = the given value,
        // replacing whatever copyBounds wrote. intValues is indexed by variable, not by position
        // among the integers, and may be null only if no variable has these types.
        if (t != 1 && t != 2) continue;
        L->xLo[j] = intValues[j];
        L->xUp[j] = intValues[j];
    }
}

/* The user's multipliers into lambda0: constraint part, then the bound part
 * of the user's variables at subM. */
void userMultipliers(ZLV_context *ctx, NodeSubLayout *L)
{
    if (ctx->app_lambda == nullptr) return;
    const int32_t m = ctx->app_m, n = ctx->app_n;
    std::copy(ctx->app_lambda, ctx->app_lambda + m, L->lambda0.data);
    // The bound part moves because the child has more rows than the user's problem. With m = 3, n
    // = 2 and subM = 5, app_lambda[3..4] lands in lambda0[5..6]; entries 3 and 4 belong to the
    // added rows and are not written here.
    std::copy(ctx->app_lambda + m, ctx->app_lambda + m + n, L->lambda0.data + L->subM);
    L->haveLambda0 = 1;
}

// noXInit holds back only the multipliers here; the point itself is copied regardless, so callers
// that must respect noXInit for x test it before calling.
void userStart(ZLV_context *ctx, NodeSubLayout *L, bool withMultipliers)
{
    std::copy(ctx->app_x, ctx->app_x + ctx->app_n, L->x0.data);
    L->haveX0 = 1;
    if (withMultipliers && ctx->noXInit == 0) userMultipliers(ctx, L);
}

void storedStart(const MINLP_node *from, NodeSubLayout *L)
{
    // Copies relaxNumVars values rather than app_n, so the stored relaxation must not have more
    // variables than the child whose x0 is filled.
    std::copy(from->relaxX, from->relaxX + from->relaxNumVars, L->x0.data);
    L->haveX0 = 1;
}

/* The store's rows at the tail (or head) of the layout. */
void appendStore(const MINLP_linear_store *store, int32_t row, int64_t at, NodeSubLayout *L)
{
    if (store == nullptr) return;
    // Structure and values go to the same element offset; both calls must use the same one or the
    // coefficients would sit on the wrong entries.
    LINCONSappendToSubproblem(store, row, at, L->cType.data, L->cLo.data, L->cUp.data, L->jacRow.data, L->jacCol.data);
    LINCONScopyJacobianValues(store, at, L->jacVal.data);
}

// A null store counts as zero rows and zero elements, which agrees with appendStore writing
// nothing for it.
int32_t storeRows(const MINLP_linear_store *s) { return s != nullptr ? LINCONSgetNumRows(s) : 0; }
int64_t storeElems(const MINLP_linear_store *s) { return s != nullptr ? LINCONSgetNumNonzeros(s) : 0; }

/* The node has a stored relaxation that may seed a start. */
const MINLP_node *storedFrom(const MINLP_node *node, bool ownFirst)
{
    // The node's own point is considered only when ownFirst is set, then the parent's. Both the
    // flag and the array are required, since storedStart reads the array directly.
    if (ownFirst && node->hasRelaxation && node->relaxX != nullptr) return node;
    if (node->parent != nullptr && node->parent->hasRelaxation && node->parent->relaxX != nullptr) return node->parent;
    return nullptr;
}

/* ---- Cut rows of a relaxation ----------------------------------------------- */

struct CutChoice {
    // A null pool means that there is nothing to take.
    MINLP_cut_pool *pool;
    // 2 selects global cuts, 1 local cuts.
    int32_t scope;
    // Upper limit on the multi-element cuts written as rows; single-element cuts are not counted
    // against it.
    int32_t limit;
};

int32_t cutLength(const MINLP_cut_pool *pool, int32_t c)
{
    const int32_t *starts = poolGetCutStarts(pool);
    // Starts are offsets with one closing entry: for {0, 3, 4}, cut 0 has three elements and cut 1
    // has one, so cut 1 acts as a bound and not as a row.
    return starts[c + 1] - starts[c];
}

/* Writes the chosen multi-element cuts of one scope as rows. */
void appendPoolRows(const CutChoice &choice, int32_t *row, int64_t *at, NodeSubLayout *L)
{
    MINLP_cut_pool *pool = choice.pool;
    const int32_t *order = poolGetCutOrder(pool);
    int32_t taken = 0;
    for (int32_t k = 0; k < poolGetNumCuts(pool) && taken < choice.limit; ++k) {
        const int32_t c = order != nullptr ? order[k] : k;
        if (poolGetCutScope(pool, c) != choice.scope) continue;
        const int32_t len = cutLength(pool, c);
        if (len <= 1) continue;
        poolCopyCutStructure(pool, c, *row, *row, *at, L->cType.data, L->cLo.data, L->cUp.data, L->jacRow.data,
                             L->jacCol.data);
        poolCopyCutCoefs(pool, c, *at, L->jacVal.data);
        ++taken;
        ++*row;
        *at += len;
    }
}

/* Tightens the layout's bounds by the single-element cuts of one scope. A
 * warm-started child keeps its rows but takes its bounds from here, so both
 * paths call this: a node must not lose a bound its parent was solved with. */
void tightenBySingletons(ZLV_context *ctx, const CutChoice &choice, NodeSubLayout *L)
{
    MINLP_cut_pool *pool = choice.pool;
    const int32_t *order = poolGetCutOrder(pool);
    // Tolerance for bounds that cross by rounding: feastol scaled up by feasErrorScale (never
    // down), capped by feastolabs. For a scale of 10, feastol 1e-6 and feastolabs 1e-3 it is 1e-5.
    const double t = std::min(std::max(ctx->feasErrorScale, 1.0) * ctx->feastol, ctx->feastolabs);
    for (int32_t k = 0; k < poolGetNumCuts(pool); ++k) {
        const int32_t c = order != nullptr ? order[k] : k;
        if (poolGetCutScope(pool, c) != choice.scope || cutLength(pool, c) != 1) continue;
        const int32_t start = poolGetCutStarts(pool)[c];
        const int32_t j = poolGetColIndices(pool)[start];
        const double a = poolGetCoefs(pool)[start];
        // A coefficient this small would make the division below meaningless, and a column outside
        // the user's variables has no bound to tighten.
        if (std::fabs(a) <= DBL_EPSILON || j < 0 || j >= ctx->app_n) continue;
        const double l = poolGetCutLowerBound(pool, c), u = poolGetCutUpperBound(pool, c);
        double newUp, newLo;
        if (a > 0) {
            // The cut reads l <= a*x <= u. With a = 2 and u = 6 the upper bound becomes at most 3.
            newUp = std::min(L->xUp[j], u / a);
            newLo = std::max(L->xLo[j], l / a);
        } else {
            // Dividing by a negative coefficient swaps the sides: for a = -2, l = -4 and u = 6, x
            // is at most 2 and at least -3.
            newUp = std::min(L->xUp[j], l / a);
            newLo = std::max(L->xLo[j], u / a);
        }
        // A new upper bound that falls below the lower one by no more than t is snapped onto it,
        // giving a fixed variable. With xLo = 1 and t = 1e-6, 1 - 1e-9 becomes 1, while 0.5 is
        // kept and leaves the bounds crossed.
        L->xUp[j] = (L->xLo[j] - t <= newUp && newUp < L->xLo[j]) ? L->xLo[j] : newUp;
        // Compares with the upper bound just updated, so the order of these two lines matters when
        // one cut moves both sides.
        L->xLo[j] = (L->xUp[j] < newLo && newLo <= L->xUp[j] + t) ? L->xUp[j] : newLo;
    }
}

bool choiceApplies(const CutChoice &choice)
{
    if (choice.limit <= 0 || choice.pool == nullptr) return false;
    // Checks the pool's counter for the chosen scope only; a pool full of cuts of the other scope
    // does not apply.
    return choice.scope == 2 ? poolGetNumGlobalCuts(choice.pool) > 0 : poolGetNumLocalCuts(choice.pool) > 0;
}

/* Sizes a layout whose tail is the rows of store and loads a fresh child
 * subproblem of those sizes (never the previous one: the extra columns or
 * rows change the structure). 0 when the child could not be set up. */
int freshChildWithTail(ZLV_context *ctx, MINLP_linear_store *store, MINLP_node *node, NodeSubLayout *L)
{
    L->numTailRows = storeRows(store);
    L->numTailElems = storeElems(store);
    finishSizes(ctx, L);
    node->reuseSubproblem = 0;
    return NODEinitSubproblem(ctx, L->subN, L->subM, L->subNnzJ, L->subNnzH, 0, node);
}

} // namespace

// Counts the rows that appendPoolRows would write for one scope. Only used is reset; the four
// totals are added to, so the caller zeroes them once and can call again for the next scope. Both
// row and element pairs receive the same increments. A null pool leaves the totals as they were.
void NODEcountPoolRows(ZLV_context *ctx, MINLP_cut_pool *pool, int32_t scope, int32_t limit, int32_t *rows,
                       int64_t *elems, int32_t *rows2, int64_t *elems2, int32_t *used)
{
    (void)ctx;
    *used = 0;
    if (pool == nullptr) return;
    const int32_t *order = poolGetCutOrder(pool);
    for (int32_t k = 0; k < poolGetNumCuts(pool) && *used < limit; ++k) {
        const int32_t c = order != nullptr ? order[k] : k;
        if (poolGetCutScope(pool, c) != scope) continue;
        const int32_t len = cutLength(pool, c);
        if (len <= 1) continue;
        ++*used;
        *rows += 1;
        *elems += len;
        *rows2 += 1;
        *elems2 += len;
    }
}

int NODEinitAppRelaxation(ZLV_context *ctx, MINLP_linear_store *store, const double *xLo, const double *xUp,
                          MINLP_node *node, int32_t loadCuts)
{
    setKind(node, NODE_SUB_RELAX);
    NodeSubLayout L{};
    startLayout(ctx, node, &L, NODE_SUB_RELAX, "NODEinitAppRelaxation");
    const int32_t n = ctx->app_n, m = ctx->app_m;
    // Limits of zero make choiceApplies false, so without loadCuts the child gets neither cut rows
    // nor cut bounds.
    CutChoice global{nullptr, 2, 0}, local{nullptr, 1, 0};
    if (loadCuts) {
        MINLP_node *parent = node->parent;
        if (parent != nullptr) {
            const bool parentIsRoot = parent->parent == nullptr;
            const int32_t localSize = parent->numPoolCuts + (parentIsRoot ? 0 : parent->numGlobalCuts);
            poolDestroy(&node->localPool);
            NODEcreateLocalCutPool(ctx, node, localSize);
            /* A node built again (its cut loop, or bounds that strong
             * branching tightened) keeps the cuts separated at it so far:
             * they hold for it and go into its relaxation with the
             * ancestors' cuts. */
            if (node->globalPool == nullptr) NODEcreateGlobalCutPool(ctx, node, parent->numLocalCuts);
            if (!parentIsRoot) NODEfreeLocalCutPool(parent);
            NODEloadAncestorCuts(ctx, node->localPool, node, parent->hasRelaxation ? parent->relaxX : nullptr);
        }
        // Global cuts are read from the root's pool, whichever node is being built.
        global.pool = NODEgetRoot(node)->globalPool;
        /* The root has no ancestors to load from: the cuts its own rounds
         * separated (local scope, in its global pool) are its local cuts, or
         * the root's cut loop would re-solve without what it just found. */
        local.pool = parent != nullptr ? node->localPool : node->globalPool;
        // Cap on the cut rows of both scopes together, truncated to an integer: m = 25 and a
        // factor of 0.5 give 12.
        const int32_t budget = static_cast<int32_t>(m * ctx->mip_cutfactor);
        int32_t used = 0, rows2 = 0;
        int64_t elems2 = 0;
        global.limit = std::min(poolGetNumGlobalCuts(global.pool), budget);
        NODEcountPoolRows(ctx, global.pool, 2, global.limit, &L.numTailRows, &L.numTailElems, &rows2, &elems2, &used);
        // Global cuts are served first and local ones get the remainder: of a budget of 12 with 9
        // global rows used, at most 3 local rows follow.
        const int32_t left = budget - used;
        local.limit = std::min(poolGetNumLocalCuts(local.pool), left);
        NODEcountPoolRows(ctx, local.pool, 1, local.limit, &L.numTailRows, &L.numTailElems, &rows2, &elems2, &used);
    }
    finishSizes(ctx, &L);
    // Unlike the other builders, this one starts from the parent's point and does not consider the
    // node's own stored relaxation.
    const MINLP_node *from = storedFrom(node, false);

    if (node->reuseSubproblem == 1 && node->subCtx != nullptr) {
        if (NODEinitSubproblem(ctx, L.subN, L.subM, L.subNnzJ, L.subNnzH, node->parent == nullptr, node) == 0)
            return ZLV_RC_INTERNAL_ERROR;
        NODEallocLayout(ctx, &L);
        copyBounds(ctx, &L, xLo, xUp);
        // Chain bounds go on top of the caller's, and the single-element cuts then tighten the
        // result; those cuts compare with the bounds already in the layout.
        NODEapplyChainBounds(node, n, L.xLo.data, L.xUp.data);
        for (const CutChoice *choice : {&global, &local})
            if (choiceApplies(*choice)) tightenBySingletons(ctx, *choice, &L);
        // The reused child keeps the rows it was loaded with, so its own row count, not L.subM,
        // gives the length of lambda0 and the position of the bound multipliers.
        const int32_t subM = node->subCtx->app_m;
        NodeScratch<double> lambda0;
        allocDoubleArray(ctx, &lambda0.data, static_cast<uint64_t>(std::max(n + subM, 1)));
        if (from != nullptr) {
            // With a stored point the user's multipliers are not copied, as they belong to the
            // user's start rather than to this one.
            storedStart(from, &L);
        } else {
            userStart(ctx, &L, false);
            if (ctx->noXInit == 0 && ctx->app_lambda != nullptr) {
                std::copy(ctx->app_lambda, ctx->app_lambda + m, lambda0.data);
                std::copy(ctx->app_lambda + m, ctx->app_lambda + m + n, lambda0.data + subM);
            }
        }
        return NODErestartChild(ctx, node, L.xLo.data, L.xUp.data, L.x0.data, lambda0.data, n, subM, from);
    }

    if (NODEinitSubproblem(ctx, L.subN, L.subM, L.subNnzJ, L.subNnzH, node->parent == nullptr, node) == 0)
        return ZLV_RC_INTERNAL_ERROR;
    NODEallocLayout(ctx, &L);
    copyBounds(ctx, &L, xLo, xUp);
    NODEapplyChainBounds(node, n, L.xLo.data, L.xUp.data);
    copyUserPart(ctx, &L);
    // No extra rows or elements exist here, so the GUB part follows directly after the user's m
    // rows and nnzJ elements, and the cuts follow the GUB part.
    NODEappendGubRows(node, m, ctx->app_nnzJ, &L);
    int32_t row = m + L.numGubRows;
    int64_t at = ctx->app_nnzJ + L.numGubElems;
    const int32_t firstCutRow = row;
    const int64_t firstCutElem = at;
    // Same scope order as the count above: global rows first, then local rows directly behind
    // them.
    for (const CutChoice *choice : {&global, &local}) {
        if (!choiceApplies(*choice)) continue;
        appendPoolRows(*choice, &row, &at, &L);
        tightenBySingletons(ctx, *choice, &L);
    }
    /* Single-element cuts only tighten bounds and write no rows, so the
     * layout's tail is what the rows took. */
    L.numTailRows = row - firstCutRow;
    L.numTailElems = at - firstCutElem;
    // On the older route the store is handed the cut rows at their final row position; this
    // happens before the load, which receives the same store as storeB.
    if (!ctx->isNewApi && store != nullptr)
        LINCONSsetRows(L.numTailRows, firstCutRow, L.cLo.data + firstCutRow, L.cUp.data + firstCutRow,
                       L.numTailElems, L.jacRow.data + firstCutElem, L.jacCol.data + firstCutElem,
                       L.jacVal.data + firstCutElem, store);
    L.storeB = store;
    if (from != nullptr) storedStart(from, &L);
    else userStart(ctx, &L, true);
    return NODEloadLayout(ctx, node, &L);
}

int NODEinitHQGRelaxation(ZLV_context *ctx, MINLP_linear_store *storeA, MINLP_linear_store *storeB,
                          const double *xLo, const double *xUp, MINLP_node *node)
{
    setKind(node, NODE_SUB_HQG);
    NodeSubLayout L{};
    startLayout(ctx, node, &L, NODE_SUB_HQG, "NODEinitHQGRelaxation");
    // The master has no user rows: store A takes the head, the GUB rows the middle and store B the
    // tail.
    L.numHeadRows = storeRows(storeA);
    L.numHeadElems = storeElems(storeA);
    L.numTailRows = storeRows(storeB);
    L.numTailElems = storeElems(storeB);
    L.objType = 1;
    finishSizes(ctx, &L);
    const int32_t n = ctx->app_n;
    if (NODEinitSubproblem(ctx, L.subN, L.subM, L.subNnzJ, L.subNnzH, 0, node) == 0) return ZLV_RC_INTERNAL_ERROR;
    NODEallocLayout(ctx, &L);
    copyBounds(ctx, &L, xLo, xUp);
    NODEapplyChainBounds(node, n, L.xLo.data, L.xUp.data);
    // The additional column n is free. Its bounds are set here because copyBounds and the chain
    // cover only the first n columns.
    L.xLo[n] = -DBL_MAX;
    L.xUp[n] = DBL_MAX;
    ZLV_context *child = node->subCtx;
    // The type array belongs to the child and is drawn from the child's context, so it can only be
    // made once NODEinitSubproblem has set up subCtx.
    allocIntArray(child, &child->mipVarTypes, static_cast<uint64_t>(n + 1));
    for (int32_t j = 0; j < n; ++j) child->mipVarTypes[j] = xType(ctx, j);
    child->mipVarTypes[n] = 0;
    appendStore(storeA, 0, 0, &L);
    NODEappendGubRows(node, L.numHeadRows, L.numHeadElems, &L);
    // The tail is placed by counting back from the end: with subM = 10 and four store B rows it
    // starts at row 6, just behind the head and GUB rows.
    appendStore(storeB, L.subM - L.numTailRows, L.subNnzJ - L.numTailElems, &L);
    if (ctx->noXInit == 0) {
        std::copy(ctx->app_x, ctx->app_x + n, L.x0.data);
        // The user's point has no value for the additional column, so it starts at zero.
        L.x0[n] = 0.0;
        L.haveX0 = 1;
    }
    L.storeA = storeA;
    L.storeB = storeB;
    return NODEloadLayout(ctx, node, &L);
}

namespace {

/* Fixed-integer and strong-branching children share one shape: the user's
 * problem plus the store's rows. */
int buildStoreChild(ZLV_context *ctx, MINLP_linear_store *store, const double *xLo, const double *xUp,
                    const int32_t *intValues, MINLP_node *node, int kind, const char *name)
{
    setKind(node, kind);
    NodeSubLayout L{};
    startLayout(ctx, node, &L, kind, name);
    L.numTailRows = storeRows(store);
    L.numTailElems = storeElems(store);
    finishSizes(ctx, &L);
    const int32_t n = ctx->app_n, m = ctx->app_m;
    // The node's own relaxation is the preferred start, the parent's the fallback.
    const MINLP_node *from = storedFrom(node, true);

    if (node->reuseSubproblem == 1 && node->subCtx != nullptr) {
        if (NODEinitSubproblem(ctx, L.subN, L.subM, L.subNnzJ, L.subNnzH, 0, node) == 0)
            return ZLV_RC_INTERNAL_ERROR;
        NODEallocLayout(ctx, &L);
        copyBounds(ctx, &L, xLo, xUp);
        if (kind == NODE_SUB_FIXED) fixIntegers(ctx, &L, intValues);
        // Taken from the kept child, because the multipliers have to match the rows it really has.
        const int32_t subM = node->subCtx->app_m;
        NodeScratch<double> lambda0;
        allocDoubleArray(ctx, &lambda0.data, static_cast<uint64_t>(std::max(n + subM, 1)));
        // Stays null when there is no stored point and noXInit is set; the restart is then called
        // without a start point.
        const double *x0 = nullptr;
        if (from != nullptr) {
            storedStart(from, &L);
            x0 = L.x0.data;
        } else if (ctx->noXInit == 0) {
            userStart(ctx, &L, false);
            x0 = L.x0.data;
            if (ctx->app_lambda != nullptr) {
                std::copy(ctx->app_lambda, ctx->app_lambda + m, lambda0.data);
                std::copy(ctx->app_lambda + m, ctx->app_lambda + m + n, lambda0.data + subM);
            }
        }
        // Statuses come only from the node's own relaxation and only for the fixed-integer kind. A
        // start point borrowed from the parent does not bring the parent's statuses along.
        const MINLP_node *statuses = kind == NODE_SUB_FIXED && node->hasRelaxation ? node : nullptr;
        return NODErestartChild(ctx, node, L.xLo.data, L.xUp.data, x0, lambda0.data, n, subM, statuses);
    }

    if (NODEinitSubproblem(ctx, L.subN, L.subM, L.subNnzJ, L.subNnzH, 0, node) == 0) return ZLV_RC_INTERNAL_ERROR;
    NODEallocLayout(ctx, &L);
    copyBounds(ctx, &L, xLo, xUp);
    if (kind == NODE_SUB_FIXED) fixIntegers(ctx, &L, intValues);
    copyUserPart(ctx, &L);
    NODEappendGubRows(node, m, ctx->app_nnzJ, &L);
    // Tail offsets count back from the end, so they remain right for any number of GUB rows in
    // between.
    appendStore(store, L.subM - L.numTailRows, L.subNnzJ - L.numTailElems, &L);
    L.storeB = store;
    if (from != nullptr) storedStart(from, &L);
    else if (ctx->noXInit == 0) userStart(ctx, &L, true);
    return NODEloadLayout(ctx, node, &L);
}

} // namespace

int NODEinitAppFixedInt(ZLV_context *ctx, MINLP_linear_store *store, const double *xLo, const double *xUp,
                        const int32_t *intValues, MINLP_node *node)
{
    return buildStoreChild(ctx, store, xLo, xUp, intValues, node, NODE_SUB_FIXED, "NODEinitAppFixedInt");
}

int NODEinitSBranch(ZLV_context *ctx, MINLP_linear_store *store, double *xLo, double *xUp, MINLP_node *node)
{
    /* The caller's arrays receive the node bounds. */
    NODEapplyChainBounds(node, ctx->app_n, xLo, xUp);
    // A null intValues is fine for this kind, as only the fixed-integer kind reads it.
    return buildStoreChild(ctx, store, xLo, xUp, nullptr, node, NODE_SUB_SBRANCH, "NODEinitSBranch");
}

int NODErestartSBranch(ZLV_context *ctx, const double *lo, const double *up, MINLP_node *node)
{
    ZLV_context *child = node->subCtx;
    // Needs a child from an earlier build and the node's stored point, which serves as the start
    // below; otherwise it fails before changing any flag.
    if (child == nullptr || !node->hasRelaxation || node->relaxX == nullptr) return ZLV_RC_INTERNAL_ERROR;
    setKind(node, NODE_SUB_SBRANCH);
    // Set before NODEinitSubproblem so that the existing child is restarted; the sizes passed are
    // therefore read from that child rather than recomputed from the chain and the store.
    node->reuseSubproblem = 1;
    const int32_t subN = child->app_n, subM = child->app_m;
    if (NODEinitSubproblem(ctx, subN, subM, child->app_nnzJ, ctx->app_nnzH, 0, node) == 0)
        return ZLV_RC_INTERNAL_ERROR;
    NodeScratch<double> lambda0;
    allocDoubleArray(ctx, &lambda0.data, static_cast<uint64_t>(std::max(subN + subM, 1)));
    // lo and up go through as given: neither chain bounds nor cuts are applied here, so the caller
    // must pass the complete node bounds.
    return NODErestartChild(ctx, node, lo, up, node->relaxX, lambda0.data, ctx->app_n, subM, node);
}

int NODEinitFeasFixedInt(ZLV_context *ctx, MINLP_linear_store *store, const double *xLo, const double *xUp,
                         const int32_t *intValues, MINLP_node *node)
{
    setKind(node, NODE_SUB_FEAS);
    NodeSubLayout L{};
    startLayout(ctx, node, &L, NODE_SUB_FEAS, "NODEinitFeasFixedInt");
    const int32_t n = ctx->app_n, m = ctx->app_m;
    // Two-sided rows need a slack for each direction, the others one. Rows of classes 1, 4 and 2
    // give 1 + 2 + 1 = 4 extra columns. The loop that adds the slacks must make the same choice,
    // or it would not fill the allocated arrays exactly.
    for (int32_t i = 0; i < m; ++i) L.numExtraVars += boundClass(ctx, i) >= 3 ? 2 : 1;
    // Each slack appears in exactly one row, so there is one element per column.
    L.numExtraElems = L.numExtraVars;
    // Replaces the user's objective settings copied by startLayout.
    L.objGoal = 0;
    L.objType = 1;
    if (freshChildWithTail(ctx, store, node, &L) == 0) return ZLV_RC_INTERNAL_ERROR;
    NODEallocLayout(ctx, &L);
    copyBounds(ctx, &L, xLo, xUp);
    fixIntegers(ctx, &L, intValues);
    copyUserPart(ctx, &L);
    int32_t slack = n;
    int64_t at = ctx->app_nnzJ;
    // Appends one nonnegative slack column and its single element. Columns run from n and elements
    // from nnzJ; the shared counters keep both in step with the counts made above.
    auto addSlack = [&](int32_t row, double coef) {
        L.xLo[slack] = 0.0;
        L.xUp[slack] = DBL_MAX;
        L.jacRow[at] = row;
        L.jacCol[at] = slack;
        L.jacVal[at] = coef;
        ++slack;
        ++at;
    };
    for (int32_t i = 0; i < m; ++i) {
        const int32_t cls = boundClass(ctx, i);
        if (cls >= 3) {
            // The row becomes g - s1 + s2. For an equality at 5, g = 7 is repaired by s1 = 2 and g
            // = 3 by s2 = 2.
            addSlack(i, -1.0);
            addSlack(i, 1.0);
        } else {
            // A lower-only row gets +1, so g = 3 with lower bound 5 is met by a slack of 2. An
            // upper-only row gets -1, and a free row takes the same branch to keep the column
            // count of one.
            addSlack(i, cls == 1 ? 1.0 : -1.0);
        }
    }
    // Slacks add elements but no rows, so the GUB rows start at m while their elements start after
    // the slack elements.
    NODEappendGubRows(node, m, at, &L);
    appendStore(store, L.subM - L.numTailRows, L.subNnzJ - L.numTailElems, &L);
    L.storeB = store;
    if (ctx->noXInit == 0) {
        std::copy(ctx->app_x, ctx->app_x + n, L.x0.data);
        L.haveX0 = 1;
    }
    // Only the constraint multipliers are carried over; the bound part is not copied.
    if (ctx->app_lambda != nullptr) {
        std::copy(ctx->app_lambda, ctx->app_lambda + m, L.lambda0.data);
        L.haveLambda0 = 1;
    }
    return NODEloadLayout(ctx, node, &L);
}

int NODEinitFeasPump(ZLV_context *ctx, MINLP_linear_store *store, const double *xLo, const double *xUp,
                     const double *x0, const double *target, MINLP_node *node)
{
    setKind(node, NODE_SUB_PUMP);
    NodeSubLayout L{};
    startLayout(ctx, node, &L, NODE_SUB_PUMP, "NODEinitFeasPump");
    const int32_t n = ctx->app_n, m = ctx->app_m;
    int32_t numGeneral = 0;
    for (int32_t j = 0; j < n; ++j)
        if (xType(ctx, j) == 1) ++numGeneral;
    // A target is needed only when some variable has type 1, since the rows below read it just for
    // those.
    if (numGeneral > 0 && target == nullptr) return ZLV_RC_INTERNAL_ERROR;
    // Each type 1 variable adds two columns, one row and three elements: four of them give 8, 4
    // and 12.
    L.numExtraVars = 2 * numGeneral;
    L.numExtraRows = numGeneral;
    L.numExtraElems = 3 * static_cast<int64_t>(numGeneral);
    L.objGoal = 0;
    L.objType = 1;
    if (freshChildWithTail(ctx, store, node, &L) == 0) return ZLV_RC_INTERNAL_ERROR;
    // Copies all n entries, including those of variables that get no row.
    if (target != nullptr) std::copy(target, target + n, node->pumpTarget);
    ZLV_context *child = node->subCtx;
    allocIntArray(child, &child->mipVarTypes, static_cast<uint64_t>(std::max(L.subN, 1)));
    for (int32_t j = 0; j < n; ++j) child->mipVarTypes[j] = xType(ctx, j);
    NODEallocLayout(ctx, &L);
    copyBounds(ctx, &L, xLo, xUp);
    copyUserPart(ctx, &L);
    int32_t var = n, row = m;
    int64_t at = ctx->app_nnzJ;
    for (int32_t l = 0; l < n; ++l) {
        if (xType(ctx, l) != 1) continue;
        // The row x - p + q = target with p, q >= 0 splits the distance to the target by sign. For
        // target 5, x = 3 gives q = 2 and x = 6 gives p = 1, each with the other at zero; then p +
        // q equals |x - target|.
        const int32_t p = var++, q = var++;
        L.xLo[p] = L.xLo[q] = 0.0;
        L.xUp[p] = L.xUp[q] = DBL_MAX;
        L.cType[row] = 1;
        L.cLo[row] = L.cUp[row] = target[l];
        const int32_t cols[3] = {l, p, q};
        const double vals[3] = {1.0, -1.0, 1.0};
        for (int e = 0; e < 3; ++e, ++at) {
            L.jacRow[at] = row;
            L.jacCol[at] = cols[e];
            L.jacVal[at] = vals[e];
        }
        ++row;
    }
    NODEappendGubRows(node, row, at, &L);
    appendStore(store, L.subM - L.numTailRows, L.subNnzJ - L.numTailElems, &L);
    L.storeB = store;
    // Only the node's own relaxation is considered, then the caller's x0; the parent's point is
    // not used. With neither, haveX0 stays 0.
    if (node->hasRelaxation && node->relaxX != nullptr) storedStart(node, &L);
    else if (x0 != nullptr) {
        std::copy(x0, x0 + n, L.x0.data);
        L.haveX0 = 1;
    }
    if (ctx->noXInit == 0) userMultipliers(ctx, &L);
    const int result = NODEloadLayout(ctx, node, &L);
    // Done after the load and only if it returned 1.
    if (result == 1) child->ms_enable = 0;
    return result;
}

int NODEinitMPEC(ZLV_context *ctx, MINLP_linear_store *store, const double *xLo, const double *xUp,
                 MINLP_node *node)
{
    setKind(node, NODE_SUB_MPEC);
    NodeSubLayout L{};
    startLayout(ctx, node, &L, NODE_SUB_MPEC, "NODEinitMPEC");
    const int32_t n = ctx->app_n, m = ctx->app_m;
    int32_t numBinary = 0;
    for (int32_t j = 0; j < n; ++j)
        if (xType(ctx, j) == 2) ++numBinary;
    // Each type 2 variable brings one complement column, one row and two elements.
    L.numExtraVars = numBinary;
    L.numExtraRows = numBinary;
    L.numExtraElems = 2 * static_cast<int64_t>(numBinary);
    if (freshChildWithTail(ctx, store, node, &L) == 0) return ZLV_RC_INTERNAL_ERROR;
    NODEallocLayout(ctx, &L);
    copyBounds(ctx, &L, xLo, xUp);
    copyUserPart(ctx, &L);
    L.numPairs = numBinary;
    // At least one entry is requested, so a problem without type 2 variables does not ask for an
    // empty array.
    allocIntArray(ctx, &L.pairs1.data, static_cast<uint64_t>(std::max(numBinary, 1)));
    allocIntArray(ctx, &L.pairs2.data, static_cast<uint64_t>(std::max(numBinary, 1)));
    int32_t var = n, row = m, pair = 0;
    int64_t at = ctx->app_nnzJ;
    for (int32_t k = 0; k < n; ++k) {
        if (xType(ctx, k) != 2) continue;
        // The row x + z = 1 makes z the complement of x, and the pair (x, z) is recorded for
        // complementarity. At x = 0.3, z = 0.7 and both are positive, which a pair forbids; only x
        // = 0 or x = 1 leaves one of them at zero.
        const int32_t z = var++;
        L.xLo[z] = 0.0;
        L.xUp[z] = 1.0;
        L.cType[row] = 1;
        L.cLo[row] = L.cUp[row] = 1.0;
        L.jacRow[at] = row;
        L.jacCol[at] = k;
        L.jacVal[at++] = 1.0;
        L.jacRow[at] = row;
        L.jacCol[at] = z;
        L.jacVal[at++] = 1.0;
        L.pairs1[pair] = k;
        L.pairs2[pair++] = z;
        ++row;
    }
    // row and at have moved past the complement rows, so the GUB part lands behind them.
    NODEappendGubRows(node, row, at, &L);
    appendStore(store, L.subM - L.numTailRows, L.subNnzJ - L.numTailElems, &L);
    L.storeB = store;
    if (node->hasRelaxation && node->relaxX != nullptr) storedStart(node, &L);
    else userStart(ctx, &L, false);
    if (ctx->noXInit == 0) userMultipliers(ctx, &L);
    return NODEloadLayout(ctx, node, &L);
}
