/*
 * minlpBb.h -- the classic NLP branch and bound (mip_method 4): a
 * single-threaded search over the classic tree in which every node's
 * continuous relaxation is an NLP; an integral relaxation is followed by
 * the NLP with the integer variables fixed, whose solution is offered to
 * the incumbent. Fractional nodes get diving and rounding, optional strong
 * branching, then branching; after each branching a separation round fills
 * the node's pool of cuts for its children.
 *
 * The driver (MINLPrun) solves and processes the root, pushes it on the
 * tree, then BBcreate, BBrun, BBfree. BBrun works in the driver's
 * evaluation arrays and hands them to every node solve.
 */
#ifndef MINLP_BB_H
#define MINLP_BB_H

#include <stdint.h>
#include <stdio.h>

#include "context/zlvContext.h"
#include "minlp/minlpDriver.h"
#include "minlp/minlpLinStore.h"
#include "minlp/minlpNode.h"

struct MINLP_strong_branching;
struct MINLP_rounding_record;

/* States of BBrun. */
enum {
    BB_STATE_NEW = 0,
    BB_STATE_SELECT = 1,
    BB_STATE_BUILD = 2,
    BB_STATE_SOLVE = 3,
    BB_STATE_INTEGRALITY = 4,
    BB_STATE_FIXED = 5,
    BB_STATE_HEURISTICS = 6,
    BB_STATE_BRANCH_ROOT = 7,
    BB_STATE_AFTER_BRANCH = 8,
    BB_STATE_FINISHED = 10
};

struct MINLP_bb_record {
    ZLV_context *ctx;
    MINLP_solver_record *solver;
    int32_t state;
    int32_t debugOn;
    FILE *debugFile;
    MINLP_tree *tree;
    MINLP_node *node;
    MINLP_linear_store *linStore;
    MINLP_pseudo_costs *pseudoCosts;
    MINLP_strong_branching *strongBranching;
    MINLP_rounding_record *rounding;
    double *xLo;
    double *xUp;
    int32_t roundingActive;
    int32_t numFractional;
    int32_t strongActive;
    int32_t strongDone;
    int32_t freePools;
    int32_t leafNodeCount;
};

MINLP_bb_record *BBcreate(ZLV_context *ctx, int32_t debugOn, FILE *debugFile, MINLP_solver_record *solver,
                          MINLP_tree *tree, MINLP_pseudo_costs *pseudoCosts, MINLP_linear_store *linStore,
                          double *xLo, double *xUp);
void BBfree(MINLP_bb_record *bb);
/* The lifted-knapsack separation keeps its work space per pass (several
 * passes may run at once in the parallel tree search), so there is nothing
 * to prepare in the instance; kept as the driver's hook before the first
 * separation pass. */
void BBallocKnapsackWork(ZLV_context *ctx);
int BBrun(MINLP_bb_record *bb, double *x, double *lambda, int evalStatus, double *obj, double *c, double *objGrad,
          double *jac, double *hess, double *hessVector, void *userParams);
/* One node-log line: kind 0 and 3 plain, 1 pruned, 2 integer feasible. */
void BBprintNodeLine(MINLP_bb_record *bb, int32_t iinf, int rc, int32_t kind, double value);

#endif /* MINLP_BB_H */
