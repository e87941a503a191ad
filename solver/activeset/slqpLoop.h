/*
 * slqpLoop.h -- the main loop of the active-set method (SLQP path) and the
 * operations around it: acceptance of a trial point, restarts, the
 * new-point step, the new-violation count and the end of a run.
 */
#ifndef SLQP_LOOP_H
#define SLQP_LOOP_H

#include <stdint.h>

#include "context/zlvContext.h"

/* The iterations of one run after a successful initialisation. */
void slqpMainLoop(ZLV_context *ctx);

/* Every exit of a run: debug files closed, solveState 5. */
void slqpFinish(ZLV_context *ctx);

/* The new-point step; 1 asks the loop to stop. */
int slqpNewPoint(ZLV_context *ctx);

/* Restart: the iterate stays, nu and the radii start again. */
void slqpRestart(ZLV_context *ctx);

/* The trial point becomes the iterate. */
void slqpAcceptStep(ZLV_context *ctx);

/* Largest violation of the linear rows among row values c. */
double slqpMaxLinViolation(ZLV_context *ctx, const double *c);

/* Rows outside the working set and the violated set that the EQP point
 * newly violates (flags in flags), with the largest violation and the
 * fraction of the EQP direction before the first violation. */
int slqpCountNewViolations(ZLV_context *ctx, const double *dC, const double *dir, const double *eqpPoint,
                           const double *linAtCauchy, double *r, double *sdir, int32_t *flags, double *maxViol,
                           double *distViol);

#endif /* SLQP_LOOP_H */
