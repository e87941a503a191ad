/* minlpNodeCuts.cpp -- the cut pools of a node, the cuts it inherits from its
 * ancestors, and the node dump. */
#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "minlp/minlpCutPool.h"
#include "minlp/minlpNode.h"

namespace {

/* A pool's hash table needs a size parameter of at least 2; the counts the
 * callers pass can be 0. */
int32_t poolSize(int32_t p) { return std::max(2, p); }

/* The first cut of pool's bucket for key whose row and lower bound equal
 * the candidate's; -1 when none. *last gets the last cut examined. */
int32_t findEqual(MINLP_cut_pool *pool, ZLV_context *ctx, int32_t n, int32_t len, const int32_t *cols,
                  const double *coefs, double lo, int64_t key, int32_t *last)
{
    *last = -1;
    // An unused bucket leaves *last at -1, which tells the caller that there was no cut to compare
    // with.
    if (!poolBucketIsUsed(pool, key)) return -1;
    int32_t count = 0;
    int32_t *cuts = poolGetBucketCuts(pool, key, &count);
    int32_t found = -1;
    const int32_t *starts = poolGetCutStarts(pool);
    // The loop ends at the first match, so *last is then the match itself; otherwise it is the
    // final cut of the bucket. An equal key alone proves nothing, because different rows can share
    // a bucket, so each row is compared in full.
    for (int32_t k = 0; k < count && found < 0; ++k) {
        const int32_t c = cuts[k];
        *last = c;
        // Rows are stored back to back: cut c occupies positions starts[c] up to, but not
        // including, starts[c + 1]. The same offset serves the column indices and the
        // coefficients.
        const int32_t at = starts[c];
        const int32_t length = starts[c + 1] - at;
        /* Rows that differ only in their upper bound count as one cut: the
         * caller keeps the tighter bound. */
        const double up = poolGetCutUpperBound(pool, c);
        // The pool cut's own upper bound goes in for both sides, so that part of the comparison
        // cannot tell the rows apart. Lower bounds are passed as they are and must match.
        if (poolCutsAreEqual(pool, ctx, n, len, length, cols, up, up, lo, poolGetCutLowerBound(pool, c),
                             ctx->bndrange, poolGetColIndices(pool) + at, coefs, poolGetCoefs(pool) + at))
            found = c;
    }
    // The bucket list was handed out for the caller to free, so there must be no return between
    // fetching it and this line.
    freeIntArray(&cuts);
    return found;
}

/* Copies the non-global cuts of source into target; 0 on a failure. */
int copyPool(ZLV_context *ctx, MINLP_cut_pool *target, MINLP_cut_pool *source)
{
    const int32_t *order = poolGetCutOrder(source);
    const int32_t *starts = poolGetCutStarts(source);
    const int32_t numCuts = poolGetNumCuts(source);
    for (int32_t k = 0; k < numCuts; ++k) {
        // Cuts are taken in the pool's sort order when it has one, else by index. The order
        // decides which of two equal cuts is stored first and which one merely tightens it.
        const int32_t c = order != nullptr ? order[k] : k;
        if (poolGetCutScope(source, c) == 2) continue;
        const int32_t at = starts[c];
        const int32_t len = starts[c + 1] - at;
        const int32_t *cols = poolGetColIndices(source) + at;
        const double *coefs = poolGetCoefs(source) + at;
        const double lo = poolGetCutLowerBound(source, c), up = poolGetCutUpperBound(source, c);
        const int64_t key = poolGetCutHashKey(source, c);
        int32_t last = -1;
        // The search runs against the target as it stands now, so it also catches cuts that came
        // from an earlier pool in the same load.
        const int32_t equal = findEqual(target, ctx, ctx->app_n, len, cols, coefs, lo, key, &last);
        if (equal >= 0) {
            // The smaller upper bound wins. If the target holds 10, an incoming 8 replaces it,
            // while an incoming 12 changes nothing; in both cases no second copy of the row is
            // added.
            if (up < poolGetCutUpperBound(target, equal)) poolSetCutUpperBound(target, equal, up);
            continue;
        }
        int32_t index = -1;
        // The hash entry comes first because it supplies the index that the scope and the row are
        // then stored under. These pool calls return 0 on success, the reverse of copyPool.
        if (poolAddCutToHash(target, &index, key) != 0) {
            printMessage(ctx, "ERROR when adding cuts when loading from ancestor nodes.\n");
            return 0;
        }
        poolSetCutScope(target, index, poolGetCutScope(source, c));
        if (poolSetCutRow(target, len, index, cols, coefs, lo, up) != 0) {
            printMessage(ctx, "ERROR when adding cut linear structure when loading from ancestor nodes.\n");
            return 0;
        }
    }
    return 1;
}

// An unknown status gives null rather than a text, so that NODEdump can print the number instead.
const char *nodeStatusText(int32_t status)
{
    switch (status) {
    case 0: return "  Node status = NONE (not finished yet)\n";
    case 1: return "  Node status = BRANCHED\n";
    case 2: return "  Node status = INTEGER FEASIBLE\n";
    case 3: return "  Node status = RELAXATION BOUND NOT GOOD ENOUGH\n";
    case 4: return "  Node status = INFEASIBLE\n";
    case 5: return "  Node status = ZELVIO ERROR ON SUBPROBLEM\n";
    default: return nullptr;
    }
}

// The codes are those of nodeStatusText, but the texts start with a blank because dumpChild has
// already written the beginning of the line.
const char *childStatusText(int32_t status)
{
    switch (status) {
    case 0: return " NONE (not defined yet)\n";
    case 1: return " BRANCHED\n";
    case 2: return " INTEGER FEASIBLE\n";
    case 3: return " RELAXATION BOUND NOT GOOD ENOUGH\n";
    case 4: return " INFEASIBLE\n";
    case 5: return " ZELVIO ERROR ON SUBPROBLEM\n";
    default: return nullptr;
    }
}

void dumpChild(FILE *f, int number, const MINLP_node *child, int32_t status)
{
    // The status is printed only when there is no child node, where it is the one thing left that
    // tells what became of that branch. An existing child is identified by its address.
    if (child != nullptr) {
        fprintf(f, "    Child %d address = %p.\n", number, static_cast<const void *>(child));
        return;
    }
    fprintf(f, "    Child %d is NULL, status = ", number);
    const char *text = childStatusText(status);
    if (text != nullptr) fputs(text, f);
    else fprintf(f, " *** unknown value %d\n", status);
}

} // namespace

MINLP_cut_pool *NODEcreateLocalCutPool(ZLV_context *ctx, MINLP_node *node, int32_t p)
{
    // The node keeps the pointer that is returned, so both refer to the same pool. A caller that
    // frees it through NODEfreeLocalCutPool must not go on using the returned pointer.
    node->localPool = poolCreate(ctx, node, 1, poolSize(p));
    return node->localPool;
}

MINLP_cut_pool *NODEcreateGlobalCutPool(ZLV_context *ctx, MINLP_node *node, int32_t p)
{
    node->globalPool = poolCreate(ctx, node, 2, poolSize(p));
    return node->globalPool;
}

void NODEfreeLocalCutPool(MINLP_node *node) { poolDestroy(&node->localPool); }
MINLP_cut_pool *NODEgetLocalCutPool(const MINLP_node *node) { return node->localPool; }
MINLP_cut_pool *NODEgetGlobalCutPool(const MINLP_node *node) { return node->globalPool; }
// This asks the pool for its current number of cuts. The num...Cuts fields below are separate
// numbers that callers set; adding a cut to a pool through this file does not update them.
int32_t NODEcountLocalPoolCuts(const MINLP_node *node) { return poolGetNumCuts(node->localPool); }
int32_t NODEcountGlobalPoolCuts(const MINLP_node *node) { return poolGetNumCuts(node->globalPool); }
void NODEsetNumGlobalCuts(MINLP_node *node, int32_t v) { node->numGlobalCuts = v; }
int32_t NODEgetNumGlobalCuts(const MINLP_node *node) { return node->numGlobalCuts; }
void NODEsetNumPoolCuts(MINLP_node *node, int32_t v) { node->numPoolCuts = v; }
int32_t NODEgetNumPoolCuts(const MINLP_node *node) { return node->numPoolCuts; }
void NODEsetNumLocalCuts(MINLP_node *node, int32_t v) { node->numLocalCuts = v; }
int32_t NODEgetNumLocalCuts(const MINLP_node *node) { return node->numLocalCuts; }
/* The types are the instance's: a node keeps no copy of its own. */
int32_t *NODEgetVarTypes(const MINLP_node *node) { return node->ctx != nullptr ? node->ctx->app_xType : nullptr; }
int32_t NODEgetNumUserCons(const MINLP_node *node) { return node->numUserCons; }

void NODEloadAncestorCuts(ZLV_context *ctx, MINLP_cut_pool *target, MINLP_node *node, const double *x)
{
    // The root has no ancestors, so the target is left as it is and is not sorted either, even
    // when x is given.
    if (target == nullptr || node->parent == nullptr) return;
    MINLP_node *root = NODEgetRoot(node);
    // The root's pool goes first, then the ancestors from the parent upward, then the node's own.
    // For a chain root, A, B, node the order is root, B, A, node. The loop stops before the root
    // so that its pool is not gone through twice.
    bool ok = root->globalPool == nullptr || copyPool(ctx, target, root->globalPool);
    for (MINLP_node *p = node->parent; ok && p != nullptr && p != root; p = p->parent)
        if (p->globalPool != nullptr) ok = copyPool(ctx, target, p->globalPool);
    /* The cuts separated at the node itself, when it is built again. */
    if (ok && node->globalPool != nullptr && node->globalPool != target) copyPool(ctx, target, node->globalPool);
    // Sorting waits until the copying is over, as cuts added later would not be in the order. It
    // also runs after a failed copy, on the cuts that did arrive.
    if (x != nullptr) poolSortCutsByActivity(target, ctx->app_n, x, ctx->bndrange);
}

void NODEfindEqualCut(MINLP_cut_pool *pool, int32_t n, int32_t *isNew, int32_t *isTighter, int32_t *index,
                      int32_t len, double lo, double up, const int32_t *cols, const double *coefs, int64_t key)
{
    // The pool is only read here: the caller acts on the flags and stores a tighter bound itself.
    // Each outcome sets one flag and leaves the other as it was passed in, so both must be
    // initialised before the call.
    ZLV_context *ctx = poolGetContext(pool);
    int32_t last = -1;
    const int32_t equal = findEqual(pool, ctx, n, len, cols, coefs, lo, key, &last);
    if (equal < 0) {
        *isNew = 1;
        *index = last;
        // For a new cut, index is not its own position but the last cut examined in the bucket, or
        // -1 if there was none.
        return;
    }
    *index = equal;
    // With 10 stored, an upper bound of 10 or 12 brings nothing and clears isNew. A bound of 8
    // sets isTighter, and index names the cut whose bound can be lowered.
    if (up >= poolGetCutUpperBound(pool, equal)) *isNew = 0;
    else *isTighter = 1;
}

void NODEdump(FILE *f, const MINLP_node *node, const char *title)
{
    if (node == nullptr || f == nullptr) return;
    fputs("--- BEGIN DUMP of MINLP node -------------------------\n", f);
    if (title != nullptr && title[0] != '\0') fprintf(f, "%s\n", title);
    fprintf(f, "  Node address = %p.\n", static_cast<const void *>(node));
    fprintf(f, "  Node is unused = %d.\n", node->isUnused);
    if (node->parent != nullptr) fprintf(f, "  Parent node address = %p.\n", static_cast<const void *>(node->parent));
    else fputs("  Parent node is NULL (must be root node).\n", f);
    dumpChild(f, 1, node->child1, node->childStatus1);
    dumpChild(f, 2, node->child2, node->childStatus2);
    dumpChild(f, 3, node->child3, node->childStatus3);
    const char *text = nodeStatusText(node->status);
    // A status outside the known range is printed as a number, so a damaged node can still be
    // dumped.
    if (text != nullptr) fputs(text, f);
    else fprintf(f, "  *** Node status = unknown value %d\n", node->status);
    fprintf(f, "  Node level = %d\n", node->level);
    if (node->objGoal == 0) fputs("  Objective: MINIMIZE.\n", f);
    else if (node->objGoal == 1) fputs("  Objective: MAXIMIZE.\n", f);
    else fprintf(f, "  Objective: UNKNOWN! (%d)\n", node->objGoal);
    fprintf(f, "  Is current subproblem NLP (vs HQG LP) = %d.", node->isNLP);
    if (node->isNLP == 1) fprintf(f, "  NLP-F = %d.", node->isFeasNLP);
    fputc('\n', f);
    // The stored objective has a meaning only once hasRelaxation is 1, so it is not printed
    // before. The format gives 17 significant digits, enough to recover the exact double.
    if (node->hasRelaxation == 1) fprintf(f, "  Relaxed subproblem solution is stored, obj = %24.16e.\n", node->relaxObj);
    else fputs("  Relaxed subproblem solution not found yet.\n", f);
    if (node->hasBound) {
        fprintf(f, "  Relaxation bound = %24.16e.\n", node->bound);
    } else {
        fputs("  No relaxation bound yet", f);
        // While the node has no bound, its parent's is shown in its place; the root has no parent
        // to ask, so its line just ends.
        if (node->parent != nullptr) fprintf(f, ", parent bound = %24.16e\n", NODEgetBound(node->parent));
        else fputs(".\n", f);
    }
    switch (node->nBranchDecType) {
    case 0: fputs("  No branching decision defined.\n", f); break;
    case 1: fprintf(f, "  Branching on var %6.1f <= x[%d] <= %6.1f\n", node->branchLo, node->branchVar, node->branchUp); break;
    case 2:
        // These two index lists are the ones gubRows in minlpNodeCallbacks.cpp sums, so the dump
        // shows which variables make up the two rows of this decision.
        fprintf(f, "  Branching on GUB %d (constraint %d)\n", node->gubIndex, node->gubCon);
        fputs("    Vars that sum to zero: ", f);
        for (int32_t k = 0; k < node->gubNumZero; ++k) fprintf(f, " %2d", node->gubZeroVars[k]);
        fputc('\n', f);
        fputs("    Vars that sum to one:  ", f);
        for (int32_t k = 0; k < node->gubNumOne; ++k) fprintf(f, " %2d", node->gubOneVars[k]);
        fputc('\n', f);
        break;
    default: fprintf(f, "  *** Unknown value nBranchDecType = %d\n", node->nBranchDecType); break;
    }
    // Extra fixings and bounds are listed only together with a branching decision. A node of type
    // 0 prints none, even if its counters are above 0.
    if (node->nBranchDecType != 0) {
        if (node->numFixed > 0) {
            fprintf(f, "  Additional fixed variables: (allocated space for %d)\n", node->fixedCapacity);
            for (int32_t k = 0; k < node->numFixed; ++k)
                fprintf(f, "    %8lld.  x[%d] = %6.1f\n", static_cast<long long>(k), node->fixedVars[k],
                        node->fixedValues[k]);
        }
        if (node->numExtraBounds > 0) {
            fprintf(f, "  Additional variable bounds: (allocated space for %d)\n", node->extraCapacity);
            for (int32_t k = 0; k < node->numExtraBounds; ++k) {
                // Kind 1 is a lower bound and kind 2 an upper bound. An entry of another kind
                // prints nothing, which shows up as a gap in the numbering.
                if (node->extraBoundKinds[k] == 1)
                    fprintf(f, "    %8lld.  xLoBnd[%d] = %6.1f\n", static_cast<long long>(k), node->extraBoundVars[k],
                            node->extraBoundValues[k]);
                else if (node->extraBoundKinds[k] == 2)
                    fprintf(f, "    %8lld.  xUpBnd[%d] = %6.1f\n", static_cast<long long>(k), node->extraBoundVars[k],
                            node->extraBoundValues[k]);
            }
        }
    }
    fputs("---   END DUMP of MINLP node -------------------------\n", f);
    // Pushes the text out of the stdio buffer, so the dump is not lost if the program stops
    // abnormally soon afterwards.
    fflush(f);
}
