/*
 * minlpDriver.h -- the MINLP driver: one mixed-integer solve from the first
 * evaluation to the hand-over to the chosen method.
 *
 * MINLPrun is a resumable state machine: it evaluates the start point,
 * records the constant parts of the linear constraints (older API), detects
 * the GUB constraints, builds the root linear-constraint store with the
 * root cuts, and dispatches on mip_method. For the classic tree methods
 * (the classic branch and bound, mip_method 4, and the hybrid
 * Quesada-Grossman method, mip_method 2) it processes the root itself:
 * root relaxation and root cutting planes, an integral root, the start
 * heuristics; then it sets up and runs the method.
 */
#ifndef MINLP_DRIVER_H
#define MINLP_DRIVER_H

#include <stdint.h>
#include <stdio.h>

#include "context/zlvContext.h"
#include "minlp/minlpLinStore.h"

struct MINLP_tree;
struct MINLP_bb_record;
struct MINLP_hqg_record;
struct MINLP_misqp_record;
struct MINLP_pseudo_costs;
struct MINLP_heuristic_record;

/* States of MINLPrun. */
enum {
    MINLP_STATE_NEW = 0,
    MINLP_STATE_VALUES = 1,
    MINLP_STATE_DERIVS = 2,
    MINLP_STATE_TREE = 3,
    MINLP_STATE_METHOD_SETUP = 8,
    MINLP_STATE_RUNNING = 9,
    MINLP_STATE_FINISHED = 10,
    MINLP_STATE_FAILED = 11
};

struct MINLP_solver_record {
    ZLV_context *ctx;
    int32_t state;
    MINLP_tree *tree;
    MINLP_bb_record *bb;
    MINLP_hqg_record *hqg;
    MINLP_misqp_record *misqp;
    int32_t numNodes;
    int32_t numBinVars;
    int32_t numIntVars;
    int32_t isLinear;
    int32_t isConvex;
    int32_t reuseSubproblems;
    int32_t haveIncumbent;
    int32_t heuristicStarted;
    double incumbentObj;
    double *incumbentX;
    double *incumbentLambda;
    double *incumbentC;
    double *rootX;
    MINLP_pseudo_costs *pseudoCosts;
    MINLP_heuristic_record *heuristic;
    MINLP_linear_store *rootStore;
    double *xLo;
    double *xUp;
    int32_t debugLevel;
    FILE *debugFile;
    int32_t numSolves;
    int32_t numLpIters;
    int32_t cutsActive;
    int32_t numJsonBounds;
    int32_t numJsonSolutions;
    /* The root node of the classic tree once it exists: the node log, the
     * gaps and the statistics read its bound. */
    struct MINLP_node *rootNode;
    /* The root cutting-plane loop ran in this solve (the method set-up
     * separates one round at the root otherwise). */
    int32_t rootCutLoopRan;
};

MINLP_solver_record *MINLPcreate(ZLV_context *ctx, int32_t isLinear, int32_t isConvex);
int MINLPrun(MINLP_solver_record *rec, double *x, double *lambda, int evalStatus, double *obj, double *c,
             double *objGrad, double *jac, double *hess, double *hessVector, void *userParams);
void MINLPfree(MINLP_solver_record *rec);

/* x is integral in its integer and binary components (mip_integer_tol)
 * and its feasibility error (returned in *feasErr when not NULL) is at most
 * 1e-8. c holds the constraint values at x. */
int MINLPisIntegerFeasible(const MINLP_solver_record *rec, const double *x, const double *c, double *feasErr);

/* Working bounds of the methods, never loosened. */
void MINLPtightenLower(MINLP_solver_record *rec, int32_t var, double value);
void MINLPtightenUpper(MINLP_solver_record *rec, int32_t var, double value);

/* Constant term of every linear constraint of an older-API problem from
 * the values c and the Jacobian values jac at x, into app_cConstants. */
void MINLPcomputeLinearConstants(ZLV_context *ctx, const double *x, const double *c, const double *jac);

/* The parallel tree search (mip_method 1), run on the root's cuts in
 * rootStore; treesearch registers it when the library is loaded, so this
 * floor reaches it without including anything above itself. */
typedef int (*MINLP_tree_search)(ZLV_context *ctx, MINLP_linear_store *rootStore);
void MINLPregisterTreeSearch(MINLP_tree_search run);

/* Frees what a mixed-integer solve left in the instance (its driver record
 * and GUB table); part of the instance's workspace release. */
void releaseMinlpWorkspace(ZLV_context *ctx);

#endif /* MINLP_DRIVER_H */
