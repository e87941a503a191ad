/*
 * barrierSwitch.h -- the switch between the optimality problem and the
 * feasibility problem.
 *
 * When the steps stop reducing the infeasibility, the run ends and the
 * method runs again on the feasibility problem: every general constraint
 * penalised, the objective dropped (replaced by an optional proximal term
 * around the point of the switch). When the violation has come down far
 * enough, the run ends again and the optimality problem resumes from the
 * point reached. Switch states (barSwitchState): 1 no switch yet, 2 the
 * optimality problem, 3 the feasibility problem, 4 the switch to it is
 * decided, 5 the return is decided.
 *
 * The point of the optimality problem at the switch (switchRefX) and the
 * last point of the feasibility problem (switchFeasX) live across the runs
 * of a solve; each keeps the layout of the problem it came from.
 */
#ifndef BARRIER_SWITCH_H
#define BARRIER_SWITCH_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Per-solve counters (first run) and the per-run ones. */
void barrierSwitchRunStart(ZLV_context *ctx, int32_t firstRun);
/* Releases the saved points when no run of the solve follows. */
void barrierSwitchRelease(ZLV_context *ctx);
/* The last run of a solve ended: a solve that ends inside the feasibility
 * problem gives the user's bar_relaxcons back. */
void barrierSwitchSolveEnd(ZLV_context *ctx);

/* After each iteration while switching is enabled and no watchdog step
 * runs: 1 when the run is to switch to the feasibility problem. */
int32_t switchToFeasibilityTest(ZLV_context *ctx);
/* Saves the optimality problem's point and settings and asks for the
 * feasibility run (state 4). */
void switchToFeasibility(ZLV_context *ctx);
/* In the feasibility phase after an accepted step: 1 when it has done its
 * job. */
int32_t switchBackTest(ZLV_context *ctx);
/* Saves the feasibility point, restores the settings of the optimality
 * problem and asks for its run (state 5). */
void switchToOptimality(ZLV_context *ctx);

/* out = the residual of the constraint rows without the penalty
 * variables' part (barNumTrueRows entries), from the rows c at x. */
void trueConstraintResidual(ZLV_context *ctx, const double *c, const double *x, double *out);
/* trueLinResNorm = || trueResidual + J d || over the constraint rows and
 * the columns of the problem's own unknowns. */
void trueLinearizedResidualNorm(ZLV_context *ctx, const double *d);

/* Start points of a feasibility run (state 4) and of the return (state 5)
 * in barPrimalWork, whose internal part is the point the last run left. */
void initFeasibilityPoint(ZLV_context *ctx);
void mapFeasibilityPointBack(ZLV_context *ctx);

#endif /* BARRIER_SWITCH_H */
