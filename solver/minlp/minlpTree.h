/*
 * minlpTree.h -- the search tree of the classic tree methods (the hybrid
 * Quesada-Grossman method and the classic NLP branch and bound).
 *
 * The tree owns every node record of one solve in fixed blocks, hands out
 * records for new children and recycles finished ones, keeps the open
 * nodes on a stack, selects the next node by the selection rule with the
 * pruning test against the incumbent, and keeps the handles of the root
 * node's child instance for reuse by later nodes.
 */
#ifndef MINLP_TREE_H
#define MINLP_TREE_H

#include <stdint.h>
#include <stdio.h>

#include "context/zlvContext.h"
#include "minlp/minlpNode.h"

struct MINLP_subproblem_record;

enum {
    TREE_BLOCK_SIZE = 10000,   /* node records per block */
    TREE_MAX_BLOCKS = 100000,  /* blocks at most: 1,000,000,000 nodes besides the root */
    TREE_BATCH = 100,          /* records made at a time */
    TREE_STACK_GROWTH = 1000   /* active-stack slots added when it is full */
};

struct MINLP_tree {
    ZLV_context *ctx;
    /* The root node's child instance, saved for reuse by later nodes; the
     * root keeps owning it. */
    ZLV_context *savedSubCtx;
    MINLP_subproblem_record *savedSubRecord;
    double *savedSubX;
    double *savedSubLambda;
    double *savedSubC;
    double *savedSubObjGrad;
    double *savedSubJac;
    double *savedSubHess;
    double *savedSubHessVec;
    double *savedUserX;
    double *savedUserLambda;
    int32_t hasSavedSubproblem;
    int32_t keepSubproblems;
    int32_t selectRule;        /* 1 depth first, 2 best bound, 3 combination */
    int32_t debugOn;
    FILE *debugFile;
    int32_t outSub;
    int32_t objGoal;           /* 0 minimize, 1 maximize */
    int32_t nodeFlag;
    MINLP_node *root;          /* id -1 */
    MINLP_node **blocks[TREE_MAX_BLOCKS];
    int32_t numBlocks;
    int32_t usedInBlock;       /* records made in the last block; -1 at creation */
    int32_t numActive;
    int32_t *activeIds;        /* active stack, bottom first */
    int32_t activeTop;
    int32_t activeCapacity;
};

MINLP_tree *TREEcreate(ZLV_context *ctx, int32_t selectRule, int32_t debugOn, FILE *debugFile, int32_t objGoal,
                       int32_t outSub, int32_t keepSubproblems, int32_t nodeFlag, int32_t resetPools);
void TREEfree(MINLP_tree *tree, int32_t freePools);
MINLP_node *TREEgetRoot(const MINLP_tree *tree);
/* A record initialised as a child of parent; neither pushed nor linked. */
MINLP_node *TREEnewNode(MINLP_tree *tree, MINLP_node *parent, int32_t resetPools);
void TREEaddActiveNode(MINLP_node *node, MINLP_tree *tree);
/* Removes and returns the next node to process, or NULL. current is the
 * node processed last (NULL at first); cutoff the incumbent value (or the
 * worst value for the goal without one). */
MINLP_node *TREEselectNode(MINLP_node *current, MINLP_tree *tree, double cutoff);
int32_t TREEgetNumActive(const MINLP_tree *tree);
/* The record of a node id (-1: the root); NULL for an id never made. */
MINLP_node *TREEgetNodeById(const MINLP_tree *tree, int32_t id);
/* Effective bound of a node: its own, or its parent's when it has none,
 * and the more favourable of the two for the goal otherwise. */
double TREEeffectiveBound(const MINLP_tree *tree, const MINLP_node *node);

void TREEsaveRootSubproblem(MINLP_node *node, MINLP_tree *tree);
int32_t TREEhasSavedSubproblem(const MINLP_tree *tree);
ZLV_context *TREEgetSavedSubCtx(const MINLP_tree *tree);
MINLP_subproblem_record *TREEgetSavedSubRecord(const MINLP_tree *tree);
double *TREEgetSavedSubX(const MINLP_tree *tree);
double *TREEgetSavedSubLambda(const MINLP_tree *tree);
double *TREEgetSavedSubC(const MINLP_tree *tree);
double *TREEgetSavedSubObjGrad(const MINLP_tree *tree);
double *TREEgetSavedSubJac(const MINLP_tree *tree);
double *TREEgetSavedSubHess(const MINLP_tree *tree);
double *TREEgetSavedSubHessVec(const MINLP_tree *tree);
double *TREEgetSavedUserX(const MINLP_tree *tree);
double *TREEgetSavedUserLambda(const MINLP_tree *tree);

void TREEdump(FILE *file, const MINLP_tree *tree, const char *title);

#endif /* MINLP_TREE_H */
