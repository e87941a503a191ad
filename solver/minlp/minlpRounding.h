/*
 * minlpRounding.h -- the rounding heuristic of the classic tree methods: a
 * fractional relaxation point is rounded with directions taken from the
 * nearly active constraints, and, by mip_rounding and the feasibility of
 * the rounded point, accepted as it is or passed to the NLP with the
 * integer variables fixed ("BB rounding MINLP(y_k)").
 *
 * Use at a fractional node: ROUNDstart(x), ROUNDrun; on 0 x, obj, c, lambda
 * and the errors hold an integer feasible point for the incumbent; then
 * ROUNDrestore(x) whatever the result.
 */
#ifndef MINLP_ROUNDING_H
#define MINLP_ROUNDING_H

#include <stdint.h>
#include <stdio.h>

#include "context/zlvContext.h"
#include "minlp/minlpDriver.h"
#include "minlp/minlpLinStore.h"
#include "minlp/minlpNode.h"

struct MINLP_rounding_record {
    ZLV_context *ctx;
    int32_t state;          /* 0 started .. 5 done */
    int32_t debugOn;
    FILE *debugFile;
    double *savedX;         /* the node's relaxation point (app_n) */
    int32_t numFractional;
};

MINLP_rounding_record *ROUNDcreate(ZLV_context *ctx, int32_t debugOn, FILE *debugFile);
void ROUNDfree(MINLP_rounding_record *rd);
void ROUNDstart(const double *x, MINLP_rounding_record *rd);
/* One attempt from the saved point: 0 with an integer feasible point in x
 * (obj, c, lambda and the four errors, in the order of NODEsolveRelaxation,
 * filled), -1 otherwise. A fixed-integer solve is counted and booked on
 * solver. */
int ROUNDrun(MINLP_rounding_record *rd, MINLP_solver_record *solver, MINLP_node *node,
             MINLP_linear_store *linStore, double *x, double *lambda, int evalStatus, double *obj, double *c,
             double *objGrad, double *jac, double *hess, double *hessVector, void *userParams,
             double *absFeasErr, double *relFeasErr, double *absOptErr, double *relOptErr);
/* The rounded point of savedX into x, from the constraint values c and the
 * Jacobian values jac at savedX (the instance's Jacobian pattern). */
void ROUNDcompute(MINLP_rounding_record *rd, const double *c, const double *jac, double *x);
void ROUNDrestore(const MINLP_rounding_record *rd, double *x);

#endif /* MINLP_ROUNDING_H */
