/*
 * minlpHqg.h -- the hybrid Quesada-Grossman method (mip_method 2): one
 * branch and bound over the classic tree in which every node is first
 * solved as the master LP (the model's linear rows plus outer-approximation
 * rows gathered in one store that all nodes share). An integral master
 * solution fixes the integer variables and solves the NLP that remains,
 * MINLP(y_k); its point may become the incumbent, linearisations there
 * grow the master and the node is solved again against it. When that NLP
 * is infeasible the feasibility NLP MINLP-F(y_k) gives linearisations of
 * the rows it still violates. A fractional master point is branched on
 * after the rounding heuristic has had its try.
 *
 * Meant for convex problems: the linearisations of a non-convex row may
 * cut off feasible points.
 */
#ifndef MINLP_HQG_H
#define MINLP_HQG_H

#include <stdint.h>
#include <stdio.h>

#include "context/zlvContext.h"
#include "minlp/minlpDriver.h"
#include "minlp/minlpLinStore.h"
#include "minlp/minlpNode.h"

struct MINLP_rounding_record;

/* States of HQGrun. */
enum {
    HQG_STATE_NEW = 0,
    HQG_STATE_EVAL_ROOT = 1,
    HQG_STATE_GRAD_ROOT = 2,
    HQG_STATE_SELECT = 3,
    HQG_STATE_BUILD_MASTER = 4,
    HQG_STATE_SOLVE_MASTER = 5,
    HQG_STATE_INTEGRALITY = 6,
    HQG_STATE_SOLVE_FIXED = 7,
    HQG_STATE_GRAD_FIXED = 8,
    HQG_STATE_LINEARIZE_FIXED = 9,
    HQG_STATE_SOLVE_FEAS = 10,
    HQG_STATE_GRAD_FEAS = 11,
    HQG_STATE_LINEARIZE_FEAS = 12,
    HQG_STATE_ROUNDING = 14,
    HQG_STATE_BRANCH = 15,
    HQG_STATE_IDLE = 16,
    HQG_STATE_FINISHED = 17
};

struct MINLP_hqg_record {
    ZLV_context *ctx;
    MINLP_solver_record *solver;
    int32_t state;
    int32_t debugOn;
    FILE *debugFile;
    MINLP_tree *tree;
    MINLP_node *node;
    MINLP_linear_store *linStore;
    MINLP_pseudo_costs *pseudoCosts;
    MINLP_rounding_record *rounding;
    double *xLo;
    double *xUp;
    int32_t roundingActive;
    int32_t numFractional;
    MINLP_linear_store *master;
    int32_t numNonlinCons;
    int32_t numNonlinJac;
    int32_t improvedIncumbent;
    int32_t freePools;
    /* The integer values of the current MINLP(y_k), for its feasibility
     * problem (app_n entries). */
    int32_t *intValues;
};

MINLP_hqg_record *HQGcreate(ZLV_context *ctx, int32_t debugOn, FILE *debugFile, MINLP_solver_record *solver,
                            MINLP_tree *tree, MINLP_pseudo_costs *pseudoCosts, MINLP_linear_store *linStore,
                            double *xLo, double *xUp);
void HQGfree(MINLP_hqg_record *hqg);
int HQGrun(MINLP_hqg_record *hqg, double *x, double *lambda, int evalStatus, double *obj, double *c,
           double *objGrad, double *jac, double *hess, double *hessVector, void *userParams);
MINLP_linear_store *HQGbuildMaster(ZLV_context *ctx, MINLP_hqg_record *hqg, const double *x, const double *objGrad,
                                   const double *jac, double objValue);
void HQGaddLinearizations(ZLV_context *ctx, MINLP_hqg_record *hqg, const double *x, const double *lambda,
                          const double *c, double objValue, const double *objGrad, const double *jac,
                          MINLP_linear_store *master);
void HQGaddFeasLinearizations(ZLV_context *ctx, MINLP_hqg_record *hqg, const double *x, const double *c,
                              const double *jac, MINLP_linear_store *master);
/* One node-log line: kind 0 plain, 1 pruned, 2 integer feasible, 3 master
 * re-solved, 4 fixed-integer NLP infeasible, 5 final line. */
void HQGprintNodeLine(MINLP_hqg_record *hqg, int32_t iinf, int rc, int32_t kind, double value);

#endif /* MINLP_HQG_H */
