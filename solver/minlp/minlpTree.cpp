/* minlpTree.cpp -- node records in blocks, the active stack, node selection
 * with pruning, the saved root subproblem and the tree dump. */
#include "minlp/minlpTree.h"

#include <cfloat>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"

namespace {

/* The favourable direction of the goal: a better bound is smaller when
 * minimizing and larger when maximizing. */
bool beatsCutoff(int32_t goal, double b, double cutoff)
{
    // The comparison is strict, so a node that can only equal the incumbent is pruned: minimizing
    // with cutoff 10, a bound of 9.5 stays and 10 goes. A goal other than 0 or 1 prunes every
    // node.
    if (goal == 0) return b < cutoff;
    if (goal == 1) return b > cutoff;
    return false;
}

// block must lie below numBlocks. A slot whose record has not been made yet holds null, because a
// block is filled in batches.
MINLP_node *nodeAt(const MINLP_tree *tree, int32_t block, int32_t pos)
{
    MINLP_node **b = tree->blocks[block];
    return b == nullptr ? nullptr : b[pos];
}

/* Removes stack slot k; later slots move down keeping their order. */
MINLP_node *removeSlot(MINLP_tree *tree, int32_t k)
{
    MINLP_node *node = TREEgetNodeById(tree, tree->activeIds[k]);
    // The shift keeps the stack in push order, which depth first selection relies on. Taking the
    // top slot moves nothing; a slot further down costs one step for each slot above it.
    for (int32_t s = k + 1; s < tree->activeTop; ++s) tree->activeIds[s - 1] = tree->activeIds[s];
    // activeTop and numActive change together here and in TREEaddActiveNode, so they stay equal.
    tree->activeTop--;
    tree->numActive--;
    return node;
}

// Takes the newest node first. A node that fails the cutoff has already left the stack and is
// dropped for good, so each pass shortens the stack and a null result means that it is empty.
MINLP_node *selectDepthFirst(MINLP_tree *tree, double cutoff)
{
    while (tree->activeTop > 0) {
        MINLP_node *node = removeSlot(tree, tree->activeTop - 1);
        const double b = TREEeffectiveBound(tree, node);
        if (beatsCutoff(tree->objGoal, b, cutoff)) return node;
        if (tree->debugOn && tree->debugFile != nullptr) {
            fprintf(tree->debugFile, "Select is pruning node %p, relax bound = %24.16e.\n",
                    static_cast<void *>(node), b);
            fflush(tree->debugFile);
        }
    }
    return nullptr;
}

// Scans the whole stack for the best effective bound. When even that one fails the cutoff, every
// other node fails too, so null is returned at once. Unlike depth first selection this leaves the
// nodes on the stack, and numActive can still be positive after a null result.
MINLP_node *selectBestBound(MINLP_tree *tree, double cutoff)
{
    if (tree->activeTop <= 0) return nullptr;
    const bool maximize = tree->objGoal == 1;
    double best = maximize ? -DBL_MAX : DBL_MAX;
    int32_t chosen = -1;
    // Going down from the top with a strict comparison lets the most recently pushed node win
    // among equal bounds.
    for (int32_t k = tree->activeTop - 1; k >= 0; --k) {
        const double b = TREEeffectiveBound(tree, TREEgetNodeById(tree, tree->activeIds[k]));
        if (maximize ? b > best : b < best) {
            best = b;
            chosen = k;
        }
    }
    // Nothing is chosen when all bounds sit at the worst value of the goal, for example DBL_MAX
    // when minimizing, because none is strictly better than the starting value.
    if (chosen < 0) return nullptr;
    if (!beatsCutoff(tree->objGoal, best, cutoff)) {
        if (tree->debugOn && tree->debugFile != nullptr) {
            fprintf(tree->debugFile, "Select is pruning remaining nodes, best relax bound = %24.16e.\n", best);
            fflush(tree->debugFile);
        }
        return nullptr;
    }
    return removeSlot(tree, chosen);
}

// True only when the parent has three linked children and all of them are branched. The root, a
// null current and a parent with a missing child give false, which keeps the combination rule on
// depth first.
bool allSiblingsBranched(const MINLP_node *current)
{
    if (current == nullptr) return false;
    const MINLP_node *parent = NODEgetParent(current);
    if (parent == nullptr) return false;
    const MINLP_node *kids[3] = {NODEgetChild1(parent), NODEgetChild2(parent), NODEgetChild3(parent)};
    for (const MINLP_node *k : kids)
        if (k == nullptr || NODEgetStatus(k) != NODE_STATUS_BRANCHED) return false;
    return true;
}

} // namespace

MINLP_tree *TREEcreate(ZLV_context *ctx, int32_t selectRule, int32_t debugOn, FILE *debugFile, int32_t objGoal,
                       int32_t outSub, int32_t keepSubproblems, int32_t nodeFlag, int32_t resetPools)
{
    MINLP_tree *tree = nullptr;
    allocRecord(ctx, &tree);
    tree->ctx = ctx;
    tree->selectRule = selectRule;
    tree->debugOn = debugOn;
    tree->debugFile = debugFile;
    tree->objGoal = objGoal;
    tree->outSub = outSub;
    tree->keepSubproblems = keepSubproblems;
    tree->nodeFlag = nodeFlag;
    // -1 tells that no block exists yet; TREEnewNode then makes the first one, and TREEdump
    // reports zero nodes besides the root.
    tree->usedInBlock = -1;
    try {
        tree->root = NODEalloc(ctx, -1, debugOn, debugFile, nodeFlag);
        NODEinit(ctx, tree->root, nullptr, objGoal, outSub, resetPools);
    } catch (...) {
        // A failure while the root is made must not leak the tree record, which the caller has not
        // received yet. The exception is then passed on.
        TREEfree(tree, 1);
        throw;
    }
    return tree;
}

void TREEfree(MINLP_tree *tree, int32_t freePools)
{
    if (tree == nullptr) return;
    /* With kept subproblems the nodes borrow the root's child and its
     * record, which they still look at as they go: the root goes last. */
    for (int32_t b = 0; b < tree->numBlocks; ++b) {
        MINLP_node **block = tree->blocks[b];
        if (block == nullptr) continue;
        // Without kept subproblems each node frees its own child; with them the nodes are told not
        // to, since only the root's child exists to be freed, by the call after this loop.
        for (int32_t p = 0; p < TREE_BLOCK_SIZE; ++p)
            if (block[p] != nullptr) NODEfree(block[p], tree->keepSubproblems ? 0 : 1, freePools);
        freeRecord(&tree->blocks[b]);
    }
    NODEfree(tree->root, 1, freePools);
    tree->root = nullptr;
    freeIntArray(&tree->activeIds);
    freeRecord(&tree);
}

MINLP_node *TREEgetRoot(const MINLP_tree *tree) { return tree->root; }

MINLP_node *TREEgetNodeById(const MINLP_tree *tree, int32_t id)
{
    if (id == -1) return tree->root;
    if (id < 0) return nullptr;
    // An id encodes its place: with blocks of 10000, id 23456 is position 3456 of block 2. The
    // stack can therefore hold plain ids, and a lookup needs no search.
    const int32_t block = id / TREE_BLOCK_SIZE, pos = id % TREE_BLOCK_SIZE;
    if (block >= tree->numBlocks) return nullptr;
    return nodeAt(tree, block, pos);
}

// Reuses an unused record of the last block if there is one, otherwise makes a batch of new
// records and hands out the first. The id belongs to the record's place in the block, so a reused
// record appears under the same id again, and an old id must not be kept once its node is
// finished.
MINLP_node *TREEnewNode(MINLP_tree *tree, MINLP_node *parent, int32_t resetPools)
{
    ZLV_context *ctx = tree->ctx;
    /* Spare records of the last block first; earlier blocks are never
     * scanned again, which keeps this step short in a long search. */
    if (tree->numBlocks > 0 && tree->usedInBlock > 0) {
        MINLP_node **block = tree->blocks[tree->numBlocks - 1];
        for (int32_t p = 0; block != nullptr && p < tree->usedInBlock; ++p) {
            if (block[p] != nullptr && NODEisUnused(block[p]) == 1) {
                NODEinit(ctx, block[p], parent, tree->objGoal, tree->outSub, resetPools);
                return block[p];
            }
        }
    }
    // Reached only when the scan found no spare record. A new block is started when there is none
    // yet or the last one is full.
    if (tree->usedInBlock < 0 || tree->usedInBlock >= TREE_BLOCK_SIZE) {
        if (tree->numBlocks >= TREE_MAX_BLOCKS) {
            printMessage(ctx, "ERROR: Too many nodes created, maximum number is %d.\n", 1000000000);
            ctx->solveState = 5;
            // This call must not return: the next allocation would otherwise write past the end of
            // blocks.
            zlvFail(ctx, -503);
        }
        allocRecord(ctx, &tree->blocks[tree->numBlocks], TREE_BLOCK_SIZE);
        // Counted only after the allocation succeeded, so that numBlocks covers no block that does
        // not exist.
        tree->numBlocks++;
        tree->usedInBlock = 0;
    }
    const int32_t b = tree->numBlocks - 1;
    MINLP_node **block = tree->blocks[b];
    const int32_t first = tree->usedInBlock;
    // A batch stops at the end of the block: from 200 it makes records 200 to 299, from 9950 only
    // 9950 to 9999.
    const int32_t end = first + TREE_BATCH < TREE_BLOCK_SIZE ? first + TREE_BATCH : TREE_BLOCK_SIZE;
    for (int32_t p = first; p < end; ++p) {
        block[p] = NODEalloc(ctx, b * TREE_BLOCK_SIZE + p, tree->debugOn, tree->debugFile, tree->nodeFlag);
        /* Counted at once, so that a failure on the next record leaves no
         * record that the tree does not know of. */
        tree->usedInBlock = p + 1;
    }
    // Only the first record of the batch is initialised; the others wait for the scan in later
    // calls.
    NODEinit(ctx, block[first], parent, tree->objGoal, tree->outSub, resetPools);
    return block[first];
}

// The node must belong to this tree, as only its id is stored. The root can be pushed like the
// others, under id -1.
void TREEaddActiveNode(MINLP_node *node, MINLP_tree *tree)
{
    if (tree->activeTop >= tree->activeCapacity) {
        const int32_t grown = tree->activeCapacity + TREE_STACK_GROWTH;
        // The ids already on the stack have to survive this enlargement. The capacity is raised
        // only afterwards, so a failed allocation leaves the old value in place.
        allocIntArray(tree->ctx, &tree->activeIds, static_cast<uint64_t>(grown));
        tree->activeCapacity = grown;
    }
    tree->activeIds[tree->activeTop++] = NODEgetId(node);
    tree->numActive++;
}

// Looks one level up only. Taking the more favourable value keeps a node open in doubt: minimizing
// with node bound 12, parent bound 10 and cutoff 11, the result is 10 and the node is not pruned.
double TREEeffectiveBound(const MINLP_tree *tree, const MINLP_node *node)
{
    double b = NODEgetBound(node);
    const MINLP_node *parent = NODEgetParent(node);
    if (parent == nullptr) return b;
    const double pb = NODEgetBound(parent);
    // Either extreme value counts as no bound, whatever the goal.
    if (b == DBL_MAX || b == -DBL_MAX) return pb;
    if (tree->objGoal == 1) return b > pb ? b : pb;
    return b < pb ? b : pb;
}

MINLP_node *TREEselectNode(MINLP_node *current, MINLP_tree *tree, double cutoff)
{
    switch (tree->selectRule) {
    case 1:
        return selectDepthFirst(tree, cutoff);
    case 2:
        return selectBestBound(tree, cutoff);
    case 3:
        // Dives until the children of the last node's parent are all branched, then jumps once to
        // the best bound in the whole tree.
        return allSiblingsBranched(current) ? selectBestBound(tree, cutoff) : selectDepthFirst(tree, cutoff);
    default:
        // Rule 0, which the dump prints as AUTO, also ends here and selects nothing, so a concrete
        // rule must be set before the search starts.
        return nullptr;
    }
}

int32_t TREEgetNumActive(const MINLP_tree *tree) { return tree->numActive; }

// Stores borrowed handles, to be used only while the node that owns them lives. A second call
// replaces the first set.
void TREEsaveRootSubproblem(MINLP_node *node, MINLP_tree *tree)
{
    tree->savedSubCtx = NODEgetSubproblem(node, &tree->savedSubRecord, &tree->savedSubX, &tree->savedSubLambda,
                                          &tree->savedSubC, &tree->savedSubObjGrad, &tree->savedSubJac,
                                          &tree->savedSubHess, &tree->savedSubHessVec, &tree->savedUserX,
                                          &tree->savedUserLambda);
    tree->hasSavedSubproblem = 1;
}

// Ask this before using the getters below, which return their fields unchecked.
int32_t TREEhasSavedSubproblem(const MINLP_tree *tree) { return tree->hasSavedSubproblem; }
ZLV_context *TREEgetSavedSubCtx(const MINLP_tree *tree) { return tree->savedSubCtx; }
MINLP_subproblem_record *TREEgetSavedSubRecord(const MINLP_tree *tree) { return tree->savedSubRecord; }
double *TREEgetSavedSubX(const MINLP_tree *tree) { return tree->savedSubX; }
double *TREEgetSavedSubLambda(const MINLP_tree *tree) { return tree->savedSubLambda; }
double *TREEgetSavedSubC(const MINLP_tree *tree) { return tree->savedSubC; }
double *TREEgetSavedSubObjGrad(const MINLP_tree *tree) { return tree->savedSubObjGrad; }
double *TREEgetSavedSubJac(const MINLP_tree *tree) { return tree->savedSubJac; }
double *TREEgetSavedSubHess(const MINLP_tree *tree) { return tree->savedSubHess; }
double *TREEgetSavedSubHessVec(const MINLP_tree *tree) { return tree->savedSubHessVec; }
double *TREEgetSavedUserX(const MINLP_tree *tree) { return tree->savedUserX; }
double *TREEgetSavedUserLambda(const MINLP_tree *tree) { return tree->savedUserLambda; }

void TREEdump(FILE *file, const MINLP_tree *tree, const char *title)
{
    if (file == nullptr || tree == nullptr) return;
    fprintf(file, "--- BEGIN DUMP of MINLP tree -------------------------\n");
    if (title != nullptr && title[0] != '\0') fprintf(file, "%s\n", title);
    switch (tree->selectRule) {
    case 0: fprintf(file, "  Select rule: AUTO (%d)\n", tree->selectRule); break;
    case 1: fprintf(file, "  Select rule: DEPTH FIRST (%d)\n", tree->selectRule); break;
    case 2: fprintf(file, "  Select rule: BEST BOUND (%d)\n", tree->selectRule); break;
    case 3: fprintf(file, "  Select rule: COMBINATION_1 (%d)\n", tree->selectRule); break;
    default: fprintf(file, "  Select rule: UNKNOWN! (%d)\n", tree->selectRule); break;
    }
    if (tree->objGoal == 0) fprintf(file, "  Objective: MINIMIZE.\n");
    else if (tree->objGoal == 1) fprintf(file, "  Objective: MAXIMIZE.\n");
    else fprintf(file, "  Objective: UNKNOWN! (%d)\n", tree->objGoal);
    // Counts the records NODEisUnused does not report as spare; the root is not in a block and is
    // therefore named separately in the output.
    int32_t inUse = 0;
    if (tree->usedInBlock == -1) {
        fprintf(file, "  Number of allocated nodes = 0 + root\n");
    } else {
        // Every block but the last is full, because a new one is begun only then: two blocks with
        // 300 records made in the second give 10300.
        fprintf(file, "  Number of allocated nodes = %d + root\n",
                (tree->numBlocks - 1) * TREE_BLOCK_SIZE + tree->usedInBlock);
        for (int32_t b = 0; b < tree->numBlocks; ++b) {
            const int32_t made = b == tree->numBlocks - 1 ? tree->usedInBlock : TREE_BLOCK_SIZE;
            for (int32_t p = 0; p < made; ++p) {
                const MINLP_node *node = nodeAt(tree, b, p);
                if (node != nullptr && NODEisUnused(node) == 0) ++inUse;
            }
        }
    }
    fprintf(file, "    Number allocated still in use = %d + root\n", inUse);
    fprintf(file, "  Number active nodes = %d\n", tree->numActive);
    fprintf(file, "  Depth-first active list:\n");
    fprintf(file, "    Number slots allocated = %d\n", tree->activeCapacity);
    fprintf(file, "    Next free slot         = %d\n", tree->activeTop);
    fprintf(file, "---   END DUMP of MINLP tree -------------------------\n");
    fflush(file);
}
