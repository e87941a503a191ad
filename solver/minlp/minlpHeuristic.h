/*
 * minlpHeuristic.h -- the integer-feasibility heuristic that the driver
 * runs before the tree search: it alternates between a rounded point (with
 * a flip that breaks cycles) and a continuous subproblem that pulls the
 * relaxation towards integrality (the feasibility-pump projection, or the
 * MPEC reformulation of the binaries); a nearly feasible rounded point or
 * an integral subproblem solution leads to the NLP with the integers fixed
 * ("Heuristic Fixed Int"), whose solution is the point returned.
 *
 * Each HEURrun is one iteration: 0 a point in x, -1 none this time, -2 the
 * heuristic failed and must not be called again.
 */
#ifndef MINLP_HEURISTIC_H
#define MINLP_HEURISTIC_H

#include <stdint.h>
#include <stdio.h>

#include "context/zlvContext.h"
#include "minlp/minlpDriver.h"
#include "minlp/minlpLinStore.h"
#include "minlp/minlpNode.h"

enum { HEUR_RING_SIZE = 100 };

struct MINLP_heuristic_record {
    ZLV_context *ctx;
    int32_t state;              /* 0 at creation, 7 finished */
    double *current;            /* the current continuous point (app_n) */
    double *ring[HEUR_RING_SIZE]; /* the last rounded points (app_n each, made on first use) */
    int32_t ringPos;            /* slot of the current rounded point; -1 at creation */
    int32_t ringSize;
    double *conValues;          /* constraint values at the last rounded point (app_m) */
    double *resValues;          /* residuals there (least-squares models) */
    double roundedObj;
    int32_t numIntVars;
    int32_t numBinVars;
    int32_t numFractional;
    int32_t iteration;
    MINLP_node *node;           /* carries the heuristic's subproblems */
    int32_t outLevel;
    int32_t debugOn;
    FILE *debugFile;
};

MINLP_heuristic_record *HEURcreate(ZLV_context *ctx, int32_t debugOn, FILE *debugFile, int32_t outLevel,
                                   int32_t objGoal, int32_t outSub, int32_t nodeFlag, int32_t numIntVars,
                                   int32_t numBinVars, int32_t resetPools);
void HEURfree(MINLP_heuristic_record *h, int32_t freePools);
MINLP_node *HEURgetNode(const MINLP_heuristic_record *h);
int32_t HEURgetIteration(const MINLP_heuristic_record *h);
/* One iteration; every subproblem solve is counted and booked on solver.
 * The four errors are in the order of NODEsolveRelaxation. */
int HEURrun(MINLP_heuristic_record *h, MINLP_solver_record *solver, MINLP_node *node, MINLP_linear_store *linStore,
            double *x, double *lambda, int evalStatus, double *obj, double *c, double *objGrad, double *jac,
            double *hess, double *hessVector, void *userParams, double *absFeasErr, double *relFeasErr,
            double *absOptErr, double *relOptErr);
/* Flips one integer variable of the current rounded point, walking the
 * order of flip distances from position start; returns the position after
 * the flipped variable (the start of the next flip), or the length of the
 * order when nothing could be flipped. */
int32_t HEURflip(MINLP_heuristic_record *h, int32_t start);

#endif /* MINLP_HEURISTIC_H */
