/*
 * minlpNlpCuts.h -- cuts derived from the solution of a node's NLP
 * relaxation: mixed-integer rounding cuts read from the KKT system
 * (minlpKktMir.cpp) and lift-and-project cuts from a cut-generating LP
 * (minlpLiftProject.cpp), with what both share.
 *
 * Both generators run inside the child instance that solved the relaxation,
 * right after its interior-point run returned (CUTSafterNodeRelaxation, from
 * the solve driver's algorithm loop), while the final barrier iterate, its
 * rows and the last KKT factorisation still exist. They leave their cuts in
 * that instance (numNlpMirCuts / nlpMirCoefs / nlpMirRhs and the
 * liftProject counterparts: one dense row over the user's app_n variables
 * per cut, sum coef x <= rhs). The next separation pass (CUTSseparate)
 * moves those that pass the acceptance test into its pool through the two
 * transfers below, once.
 *
 * Return codes of the generators: CUTScomputeNlpMir -2 problem not handled
 * (cones, penalty or relaxation variables, fixed variables, a correction
 * above 1000), -1 variable scalings or no candidate, else the status of the
 * last candidate (0 cut, 1 no rounding, 2 no finite bound, -2 singular
 * correction). CUTScomputeLiftProject -3 problem not handled, -1 variable
 * scalings or no candidate, 1 no usable row or an LP failed, 0 otherwise.
 *
 * Failures: allocations go through the instance (ZlvFailure on -503).
 */
#ifndef MINLP_NLP_CUTS_H
#define MINLP_NLP_CUTS_H

#include <stdint.h>

#include "context/zlvContext.h"
#include "minlp/minlpCutPool.h"

/* Rows the classification could not call convex: their weights are taken
 * out of the tableau rows of the KKT MIR cuts by a small Schur complement. */
struct MINLP_uncertain_rows {
    int32_t count;
    int32_t factored;
    int32_t *rows;      /* barrier row of each uncertain row */
    int32_t *pivots;
    double *gathered;
    double *columns;    /* (general + bound rows) x count */
    double *matrix;     /* count x count, then its LU factors */
    int32_t info;
};

/* The two generators (results also in nlpMirStatus / liftProjectStatus when
 * run through CUTSafterNodeRelaxation). */
int32_t CUTScomputeNlpMir(ZLV_context *ctx);
int32_t CUTScomputeLiftProject(ZLV_context *ctx);

/* The hook of the solve driver: in a MIP node instance whose Interior/Direct
 * run finished with return code 0, runs the requested generators. */
void CUTSafterNodeRelaxation(ZLV_context *ctx);

/* Transfers of the stored cuts into pool; main is the driver instance
 * (options, statistics), node the relaxation's instance. */
void CUTSaddNlpMirCutsToPool(ZLV_context *main, ZLV_context *node, MINLP_cut_pool *pool);
void CUTSaddLiftProjectCutsToPool(ZLV_context *main, ZLV_context *node, MINLP_cut_pool *pool);

/* Acceptance of a dense cut row sum coefs x <= rhs at x: level 0 accepts
 * all, 1 tests the violation, 2 adds the dynamism test, 3 the density test.
 * Returns 1 when accepted; *largest gets the largest magnitude, *nonzeros
 * the count of nonzeros (either may be NULL). */
int32_t CUTSacceptCut(int32_t n, const double *coefs, const double *x, int32_t *nonzeros, int32_t level,
                      double rhs, double tol, double *largest);

/* ---- Shared steps ----------------------------------------------------------- */

/* Marks (one per general and bound row of the barrier problem, in barrier
 * row order without the fixed-variable rows) 0 inactive, 1 active, 2 active
 * through its linearisation; mode 0 for the KKT MIR cuts (fills the
 * uncertain rows of a non-convex problem), 1 for lift-and-project. Returns
 * the count of active rows. uncertain may be NULL in mode 1. */
int32_t CUTSclassifyActiveRows(ZLV_context *ctx, int32_t *marks, MINLP_uncertain_rows *uncertain, int32_t mode);
void CUTSfreeUncertainRows(MINLP_uncertain_rows *u);
/* Drops tiny coefficients (below 1e-8) of a row over the internal variables
 * where a finite bound keeps the cut valid without them. */
void CUTSdropTinyCoefs(ZLV_context *ctx, double *row);
/* Internal-variable row to a row over the user's variables (0 for the
 * variables presolve removed). */
void CUTSscatterToUserVars(ZLV_context *ctx, const double *row, double *userRow);

/* 1 when the barrier problem has cones, penalty or relaxation variables or
 * fixed variables: the generators do not handle it. */
int32_t CUTSnlpProblemNotHandled(const ZLV_context *ctx);
/* Integer types of the internal variables (types, pre_n) and the candidate
 * flags (pre_n; at most 100 set). Returns the number of candidates. */
int32_t CUTSfindNlpCandidates(ZLV_context *ctx, int32_t *types, int32_t *candidates);

/* The instance's cut arrays, released with the instance. */
void CUTSfreeNlpCuts(ZLV_context *ctx);

#endif /* MINLP_NLP_CUTS_H */
