/*
 * barrierRestart.h -- restarts of the interior-point method and the
 * watchdog that lets one failed direct step through and checks it a step
 * later.
 *
 * A restart does not end the solve: it asks the solve driver for a new run
 * (restartRequested), which starts from the point the ending run left.
 * restartCount and watchdogCount count per solve, restartStallCount and
 * barWatchdogRun per run.
 */
#ifndef BARRIER_RESTART_H
#define BARRIER_RESTART_H

#include <stdint.h>

#include "context/zlvContext.h"

/* The per-solve counters (first run of a solve) and the per-run ones. */
void barrierRestartRunStart(ZLV_context *ctx, int32_t firstRun);

/* Decides whether the run is abandoned and the method started again:
 * after an infeasible end on a nonlinearly constrained problem, a stalled
 * feasibility phase, collapsed complementarity products, every
 * restarts_maxit accepted iterations, or for the complementarity
 * heuristic. 1 when a restart was set up (returnCode is then 0). */
int32_t barrierRestartTest(ZLV_context *ctx);

/* Saves the iterate and step of a direct trial that failed the merit test
 * so that it can be taken anyway. 1 when the watchdog starts. */
int32_t watchdogSave(ZLV_context *ctx);
/* Puts the saved iterate and step back; the line search restarts on the
 * saved direct step at full length. */
void watchdogRestore(ZLV_context *ctx);

#endif /* BARRIER_RESTART_H */
